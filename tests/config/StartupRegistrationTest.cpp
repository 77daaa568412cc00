// The Run-key value "Quarnel" against the real registry: added with the exe
// path quoted, left alone, removed from both Run keys, the user's own Run key
// taken where the machine's cannot be written, and nothing else in the keys
// touched. The values found before the test are put back afterwards.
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
bool readRunValue(const wchar_t* name, std::wstring& data, HKEY root = HKEY_LOCAL_MACHINE) {
    HKEY key;
    if (RegOpenKeyExW(root, kRunKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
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
    bool hadUserValue = false;
    std::wstring savedUserValue;

    void SetUp() override {
        ConfigFixture::SetUp();
        hadValue = readRunValue(kRunValueName, savedValue);
        hadUserValue = readRunValue(kRunValueName, savedUserValue, HKEY_CURRENT_USER);
        regDeleteValue(HKEY_CURRENT_USER, kRunKey, kRunValueName);
        copyBounded(settings.exePath, exePath.c_str(), 2048);
    }
    void TearDown() override {
        restore(HKEY_LOCAL_MACHINE, hadValue, savedValue);
        restore(HKEY_CURRENT_USER, hadUserValue, savedUserValue);
        regDeleteValue(HKEY_LOCAL_MACHINE, kRunKey, kNeighbour);
        ConfigFixture::TearDown();
    }
    static void restore(HKEY root, bool had, const std::wstring& value) {
        if (had) {
            regSetString(root, kRunKey, kRunValueName, value.c_str());
        } else {
            regDeleteValue(root, kRunKey, kRunValueName);
        }
    }
    bool registered() { return regValueExists(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName); }
    void unregister() { regDeleteValue(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName); }
};

TEST_F(StartupRegistration, YesAddsTheExePathOnce) {
    unregister();
    applyStartupRegistration(true);
    std::wstring data;
    ASSERT_TRUE(readRunValue(kRunValueName, data));
    EXPECT_EQ(L"\"" + exePath + L"\"", data);  // quoted, so that blanks cannot split it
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

// A path with blanks, unquoted, would start C:\Program.exe if there were one.
TEST_F(StartupRegistration, APathWithBlanksIsStoredQuoted) {
    copyBounded(settings.exePath, L"C:\\Program Files\\Quarnel\\quarnel.exe", 2048);
    unregister();
    applyStartupRegistration(true);
    std::wstring data;
    ASSERT_TRUE(readRunValue(kRunValueName, data));
    EXPECT_EQ(L"\"C:\\Program Files\\Quarnel\\quarnel.exe\"", data);

    // An entry of this exe written unquoted (by an earlier version) is quoted.
    regSetString(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName, L"c:\\program files\\quarnel\\QUARNEL.EXE");
    clearLog();
    applyStartupRegistration(true);
    ASSERT_TRUE(readRunValue(kRunValueName, data));
    EXPECT_EQ(L"\"C:\\Program Files\\Quarnel\\quarnel.exe\"", data);
    EXPECT_EQ((Lines{kStartupInstalled}), logged());
}

// The machine's Run key as a standard user sees it: it cannot be written (a
// key that cannot be opened for writing stands for it here).
RunKeyPlaces placesWithoutMachineRights() {
    RunKeyPlaces places = runKeyPlaces();
    places.machineKey = L"SOFTWARE\\QuarnelNoSuchKey\\Run";
    return places;
}

TEST_F(StartupRegistration, WithoutRightsOnTheMachineKeyTheUsersOwnIsUsedAndSaidSo) {
    unregister();
    applyStartupRegistrationIn(placesWithoutMachineRights(), true);
    std::wstring data;
    ASSERT_TRUE(readRunValue(kRunValueName, data, HKEY_CURRENT_USER));
    EXPECT_EQ(L"\"" + exePath + L"\"", data);
    EXPECT_FALSE(registered());
    EXPECT_EQ((Lines{kStartupInstalledForUser}), logged());

    clearLog();
    applyStartupRegistrationIn(placesWithoutMachineRights(), true);  // there already: nothing more
    EXPECT_TRUE(logged().empty());

    // With the rights back, the entry in the user's key still counts.
    applyStartupRegistration(true);
    EXPECT_FALSE(registered());
    EXPECT_TRUE(logged().empty());
}

TEST_F(StartupRegistration, RemovalCleansBothKeys) {
    regSetString(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName, exePath.c_str());
    regSetString(HKEY_CURRENT_USER, kRunKey, kRunValueName, (L"\"" + exePath + L"\"").c_str());
    regSetString(HKEY_LOCAL_MACHINE, kRunKey, kNeighbour, L"C:\\other.exe");
    applyStartupRegistration(false);
    std::wstring data;
    EXPECT_FALSE(registered());
    EXPECT_FALSE(readRunValue(kRunValueName, data, HKEY_CURRENT_USER));
    EXPECT_TRUE(readRunValue(kNeighbour, data));
    EXPECT_EQ((Lines{kStartupRemoved}), logged());  // one line for both

    regSetString(HKEY_CURRENT_USER, kRunKey, kRunValueName, exePath.c_str());
    clearLog();
    applyStartupRegistration(false);  // in the user's key only
    EXPECT_FALSE(readRunValue(kRunValueName, data, HKEY_CURRENT_USER));
    EXPECT_EQ((Lines{kStartupRemoved}), logged());
}

TEST_F(StartupRegistration, RegistryOperationsOnAMissingKeyFail) {
    const wchar_t* missing = L"SOFTWARE\\QuarnelNoSuchKey\\Run";
    EXPECT_FALSE(regValueExists(HKEY_LOCAL_MACHINE, missing, kRunValueName));
    EXPECT_FALSE(regSetString(HKEY_LOCAL_MACHINE, missing, kRunValueName, L"x"));
    EXPECT_FALSE(regDeleteValue(HKEY_LOCAL_MACHINE, missing, kRunValueName));
}

}  // namespace
