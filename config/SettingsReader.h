// The reading half of the configuration load: config.ini's lines into
// Settings, without the echo to the log and without the flags.
#pragma once

// Opens the file, applies every line and closes it. False when it cannot be
// opened; a read failure ends the reading and the lines read so far count.
// The lines that hold no setting (blank ones aside) are noted; the load
// reports them after its echo.
bool readSettingsFile(const wchar_t* path);

// One line: the first key found (in the table's order) takes its value.
// False when the line holds no key (nothing taken).
bool applySettingLine(const wchar_t* line);

// Every configured path in its normalised form (PathNormalisation.h); a path
// that cannot be used keeps its text as written.
void normaliseConfiguredPaths();
