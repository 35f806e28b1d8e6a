// Path and name utilities. ANSI scans go character by character through
// nextChar, so the trail byte of a double-byte character (which may equal '\',
// '|' and other ASCII values) is never taken for a separator or a reserved
// character. stripUnsafePrefix alone scans byte by byte, on purpose: it may only
// drop more, never keep a separator that the file system would honour.
#include "fs/path_utils.h"

#include <stdio.h>
#include <string.h>

#include "fs/platform.h"
#include "fs/text_conv.h"

namespace zoq {

namespace {

const char ReservedChars[] = "?*<>|\"";
const char WildcardChars[] = "?*";

// Copies the first n bytes of src (n within its length) and terminates; src and dst may overlap.
void copyBounded(char* dst, const char* src, size_t n) {
  memmove(dst, src, n);
  dst[n] = 0;
}

template <typename C>
size_t lengthOf(const C* s) {
  size_t n = 0;
  while (s[n] != 0) n++;
  return n;
}

// The shared algorithm of stripUnsafePrefix and stripUnsafePrefixW; byte or unit wise.
template <typename C>
const C* stripUnsafe(const C* name, C* output) {
  const C* start = name;
  // Everything up to the last separator-dot-dot-separator group goes.
  for (const C* s = name; *s != 0; s++)
    if (isPathSeparator(s[0]) && s[1] == '.' && s[2] == '.' && isPathSeparator(s[3])) start = s + 4;

  while (*start != 0) {
    const C* p = start;
    if (p[0] != 0 && p[1] == ':') p += 2;  // drive prefix
    if (p[0] == '\\' && p[1] == '\\') {
      // "\\server\share\" goes when both the server and the share end in '\'.
      const C* server = p + 2;
      while (*server != 0 && *server != '\\') server++;
      if (*server == '\\') {
        const C* share = server + 1;
        while (*share != 0 && *share != '\\') share++;
        if (*share == '\\') p = share + 1;
      }
    }
    // A leading run of separators and dots goes up to its last separator, so
    // "..\" and ".\" disappear but "..x" stays.
    const C* s = p;
    for (const C* q = p; isPathSeparator(*q) || *q == '.'; q++)
      if (isPathSeparator(*q)) s = q + 1;
    if (s == start) break;
    start = s;
  }
  if (start[0] == '.' && start[1] == '.' && start[2] == 0) start += 2;

  if (output != nullptr) {
    size_t n = lengthOf(start);
    if (n > size_t(PathSize - 1)) n = PathSize - 1;
    memmove(output, start, n * sizeof(C));
    output[n] = 0;
  }
  return start;
}

bool isDigit(int c) {
  return c >= '0' && c <= '9';
}

// Decimal value of the leading digits; wraps like unsigned arithmetic on overflow.
u32 digitsValue(const char* s) {
  u32 v = 0;
  for (; isDigit(*s); s++) v = v * 10 + u32(*s - '0');
  return v;
}

}  // namespace

const char* pointToName(const char* path) {
  const char* name = nullptr;
  for (const char* p = path; *p != 0; p = nextChar(p))
    if (isPathSeparator(*p)) name = p + 1;
  if (name != nullptr) return name;
  // A drive prefix only when its letter is a character of its own, not a lead byte.
  if (path[0] != 0 && nextChar(path) == path + 1 && path[1] == ':') return path + 2;
  return path;
}

const wchar16* pointToNameW(const wchar16* path) {
  const wchar16* name = nullptr;
  for (const wchar16* p = path; *p != 0; p++)
    if (isPathSeparator(*p)) name = p + 1;
  if (name != nullptr) return name;
  if (path[0] != 0 && path[1] == ':') return path + 2;
  return path;
}

const char* pointToLastChar(const char* s) {
  const char* last = s;
  for (const char* p = s; *p != 0; p = nextChar(p)) last = p;
  return last;
}

void copyPathPart(const char* path, char* output) {
  size_t n = size_t(pointToName(path) - path);
  if (n > size_t(PathSize - 1)) n = PathSize - 1;
  memmove(output, path, n);
  output[n] = 0;
}

void removeNamePart(char* path) {
  char* q = pointToName(path);
  // The separator goes too, except the one of a drive root ("C:\") or of "\".
  if (q >= path + 2 && (path[1] != ':' || q >= path + 4)) q--;
  *q = 0;
}

const char* findExtension(const char* name) {
  return findLastCharMb(pointToName(name), '.');
}

bool hasExtension(const char* name, const char* ext) {
  const char* dot = findExtension(name);
  return dot != nullptr && compareNoCase(dot + 1, ext) == 0;
}

bool isWildcard(const char* name, const wchar16* wideName) {
  if (wideName != nullptr && *wideName != 0) return wcsChar(wideName, '*') || wcsChar(wideName, '?');
  if (name != nullptr) return findCharMb(name, '*') || findCharMb(name, '?');
  return false;
}

const char* stripUnsafePrefix(const char* name, char* output) {
  return stripUnsafe(name, output);
}

const wchar16* stripUnsafePrefixW(const wchar16* name, wchar16* output) {
  return stripUnsafe(name, output);
}

bool isValidFileName(const char* name) {
  if (*name == 0) return false;
  for (const char* p = name; *p != 0; p = nextChar(p)) {
    if (*p == ':' && p >= name + 2) return false;
    if (strchr(ReservedChars, *p) != nullptr) return false;
  }
  for (const char* p = name; *p != 0; p++)
    if (u8(*p) < 0x20) return false;
  return true;
}

void makeValidFileName(char* name, bool strict) {
  for (char* p = name; *p != 0; p = nextChar(p)) {
    if (strchr(strict ? ReservedChars : WildcardChars, *p) != nullptr || (strict && u8(*p) < 0x20)) *p = '_';
    if (*p == ':' && p >= name + 2) *p = '_';
  }
}

char* slashesToBackslashes(char* source, char* output, size_t outSize) {
  char* target = source;
  if (output != nullptr && output != source) {
    if (strlen(source) >= outSize) {
      if (outSize > 0) *output = 0;
      return output;
    }
    strcpy(output, source);
    target = output;
  }
  for (char* p = target; *p != 0; p = nextChar(p))
    if (*p == '/') *p = '\\';
  return target;
}

bool isDriveLetterPath(const char* path) {
  if (path[0] == 0) return false;
  u8 letter = upperOem(u8(path[0]));
  return letter >= 'A' && letter <= 'Z' && path[1] == ':';
}

void getPathRoot(const char* path, char* output) {
  *output = 0;
  if (isDriveLetterPath(path)) {
    snprintf(output, PathSize, "%c:\\", path[0]);
    return;
  }
  if (path[0] != '\\' || path[1] != '\\') return;
  const char* afterServer = findCharMb(path + 2, '\\');
  if (afterServer == nullptr) return;
  const char* afterShare = findCharMb(afterServer + 1, '\\');
  size_t n = afterShare != nullptr ? size_t(afterShare + 1 - path) : strlen(path);
  copyBounded(output, path, n < size_t(PathSize - 1) ? n : size_t(PathSize - 1));
}

u32 takeVersionNumber(char* name, wchar16* wideName, bool cut) {
  u32 version = 0;
  char* mark = findLastCharMb(name, ';');
  if (mark != nullptr) {
    version = digitsValue(mark + 1);
    if (cut) *mark = 0;
  }
  if (wideName != nullptr) {
    wchar16* wideMark = const_cast<wchar16*>(wcsLastChar(wideName, ';'));
    if (wideMark != nullptr) {
      if (version == 0) version = wcsToUint(wideMark + 1);
      if (cut) *wideMark = 0;
    }
  }
  return version;
}

// Walks backwards byte by byte: digits and '.' are below 0x40 and so never the
// trail byte of a double-byte character.
char* findVolumeNumber(char* name) {
  if (*name == 0) return name;
  char* p = name + strlen(name) - 1;
  while (p > name && !isDigit(*p)) p--;
  char* q = p;
  while (q > name && isDigit(*q)) q--;
  for (; q > name && *q != '.'; q--) {
    if (isDigit(*q)) {
      char* dot = findCharMb(pointToName(name), '.');
      return dot != nullptr && q > dot ? q : p;
    }
  }
  return p;
}

void getFullPath(const char* path, char* output) {
  char full[PathSize];
  u32 n = sys::getFullPathNameA(path, PathSize, full);
  if (n != 0 && n < u32(PathSize)) {
    strcpy(output, full);
  } else if (output != path) {
    size_t len = strlen(path);
    copyBounded(output, path, len < size_t(PathSize - 1) ? len : size_t(PathSize - 1));
  }
}

}  // namespace zoq
