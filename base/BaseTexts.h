// The texts of the ground layer: window titles, captions, the log file and
// the file operations' locked-file line.
#pragma once

constexpr const wchar_t* kProgramTitle = L"Quarnel 1.8b";
constexpr const wchar_t* kCopyingTitle = L"Copying Please Wait....";
constexpr const wchar_t* kDeletingTitle = L"Deleting Please Wait....";

constexpr const wchar_t* kMessageCaption = L"Message";
constexpr const wchar_t* kBalloonTitle = L"Quarnel";

constexpr const wchar_t* kLogFileName = L"log.txt";
constexpr const wchar_t* kLogDeletionFailed = L"Logfile deletion failed";

// The status line of copyItem while another program holds the source locked,
// built as kLockedFileBefore + source + kLockedFileAfter.
constexpr const wchar_t* kLockedFileBefore = L"Error : ";
constexpr const wchar_t* kLockedFileAfter = L" is a locked file. Retry will occur in 3 sec";
