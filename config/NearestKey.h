// The key a line of config.ini that holds no setting was probably meant to
// hold: a misspelt key (sorce=), a key without its "=" (source C:\Data), a key
// with a blank in it (delete limit=).
#pragma once

// The key (of the keys' table) nearest to the word the line begins with, when
// one is close: at most one letter added, dropped, changed or two swapped
// (two for keys of six letters or more), letter case ignored. None (nullptr)
// when no key is that close.
const wchar_t* nearestKey(const wchar_t* line);

// How many single-letter edits (an insertion, a deletion, a change, or two
// neighbours swapped) make one text of the other, letter case ignored.
int editDistance(const wchar_t* a, const wchar_t* b);
