/*
 * Checks formatNumber, which writes a u32 as decimal digits grouped in threes from the right using
 * the given separator.
 */
#include "ui/number_format.h"

#include <gtest/gtest.h>

namespace zoq {
namespace {

TEST(NumberFormatTest, DigitsInGroupsOfThree) {
  struct Case {
    u32 value;
    char separator;
    const char* text;
  };
  const Case cases[] = {
      {0, ',', "0"},
      {999, ',', "999"},
      {1000, ',', "1,000"},
      {1234567, '.', "1.234.567"},
      {3000000000u, ' ', "3 000 000 000"},
      {4294967295u, ',', "4,294,967,295"},
      {1234567, 0, "1234567"},
  };
  for (const Case& c : cases) {
    char out[NumberTextSize];
    formatNumber(c.value, c.separator, out);
    EXPECT_STREQ(out, c.text) << c.value;
  }
}

}  // namespace
}  // namespace zoq
