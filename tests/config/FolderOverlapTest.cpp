// The overlap test on real folders: two spellings of one folder (an 8.3 short
// name, the Z:\ spelling of a C:\ folder under Wine, a mapped drive, a link on
// the way) overlap although their texts do not, what lies inside either
// spelling overlaps the other, a folder that does not exist yet is compared by
// text below the deepest one that does, and neighbours never overlap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "config/FolderOverlap.h"
#include "config/PathNormalisation.h"
#include "support/LinkSupport.h"
#include "support/TestSupport.h"

namespace {

String text(const std::wstring& path) { return String(path.c_str()); }

std::wstring shortName(const std::wstring& path) {
    wchar_t buffer[1024] = {};
    DWORD length = GetShortPathNameW(path.c_str(), buffer, 1024);
    return length > 0 && length < 1024 ? std::wstring(buffer, length) : std::wstring();
}

// Under Wine, the Linux path of a C:\ folder is also Z:\<that path>.
std::wstring wineRootSpelling(const std::wstring& path) {
    std::wstring spelling = unixPath(path);
    if (spelling.empty()) return spelling;
    for (wchar_t& c : spelling) {
        if (c == L'/') c = L'\\';
    }
    return L"Z:" + spelling;
}

struct Spelling {
    const char* name;
    std::wstring path;  // another spelling of the folder, or empty when this system has none
};

TEST(FolderOverlap, TwoSpellingsOfOneFolderOverlapByIdentity) {
    TempFolder root(L"overlap");
    const std::wstring folder = root / L"Long Folder Name";
    makeFolder(folder + L"\\inner");
    makeFolder(root / L"Long Folder Name2");
    LinkMade link = makeFolderLink(root.path, L"link", L"Long Folder Name");
    MappedDrive mapped = mapDrive(folder, L"inner");

    std::wstring shortForm = shortName(folder);
    if (shortForm == folder) shortForm.clear();  // no 8.3 names on this volume
    const Spelling spellings[] = {
        {"8.3 short name", shortForm},
        {"Z:\\ spelling of the C:\\ folder", wineRootSpelling(folder)},
        {"mapped drive", mapped.drive.empty() ? L"" : mapped.drive + L"\\"},
        {"link to the folder", link == NoLink ? L"" : root / L"link"},
    };
    int compared = 0;
    for (const Spelling& s : spellings) {
        SCOPED_TRACE(s.name);
        if (s.path.empty()) {
            std::printf("[ NOTE     ] no %s on this system\n", s.name);
            continue;
        }
        ++compared;
        std::wstring other = s.path.back() == L'\\' ? s.path.substr(0, s.path.size() - 1) : s.path;
        EXPECT_FALSE(foldersOverlapByText(text(other), text(folder)));  // text alone would miss it
        EXPECT_TRUE(foldersOverlapByIdentity(text(other), text(folder)));
        EXPECT_TRUE(foldersOverlap(text(other), text(folder)));
        EXPECT_TRUE(foldersOverlap(text(folder), text(other)));
        EXPECT_TRUE(foldersOverlap(text(other + L"\\inner"), text(folder)));
        EXPECT_TRUE(foldersOverlap(text(folder + L"\\inner"), text(other)));
        // Not there yet: compared by text below the deepest folder that is.
        EXPECT_TRUE(foldersOverlap(text(other + L"\\new\\deeper"), text(folder + L"\\NEW")));
        EXPECT_TRUE(foldersOverlap(text(folder + L"\\new"), text(other + L"\\New\\deeper")));
        EXPECT_FALSE(foldersOverlap(text(other + L"\\new"), text(folder + L"\\newer")));
        EXPECT_FALSE(foldersOverlap(text(other), text(root / L"Long Folder Name2")));
        EXPECT_FALSE(foldersOverlap(text(other + L"\\inner"), text(folder + L"\\inner2")));
    }
    unmapDrive(mapped);
    if (link != NoLink) removeFolderLinkForTests(link, root.path, L"link");
    EXPECT_GE(compared, 1) << "no second spelling of a folder could be made";
}

// The forms the program never compares directly (\\?\, "/", "..", trailing
// dots) overlap once normalised, as every configured path is.
TEST(FolderOverlap, NormalisedFormsOverlapByText) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        bool overlap;
    } const cases[] = {
        {L"\\\\?\\C:\\Data\\Docs", L"C:\\data", true},
        {L"C:/Data/Docs/Mirror", L"C:\\Data\\Docs", true},
        {L"C:\\Data\\x\\..\\Docs", L"C:\\Data\\Docs\\sub", true},
        {L"C:\\Data\\Docs. ", L"c:\\DATA\\docs", true},
        {L"\\\\?\\UNC\\srv\\share\\a", L"\\\\SRV\\Share", true},
        {L"C:\\Data\\Docs2", L"C:\\Data\\Docs", false},
        {L"C:\\Data\\..\\Docs", L"C:\\Data", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(std::wstring(c.a) + L" | " + c.b));
        String a = normalisedPath(String(c.a)).path;
        String b = normalisedPath(String(c.b)).path;
        EXPECT_EQ(c.overlap, foldersOverlapByText(a, b));
        EXPECT_EQ(c.overlap, foldersOverlap(a, b));
    }
}

}  // namespace
