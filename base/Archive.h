// The archive of old versions. With an archive folder set, whatever a delete
// or an overwrite would take from the target folder is first moved into
// <archive>\YYYY-MM-DD\ (the local date) followed by its path below the
// target folder, keeping its last-write time, so that no mistake repeated by
// the mirror loses anything. The file operations put every item below the
// target folder that they delete or replace aside through what setArchive
// hands them (PutAside.h); when the move fails, the delete or the overwrite
// does not happen.
//
// Day folders more than `archivedays` days old are removed at start and once
// a day (0 or less: kept for ever).
#pragma once

#include <cstdint>

#include <windows.h>

#include "text/String.h"

// Set once at start-up by the configuration load, before any worker starts
// (an empty folder: no archive); hands the file operations their put-aside
// functions (archivesItem, moveToArchive, restoreFromArchive).
void setArchive(const wchar_t* archiveFolder, const wchar_t* targetFolder, int32_t keepDays);
bool archiveOn();

// True when a delete or an overwrite of `item` (a plain path) goes to the
// archive first: the archive is on and the item lies below the target folder
// and not in the archive folder.
bool archivesItem(const String& item);

// True when the entry `name` of `folder` is the archive folder itself: the
// synchronization passes it over when the archive lies in the target folder.
bool isArchiveEntry(const String& folder, const wchar_t* name);

// Moves a file or a folder (a plain path below the target folder) into
// today's day folder. A name already taken there gets " (2)", " (3)" before
// its extension; a folder of the same name takes the folder's content. A
// file goes by a rename on the same volume and by a copy and a delete
// between volumes. On success `archived` is where the item now lies (long
// form). On failure the item is still in the target (a part of a folder may
// have moved) and `failure` is the line that says why; `forOverwrite` words it.
bool moveToArchive(const String& item, bool forOverwrite, String& archived, String& failure);

// Moves a file archived before an overwrite back to where it was (the copy
// that was to replace it failed).
bool restoreFromArchive(const String& archived, const String& item);

// "2026-12-24".
String dayFolderName(const SYSTEMTIME& day);
// The date a day folder's name stands for; false for any other name.
bool dayOfFolderName(const wchar_t* name, SYSTEMTIME& day);

// Removes the day folders more than the kept number of days older than
// `today`, with a line each; other entries of the archive folder are left
// alone. Returns how many were removed.
int pruneArchive(const SYSTEMTIME& today);

// The archive's worker: prunes at once, then whenever the date has changed.
int archiveThread(void* parameter);
