// Links inside the target are never a way out: deleting a link, an item
// reached through one, or a folder that holds one never removes the files the
// link points to, whether through deleteTree itself or the event processor's
// delete records. And a target folder that itself lies below a link is still
// mirrored normally.
#include <string>

#include <gtest/gtest.h>

#include "config/Settings.h"
#include "mirror/EventProcessor.h"
#include "mirror/FileOperations.h"
#include "mirror/MirrorTexts.h"
#include "monitor/Monitoring.h"
#include "support/LinkSupport.h"
#include "support/PipelineSupport.h"
#include "support/TestSupport.h"

namespace {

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

    void SetUp() override {
        makeFolder(outside + L"\\inner");
        writeBytes(outside + L"\\keep.txt", "keep");
        writeBytes(outside + L"\\inner\\deep.txt", "deep");
        makeFolder(mirror);
        makeFolder(source);
        configurePipelines({source}, mirror);
        createQueues(1);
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
    void expectOutsideWhole() {
        EXPECT_EQ("keep", readBytes(outside + L"\\keep.txt"));
        EXPECT_EQ("deep", readBytes(outside + L"\\inner\\deep.txt"));
        EXPECT_TRUE(folderExists(outside + L"\\inner"));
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
    for (const wchar_t* record : records) appendEvent(0, String(record));
    for (size_t i = 0; i < sizeof records / sizeof *records; ++i) handleHeadRecord(0);
    EXPECT_EQ(0u, eventQueues[0]->count());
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
    createQueues(1);
    EXPECT_TRUE(deleteTree((target + L"\\a.txt").c_str()));
    appendEvent(0, String(L"del*sub"));
    handleHeadRecord(0);
    EXPECT_TRUE(wasLogged(std::wstring(kFileStart) + target + L"\\sub" + kFileDeletedEnd));
    EXPECT_FALSE(fileExists(folder / L"real\\mirror\\a.txt"));
    EXPECT_FALSE(folderExists(folder / L"real\\mirror\\sub"));
    EXPECT_TRUE(folderExists(folder / L"real\\mirror"));
}

}  // namespace
