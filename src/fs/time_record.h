// TimeRecord: one point in time in local calendar fields plus a 100-ns
// remainder below the second. Converts to and from UTC FILETIMEs and MS-DOS
// date/time; a record whose year is 0 holds no time and counts as the oldest.
#pragma once

#include "fs/base.h"

namespace zoq {

struct TimeRecord {
  i32 year = 0;   // full year; 0 means no time is set
  i32 month = 0;  // 1..12
  i32 day = 0;    // 1..31
  i32 hour = 0;
  i32 minute = 0;
  i32 second = 0;
  // 100-ns units below the second. Archive times may carry more than one
  // second here (a 24-bit fraction); conversions add it as a 64-bit amount.
  u32 remainder = 0;
  i32 dayOfWeek = 0;  // 0..6, Sunday 0
  i32 dayOfYear = 0;  // 0..365, zero-based

  void reset() { year = 0; }
  // Fills all nine fields from a UTC FILETIME; the record becomes "no time"
  // when the system cannot convert the value.
  void setFromFileTime(const FileTime& utc);
  // The UTC FILETIME of the record; {0, 0} when the fields do not form a valid time.
  void toFileTime(FileTime* out) const;
  // 0 when no time is set, else toFileTime as one number.
  u64 toFileTime64() const;
  // MS-DOS packing of year..second (the odd second is lost).
  u32 getDos() const;
  // Unpacks an MS-DOS date/time; remainder becomes 0, dayOfWeek and dayOfYear are kept.
  void setDos(u32 dosTime);
  // year..second and remainder all equal.
  bool equals(const TimeRecord& other) const;
  bool isNewer(const TimeRecord& other) const;
  bool isNewerOrEqual(const TimeRecord& other) const;
};

}  // namespace zoq
