// TimeRecord conversions. The calendar fields are local time; FILETIMEs are
// UTC, so every conversion passes through the system's local/UTC translation.
// The remainder is carried as a 64-bit amount, so values of a second or more
// (as archive fractions can be) still land on the right instant.
#include "fs/time_record.h"

#include "fs/file_ops.h"
#include "fs/platform.h"

namespace zoq {

namespace {

const int MonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace

void TimeRecord::setFromFileTime(const FileTime& utc) {
  FileTime local{0, 0};
  SystemTime st{};
  if (!sys::fileTimeToLocalFileTime(&utc, &local) || !sys::fileTimeToSystemTime(&local, &st)) {
    reset();
    return;
  }
  year = st.year;
  month = st.month;
  day = st.day;
  hour = st.hour;
  minute = st.minute;
  second = st.second;
  dayOfWeek = st.dayOfWeek;

  dayOfYear = day - 1;
  for (int m = 1; m < month && m <= 12; m++) dayOfYear += MonthDays[m - 1];
  if (month > 2 && isLeapYear(year)) dayOfYear++;

  // What the whole seconds leave over: milliseconds and finer, in 100-ns units.
  // The difference of the low parts is exact even across a carry (it is below 2^32).
  st.milliseconds = 0;
  FileTime whole{0, 0};
  remainder = sys::systemTimeToFileTime(&st, &whole) ? local.low - whole.low : 0;
}

void TimeRecord::toFileTime(FileTime* out) const {
  SystemTime st{};
  st.year = u16(year);
  st.month = u16(month);
  st.day = u16(day);
  st.hour = u16(hour);
  st.minute = u16(minute);
  st.second = u16(second);
  FileTime local{0, 0};
  // Fields that do not form a calendar time give 0 rather than whatever the
  // failed call left behind.
  if (!sys::systemTimeToFileTime(&st, &local)) {
    *out = FileTime{0, 0};
    return;
  }
  local = makeFileTime(fileTimeValue(local) + remainder);
  if (!sys::localFileTimeToFileTime(&local, out)) *out = FileTime{0, 0};
}

u64 TimeRecord::toFileTime64() const {
  if (year == 0) return 0;
  FileTime ft;
  toFileTime(&ft);
  return fileTimeValue(ft);
}

u32 TimeRecord::getDos() const {
  return (u32(year - 1980) << 25) | (u32(month) << 21) | (u32(day) << 16) | (u32(hour) << 11) |
         (u32(minute) << 5) | (u32(second) / 2);
}

void TimeRecord::setDos(u32 dosTime) {
  second = i32(dosTime & 0x1F) * 2;
  minute = i32((dosTime >> 5) & 0x3F);
  hour = i32((dosTime >> 11) & 0x1F);
  day = i32((dosTime >> 16) & 0x1F);
  month = i32((dosTime >> 21) & 0x0F);
  year = i32(dosTime >> 25) + 1980;
  remainder = 0;
}

bool TimeRecord::equals(const TimeRecord& other) const {
  return year == other.year && month == other.month && day == other.day && hour == other.hour &&
         minute == other.minute && second == other.second && remainder == other.remainder;
}

bool TimeRecord::isNewer(const TimeRecord& other) const {
  return toFileTime64() > other.toFileTime64();
}

bool TimeRecord::isNewerOrEqual(const TimeRecord& other) const {
  return isNewer(other) || equals(other);
}

}  // namespace zoq
