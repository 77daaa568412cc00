/*
 * Keeps the walk's view of a target tree as one flat vector of nodes, linked by index because
 * growth can move the nodes in memory. startRecord comes first: it creates node 0, the target
 * root, from which the paths of the folders added below are built.
 */
#include "sync/WalkRecord.h"

#include <cwchar>

static int addNode(WalkRecord& record, String path, RecordNodeState state) {
    RecordNode node;
    node.path = std::move(path);
    node.state = state;
    record.nodes.push_back(std::move(node));
    return static_cast<int>(record.nodes.size() - 1);
}

void startRecord(WalkRecord& record, const String& sourceRoot, const String& targetRoot) {
    record.sourceRoot = sourceRoot;
    record.sourceRoot.ensureTrailingBackslash();
    record.targetRoot = targetRoot;
    record.targetRoot.ensureTrailingBackslash();
    record.nodes.clear();
    record.usable = true;
    record.sourceUnreadable = false;
    record.keptFolders.clear();
    addNode(record, record.targetRoot, NodeUnlisted);
}

uint32_t addRecordItem(WalkRecord& record, int node, const wchar_t* name, bool isFolder,
                       bool isLink, bool hasCounterpart, RecordNodeState folderState) {
    RecordItem item;
    item.nameLength = static_cast<uint32_t>(wcslen(name));
    item.node = -1;
    item.isFolder = isFolder;
    item.hasCounterpart = hasCounterpart;
    if (isFolder && !isLink) {
        String path = record.nodes[node].path;  // the push below may move the nodes
        path.append(name);
        path.appendChar(L'\\');
        item.node = addNode(record, std::move(path), folderState);
    }
    // Bound only now, since addNode may have reallocated the vector and left an earlier reference
    // dangling.
    RecordNode& owner = record.nodes[node];
    // Names lie end to end without separators: after "ab" and "cde" the next starts at 5.
    item.nameStart = static_cast<uint32_t>(owner.names.size());
    owner.names.append(name, item.nameLength);
    owner.items.push_back(item);
    return static_cast<uint32_t>(owner.items.size() - 1);
}

String recordItemPath(const WalkRecord& record, int node, uint32_t item) {
    const RecordNode& owner = record.nodes[node];
    const RecordItem& entry = owner.items[item];
    String path = owner.path;
    // The length must bound the copy, as the following name comes directly after this one.
    path.append(String(owner.names.data() + entry.nameStart, entry.nameLength));
    return path;
}
