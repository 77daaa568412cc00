// Every text the synchronization writes to the status band.
#pragma once

// Full synchronization: a line is the first part, the source path and the ending.
constexpr const wchar_t* kCopyingTheFile = L"Copying the file ";
constexpr const wchar_t* kUpdatingTheFile = L"Updating the file ";
constexpr const wchar_t* kCopyOk = L"    OK";
constexpr const wchar_t* kCopyError = L"    Error";    // after "Copying the file "
constexpr const wchar_t* kUpdateError = L"    ERROR";  // after "Updating the file "

// A stop found before an entry; the second one after a listing's first entry,
// a subfolder, was created in the target.
constexpr const wchar_t* kSyncAborted = L"The Synchronization operation aborted";
constexpr const wchar_t* kSyncAbortedAfterFolder = L"Synchronization operation aborted";

// Delete synchronization: followed directly by the item's index.
constexpr const wchar_t* kDeleteFolderLine = L"Delete synchronization. Proccessing folder No :";
constexpr const wchar_t* kDeleteFileLine = L"Delete synchronization. Proccessing file No :";

// A source tree that could not be listed completely: the source folder goes
// between the two parts.
constexpr const wchar_t* kSourceUnreadable = L"The source folder ";
constexpr const wchar_t* kSourceUnreadableEnd =
    L" could not be read completely: nothing was deleted from the target";

// A source folder that came back empty while its part of the target is not:
// the source folder goes between the two parts.
constexpr const wchar_t* kSourceEmptyEnd =
    L" came back empty while its part of the target is not: only copying, nothing was deleted";

// A linked folder of a source that cannot be read or leads back into a folder
// above it: the folder goes between the two parts.
constexpr const wchar_t* kLinkedFolderBefore = L"The linked folder ";
constexpr const wchar_t* kLinkedFolderAfter =
    L" cannot be read or leads back into itself: its copy in the target is left as it is";
// A linked folder of a source that shows the target folder, the archive or a
// source folder, a folder holding one of them (a link to C:\ or, under Wine,
// to /), or a folder inside the target or the archive.
constexpr const wchar_t* kLinkedFolderPlaceAfter =
    L" leads to the target folder, the archive or a source folder, to a folder holding one of them, or into"
    L" the target or the archive: nothing below it is copied, and its copy in the target is left as it is";

constexpr const wchar_t* kSyncCompleted = L"Synchronization completed ";

// The lines of one item, shared by the live mirror and the reconciliation of
// a folder (and so the quiet-time verification).
// "The file " + source path + " was successfully copied"
constexpr const wchar_t* kFileStart = L"The file ";
constexpr const wchar_t* kCopiedEnd = L" was successfully copied";
// "Error : the file " + source path + " was not copied in " + target path
constexpr const wchar_t* kFileErrorStart = L"Error : the file ";
constexpr const wchar_t* kNotCopiedIn = L" was not copied in ";
// "The file " + target path + " was deleted"
constexpr const wchar_t* kFileDeletedEnd = L" was deleted";
// "Error : the file " + target path + " was not deleted "
constexpr const wchar_t* kNotDeletedEnd = L" was not deleted ";

// The quiet-time verification's summary, when it mended anything:
// "Verification: " + copies + " files copied, " + deletions + " deleted"
constexpr const wchar_t* kVerificationStart = L"Verification: ";
constexpr const wchar_t* kVerificationCopied = L" files copied, ";
constexpr const wchar_t* kVerificationDeleted = L" deleted";
