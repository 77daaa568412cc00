// Every text the monitoring shows, declared once. The blanks at the ends of
// the pieces are part of the texts.
#pragma once

#include "config/ConfigTexts.h"  // kTooManySourceFolders: the configuration check shows it first

// + source folder
constexpr const wchar_t* kFolderAccessError = L"Error while accessing the folder to monitor ";
// "Monitoring of the folder " + source folder + " resumed"
constexpr const wchar_t* kMonitoringResumedStart = L"Monitoring of the folder ";
constexpr const wchar_t* kMonitoringResumedEnd = L" resumed";
// "Too many changes at once in the folder " + source folder + ": some of them ..."
constexpr const wchar_t* kOverflowStart = L"Too many changes at once in the folder ";
constexpr const wchar_t* kOverflowEnd =
    L": some of them were not seen. Start a synchronization to bring the target up to date";

// The notification messages of simulation mode: first piece + path + second
// piece + source folder.
constexpr const wchar_t* kNoticeCreatedStart = L"A file or folder with the name  ";
constexpr const wchar_t* kNoticeCreatedEnd = L" was created in the folder ";
constexpr const wchar_t* kNoticeDeletedStart = L"A file or folder with the name   ";
constexpr const wchar_t* kNoticeDeletedEnd = L" was deleted in the folder ";
constexpr const wchar_t* kNoticeModifiedStart = L"A file or folder with the name ";
constexpr const wchar_t* kNoticeModifiedEnd = L" was modified in the folder ";
// old relative path + kNoticeRenamedMiddle + new relative path + kNoticeRenamedEnd + source folder
constexpr const wchar_t* kNoticeRenamedStart = L"A file or folder with the name ";
constexpr const wchar_t* kNoticeRenamedMiddle = L" was renamed as ";
constexpr const wchar_t* kNoticeRenamedEnd = L" in the folder ";

// The command words of the event records, and their separator.
constexpr const wchar_t* kCopyRecord = L"cpy*";
constexpr const wchar_t* kDeleteRecord = L"del*";
constexpr const wchar_t* kRenameRecord = L"ren*";
constexpr wchar_t kRecordSeparator = L'*';
