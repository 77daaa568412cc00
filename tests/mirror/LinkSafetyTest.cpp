// Links inside the target are never a way out: deleting a link, an item
// reached through one, or a folder that holds one never removes the files the
// link points to, whether through deleteTree itself or the event processor's
// delete records; nor does a live copy or rename write through one. And a
// target folder that itself lies below a link is still mirrored normally.
#include <initializer_list>
#include <map>
#include <string>

#include <windows.h>

#include <gtest/gtest.h>

#include "config/Settings.h"
#include "mirror/EventProcessor.h"
#include "base/Deletion.h"
#include "mirror/MirrorTexts.h"
#include "monitor/Monitoring.h"
#include "monitor/WatchedFolder.h"
#include "support/LinkSupport.h"
#include "support/PipelineSupport.h"
#include "support/TestSupport.h"
#include "sync/SyncTexts.h"

namespace {

// Relative path -> content; folders end with a backslash.
typedef std::map<std::wstring, std::string> Snapshot;

void snapshotInto(const std::wstring& root, const std::wstring& relative, Snapshot& into) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((root + L"\\" + relative + L"*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            into[relative + name + L"\\"] = "";
            snapshotInto(root, relative + name + L"\\", into);
        } else {
            into[relative + name] = readBytes(root + L"\\" + relative + name);
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

Snapshot snapshot(const std::wstring& root) {
    Snapshot tree;
    snapshotInto(root, L"", tree);
    return tree;
}

struct Made {
    std::wstring where, link;
    LinkMade made;
};

// outside\ lies beside the target folder mirror\; links in mirror\ point there.
struct LinkSafety : ::testing::Test {
    TempFolder folder{L"links"};
    std::wstring outside = folder / L"outside";
    std::wstring mirror = folder / L"mirror";
    std::wstring source = folder / L"source";
    std::vector<Made> links;
    Snapshot outsideBefore;

    void SetUp() override {
        makeFolder(outside + L"\\inner");
        writeBytes(outside + L"\\keep.txt", "keep");
        writeBytes(outside + L"\\inner\\deep.txt", "deep");
        outsideBefore = snapshot(outside);
        makeFolder(mirror);
        makeFolder(source);
        configurePipelines({source}, mirror);
        prepareFolders();
    }
    void TearDown() override {
        stopPipelines();
        for (const Made& m : links) removeLinkForTests(m.made, m.where, m.link);
    }
    // False (and the test skipped) when the system makes no links.
    bool link(const std::wstring& where, const std::wstring& name, const std::wstring& target,
              bool isFolder) {
        LinkMade made = isFolder ? makeFolderLink(where, name, target) : makeFileLink(where, name, target);
        if (made == NoLink) return false;
        links.push_back({where, name, made});
        return true;
    }
    bool linuxLinks() const { return !links.empty() && links.front().made == LinuxLink; }
    // Byte for byte, and nothing added.
    void expectOutsideWhole() {
        EXPECT_EQ(3u, outsideBefore.size());
        EXPECT_EQ(outsideBefore, snapshot(outside));
    }
    void process(std::initializer_list<const wchar_t*> records) {
        for (const wchar_t* record : records) appendEvent(watchedFolders[0], String(record));
        for (size_t i = 0; i < records.size(); ++i) handleHeadRecord(watchedFolders[0]);
        EXPECT_EQ(0u, watchedFolders[0].queue->count());
    }
    // The target holds docs -> outside\ and keep.txt -> outside\keep.txt.
    bool linkDocsAndKeep() {
        return link(mirror, L"docs", L"..\\outside", true) &&
               link(mirror, L"keep.txt", L"..\\outside\\keep.txt", false);
    }
};

TEST_F(LinkSafety, DeleteTreeNeverDeletesThroughAFileLink) {
    makeFolder(mirror + L"\\tree");
    writeBytes(mirror + L"\\tree\\own.txt", "own");
    if (!link(mirror, L"file-link.txt", L"..\\outside\\keep.txt", false) ||
        !link(mirror + L"\\tree", L"deep-link.txt", L"..\\..\\outside\\inner\\deep.txt", false)) {
        GTEST_SKIP() << "no file links on this system";
    }
    bool linkDeleted = deleteTree((mirror + L"\\file-link.txt").c_str());
    bool treeDeleted = deleteTree((mirror + L"\\tree").c_str());
    expectOutsideWhole();
    EXPECT_FALSE(fileExists(mirror + L"\\tree\\own.txt"));
    if (linuxLinks()) {
        // No Win32 call removes a Linux link itself: it is left, and said so.
        EXPECT_FALSE(linkDeleted);
        EXPECT_FALSE(treeDeleted);
        EXPECT_TRUE(linkPresent(LinuxLink, mirror, L"file-link.txt"));
        EXPECT_TRUE(linkPresent(LinuxLink, mirror + L"\\tree", L"deep-link.txt"));
    } else {
        EXPECT_TRUE(linkDeleted);
        EXPECT_TRUE(treeDeleted);
    }
}

// The processor's delete records for a linked folder, for items below it, for
// a file link and for a folder holding one: each leaves outside\ whole, and
// none holds up the queue.
TEST_F(LinkSafety, LiveDeletesNeverReachWhatLinksPointTo) {
    makeFolder(mirror + L"\\tree");
    writeBytes(mirror + L"\\tree\\own.txt", "own");
    if (!link(mirror, L"linked", L"..\\outside", true) ||
        !link(mirror, L"file-link.txt", L"..\\outside\\keep.txt", false) ||
        !link(mirror + L"\\tree", L"deep-link.txt", L"..\\..\\outside\\inner\\deep.txt", false)) {
        GTEST_SKIP() << "no links on this system";
    }
    const wchar_t* records[] = {L"del*linked\\inner\\deep.txt", L"del*linked\\inner\\",
                                L"del*linked\\keep.txt", L"del*linked", L"del*file-link.txt",
                                L"del*tree"};
    for (const wchar_t* record : records) appendEvent(watchedFolders[0], String(record));
    for (size_t i = 0; i < sizeof records / sizeof *records; ++i) handleHeadRecord(watchedFolders[0]);
    EXPECT_EQ(0u, watchedFolders[0].queue->count());
    expectOutsideWhole();
    EXPECT_FALSE(fileExists(mirror + L"\\tree\\own.txt"));
    // Items below a link are never deleted, on any system.
    for (const wchar_t* below : {L"linked\\inner\\deep.txt", L"linked\\inner\\", L"linked\\keep.txt"}) {
        std::wstring path = mirror + L"\\" + below;
        EXPECT_TRUE(wasLogged(std::wstring(kFileErrorStart) + path + kNotDeletedEnd)) << narrow(path);
    }
    if (linuxLinks()) {
        EXPECT_TRUE(wasLogged(std::wstring(kFileErrorStart) + mirror + L"\\file-link.txt" + kNotDeletedEnd));
        EXPECT_TRUE(linkPresent(LinuxLink, mirror, L"linked"));
        EXPECT_TRUE(linkPresent(LinuxLink, mirror, L"file-link.txt"));
    }
}

// mirror\ reached through a link (via\ -> real\): the resolved paths differ
// from the names, yet everything below the target folder is in place.
TEST_F(LinkSafety, TargetFolderBelowALinkIsDeletedInNormally) {
    makeFolder(folder / L"real\\mirror\\sub");
    writeBytes(folder / L"real\\mirror\\a.txt", "a");
    writeBytes(folder / L"real\\mirror\\sub\\b.txt", "b");
    if (!link(folder.path, L"via", L"real", true)) GTEST_SKIP() << "no folder links on this system";
    std::wstring target = folder / L"via\\mirror";
    configurePipelines({source}, target);
    prepareFolders();
    EXPECT_TRUE(deleteTree((target + L"\\a.txt").c_str()));
    appendEvent(watchedFolders[0], String(L"del*sub"));
    handleHeadRecord(watchedFolders[0]);
    EXPECT_TRUE(wasLogged(std::wstring(kFileStart) + target + L"\\sub" + kFileDeletedEnd));
    EXPECT_FALSE(fileExists(folder / L"real\\mirror\\a.txt"));
    EXPECT_FALSE(folderExists(folder / L"real\\mirror\\sub"));
    EXPECT_TRUE(folderExists(folder / L"real\\mirror"));
}

// Copies onto an existing file, of a new file, into a new folder, of a folder,
// all below a folder link, and onto a file link: each is refused and logged,
// while a plain copy beside them goes in.
TEST_F(LinkSafety, LiveCopiesNeverWriteThroughALink) {
    makeFolder(source + L"\\docs\\inner");
    makeFolder(source + L"\\docs\\sub");
    for (const wchar_t* name : {L"docs\\keep.txt", L"docs\\new.txt", L"docs\\inner\\deep.txt",
                                L"docs\\sub\\deep.txt", L"keep.txt", L"own.txt"}) {
        writeBytes(source + L"\\" + name, "from the source");
    }
    makeFolder(source + L"\\docs\\empty");
    if (!linkDocsAndKeep()) GTEST_SKIP() << "no links on this system";
    process({L"cpy*docs\\keep.txt", L"cpy*docs\\new.txt", L"cpy*docs\\inner\\deep.txt",
             L"cpy*docs\\sub\\deep.txt", L"cpy*docs\\empty", L"cpy*keep.txt", L"cpy*own.txt"});
    expectOutsideWhole();
    for (const wchar_t* refused : {L"docs\\keep.txt", L"docs\\new.txt", L"docs\\inner\\deep.txt",
                                   L"docs\\sub\\deep.txt", L"docs\\empty", L"keep.txt"}) {
        std::wstring line = std::wstring(kFileErrorStart) + source + L"\\" + refused + kNotCopiedIn +
                            mirror + L"\\" + refused;
        EXPECT_TRUE(wasLogged(line)) << narrow(line);
    }
    EXPECT_TRUE(wasLogged(std::wstring(kFileStart) + source + L"\\own.txt" + kCopiedEnd));
    EXPECT_EQ("from the source", readBytes(mirror + L"\\own.txt"));
}

// Renames whose new path, old path or both lie below a folder link, and one
// onto a file link: none moves anything, and neither does its copy fallback;
// a plain rename beside them is carried out.
TEST_F(LinkSafety, LiveRenamesNeverMoveThroughALink) {
    // The source as it is after the renames, for the fallbacks.
    makeFolder(source + L"\\docs\\inner2");
    for (const wchar_t* name : {L"docs\\moved.txt", L"docs\\inner2\\deep.txt", L"keep.txt"}) {
        writeBytes(source + L"\\" + name, "from the source");
    }
    for (const wchar_t* name : {L"own.txt", L"old.txt", L"plain.txt"}) writeBytes(mirror + L"\\" + name, "mirrored");
    if (!linkDocsAndKeep()) GTEST_SKIP() << "no links on this system";
    process({L"ren*own.txt*docs\\moved.txt", L"ren*docs\\keep.txt*taken.txt",
             L"ren*docs\\inner*docs\\inner2", L"ren*old.txt*keep.txt", L"ren*plain.txt*renamed.txt"});
    expectOutsideWhole();
    // docs\keep.txt -> taken.txt: no taken.txt in the source to copy (and no
    // line for that); the old name, below the link, stays.
    const wchar_t* refused[][2] = {{L"own.txt", L"docs\\moved.txt"},
                                   {L"docs\\inner", L"docs\\inner2"},
                                   {L"old.txt", L"keep.txt"}};
    for (const auto& rename : refused) {
        std::wstring line = std::wstring(kFileErrorStart) + mirror + L"\\" + rename[0] + kNotRenamedTo +
                            mirror + L"\\" + rename[1] + kTryingToCopy + kFallbackFailed;
        EXPECT_TRUE(wasLogged(line)) << narrow(line);
    }
    EXPECT_EQ("mirrored", readBytes(mirror + L"\\own.txt"));
    EXPECT_EQ("mirrored", readBytes(mirror + L"\\old.txt"));
    EXPECT_FALSE(fileExists(mirror + L"\\taken.txt"));
    EXPECT_TRUE(wasLogged(std::wstring(kFileStart) + mirror + L"\\plain.txt" + kRenamedTo + mirror +
                          L"\\renamed.txt"));
    EXPECT_EQ("mirrored", readBytes(mirror + L"\\renamed.txt"));
}

// A linked folder that arrives in a source is copied whole as the folder it
// shows (outside\\), but one that shows the folder holding the source and the
// target is not entered: its folder is made, nothing below it is copied, and
// one line names it.
TEST_F(LinkSafety, ALinkedFolderThatArrivesIsCopiedWholeUnlessItShowsAFolderAroundTheTarget) {
    if (!link(source, L"shown", L"..\\outside", true) || !link(source, L"around", L"..", true)) {
        GTEST_SKIP() << "no folder links on this system";
    }
    process({L"cpy*shown", L"cpy*around"});
    EXPECT_EQ("keep", readBytes(mirror + L"\\shown\\keep.txt"));
    EXPECT_EQ("deep", readBytes(mirror + L"\\shown\\inner\\deep.txt"));
    EXPECT_TRUE(folderExists(mirror + L"\\around"));
    EXPECT_EQ(Snapshot{}, snapshot(mirror + L"\\around"));
    EXPECT_EQ(1, timesLogged(std::wstring(kLinkedFolderBefore) + source + L"\\around" + kLinkedFolderPlaceAfter));
    expectOutsideWhole();
}

}  // namespace
