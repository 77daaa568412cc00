// The soak: seeded random churn in three source folders at once, with the
// real quarnel.exe mirroring live, then one synchronization. The target must
// equal the sources and the folders beside them must be untouched. The
// program's memory before and after and its CPU use when idle are printed
// (judged by bench/soak.sh, which runs this test for ten minutes).
//
// Environment: QUARNEL_SOAK_SECONDS (churn length, default 120),
// QUARNEL_SOAK_SEED (default 1), QUARNEL_SOAK_PAUSE_MS (pause after each round
// of one change per source, default 50), QUARNEL_SOAK_IDLE_SECONDS (idle measure, default 5).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "e2e/FolderSnapshot.h"
#include "e2e/Installation.h"
#include "mirror/MirrorTexts.h"
#include "support/LinkSupport.h"
#include "support/TestSupport.h"
#include "sync/SyncTexts.h"
#include "text/Paths.h"

namespace {

// Unset, empty and overlong values give the fallback: the call returns 0 for the first two, and
// for a value that doesn't fit the 32 bytes it returns the size needed, which is at least 32. Text
// that isn't a number does not fall back but reads as 0.
unsigned environmentValue(const char* name, unsigned fallback) {
    char value[32] = {0};
    DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    if (length == 0 || length >= sizeof value) return fallback;
    return static_cast<unsigned>(strtoul(value, nullptr, 10));
}

// The prefix lifts the 260-character limit but also turns off path clean-up by Windows, so the
// path must be absolute, with backslashes and no "." or ".." parts.
std::wstring longForm(const std::wstring& path) { return L"\\\\?\\" + path; }

std::wstring joinPath(const std::wstring& folder, const std::wstring& name) {
    return folder.empty() ? name : folder + L"\\" + name;
}

// The backslash test stops a bare name prefix from matching: "s1\plan B 12" begins with "s1\plan B
// 1", but the next character is "2", so it is not below it. A folder is not below itself; callers
// test equality separately.
bool isBelow(const std::wstring& path, const std::wstring& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == L'\\';
}

//--- the churn

// Name pieces: Latin, Cyrillic, Greek, CJK, blanks, and characters outside
// the Basic Multilingual Plane (written as surrogate pairs).
const wchar_t* const kNamePieces[] = {
    L"report", L"Отчёт", L"Σημείωση", L"資料", L"file with spaces", L"\U0001F600 smile",
    L"\U00010348 gothic", L"naïve café", L"données", L"plan B"};
const wchar_t* const kExtensions[] = {L".txt", L".dat", L".bin", L"", L".tmp.txt"};

// One source folder's churn: a model of what is in it, kept in step with each
// change that succeeded.
struct SourceChurn {
    // Absolute and without the long-path prefix, which Churn::full adds for direct system calls.
    std::wstring root;
    std::wstring top;  // relative folder all changes happen in
    // The top folder stays at index 0: new folders are appended, renames happen in place and
    // deletion keeps the order. Moves and deletions rely on this when they draw from index 1 up.
    std::vector<std::wstring> folders;  // relative, top first
    std::vector<std::wstring> files;
    // Grows with every name drawn and is never reset, so no two names in a source are alike and a
    // move can't hit an existing item.
    unsigned counter = 0;
};

struct Churn {
    // The single generator behind every choice. A seed repeats the same changes as long as the
    // same ones succeed, since list sizes steer later draws.
    std::mt19937 random;
    std::vector<SourceChurn> sources;
    unsigned changes = 0;
    unsigned failures = 0;
    std::map<std::string, unsigned> byKind;
    std::map<std::string, unsigned> failedByKind;  // the churn's own changes that the system refused

    explicit Churn(unsigned seed) : random(seed) {}

    // Gives 0 to n - 1. For n = 0 it returns 0, because n - 1 would wrap to the largest unsigned
    // value; a caller that uses the result as an index must make sure the list isn't empty.
    unsigned below(unsigned n) { return n ? std::uniform_int_distribution<unsigned>(0, n - 1)(random) : 0; }

