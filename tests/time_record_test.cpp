/*
 * Checks TimeRecord's three views of one instant: calendar fields, the packed DOS date-time value
 * and the 64-bit file time count of 100 ns ticks. Values go in through setDos or setFromFileTime
 * and come back out through getDos, toFileTime or toFileTime64. The sub-second part lives in
 * remainder, so a file time round trip keeps every tick. Ordering compares the whole instant,
 * remainder included, and leaves dayOfWeek out.
 */
#include "fs/time_record.h"

#include <gtest/gtest.h>

#include "fs/file_ops.h"
#include "fs/platform.h"

namespace zoq {
namespace {

// Sets only the calendar fields and remainder; dayOfWeek and dayOfYear keep whatever a default
// TimeRecord holds.
TimeRecord localTime(int year, int month, int day, int hour, int minute, int second, u32 remainder = 0) {
  TimeRecord t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.remainder = remainder;
  return t;
}

TEST(TimeRecord, DosPackingRoundTrip) {
  TimeRecord t;
  t.dayOfWeek = 5;
  t.dayOfYear = 77;
  t.remainder = 1234;
  // setDos fills the calendar fields and zeroes remainder, but leaves dayOfWeek and dayOfYear as
  // they were.
  t.setDos(0x3A8F5A6B);
  EXPECT_EQ(t.year, 2009);
  EXPECT_EQ(t.month, 4);
  EXPECT_EQ(t.day, 15);
  EXPECT_EQ(t.hour, 11);
  EXPECT_EQ(t.minute, 19);
  EXPECT_EQ(t.second, 22);
  EXPECT_EQ(t.remainder, 0u);
  EXPECT_EQ(t.dayOfWeek, 5);  // left as they were
  EXPECT_EQ(t.dayOfYear, 77);
  EXPECT_EQ(t.getDos(), 0x3A8F5A6Bu);

  t.second = 23;  // the odd second is lost
  EXPECT_EQ(t.getDos(), 0x3A8F5A6Bu);
}

TEST(TimeRecord, FileTimeRoundTripKeepsSubSeconds) {
  // The base instant has no sub-second part, so each offset below is the sub-second part of that
  // value.
  SystemTime st{2009, 4, 0, 15, 11, 19, 22, 0};
  FileTime base;
  ASSERT_TRUE(sys::systemTimeToFileTime(&st, &base));
  // Winter and summer instants, with sub-second parts down to 100 ns.
  const u64 values[] = {fileTimeValue(base) + 1234567, fileTimeValue(base) + 9999999,
                        fileTimeValue(base) - 180ull * 86400 * 10000000 + 1, fileTimeValue(base)};
  // Each value must come back unchanged both through the FileTime struct and as the 64-bit count.
  for (u64 v : values) {
    TimeRecord t;
    t.setFromFileTime(makeFileTime(v));
    // 10000000 ticks of 100 ns make one second, so remainder holds less than a whole second after
    // a file time is read.
    EXPECT_LT(t.remainder, 10000000u);
    FileTime back;
    t.toFileTime(&back);
    EXPECT_EQ(fileTimeValue(back), v);
    EXPECT_EQ(t.toFileTime64(), v);
  }
  TimeRecord t;
  t.setFromFileTime(makeFileTime(fileTimeValue(base) + 1234567));
  EXPECT_EQ(t.remainder % 10000000u, 1234567u);
}

TEST(TimeRecord, RemainderBeyondOneSecondIsAddedWhole) {
  // Archive fractions may exceed a second; the 64-bit addition must carry.
  TimeRecord whole = localTime(2010, 6, 1, 8, 30, 0);
  TimeRecord plus = whole;
  plus.remainder = 0xFFFFFFFFu;
  // 0xFFFFFFFF ticks is over 429 seconds and is added whole to the instant.
  EXPECT_EQ(plus.toFileTime64() - whole.toFileTime64(), 0xFFFFFFFFull);
}

TEST(TimeRecord, InvalidFieldsGiveZeroFileTime) {
  TimeRecord t;
  t.setDos(0);  // 1980, month 0, day 0
  FileTime ft{123, 456};
  t.toFileTime(&ft);
  // Month 0 and day 0 are invalid, so the output is overwritten with zero and the 123/456 values
  // are gone.
  EXPECT_EQ(fileTimeValue(ft), 0u);
}

TEST(TimeRecord, DayOfYearAndLeapYears) {
  const struct {
    int year, month, day, dayOfYear;
  } cases[] = {{2000, 12, 31, 365}, {1900, 12, 31, 364}, {2008, 3, 1, 60},
               {2009, 3, 1, 59},    {2009, 1, 1, 0},     {2008, 2, 29, 59}};
  for (const auto& c : cases) {
    FileTime ft;
    localTime(c.year, c.month, c.day, 12, 0, 0).toFileTime(&ft);
    TimeRecord t;
    t.setFromFileTime(ft);
    EXPECT_EQ(t.day, c.day);
    EXPECT_EQ(t.dayOfYear, c.dayOfYear) << c.year << "-" << c.month << "-" << c.day;
  }
  FileTime ft;
  localTime(2009, 4, 15, 12, 0, 0).toFileTime(&ft);
  TimeRecord t;
  t.setFromFileTime(ft);
  // With 15 April 2009 as a Wednesday, the week is counted with Sunday as 0.
  EXPECT_EQ(t.dayOfWeek, 3);  // a Wednesday

  const struct {
    int year;
    bool leap;
  } years[] = {{2000, true}, {1900, false}, {2004, true}, {2001, false}, {2100, false}, {2400, true}};
  for (const auto& y : years) EXPECT_EQ(isLeapYear(y.year), y.leap) << y.year;
}

TEST(TimeRecord, Comparisons) {
  TimeRecord none;
  // A reset record gives a file time of 0, which sorts before any real date.
  none.reset();
  TimeRecord a = localTime(2009, 4, 15, 11, 19, 22);
  TimeRecord b = a;
  TimeRecord later = a;
  // Differs from a by one 100 ns tick only, so comparisons must look at remainder.
  later.remainder = 1;

  EXPECT_EQ(none.toFileTime64(), 0u);
  EXPECT_TRUE(a.isNewer(none));
  EXPECT_FALSE(none.isNewer(a));
  EXPECT_FALSE(a.isNewer(b));
  EXPECT_TRUE(a.isNewerOrEqual(b));
  EXPECT_TRUE(a.equals(b));
  EXPECT_TRUE(later.isNewer(a));
  EXPECT_FALSE(later.equals(a));
  EXPECT_FALSE(a.isNewerOrEqual(later));
  b.dayOfWeek = 6;  // not part of equality
  EXPECT_TRUE(a.equals(b));
}

}  // namespace
}  // namespace zoq
