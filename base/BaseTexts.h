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
// built as kLockedFileBefore + source + kLockedFileAfter: a wait, no error
// (the copy follows once the file is free).
constexpr const wchar_t* kLockedFileBefore = L"The file ";
constexpr const wchar_t* kLockedFileAfter = L" is a locked file. Retry will occur in 3 sec";

// The archive. A failed move: "Error : " + item + " could not be moved to the
// archive as " + destination + " (error " + code + "), so it was not deleted"
// (or "... not replaced").
constexpr const wchar_t* kArchiveFailedBefore = L"Error : ";
constexpr const wchar_t* kArchiveFailedAs = L" could not be moved to the archive as ";
constexpr const wchar_t* kArchiveFailedError = L" (error ";
constexpr const wchar_t* kArchiveNotDeleted = L"), so it was not deleted";
constexpr const wchar_t* kArchiveNotReplaced = L"), so it was not replaced";
// "The archive's day folder " + folder + " was removed: it was more than " +
// days + " days old"
constexpr const wchar_t* kPrunedBefore = L"The archive's day folder ";
constexpr const wchar_t* kPrunedMiddle = L" was removed: it was more than ";
constexpr const wchar_t* kPrunedAfter = L" days old";
// "Error : the archive's day folder " + folder + " could not be removed"
constexpr const wchar_t* kPruneFailedBefore = L"Error : the archive's day folder ";
constexpr const wchar_t* kPruneFailedAfter = L" could not be removed";

// Held deletions. "Deletions held: " + count + " items would be deleted from
// the target for the source folder " + source + ". Apply or discard them from
// the menu"
constexpr const wchar_t* kHeldBefore = L"Deletions held: ";
constexpr const wchar_t* kHeldMiddle = L" items would be deleted from the target for the source folder ";
constexpr const wchar_t* kHeldAfter = L". Apply or discard them from the menu";
// The balloon, shown even with balloon tips off: "Deletions wait: " + total +
// " items would be deleted from the target. Apply or discard them from the menu"
constexpr const wchar_t* kHeldBalloonBefore = L"Deletions wait: ";
constexpr const wchar_t* kHeldBalloonAfter = L" items would be deleted from the target. Apply or discard them from the menu";
// "Held deletions applied: " + deleted + " items deleted, " + failed +
// " failed, " + kept + " kept because their source is back"
constexpr const wchar_t* kAppliedBefore = L"Held deletions applied: ";
constexpr const wchar_t* kAppliedDeleted = L" items deleted, ";
constexpr const wchar_t* kAppliedFailed = L" failed, ";
constexpr const wchar_t* kAppliedKept = L" kept because their source is back";
// "Held deletions discarded: " + count + " items stay in the target; the next
// synchronization will ask again"
constexpr const wchar_t* kDiscardedBefore = L"Held deletions discarded: ";
constexpr const wchar_t* kDiscardedAfter = L" items stay in the target; the next synchronization will ask again";
// What the last session held, taken up at start: items that no longer fit the
// configuration, "Held deletions dropped: " + count + " items held for the
// source folder " + source + " no longer fit config.ini; nothing was deleted",
// and lines of the file that cannot be read, "Held deletions dropped: " +
// count + " lines of " + file + " could not be read; nothing was deleted".
constexpr const wchar_t* kHeldDroppedBefore = L"Held deletions dropped: ";
constexpr const wchar_t* kHeldDroppedMiddle = L" items held for the source folder ";
constexpr const wchar_t* kHeldDroppedAfter = L" no longer fit config.ini; nothing was deleted";
constexpr const wchar_t* kHeldLinesDroppedMiddle = L" lines of ";
constexpr const wchar_t* kHeldLinesDroppedAfter = L" could not be read; nothing was deleted";
// "Error : the held deletions could not be read from " + file + " (error " +
// code + ")"
constexpr const wchar_t* kHeldFileUnreadable = L"Error : the held deletions could not be read from ";
// "Error : the held deletions could not be saved in " + file + " (error " +
// code + "); they are forgotten when Quarnel closes"
constexpr const wchar_t* kHeldFileNotSaved = L"Error : the held deletions could not be saved in ";
constexpr const wchar_t* kHeldFileError = L" (error ";
constexpr const wchar_t* kHeldFileErrorEnd = L")";
constexpr const wchar_t* kHeldFileNotSavedEnd = L"); they are forgotten when Quarnel closes";
// The file beside the exe that keeps them across a restart.
constexpr const wchar_t* kHeldFileName = L"held.txt";