    std::wstring freshName(SourceChurn& source, bool folder) {
        std::wstring name = kNamePieces[below(sizeof kNamePieces / sizeof *kNamePieces)];
        name += L" " + std::to_wstring(++source.counter);
        if (folder) {
            // One folder in five gets a long name, so paths pass 260 characters.
            if (below(5) == 0) name += L" " + std::wstring(70, L'л');
            return name;
        }
        return name + kExtensions[below(sizeof kExtensions / sizeof *kExtensions)];
    }

    // One draw in four gives an empty file; the others have up to 49151 bytes of random lower-case
    // letters.
    std::string content() {
        unsigned size = below(4) == 0 ? 0 : below(48 * 1024);
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>('a' + below(26));
        return bytes;
    }

    // Counts backslashes: "s1" has depth 0, "s1\a\b" has depth 2.
    static unsigned depth(const std::wstring& relative) {
        unsigned levels = 0;
        for (wchar_t c : relative) levels += c == L'\\' ? 1 : 0;
        return levels;
    }

    // The error number is the thread's last one, so call this right after the change, before other
    // system calls. It becomes part of the key, as in "move file (error 32)", so refusals are
    // tallied by reason as well as by kind.
    void count(const char* kind, bool done) {
        if (done) {
            ++changes;
            ++byKind[kind];
        } else {
            ++failures;
            ++failedByKind[std::string(kind) + " (error " + std::to_string(GetLastError()) + ")"];
        }
    }

    std::wstring full(const SourceChurn& source, const std::wstring& relative) const {
        return longForm(joinPath(source.root, relative));
    }

    // The name is fresh, so finding the file afterwards shows that this write made it. The model
    // takes it in after that check.
    void createFile(SourceChurn& s) {
        std::wstring rel = joinPath(s.folders[below(s.folders.size())], freshName(s, false));
        writeBytes(joinPath(s.root, rel), content());
        bool done = fileExists(joinPath(s.root, rel));
        if (done) s.files.push_back(rel);
        count("create file", done);
    }

    void writeFile(SourceChurn& s) {
        // The reference stays valid because the list isn't altered here; the path stays the same,
        // so the model needs no update.
        const std::wstring& rel = s.files[below(s.files.size())];
        writeBytes(joinPath(s.root, rel), content());
        count("write file", true);
    }

    void moveFile(SourceChurn& s, bool sameFolder) {
        size_t index = below(s.files.size());
        std::wstring from = s.files[index];
        // Every file lies below the top folder, so its path has a backslash to cut at. The other
        // case may draw the folder the file is already in; the fresh name still makes it a real
        // change.
        std::wstring folder = sameFolder ? from.substr(0, from.rfind(L'\\'))
                                         : s.folders[below(s.folders.size())];
        std::wstring to = joinPath(folder, freshName(s, false));
        bool done = MoveFileW(full(s, from).c_str(), full(s, to).c_str()) != FALSE;
        if (done) s.files[index] = to;
        count(sameFolder ? "rename file" : "move file", done);
    }

    void deleteFile(SourceChurn& s) {
        size_t index = below(s.files.size());
        bool done = DeleteFileW(full(s, s.files[index]).c_str()) != FALSE;
        if (done) s.files.erase(s.files.begin() + static_cast<long>(index));
        count("delete file", done);
    }

    void createFolder(SourceChurn& s) {
        std::wstring parent = s.folders[below(s.folders.size())];
        // A parent at depth 5 or more is swapped for the top folder, so a newly created folder
        // lies at depth 5 at most.
        if (depth(parent) >= 5) parent = s.top;
        std::wstring rel = joinPath(parent, freshName(s, true));
        bool done = CreateDirectoryW(full(s, rel).c_str(), nullptr) != FALSE;
        if (done) s.folders.push_back(rel);
        count("create folder", done);
    }

    // Every model path below `from` now lies below `to`.
    static void renameBelow(std::vector<std::wstring>& paths, const std::wstring& from,
                            const std::wstring& to) {
        // With from "s1\a 1" and to "s1\b 9", "s1\a 1\c 2.txt" becomes "s1\b 9\c 2.txt". Neither
        // argument may refer to an element of the list, which changes during the loop; moveFolder
        // passes copies.
        for (std::wstring& path : paths) {
            if (path == from || isBelow(path, from)) path = to + path.substr(from.size());
        }
    }

