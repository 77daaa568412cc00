// The texts the text layer shows to the user.
#pragma once

// Caption of the message box a bad StringList index raises; its text is the index.
constexpr const wchar_t* kIndexErrorCaption = L"StringList Index Error At:";
