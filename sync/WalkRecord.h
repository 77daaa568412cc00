// What the full walk of one source folder saw of its target tree, kept for
// the delete synchronization that follows it, so that the trees are not
// listed a second time.
//
// Every target folder the walk entered is a node holding its entries in the
// order the listing gave them, followed by what the walk itself added there
// (folders it created, files it copied in); each entry says whether the source
// folder held an item of the same name and kind when the walk listed it. A
// target folder the walk did not enter (none in the source, or a linked
// folder there) is left unlisted; the delete synchronization lists it when it
// needs its content, which then has no counterpart in this source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/String.h"

enum RecordNodeState : char {
    NodeListed,    // its entries are known
    NodeUnlisted,  // not entered by the walk: listed on demand
};

struct RecordItem {
    uint32_t nameStart;  // in the node's names
    uint32_t nameLength;
    int32_t node;        // a folder's own node; -1 for a file and for a linked folder (never entered)
    bool isFolder;
    bool hasCounterpart;
};

struct RecordNode {
    String path;  // plain, ending with a backslash
    RecordNodeState state;
    std::wstring names;
    std::vector<RecordItem> items;
};

struct WalkRecord {
    String sourceRoot;  // both ending with a backslash
    String targetRoot;
    std::vector<RecordNode> nodes;  // nodes[0] is the target root
    // Cleared when the walk was stopped or met what the record cannot tell
    // (a target folder it could not list, two names equal but for case): the
    // delete synchronization then lists both trees itself.
    bool usable;
    bool sourceUnreadable;  // a listing of the source failed
    // Target folders (relative to the target root, upper-cased, no trailing
    // backslash) whose source counterpart is a linked folder the walk could
    // not enter: they stay, with everything below them.
    std::vector<std::wstring> keptFolders;
};

// An empty record whose target root is still to be listed.
void startRecord(WalkRecord& record, const String& sourceRoot, const String& targetRoot);

// Appends an entry to a node and returns its index. A folder that is not a
// link gets a node of its own in `folderState`.
uint32_t addRecordItem(WalkRecord& record, int node, const wchar_t* name, bool isFolder,
                       bool isLink, bool hasCounterpart, RecordNodeState folderState);

// The entry's full plain path, without a trailing backslash.
String recordItemPath(const WalkRecord& record, int node, uint32_t item);
