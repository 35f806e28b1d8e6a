// Time calls of the POSIX backend: FILETIME is 100-ns ticks since 1601-01-01
// UTC; local FILETIMEs shift by the UTC offset of the present moment (as
// Windows does), so the two local conversions are exact inverses.
#include <time.h>

#include "fs/platform.h"
#include "fs/posix/posix_internal.h"

namespace zoq {
namespace {

constexpr u32 ErrorInvalidParameter = 87;
constexpr i64 TicksPerSecond = 10000000;
constexpr i64 TicksPerDay = TicksPerSecond * 86400;
// Ticks from 1601-01-01 to 1970-01-01, and days between the two dates.
constexpr i64 UnixEpochTicks = 116444736000000000;
constexpr i64 UnixEpochDays = 134774;

// Offset of local time from UTC now, in ticks (east positive).
i64 localOffsetTicks() {
  // The offset is that of the moment of the call, not of the converted time, so a time across a
  // daylight-saving change still shifts by today's offset; a failed localtime_r gives 0, leaving
  // the time unshifted.
  time_t now = time(nullptr);
  struct tm local;
  if (!localtime_r(&now, &local)) return 0;
  return i64(local.tm_gmtoff) * TicksPerSecond;
}

bool shift(const FileTime* in, FileTime* out, i64 offset) {
  if (!in || !out) {
    sys::setLastError(ErrorInvalidParameter);
    return false;
  }
  u64 v = fileTimeValue(*in);
  // The input must fit in a signed 64-bit value and the sum must stay within 0..INT64_MAX; an
  // offset of -3600 s (-36000000000 ticks) applied to a value of 1000 ticks fails here rather than
  // wrapping.
  if (v > u64(INT64_MAX) || (offset < 0 && i64(v) < -offset) || (offset > 0 && i64(v) > INT64_MAX - offset)) {
    sys::setLastError(ErrorInvalidParameter);
    return false;
  }
  *out = makeFileTime(u64(i64(v) + offset));
  return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
i64 daysFromCivil(i64 y, u32 m, u32 d) {
  y -= m <= 2;
  // Years are counted from March so the leap day ends each year; an era is 400 years of 146097
  // days, and the bias makes negative years round down.
  const i64 era = (y >= 0 ? y : y - 399) / 400;
  const u32 yoe = u32(y - era * 400);
  const u32 doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const u32 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + i64(doe) - 719468;
}

void civilFromDays(i64 z, i64* y, u32* m, u32* d) {
  // Worked for z = 0: z becomes 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, giving day 1,
  // month 1 and year 369 + 1600 + 1 = 1970.
  z += 719468;
  const i64 era = (z >= 0 ? z : z - 146096) / 146097;
  const u32 doe = u32(z - era * 146097);
  const u32 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const u32 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const u32 mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = i64(yoe) + era * 400 + (*m <= 2);
}

bool isLeap(u32 y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

}  // namespace

namespace posix_detail {

FileTime fileTimeFromTimespec(const timespec& ts) {
  if (ts.tv_sec < -(UnixEpochTicks / TicksPerSecond)) return makeFileTime(0);
  // Values before 1601 clamp to 0 and values too large clamp to INT64_MAX; the extra -1 leaves
  // room for the nanosecond ticks, which are always below one second.
  if (ts.tv_sec > (INT64_MAX - UnixEpochTicks) / TicksPerSecond - 1) return makeFileTime(u64(INT64_MAX));
  return makeFileTime(u64(i64(ts.tv_sec) * TicksPerSecond + ts.tv_nsec / 100 + UnixEpochTicks));
}

timespec timespecFromFileTime(const FileTime& ft) {
  u64 v = fileTimeValue(ft);
  if (v > u64(INT64_MAX)) v = u64(INT64_MAX);
  i64 ticks = i64(v) - UnixEpochTicks;
  i64 sec = ticks / TicksPerSecond, rem = ticks % TicksPerSecond;
  // Division truncates toward zero, so times before 1970 need a borrow: 5 ticks before the epoch
  // give sec -1 and 999999500 ns instead of sec 0 and -500 ns.
  if (rem < 0) {
    rem += TicksPerSecond;
    sec--;
  }
  timespec ts;
  ts.tv_sec = time_t(sec);
  ts.tv_nsec = long(rem * 100);
  return ts;
}

}  // namespace posix_detail

namespace sys {

u32 getTickCount() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Milliseconds of the monotonic clock cut to 32 bits, so the count wraps about every 49.7 days.
  return u32(u64(now.tv_sec) * 1000 + u64(now.tv_nsec) / 1000000);
}

bool fileTimeToLocalFileTime(const FileTime* utc, FileTime* local) {
  return shift(utc, local, localOffsetTicks());
}

bool localFileTimeToFileTime(const FileTime* local, FileTime* utc) {
  return shift(local, utc, -localOffsetTicks());
}

bool fileTimeToSystemTime(const FileTime* ft, SystemTime* st) {
  if (!ft || !st || fileTimeValue(*ft) > u64(INT64_MAX)) {
    setLastError(ErrorInvalidParameter);
    return false;
  }
  i64 v = i64(fileTimeValue(*ft));
  i64 days = v / TicksPerDay, rest = v % TicksPerDay;
  i64 year;
  u32 month, day;
  civilFromDays(days - UnixEpochDays, &year, &month, &day);
  st->year = u16(year);
  st->month = u16(month);
  st->day = u16(day);
  // Day 134774, which is 1970-01-01, gives 134775 % 7 = 4, a Thursday.
  st->dayOfWeek = u16((days + 1) % 7);  // 1601-01-01 was a Monday
  st->hour = u16(rest / (TicksPerSecond * 3600));
  st->minute = u16(rest / (TicksPerSecond * 60) % 60);
  st->second = u16(rest / TicksPerSecond % 60);
  st->milliseconds = u16(rest % TicksPerSecond / 10000);
  return true;
}

bool systemTimeToFileTime(const SystemTime* st, FileTime* ft) {
  static const u8 monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Every field is checked before any arithmetic, February 29 being accepted only in leap years.
  if (!st || !ft || st->year < 1601 || st->year > 30827 || st->month < 1 || st->month > 12 || st->day < 1 ||
      st->day > monthDays[st->month - 1] + (st->month == 2 && isLeap(st->year)) || st->hour > 23 ||
      st->minute > 59 || st->second > 59 || st->milliseconds > 999) {
    setLastError(ErrorInvalidParameter);
    return false;
  }
  i64 days = daysFromCivil(st->year, st->month, st->day) + UnixEpochDays;
  i64 ticks = days * TicksPerDay + ((i64(st->hour) * 60 + st->minute) * 60 + st->second) * TicksPerSecond +
              i64(st->milliseconds) * 10000;
  *ft = makeFileTime(u64(ticks));
  return true;
}

}  // namespace sys
}  // namespace zoq
