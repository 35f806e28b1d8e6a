// Basic types shared by every layer: fixed-width integers, the UTF-16 unit and
// the fixed name-buffer size. Names travel as char[PathSize] (ANSI) plus an
// optional wchar16[PathSize] (UTF-16), both zero-terminated.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace zoq {

using u8 = uint8_t;
using u16 = uint16_t;
using u32 = uint32_t;
using u64 = uint64_t;
using i32 = int32_t;
using i64 = int64_t;

// One UTF-16 code unit. On Windows it has the layout of WCHAR.
using wchar16 = char16_t;

// Buffers for a path: 1023 characters and the terminator.
constexpr int PathSize = 1024;
// Password buffers: 127 characters and the terminator; only that many take part.
constexpr int PasswordSize = 128;

// 100-ns ticks since 1601-01-01, split as the system keeps them.
struct FileTime {
  u32 low;
  u32 high;
};

inline u64 fileTimeValue(const FileTime& t) {
  return (u64(t.high) << 32) | t.low;
}
inline FileTime makeFileTime(u64 v) {
  return FileTime{u32(v), u32(v >> 32)};
}

// Broken-down calendar time, laid out like SYSTEMTIME.
struct SystemTime {
  u16 year;
  u16 month;
  u16 dayOfWeek;
  u16 day;
  u16 hour;
  u16 minute;
  u16 second;
  u16 milliseconds;
};

}  // namespace zoq
