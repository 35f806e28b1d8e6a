// Name patterns: how the user picks entries by name, for leaving files out of an archive
// and for choosing the entries to list, test or extract. '*' stands for any run of
// characters, '?' for one; case counts. Names use '\' between folders; '/' in a pattern
// reads as '\'.
#pragma once

#include <string>

namespace zoq {

// The whole text matches the pattern.
bool wildcardMatch(const std::u16string& pattern, const std::u16string& text);
// A pattern without a folder separator matches a name when it matches one of its parts;
// one with separators, when it matches the whole name or a folder the name lies in.
// Either way a matched folder takes everything inside it along.
bool patternMatchesEntry(const std::u16string& pattern, const std::u16string& name);

}  // namespace zoq
