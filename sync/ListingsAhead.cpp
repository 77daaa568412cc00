#include "sync/ListingsAhead.h"

#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "base/FolderListing.h"
#include "sync/HelperThreads.h"

// Three threads: measured under Wine, a second listing thread takes a folder
// of 25 files from about 340 to 225 microseconds; more add little, since the
// process reads one folder at a time.
static const int kThreads = 3;
// Listings read ahead and not taken yet; beyond that the threads wait.
static const size_t kMostWaiting = 128;

// Everything is guarded by `guard`; the threads wait on `changed` for work or
// for room, the walk waits on it for a listing under way.
struct ListingsAhead {
    SRWLOCK guard;
    CONDITION_VARIABLE changed;
    std::deque<std::wstring> queued;  // not started, the next first (and places left behind)
    std::unordered_set<std::wstring> queuedSet;  // what is still wanted of `queued`
    std::unordered_set<std::wstring> underWay;
    std::unordered_map<std::wstring, Listing> done;
    bool stopping;
    HANDLE threads[kThreads];
    int threadCount;
};

Listing listFolder(const String& folder) {
    Listing listing;
    FolderListing reading;
    listing.listed = openListing(reading, folder);
    listing.error = reading.error;
    if (!listing.listed) return listing;
    do {
        const WIN32_FIND_DATAW& entry = reading.entry;
        listing.entries.push_back(
            ListedEntry{entry.cFileName, entry.dwFileAttributes, reparseTagOf(entry), entry.ftLastWriteTime});
    } while (nextListingEntry(reading));
    closeListing(reading);
    return listing;
}

static DWORD WINAPI listingThread(void* parameter) {
    ListingsAhead* ahead = static_cast<ListingsAhead*>(parameter);
    AcquireSRWLockExclusive(&ahead->guard);
    for (;;) {
        while (!ahead->stopping && (ahead->queued.empty() || ahead->done.size() >= kMostWaiting)) {
            SleepConditionVariableSRW(&ahead->changed, &ahead->guard, INFINITE, 0);
        }
        if (ahead->stopping) break;
        std::wstring folder = std::move(ahead->queued.front());
        ahead->queued.pop_front();
        if (!ahead->queuedSet.erase(folder)) continue;  // taken meanwhile, or queued twice
        ahead->underWay.insert(folder);
        ReleaseSRWLockExclusive(&ahead->guard);
        Listing listing = listFolder(String(folder.c_str()));
        AcquireSRWLockExclusive(&ahead->guard);
        ahead->underWay.erase(folder);
        ahead->done[folder] = std::move(listing);
        WakeAllConditionVariable(&ahead->changed);
    }
    ReleaseSRWLockExclusive(&ahead->guard);
    return 0;
}

ListingsAhead* startListingsAhead() {
    ListingsAhead* ahead = new ListingsAhead();
    InitializeSRWLock(&ahead->guard);
    InitializeConditionVariable(&ahead->changed);
    ahead->stopping = false;
    ahead->threadCount = startHelperThreads(listingThread, ahead, kThreads, ahead->threads);
    if (ahead->threadCount > 0) return ahead;
    delete ahead;
    return nullptr;
}

void listAhead(ListingsAhead* ahead, const std::vector<String>& folders, bool beforeEarlier) {
    if (!ahead || folders.empty()) return;
    AcquireSRWLockExclusive(&ahead->guard);
    for (size_t n = 0; n < folders.size(); ++n) {
        // In the order given, in front of or behind everything queued before.
        std::wstring folder = folders[beforeEarlier ? folders.size() - 1 - n : n].orEmpty();
        if (ahead->done.count(folder) || ahead->underWay.count(folder)) continue;
        // A folder queued before takes its new place; its older one is
        // skipped when reached (queuedSet says what is still wanted).
        ahead->queuedSet.insert(folder);
        if (beforeEarlier) {
            ahead->queued.push_front(std::move(folder));
        } else {
            ahead->queued.push_back(std::move(folder));
        }
    }
    WakeAllConditionVariable(&ahead->changed);
    ReleaseSRWLockExclusive(&ahead->guard);
}

Listing takeListing(ListingsAhead* ahead, const String& folder) {
    if (!ahead) return listFolder(folder);
    std::wstring key = folder.orEmpty();
    AcquireSRWLockExclusive(&ahead->guard);
    while (ahead->underWay.count(key)) SleepConditionVariableSRW(&ahead->changed, &ahead->guard, INFINITE, 0);
    auto found = ahead->done.find(key);
    if (found != ahead->done.end()) {
        Listing listing = std::move(found->second);
        ahead->done.erase(found);
        WakeAllConditionVariable(&ahead->changed);  // room for one more
        ReleaseSRWLockExclusive(&ahead->guard);
        return listing;
    }
    // Queued but not started (its place is skipped when reached), or never
    // asked for: read here.
    ahead->queuedSet.erase(key);
    ReleaseSRWLockExclusive(&ahead->guard);
    return listFolder(folder);
}

void stopListingsAhead(ListingsAhead* ahead) {
    if (!ahead) return;
    AcquireSRWLockExclusive(&ahead->guard);
    ahead->stopping = true;
    WakeAllConditionVariable(&ahead->changed);
    ReleaseSRWLockExclusive(&ahead->guard);
    joinHelperThreads(ahead->threads, ahead->threadCount);
    delete ahead;
}
