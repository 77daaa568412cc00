// A synchronization never writes or deletes through a link in the target: its
// copies never write through one, and the delete synchronization never
// removes what one points to. A folder link in a source is mirrored as the
// folder it shows (only read); one that cannot be read or leads back into
// the source keeps its copy in the target as it is, and says so.
#include <gtest/gtest.h>

#include "SyncTestSupport.h"
#include "config/SettingKeys.h"
#include "config/Settings.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "support/LinkSupport.h"
#include "support/PipelineSupport.h"
#include "support/TestSupport.h"
#include "sync/DeleteSync.h"
#include "sync/FullSync.h"
#include "sync/SyncControl.h"
#include "sync/WalkRecord.h"
#include "sync/SyncTexts.h"

namespace {

struct Made {
    std::wstring where, link;
    LinkMade made;
};

// outside\ lies beside source\ and target\; the links point there.
struct SyncLinkSafety : ::testing::Test {
    TempFolder folder{L"synclinks"};
    std::wstring outside = folder / L"outside";
    std::wstring source = folder / L"source";
    std::wstring target = folder / L"target";
    std::vector<Made> links;
    const Tree outsideTree{{L"keep.txt", "keep"}, {L"inner\\", ""}, {L"inner\\deep.txt", "deep"}};

    void SetUp() override {
        writeTree(outside, outsideTree);
        makeFolder(source);
        makeFolder(target);
        configurePipelines({source}, target);
        syncRequested = true;
    }
    void TearDown() override {
        for (const Made& m : links) removeLinkForTests(m.made, m.where, m.link);
        logQueue().clear();
        applyDefaultSettings();
        initialiseStateFlags();
    }
    bool link(const std::wstring& where, const std::wstring& name, const std::wstring& to, bool isFolder) {
        LinkMade made = isFolder ? makeFolderLink(where, name, to) : makeFileLink(where, name, to);
        if (made == NoLink) return false;
        links.push_back({where, name, made});
        return true;
    }
    void synchronize() {
        syncFolder(source.c_str(), source.c_str(), target.c_str());
        deleteSync(source.c_str(), target.c_str());
    }
};

TEST_F(SyncLinkSafety, AFolderLinkInASourceIsMirroredAsTheFolderItShows) {
    writeTree(source, {{L"own.txt", "own"}});
    writeTree(target, {{L"linked\\stale.txt", "no longer there"}});
    if (!link(source, L"linked", L"..\\outside", true)) GTEST_SKIP() << "no folder links on this system";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "the walk, then deletions from its record" : "both trees listed again");
        if (run == 0) {
            WalkRecord record;
            syncFolderRecorded(source.c_str(), target.c_str(), record);
            deleteSyncAfterWalk(source.c_str(), target.c_str(), record);
        } else {
            writeBytes(target + L"\\linked\\stale.txt", "no longer there");
            synchronize();
        }
        EXPECT_EQ((Tree{{L"own.txt", "own"}, {L"linked\\", ""}, {L"linked\\keep.txt", "keep"},
                        {L"linked\\inner\\", ""}, {L"linked\\inner\\deep.txt", "deep"}}),
                  readTree(target));
        EXPECT_EQ(outsideTree, readTree(outside));
    }
}

// A folder link in a source that leads back into the source, and one whose
// folder cannot be listed (held open by another program): neither is
// entered, a line names each, and their copies in the target keep what they
// hold, while the rest of the target is brought in line.
TEST_F(SyncLinkSafety, ALinkThatLoopsOrCannotBeReadKeepsItsCopyAndSaysSo) {
    writeTree(source, {{L"own.txt", "own"}, {L"sub\\a.txt", "a"}});
    writeTree(folder.path, {{L"locked\\inside.txt", "inside"}});
    writeTree(target, {{L"sub\\loop\\kept.txt", "k"}, {L"sub\\loop\\deeper\\kept.txt", "k"},
                       {L"held\\kept.txt", "k"}, {L"gone.txt", "no counterpart"}});
    if (!link(source + L"\\sub", L"loop", L"..", true) || !link(source, L"held", L"..\\locked", true)) {
        GTEST_SKIP() << "no folder links on this system";
    }
    FolderLocker lock(folder / L"locked");
    ASSERT_NE(INVALID_HANDLE_VALUE, lock.handle);
    const Tree expected = {{L"own.txt", "own"}, {L"sub\\", ""}, {L"sub\\a.txt", "a"}, {L"sub\\loop\\", ""},
                           {L"sub\\loop\\kept.txt", "k"}, {L"sub\\loop\\deeper\\", ""},
                           {L"sub\\loop\\deeper\\kept.txt", "k"}, {L"held\\", ""}, {L"held\\kept.txt", "k"}};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "the walk, then deletions from its record" : "both trees listed again");
        takeLines();
        if (run == 0) {
            WalkRecord record;
            syncFolderRecorded(source.c_str(), target.c_str(), record);
            deleteSyncAfterWalk(source.c_str(), target.c_str(), record);
        } else {
            writeBytes(target + L"\\gone.txt", "no counterpart");
            synchronize();
        }
        EXPECT_EQ(expected, readTree(target));
        std::vector<std::wstring> lines = takeLines();
        for (const wchar_t* name : {L"sub\\loop", L"held"}) {
            std::wstring line = std::wstring(kLinkedFolderBefore) + source + L"\\" + name + kLinkedFolderAfter;
            EXPECT_EQ(1, countOf(lines, line)) << narrow(line);
        }
    }
    EXPECT_EQ("inside", readBytes(folder / L"locked\\inside.txt"));
}

