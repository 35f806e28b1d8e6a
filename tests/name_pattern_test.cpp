#include "pack/name_pattern.h"

#include <gtest/gtest.h>

namespace zoq {
namespace {

TEST(NamePatternTest, WildcardsAndWherePatternsApply) {
  struct Case {
    const char16_t* pattern;
    const char16_t* name;
    bool matches;
  };
  const Case cases[] = {
      {u"*.o", u"a.o", true},
      {u"*.o", u"src\\deep\\a.o", true},  // no separator: any part of the name
      {u"*.o", u"a.obj", false},
      {u"?.txt", u"a.txt", true},
      {u"?.txt", u"ab.txt", false},
      {u"*a*b*", u"xxaxxbxx", true},  // backtracking past a false start
      {u"*a*b", u"ab_ab_a", false},
      {u"build", u"build\\Release\\x.exe", true},  // a folder takes its contents along
      {u"build", u"src\\build", true},
      {u"build", u"builder", false},
      {u"src/build", u"src\\build\\x", true},  // with a separator: the whole name or its folders
      {u"src/build", u"other\\src\\build", false},
      {u"src/build/", u"src\\build", true},
      {u"src\\*.c", u"src\\a.c", true},
      {u"Readme", u"README", false},  // case counts
      {u"*", u"anything\\at\\all", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(patternMatchesEntry(c.pattern, c.name), c.matches)
        << std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern)) << " / "
        << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
}

}  // namespace
}  // namespace zoq
