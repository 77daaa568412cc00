// The Run-key value "Quarnel" against the real registry: added, left alone,
// removed, and nothing else in the key touched. The value found before the
// test is put back afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConfigFixture.h"
#include "config/ConfigTexts.h"
#include "config/Settings.h"
#include "config/StartupRegistration.h"
#include "base/Log.h"
#include "text/LetterCase.h"
#include "text/Text.h"

namespace {

using Lines = std::vector<std::wstring>;

const wchar_t* const kNeighbour = L"QuarnelTestNeighbour";

// The value's data, or nothing when it is absent.
bool readRunValue(const wchar_t* name, std::wstring& data) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    wchar_t buffer[4096] = {0};
    DWORD bytes = sizeof buffer - sizeof(wchar_t);
    DWORD type = 0;
    bool found = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                                  &bytes) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (found) data.assign(buffer);
    return found && type == REG_SZ;
}

struct StartupRegistration : ConfigFixture {
    bool hadValue = false;
    std::wstring savedValue;

    void SetUp() override {
        ConfigFixture::SetUp();
        hadValue = readRunValue(kRunValueName, savedValue);
        copyBounded(settings.exePath, exePath.c_str(), 2048);
    }
    void TearDown() override {
        if (hadValue) {
            regSetString(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName, savedValue.c_str());
        } else {
            regDeleteValue(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName);
        }
        regDeleteValue(HKEY_LOCAL_MACHINE, kRunKey, kNeighbour);
        ConfigFixture::TearDown();
    }
    bool registered() { return regValueExists(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName); }
    void unregister() { regDeleteValue(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName); }
};

TEST_F(StartupRegistration, YesAddsTheExePathOnce) {
    unregister();
    applyStartupRegistration(true);
    std::wstring data;
    ASSERT_TRUE(readRunValue(kRunValueName, data));
    EXPECT_EQ(exePath, data);
    EXPECT_EQ((Lines{kStartupInstalled}), logged());

    // Present already: nothing written, nothing logged, even for another path.
    regSetString(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName, L"C:\\elsewhere\\quarnel.exe");
    clearLog();
    applyStartupRegistration(true);
    ASSERT_TRUE(readRunValue(kRunValueName, data));
    EXPECT_EQ(L"C:\\elsewhere\\quarnel.exe", data);
    EXPECT_TRUE(logged().empty());
}

TEST_F(StartupRegistration, OtherwiseRemovesOnlyItsOwnValue) {
    regSetString(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName, exePath.c_str());
    regSetString(HKEY_LOCAL_MACHINE, kRunKey, kNeighbour, L"C:\\other.exe");
    applyStartupRegistration(false);
    EXPECT_FALSE(registered());
    EXPECT_EQ((Lines{kStartupRemoved}), logged());
    std::wstring neighbour;
    EXPECT_TRUE(readRunValue(kNeighbour, neighbour));

    clearLog();
    applyStartupRegistration(false);  // absent: nothing happens
    EXPECT_FALSE(registered());
    EXPECT_TRUE(logged().empty());
}

// The setting as the start-up sequence reads it: yes in any letter case.
TEST_F(StartupRegistration, FollowsTheSettingAsLoaded) {
    struct Case {
        const wchar_t* text;
        bool registered;
    } const cases[] = {
        {L"startup=YES\r\n", true},
        {L"startup=Yes\r\n", true},
        {L"startup=no\r\n", false},
        {L"startup=\r\n", false},
        {L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.text));
        resetConfigurationState();
        writeConfig(c.text);
        ASSERT_TRUE(load());
        applyStartupRegistration(compareTextIgnoreCase(settings.startupValue, kYes) == 0);
        EXPECT_EQ(c.registered, registered());
    }
}

TEST_F(StartupRegistration, RegistryOperationsOnAMissingKeyFail) {
    const wchar_t* missing = L"SOFTWARE\\QuarnelNoSuchKey\\Run";
    EXPECT_FALSE(regValueExists(HKEY_LOCAL_MACHINE, missing, kRunValueName));
    EXPECT_FALSE(regSetString(HKEY_LOCAL_MACHINE, missing, kRunValueName, L"x"));
    EXPECT_FALSE(regDeleteValue(HKEY_LOCAL_MACHINE, missing, kRunValueName));
}

}  // namespace
