// The real quarnel.exe started from a folder of its own with a config.ini
// beside it: its log list echoes every setting with its label, in order, and
// with log=yes the lines reach log.txt beside it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "config/ConfigTexts.h"
#include "e2e/Installation.h"
#include "app/AppTexts.h"
#include "support/TestSupport.h"

namespace {

Lines from(const Lines& lines, const std::wstring& first, size_t count) {
    Lines out;
    bool copying = false;
    for (const std::wstring& l : lines) {
        copying = copying || l == first;
        if (copying && out.size() < count) out.push_back(l);
    }
    return out;
}

TEST(ConfigEcho, TheStartedProgramEchoesItsConfiguration) {
    Installation app(L"e2e-config");  // puts back the Run-key value startup=no removes
    app.writeConfigText(L"source=" + app.source() + L";\r\ndest=" + app.target +
                        L"\r\nlog=yes\r\ninfo=no\r\nstartup=no\r\ndummy=no\r\ndellog=512\r\n"
                        L"keepdirname=no\r\nsync=no\r\nsyncdel=yes\r\nexclude=no\r\n");
    ASSERT_TRUE(app.start());
    Lines lines = app.lines();

    EXPECT_EQ((Lines{kOpeningConfig, app / L"config.ini", kConfigurationHeader}),
              from(lines, kOpeningConfig, 3));
    Lines expected = {kLabelSource, app.source(),
                      kLabelDest, app.target,
                      kLabelLog, L"yes",
                      kLabelDummy, L"no",
                      kLabelKeepdirname, L"no",
                      kLabelSync, L"no",
                      kLabelSyncdel, L"yes",
                      kLabelExclude, L"no",
                      kLabelInfo, L"no",
                      kLabelDellog, L"512 KB",
                      kLabelStartup, L"no",
                      // The safety settings after the older ones, absent here.
                      kLabelArchive, L"",
                      kLabelArchivedays, L"30 days",
                      kLabelDeletelimit, kNoLimit,
                      kLabelVerify, L"60 minutes",
                      kLabelTimeTolerance, L"exactly (NTFS)",
                      kLookingForTarget, kTargetReady};
    EXPECT_EQ(expected, from(lines, kLabelSource, expected.size()));

    // The writer's first pass runs at once: the lines after the log setting.
    bool written = waitFor([&] {
        return app.logFileText().find(std::wstring(L"  ") + kLabelDummy) != std::wstring::npos;
    }, 30000);
    EXPECT_TRUE(written);
    std::wstring logText = app.logFileText();
    EXPECT_EQ(0u, logText.find(L"\r\n"));
    EXPECT_EQ(std::wstring::npos, logText.find(kLabelLog));

    ASSERT_TRUE(app.close());
}

}  // namespace