TEST_F(SyncLinkSafety, TheDeleteSynchronizationNeverRemovesWhatTargetLinksPointTo) {
    writeTree(source, {{L"own.txt", "own"}});
    writeTree(target, {{L"own.txt", "own"}, {L"tree\\gone.txt", "gone"}});
    if (!link(target, L"linked", L"..\\outside", true) ||
        !link(target, L"file-link.txt", L"..\\outside\\keep.txt", false) ||
        !link(target + L"\\tree", L"deep-link.txt", L"..\\..\\outside\\inner\\deep.txt", false)) {
        GTEST_SKIP() << "no links on this system";
    }
    synchronize();
    EXPECT_EQ(outsideTree, readTree(outside));
    EXPECT_FALSE(fileExists(target + L"\\tree\\gone.txt"));
    EXPECT_EQ("own", readBytes(target + L"\\own.txt"));
}

TEST_F(SyncLinkSafety, TheWalkNeverCopiesIntoATargetFolderThatIsALink) {
    writeTree(source, {{L"docs\\keep.txt", "changed in the source"}, {L"docs\\new.txt", "new"}});
    if (!link(target, L"docs", L"..\\outside", true)) GTEST_SKIP() << "no folder links on this system";
    synchronize();
    EXPECT_EQ(outsideTree, readTree(outside));
    std::vector<std::wstring> lines = loggedTexts();
    EXPECT_EQ(1, countOf(lines, std::wstring(kCopyingTheFile) + source + L"\\docs\\" + kCopyError));
}

// The listing shows a link to a file as a plain file with the time of the file
// it points to: its update is refused, the update beside it goes in.
TEST_F(SyncLinkSafety, AnUpdateNeverWritesThroughAFileLink) {
    writeTree(source, {{L"keep.txt", "changed in the source"}, {L"own.txt", "changed in the source"}});
    writeTree(target, {{L"own.txt", "old"}});
    setLastWriteTime(target + L"\\own.txt", lastWriteTime(source + L"\\own.txt") - 10000000);
    if (!link(target, L"keep.txt", L"..\\outside\\keep.txt", false)) GTEST_SKIP() << "no file links on this system";
    synchronize();
    EXPECT_EQ(outsideTree, readTree(outside));
    std::vector<std::wstring> lines = loggedTexts();
    EXPECT_EQ(1, countOf(lines, std::wstring(kUpdatingTheFile) + source + L"\\keep.txt" + kUpdateError));
    EXPECT_EQ(1, countOf(lines, std::wstring(kUpdatingTheFile) + source + L"\\own.txt" + kCopyOk));
    EXPECT_EQ("changed in the source", readBytes(target + L"\\own.txt"));
}

// With folder names kept, the walk's target root is a folder below the target
// folder; when that is a link, the walk lists what it points to, yet neither
// an update, a new file nor a new folder goes there.
TEST_F(SyncLinkSafety, CopiesNeverWriteThroughALinkAboveTheWalksTargetRoot) {
    writeTree(source, {{L"keep.txt", "changed in the source"},
                       {L"new.txt", "new"},
                       {L"fresh\\", ""},
                       {L"inner\\", ""},
                       {L"inner\\deep.txt", "changed in the source"}});
    if (!link(target, L"docs", L"..\\outside", true)) GTEST_SKIP() << "no folder links on this system";
    syncFolder(source.c_str(), source.c_str(), (target + L"\\docs").c_str());
    EXPECT_EQ(outsideTree, readTree(outside));
    std::vector<std::wstring> lines = loggedTexts();
    EXPECT_EQ(1, countOf(lines, std::wstring(kUpdatingTheFile) + source + L"\\keep.txt" + kUpdateError));
    EXPECT_EQ(1, countOf(lines, std::wstring(kUpdatingTheFile) + source + L"\\inner\\deep.txt" + kUpdateError));
    EXPECT_EQ(1, countOf(lines, std::wstring(kCopyingTheFile) + source + L"\\new.txt" + kCopyError));
}

