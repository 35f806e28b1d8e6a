// Path and name utilities over zero-terminated strings of at most 1024 bytes
// (ANSI) or 1024 units (UTF-16). They work in place and never allocate; every
// ANSI scan steps over double-byte characters, so a trail byte is never a separator.
#pragma once

#include <stddef.h>

#include "fs/base.h"

namespace zoq {

inline bool isPathSeparator(int c) {
  return c == '\\' || c == '/';
}

// Start of the name part: after the last separator; with none, after a "X:" drive prefix.
const char* pointToName(const char* path);
inline char* pointToName(char* path) {
  return const_cast<char*>(pointToName(static_cast<const char*>(path)));
}
const wchar16* pointToNameW(const wchar16* path);
inline wchar16* pointToNameW(wchar16* path) {
  return const_cast<wchar16*>(pointToNameW(static_cast<const wchar16*>(path)));
}
// Start of the last character; the string itself when it is empty.
const char* pointToLastChar(const char* s);
inline char* pointToLastChar(char* s) {
  return const_cast<char*>(pointToLastChar(static_cast<const char*>(s)));
}

// Copies the path up to its name part (trailing separator included) into output[PathSize].
void copyPathPart(const char* path, char* output);
// Cuts the path at its name part; a drive root keeps its separator, a bare name becomes empty.
void removeNamePart(char* path);

// The last '.' of the name part, or null.
const char* findExtension(const char* name);
inline char* findExtension(char* name) {
  return const_cast<char*>(findExtension(static_cast<const char*>(name)));
}
// Case-insensitive test of the extension (given without its dot).
bool hasExtension(const char* name, const char* ext);
// '*' or '?' in the UTF-16 name when it is present and not empty, else in the ANSI name.
bool isWildcard(const char* name, const wchar16* wideName);

// The part of an archived name that may be appended to the destination folder:
// drive, server-and-share and leading separator/dot runs and everything up to the
// last "\..\" are dropped; ".." alone becomes empty. Copied to output[PathSize]
// when given; the result points into the name.
const char* stripUnsafePrefix(const char* name, char* output);
inline char* stripUnsafePrefix(char* name, char* output) {
  return const_cast<char*>(stripUnsafePrefix(static_cast<const char*>(name), output));
}
const wchar16* stripUnsafePrefixW(const wchar16* name, wchar16* output);
inline wchar16* stripUnsafePrefixW(wchar16* name, wchar16* output) {
  return const_cast<wchar16*>(stripUnsafePrefixW(static_cast<const wchar16*>(name), output));
}

// False for an empty name, a control byte, a reserved character or a ':' after the second character.
bool isValidFileName(const char* name);
// Replaces reserved (strict) or wildcard (not strict) characters, in strict mode
// also control bytes, and any ':' after a drive prefix, by '_'.
void makeValidFileName(char* name, bool strict);
// Turns '/' into '\' in output (when given and not the source) or in the source
// itself. A source of outSize bytes or more leaves output empty. Returns the result.
char* slashesToBackslashes(char* source, char* output, size_t outSize);
// A drive letter (in any case) followed by ':'.
bool isDriveLetterPath(const char* path);
// "X:\" for a drive path, "\\server\share\" for a network path, else empty; output[PathSize].
void getPathRoot(const char* path, char* output);
// The number after the last ';' (0 when none); with cut the names end at the ';'.
u32 takeVersionNumber(char* name, wchar16* wideName, bool cut);
// The last digit of the volume number of a volume name (the first character when there is none).
char* findVolumeNumber(char* name);
// The absolute form of the path in output[PathSize]; the path itself when the system cannot make one.
void getFullPath(const char* path, char* output);

}  // namespace zoq
