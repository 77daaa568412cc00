// Configured folder paths as users write them: each made into the one full,
// plain path the program uses, or refused for the reason the box will give.
#include <gtest/gtest.h>

#include <string>

#include "config/PathNormalisation.h"
#include "support/TestSupport.h"

namespace {

struct FormCase {
    const wchar_t* written;
    const wchar_t* normalised;  // the path, or the text as written when refused
    int problem;
};

std::wstring textOf(const String& text) { return std::wstring(text.orEmpty(), text.length()); }

TEST(PathNormalisation, EveryFormOfAPathGivesOnePath) {
    const FormCase cases[] = {
        {L"C:\\Data\\Docs", L"C:\\Data\\Docs", PathUsable},
        {L"C:/Data/Docs", L"C:\\Data\\Docs", PathUsable},
        {L"C:\\Data\\.\\Docs", L"C:\\Data\\Docs", PathUsable},
        {L"C:\\Data\\..\\Docs", L"C:\\Docs", PathUsable},
        {L"C:\\Data\\\\Docs\\\\", L"C:\\Data\\Docs", PathUsable},
        {L"E:\\Mirror ", L"E:\\Mirror", PathUsable},
        {L"E:\\Mirror. . ", L"E:\\Mirror", PathUsable},
        {L"E:\\Mi rror.\\x. \\", L"E:\\Mi rror\\x", PathUsable},  // every component, blanks inside kept
        {L"E:\\a\\ . \\b", L"E:\\a\\b", PathUsable},                // a component of dots and blanks goes
        {L"C:\\", L"C:\\", PathUsable},
        {L"C:\\a\\..\\..\\..", L"C:\\", PathUsable},
        {L"c:\\data", L"c:\\data", PathUsable},  // letter case as written
        {L"D:\\Fotos \u00e9t\u00e9\\\u65e5\u8a18", L"D:\\Fotos \u00e9t\u00e9\\\u65e5\u8a18", PathUsable},
        {L"\\\\?\\C:\\a\\..\\b", L"C:\\b", PathUsable},
        {L"\\\\?\\UNC\\srv\\share\\a", L"\\\\srv\\share\\a", PathUsable},
        {L"\\\\.\\C:\\a", L"C:\\a", PathUsable},
        {L"//srv/share/x/", L"\\\\srv\\share\\x", PathUsable},
        {L"\\\\srv\\share", L"\\\\srv\\share\\", PathUsable},  // a share root ends like a drive root
        {L"\\\\srv\\share\\a\\..\\..\\..\\b", L"\\\\srv\\share\\b", PathUsable},
        {L"", L"", PathEmpty},
        {L"   ", L"   ", PathEmpty},
        {L"relmirror", L"relmirror", PathRelative},
        {L"Data\\Docs", L"Data\\Docs", PathRelative},
        {L"C:relative", L"C:relative", PathRelative},
        {L"C:", L"C:", PathRelative},
        {L"\\rooted", L"\\rooted", PathRelative},
        {L" D:\\m", L" D:\\m", PathRelative},  // a blank before the drive letter
        {L"\\\\server", L"\\\\server", PathRelative},
        {L"$$error$$", L"$$error$$", PathRelative},
        {L"C:\\a\\b?", L"C:\\a\\b?", PathInvalid},
        {L"C:\\a|b", L"C:\\a|b", PathInvalid},
        {L"C:\\a\\b:c", L"C:\\a\\b:c", PathInvalid},
        {L"C:\\a\\<b>", L"C:\\a\\<b>", PathInvalid},
        // Wholly in double quotes ("Copy as path"): the path without them.
        {L"\"E:\\Mirror\"", L"E:\\Mirror", PathUsable},
        {L"\"C:\\Program Files\\x\\\"  ", L"C:\\Program Files\\x", PathUsable},
        {L"\"\\\\srv\\share\\a\"", L"\\\\srv\\share\\a", PathUsable},
        {L"\"\"", L"\"\"", PathEmpty},
        {L"\" \"", L"\" \"", PathEmpty},
        {L"\"relmirror\"", L"\"relmirror\"", PathRelative},
        {L"\"E:\\Mirror", L"\"E:\\Mirror", PathRelative},  // one quote: not wholly in quotes
        {L" \"E:\\Mirror\"", L" \"E:\\Mirror\"", PathRelative},
        {L"E:\\Mirror\"", L"E:\\Mirror\"", PathInvalid},
        {L"\"E:\\Mi\"rror\"", L"\"E:\\Mi\"rror\"", PathInvalid},  // a quote inside stays one
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(narrow(std::wstring(L"[") + c.written + L"]"));
        NormalisedPath result = normalisedPath(String(c.written));
        EXPECT_EQ(c.problem, result.problem);
        EXPECT_EQ(std::wstring(c.normalised), textOf(result.path));
        // Once normalised, a path stays as it is.
        if (c.problem == PathUsable) {
            EXPECT_EQ(textOf(result.path), textOf(normalisedPath(result.path).path));
        }
    }
}

TEST(PathNormalisation, LengthCountsOnceNormalised) {
    std::wstring longest = L"C:\\" + std::wstring(kMaxFolderPathLength - 3, L'a');
    EXPECT_EQ(PathUsable, normalisedPath(String(longest.c_str())).problem);
    EXPECT_EQ(PathTooLong, normalisedPath(String((longest + L"b").c_str())).problem);
    // Long as written, short once ".." is resolved: usable.
    std::wstring detour = L"C:\\" + std::wstring(2000, L'a') + L"\\..\\b";
    NormalisedPath result = normalisedPath(String(detour.c_str()));
    EXPECT_EQ(PathUsable, result.problem);
    EXPECT_EQ(L"C:\\b", textOf(result.path));
}

}  // namespace
