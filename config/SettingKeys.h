// The keys of config.ini, declared once: each row says what the key is
// called, what kind of value it takes, how the echo labels it and where it
// shows it, where the value goes and what the setting does once echoed. The
// reader, the path normalisation, the defaults, the template and the echo are
// all driven by this table: a new path setting is normalised like dest.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "text/String.h"
#include "text/StringList.h"

enum SettingKind : int {
    PathListSetting,  // ";"-separated folders, into `list`
    PathSetting,      // one path, into `path`
    YesNoSetting,     // "yes" or anything else, into `text`
    NumberSetting,    // a decimal number, into `number`
};

struct SettingKey {
    const wchar_t* key;
    SettingKind kind;
    const wchar_t* label;     // the echo's label line
    int echoOrder;            // the echo shows the settings by this number
    StringList* list;         // PathListSetting
    String* path;             // PathSetting: kept whole
    wchar_t* text;            // YesNoSetting: a buffer of capacity + 1
    uint32_t capacity;
    int32_t* number;          // NumberSetting
    const wchar_t* unit;      // NumberSetting: the echo's text after the number
    int32_t whenAbsent;       // NumberSetting: the value without a line for the key
    int32_t whenNotANumber;   // NumberSetting: the value of an empty or non-decimal text
    const wchar_t* zeroText;  // NumberSetting: the echo of 0 (none: the number)
    int32_t highest;          // NumberSetting: a value above it is refused at start (0: any value)
    std::atomic<bool>* flag;  // YesNoSetting: set from the value once echoed (or none)
    void (*afterEcho)();      // what else the setting does once echoed (or nothing)
};

// In the order in which the keys are tried on a line (the first found wins).
extern const SettingKey kSettingKeys[];
extern const size_t kSettingKeyCount;

// "yes", letter case ignored.
bool isYes(const wchar_t* value);

// Whether a number setting holds a value its key refuses (above highest; 0
// or less is the setting off). The reading never wraps (textToInt): a number too big for the
// field stays too big.
bool numberOutOfRange(const SettingKey& setting);

// Every setting at its default, as a config.ini without its line leaves it
// (no folders, yes/no values empty, 30 archive days, a verification every 60
// minutes), and the ground told so (no protected target, no archive, no
// deletion limit). The reading of config.ini starts from here.
void applyDefaultSettings();
