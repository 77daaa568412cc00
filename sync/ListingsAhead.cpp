// How it works: every folder asked for has one record, shared by the walk
// and the threads, whose state says who reads it. A thread reaching it in
// the queue takes it only while it is still wanted; the walk, arriving at a
// folder still wanted, reads it itself, and at one under way waits for it. A
// folder asked for again while wanted is queued at its new place too, and
// read at whichever place is reached first.
#include "sync/ListingsAhead.h"

#include <atomic>
#include <memory>
#include <unordered_map>

#include "base/FolderListing.h"
#include "sync/WorkQueue.h"

// Three threads: measured under Wine, a second listing thread takes a folder
// of 25 files from about 340 to 225 microseconds; more add little, since the
// process reads one folder at a time.
static const int kThreads = 3;
// Listings read ahead (or under way) and not taken yet; beyond that the threads wait.
static const size_t kMostWaiting = 128;

namespace {

enum AheadState { AheadWanted, AheadUnderWay, AheadListed, AheadReadByWalk };

struct AheadFolder {
    std::wstring folder;  // plain path
    std::atomic<int> state;  // AheadState
    Listing listing;      // once listed
};

typedef std::shared_ptr<AheadFolder> AheadRecord;

}  // namespace

struct ListingsAhead {
    WorkQueue<AheadRecord> queue;  // each record held from its taking until the walk takes its listing
    // The walk's own: the folders asked for whose listings it has not taken.
    std::unordered_map<std::wstring, AheadRecord> asked;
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

// Moves a record from one state to another; false when it was in another.
static bool moveState(AheadFolder& record, AheadState from, AheadState to) {
    int expected = from;
    return record.state.compare_exchange_strong(expected, to);
}

static void listingStep(void* owner, AheadRecord& record) {
    ListingsAhead* ahead = static_cast<ListingsAhead*>(owner);
    if (!moveState(*record, AheadWanted, AheadUnderWay)) {
        letGoOfWork(ahead->queue);  // read by the walk, or reached at its other place first
        return;
    }
    record->listing = listFolder(String(record->folder.c_str()));
    record->state = AheadListed;
}

ListingsAhead* startListingsAhead() {
    ListingsAhead* ahead = new ListingsAhead();
    if (startWorkQueue(ahead->queue, listingStep, ahead, kThreads, 0, kMostWaiting)) return ahead;
    delete ahead;
    return nullptr;
}

void listAhead(ListingsAhead* ahead, const std::vector<String>& folders, bool beforeEarlier) {
    if (!ahead) return;
    for (size_t n = 0; n < folders.size(); ++n) {
        // In the order given, in front of or behind everything queued before.
        const String& folder = folders[beforeEarlier ? folders.size() - 1 - n : n];
        AheadRecord& record = ahead->asked[folder.orEmpty()];
        if (!record) {
            record = std::make_shared<AheadFolder>();
            record->folder = folder.orEmpty();
            record->state = AheadWanted;
        } else if (record->state != AheadWanted) {
            continue;  // under way or listed
        }
        putWork(ahead->queue, record, beforeEarlier);
    }
}

Listing takeListing(ListingsAhead* ahead, const String& folder) {
    if (!ahead) return listFolder(folder);
    auto found = ahead->asked.find(folder.orEmpty());
    if (found == ahead->asked.end()) return listFolder(folder);  // never asked for
    AheadRecord record = std::move(found->second);
    ahead->asked.erase(found);
    // Not started yet: read here (its places in the queue are skipped).
    if (moveState(*record, AheadWanted, AheadReadByWalk)) return listFolder(folder);
    if (!awaitWork(ahead->queue, [&] { return record->state == AheadListed; })) return listFolder(folder);
    letGoOfWork(ahead->queue);
    return std::move(record->listing);
}

void stopListingsAhead(ListingsAhead* ahead) {
    if (!ahead) return;
    endWorkQueue(ahead->queue, false);
    delete ahead;
}