    void moveFolder(SourceChurn& s, bool sameParent) {
        // With the top folder alone there is nothing to move, so the turn goes to creating a
        // folder.
        if (s.folders.size() < 2) return createFolder(s);
        std::wstring from = s.folders[1 + below(s.folders.size() - 1)];
        std::wstring parent = sameParent ? from.substr(0, from.rfind(L'\\'))
                                         : s.folders[below(s.folders.size())];
        // Windows refuses to move a folder into itself or its own subtree, so such a target
        // becomes the top folder. The depth limit covers the moved folder alone; what it holds may
        // end up deeper.
        if (parent == from || isBelow(parent, from) || depth(parent) >= 5) parent = s.top;
        std::wstring to = joinPath(parent, freshName(s, true));
        bool done = MoveFileW(full(s, from).c_str(), full(s, to).c_str()) != FALSE;
        // The system moves the subtree in one go, so both lists must follow; otherwise later steps
        // would use paths that no longer exist.
        if (done) {
            renameBelow(s.folders, from, to);
            renameBelow(s.files, from, to);
        }
        count(sameParent ? "rename folder" : "move folder", done);
    }

    void deleteFolder(SourceChurn& s) {
        if (s.folders.size() < 2) return createFolder(s);
        std::wstring gone = s.folders[1 + below(s.folders.size() - 1)];
        removeTreeForTests(joinPath(s.root, gone));
        bool done = !folderExists(joinPath(s.root, gone));
        // The model drops the folder and all below it once the folder is gone from disk. The
        // copying keeps the order, so the top folder stays first.
        if (done) {
            auto outside = [&](const std::wstring& path) { return path != gone && !isBelow(path, gone); };
            std::vector<std::wstring> folders, files;
            for (const std::wstring& f : s.folders) if (outside(f)) folders.push_back(f);
            for (const std::wstring& f : s.files) if (outside(f)) files.push_back(f);
            s.folders.swap(folders);
            s.files.swap(files);
        }
        count("delete folder", done);
    }

