// Wildcard matching by backtracking to the last '*': linear in practice, and never
// worse than pattern length times text length.
#include "pack/name_pattern.h"

namespace zoq {

// A '*' records in starP the pattern position after it and in starT the text position where its
// run begins; a later mismatch sends p back to starP and lets the star take one more character, so
// "a*c" on "abbc" tries the runs "", "b" and "bb".
bool wildcardMatch(const std::u16string& pattern, const std::u16string& text) {
  size_t p = 0, t = 0, starP = std::u16string::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      starP = ++p;
      starT = t;
    } else if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == text[t])) {
      p++;
      t++;
    } else if (starP != std::u16string::npos) {
      p = starP;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') p++;
  return p == pattern.size();
}

bool patternMatchesEntry(const std::u16string& given, const std::u16string& name) {
  std::u16string pattern = given;
  for (char16_t& c : pattern)
    if (c == u'/') c = u'\\';
  while (pattern.size() > 1 && pattern.back() == u'\\') pattern.pop_back();
  // With a separator, each prefix ending before a separator is tried and then the whole name, so
  // "docs\*" matches "docs\a\b" at "docs\a"; without one, each part between separators is tried
  // alone.
  const bool whole = pattern.find(u'\\') != std::u16string::npos;
  size_t start = 0;
  for (;;) {
    const size_t end = name.find(u'\\', start);
    const std::u16string part =
        whole ? name.substr(0, end) : name.substr(start, end == std::u16string::npos ? end : end - start);
    if (wildcardMatch(pattern, part)) return true;
    if (end == std::u16string::npos) return false;
    start = end + 1;
  }
}

}  // namespace zoq
