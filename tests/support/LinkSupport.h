// Links for the tests: made the way the platform allows. On Windows a
// symbolic link; under Wine, whose CreateSymbolicLinkW reports success and
// makes nothing, a Linux symbolic link made by /bin/ln (a Wine process can
// start Linux programs, but gets no handle back: the helpers poll for the
// effect). Link texts are relative, so the commands run in `where`.
#pragma once

#include <string>

enum LinkMade { NoLink, WindowsLink, LinuxLink };

// Starts a program with this command line in the folder `where`; true when it started.
bool runLinux(const std::wstring& commandLine, const std::wstring& where);
// Runs a /bin/sh command in `where` and waits until it has finished (it
// touches a marker file last). Returns whether it ran.
bool runShell(const std::wstring& command, const std::wstring& where);

bool isFolderLink(const std::wstring& path);  // directory + reparse point

// `where`\`link` pointing to `target` (relative to `where`, backslashes allowed).
LinkMade makeFolderLink(const std::wstring& where, const std::wstring& link, const std::wstring& target);
LinkMade makeFileLink(const std::wstring& where, const std::wstring& link, const std::wstring& target);

// Removes the link itself (never what it points to).
void removeLinkForTests(LinkMade made, const std::wstring& where, const std::wstring& link);
inline void removeFolderLinkForTests(LinkMade made, const std::wstring& where, const std::wstring& link) {
    removeLinkForTests(made, where, link);
}

// True when `where`\`link` is there as a link (Linux: the link file itself,
// seen from Linux, whatever Wine shows).
bool linkPresent(LinkMade made, const std::wstring& where, const std::wstring& link);