// Folder links in a source that show a place of the configuration or a folder
// around one: the folder holding the source and the target, the drive root
// (under Wine also /, the whole Linux file system with the Wine prefix in
// it), the target folder, a folder inside it, the archive, another source.
// Neither the walk, nor the delete synchronization's index, nor the
// verification enters one: nothing below it is copied, one line names it, and
// its copy in the target keeps what it holds.
struct PlaceLinks : SyncLinkSafety {
    std::wstring archive = folder / L"archive";
    std::wstring other = folder / L"other";
    std::vector<std::wstring> names;
    std::vector<std::wstring> made;  // full paths, removed (as links) before the folders

    void TearDown() override {
        for (const std::wstring& path : made) removeFolderLink(path);
        SyncLinkSafety::TearDown();
    }
    bool placeLink(const std::wstring& name, const std::wstring& to) {
        if (!makeFolderLink(source + L"\\" + name, to)) {
            ADD_FAILURE() << "no link " << narrow(name);
            return false;
        }
        made.push_back(source + L"\\" + name);
        names.push_back(name);
        return true;
    }
    bool makePlaceLinks() {
        writeTree(archive, {{L"2026-01-01\\old.txt", "old"}});
        writeTree(other, {{L"o.txt", "o"}});
        configurePipelines({source, other}, target);
        settings.archiveFolder = archive.c_str();
        syncRequested = true;
        bool all = placeLink(L"around", folder.path) && placeLink(L"root", folder.path.substr(0, 3)) &&
                   placeLink(L"mirror", target) && placeLink(L"inside", target + L"\\inside") &&
                   placeLink(L"archive", archive) && placeLink(L"other", other);
        if (all && GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
            all = placeLink(L"linuxroot", L"Z:\\");
        }
        return all;
    }
    // What the target holds after any of the runs: the source's own file, an
    // empty folder for each link, and what was there below them before.
    Tree expected() const {
        Tree tree = {{L"own.txt", "own"}, {L"o.txt", "o"}, {L"inside\\t.txt", "t"}, {L"around\\kept.txt", "k"}};
        for (const std::wstring& name : names) tree[name + L"\\"] = "";
        return tree;
    }
    void expectOneLineEach(const std::vector<std::wstring>& lines) {
        for (const std::wstring& name : names) {
            std::wstring line = std::wstring(kLinkedFolderBefore) + source + L"\\" + name + kLinkedFolderPlaceAfter;
            EXPECT_EQ(1, countOf(lines, line)) << narrow(line);
        }
    }
};

TEST_F(PlaceLinks, NoWalkEntersALinkToAConfiguredPlaceOrAFolderAroundOne) {
    writeTree(source, {{L"own.txt", "own"}});
    writeTree(target, {{L"inside\\t.txt", "t"}, {L"around\\kept.txt", "k"}});
    if (!makePlaceLinks()) GTEST_SKIP() << "no folder links on this system";
    ASSERT_TRUE(CopyFileW((other + L"\\o.txt").c_str(), (target + L"\\o.txt").c_str(), FALSE));
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run == 0 ? "the walk, then deletions from its record"
                              : run == 1 ? "both trees listed again" : "the verification");
        takeLines();
        if (run == 0) {
            WalkRecord record;
            syncFolderRecorded(source.c_str(), target.c_str(), record);
            deleteSyncAfterWalk(source.c_str(), target.c_str(), record);
        } else if (run == 1) {
            synchronize();
        } else {
            syncAtStart = true;  // the verification deletes as the synchronization would
            removeTreeForTests(target + L"\\mirror");
            EXPECT_TRUE(verifyAllSources().complete);
        }
        EXPECT_EQ(expected(), readTree(target));
        expectOneLineEach(takeLines());
    }
    EXPECT_EQ((Tree{{L"2026-01-01\\", ""}, {L"2026-01-01\\old.txt", "old"}}), readTree(archive));
}

}  // namespace