    // One change in one source folder, chosen by weight; the tree is held
    // near 200 files and 30 folders per source.
    void step(SourceChurn& s) {
        // Out of 100 draws, a source with up to 200 files creates a file in 28 and deletes one in
        // 10; above 200 it is 5 and 19, with writes rising from 20 to 43.
        bool full = s.files.size() > 200;
        bool crowded = s.folders.size() > 30;
        unsigned pick = below(100);
        // An empty file list always leads here, which protects the file changes below: they draw
        // an index from that list.
        if (s.files.empty() || pick < (full ? 5u : 28u)) return createFile(s);
        if (pick < 48) return writeFile(s);
        if (pick < 58) return moveFile(s, true);
        if (pick < 66) return moveFile(s, false);
        if (pick < (full ? 85u : 76u)) return deleteFile(s);
        if (pick < 86) return crowded ? deleteFolder(s) : createFolder(s);
        if (pick < 91) return moveFolder(s, true);
        if (pick < 95) return moveFolder(s, false);
        // Above 8 folders these last five draws delete, which offsets the creations above long
        // before the limit of 30.
        return s.folders.size() > 8 ? deleteFolder(s) : createFolder(s);
    }
};

// Counts line breaks, so a last line without one is not counted.
size_t lineCount(const std::string& text) {
    size_t lines = 0;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    return lines;
}

// Counts lines, not occurrences; one line can count for several fragments.
int countContaining(const Lines& lines, const std::wstring& fragment) {
    int found = 0;
    for (const std::wstring& line : lines) found += line.find(fragment) != std::wstring::npos ? 1 : 0;
    return found;
}

double megabytes(uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Folders beside the target and the sources, with names that begin like
// theirs, holding a little of everything.
void writeSiblings(const Installation& app, std::vector<std::wstring>& siblings) {
    // Matching by bare name prefix, without a check for the separator, would take these folders
    // for the program's own.
    for (const wchar_t* name : {L"dst2", L"dst-old", L"src10", L"src2 copy"}) {
        std::wstring root = app / name;
        makeFolder(root + L"\\inner \U0001F600");
        writeBytes(root + L"\\keep.txt", "keep");
        writeBytes(root + L"\\inner \U0001F600\\deep Отчёт.dat", std::string(5000, 'd'));
        writeBytes(root + L"\\empty.bin", "");
        writeBytes(root + L"\\hidden.txt", "hidden");
        SetFileAttributesW(longForm(root + L"\\hidden.txt").c_str(),
                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        siblings.push_back(root);
    }
}

// A failed ASSERT ends the test at once, without the report. The EXPECT checks let it go on, so
// the figures are printed even when the trees differ.
TEST(Soak, ChurnInThreeSourcesThenOneSynchronization) {
    const unsigned seconds = environmentValue("QUARNEL_SOAK_SECONDS", 120);
    const unsigned seed = environmentValue("QUARNEL_SOAK_SEED", 1);
    const unsigned pauseMs = environmentValue("QUARNEL_SOAK_PAUSE_MS", 50);
    const unsigned idleSeconds = environmentValue("QUARNEL_SOAK_IDLE_SECONDS", 5);

    Installation app(L"e2e-soak", 3);
    app.writeConfig(L"keepdirname=yes");
    std::vector<std::wstring> siblings;
    writeSiblings(app, siblings);
    std::vector<FolderSnapshot> before;
    // Taken before the program starts, in the order of siblings, so both lists share an index.
    for (const std::wstring& sibling : siblings) before.push_back(snapshotOf(sibling));

    Churn churn(seed);
    for (size_t i = 0; i < app.sources.size(); ++i) {
        SourceChurn source;
        source.root = app.sources[i];
        source.top = L"s" + std::to_wstring(i + 1);
        makeFolder(joinPath(source.root, source.top));
        source.folders.push_back(source.top);
        churn.sources.push_back(source);
    }

    ASSERT_TRUE(app.start());
    // A condition that is never true makes waitFor a plain pause; its result is ignored on
    // purpose.
    waitFor([] { return false; }, 2000);  // the start-up settles
    ProcessUsage start = app.usage();

    DWORD begin = GetTickCount();
    // Unsigned subtraction keeps the elapsed time right even when the tick count wraps to zero.
    while (GetTickCount() - begin < seconds * 1000u) {
        for (SourceChurn& source : churn.sources) churn.step(source);
        if (pauseMs) Sleep(pauseMs);
        ASSERT_TRUE(app.running()) << "quarnel.exe ended during the churn";
    }
    DWORD churnMs = GetTickCount() - begin;

    // What live mirroring alone achieved, once it has caught up.
    std::vector<std::wstring> targets;
    for (const std::wstring& source : app.sources) {
        String suffix = folderStructureSuffix(String(source.c_str()));
        targets.push_back(app.target + L"\\" + suffix.orEmpty());
    }
    auto allDifferences = [&] {
        std::string all;
        for (size_t i = 0; i < targets.size(); ++i) all += treeDifferences(app.sources[i], targets[i]);
        return all;
    };
    // Caught up: no differences, or the same count for three seconds running.
    std::string live = allDifferences();
    // Counts of 5, 3, 3, 3, 3 make steady 0, 1, 2, 3 and end the loop after four waits; 30 waits
    // is the limit. What remains is reported but doesn't fail the test.
    for (int steady = 0, waited = 0; !live.empty() && steady < 3 && waited < 30; ++waited) {
        waitFor([] { return false; }, 1000);
        std::string now = allDifferences();
        steady = lineCount(now) == lineCount(live) ? steady + 1 : 0;
        live = now;
    }

    // The live differences must be taken before this, as the synchronization would hide what
    // mirroring missed.
    ASSERT_TRUE(app.startSync());
    ASSERT_TRUE(app.waitForSyncEnd(180000));
    std::string afterSync = allDifferences();

    waitFor([] { return false; }, 1000);
    // Also serves as the "after" value for memory, compared with the reading taken before the
    // churn.
    ProcessUsage idleStart = app.usage();
    waitFor([] { return false; }, idleSeconds * 1000u);
    ProcessUsage idleEnd = app.usage();
    ASSERT_TRUE(app.close(60000));

    // Read after the close, because an orderly end is what brings the logged lines into the file.
    Lines log = app.logFileLines();
    bool siblingsUnchanged = true;
    for (size_t i = 0; i < siblings.size(); ++i) {
        bool same = snapshotOf(siblings[i]) == before[i];
        EXPECT_TRUE(same) << narrow(siblings[i]) << " was changed";
        siblingsUnchanged = siblingsUnchanged && same;
    }

    // CPU time is in units of 100 ns, 1e7 to a second: 1,000,000 units over 5 s give 2%. The scale
    // is one processor, so several busy threads could pass 100%.
    double idleCpu = 100.0 * static_cast<double>(idleEnd.cpuTime100ns - idleStart.cpuTime100ns) /
                     (idleSeconds * 1e7);
    // Converting before subtracting lets a drop in memory come out negative; a zero start value
    // gives 0 instead of a division by zero.
    double memoryChange = start.privateBytes
                              ? 100.0 * (static_cast<double>(idleStart.privateBytes) -
                                         static_cast<double>(start.privateBytes)) /
                                    static_cast<double>(start.privateBytes)
                              : 0.0;
    printf("soak: seed %u, churn %.1f s, pause %u ms\n", seed, churnMs / 1000.0, pauseMs);
    printf("soak: changes made %u (failed %u):", churn.changes, churn.failures);
    for (const auto& kind : churn.byKind) printf(" %s %u;", kind.first.c_str(), kind.second);
    printf("\n");
    if (churn.failures) {
        printf("soak: changes refused:");
        for (const auto& kind : churn.failedByKind) printf(" %s %u;", kind.first.c_str(), kind.second);
        printf("\n");
    }
    // These counts match pieces of message text over the whole run, so a reworded message would
    // lower a count without failing the test.
    printf("soak: changes applied live: copied %d, deleted %d, renamed %d (by copying %d), "
           "rename fallbacks failed %d, postponed %d, errors %d\n",
           countContaining(log, L" was successfully copied"), countContaining(log, L" was deleted"),
           countContaining(log, L" was renamed to "), countContaining(log, kRenamedByCopying),
           countContaining(log, L" trying to copy "), countContaining(log, L" was postponed"),
           countContaining(log, L"Error : the file "));
    printf("soak: differences after live mirroring %zu, synchronization copies %d, updates %d\n",
           lineCount(live), countContaining(log, L"Copying the file "),
           countContaining(log, L"Updating the file "));
    printf("soak: target equals sources: %s (%zu differences)\n", afterSync.empty() ? "yes" : "no",
           lineCount(afterSync));
    printf("soak: memory before %.1f MB, after %.1f MB (%+.1f%%); working set %.1f MB -> %.1f MB\n",
           megabytes(start.privateBytes), megabytes(idleStart.privateBytes), memoryChange,
           megabytes(start.workingSetBytes), megabytes(idleStart.workingSetBytes));
    printf("soak: idle CPU %.2f%% over %u s\n", idleCpu, idleSeconds);
    printf("soak: sibling folders unchanged: %s\n", siblingsUnchanged ? "yes" : "no");
    EXPECT_EQ("", afterSync);
    if (!afterSync.empty()) {
        int shown = 0;
        for (const std::wstring& line : log) {
            bool syncLine = line.find(kSourceUnreadable) == 0 || line.find(L"aborted") != std::wstring::npos ||
                            line.find(kCopyError) != std::wstring::npos || line.find(kUpdateError) != std::wstring::npos ||
                            line.find(L"Synchroni") != std::wstring::npos;
            // The counter moves for matching lines alone, so up to 40 of those are printed however
            // long the log is.
            if (syncLine && shown++ < 40) printf("soak: log: %s\n", narrow(line).c_str());
        }
        // Needs a number other than 0; a word such as "yes" reads as 0 and keeps nothing.
        if (environmentValue("QUARNEL_SOAK_KEEP", 0)) {
            runLinux(L"/bin/cp -a . /tmp/quarnel-soak-kept", app.root);
            Sleep(5000);
        }
    }
    if (!live.empty()) printf("soak: live differences (first lines):\n%.2000s\n", live.c_str());
}

}  // namespace
