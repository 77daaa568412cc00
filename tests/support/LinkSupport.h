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

// Under Wine: the Linux path of a Windows path, as Wine names it (links in it
// not resolved); "" elsewhere.
std::wstring unixPath(const std::wstring& path);

// A free drive letter mapped to `path`, or nothing. Windows maps it as subst
// does; Wine accepts that call and resolves nothing, but maps a drive as its
// configuration does, by a link in the prefix's dosdevices folder. `probe`:
// an item in `path` that shows the drive works.
struct MappedDrive {
    std::wstring drive;      // X: or empty
    std::wstring wineLink;   // the dosdevices link under Wine
};
MappedDrive mapDrive(const std::wstring& path, const std::wstring& probe);
void unmapDrive(const MappedDrive& mapped);
