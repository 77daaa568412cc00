// The mirroring subsystem's own texts: what the file operations and the event
// processor tell the user. (The window titles set while copying are the
// shell's, in shell/ShellTexts.h.)
#pragma once

// File operations: the status line of copyItem while another program holds
// the source locked, built as kLockedFileBefore + source + kLockedFileAfter.
constexpr const wchar_t* kLockedFileBefore = L"Error : ";
constexpr const wchar_t* kLockedFileAfter = L" is a locked file. Retry will occur in 3 sec";
