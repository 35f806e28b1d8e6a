// Volume naming. The work is done on a copy, so a name that would outgrow its
// buffer is left as it was. Digits and dots are never trail bytes of a double-byte
// character, so the backward scans for them may go byte by byte; forward steps over
// the extension go by whole characters.
#include "archive/volume_name.h"

#include <string.h>

#include "fs/path_utils.h"
#include "fs/text_conv.h"

namespace zoq {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// ".z00" to ".z01", ".z09" to ".z10", ".999" to ".A00": the three characters after
// the dot count as a number when the 2nd and 3rd are digits; otherwise the
// extension's characters from the 2nd on become "00" (".zoq" to ".z00").
bool countExtension(char* dot) {
  char* e = dot + 1;
  if (isDigit(e[1]) && isDigit(e[2])) {
    for (int i = 2;; i--) {
      if (i == 0) {
        // Past the 1st character the count has no digit to carry into.
        if (e[0] == '9') {
          e[0] = 'A';
        } else {
          if (u8(e[0]) == 0xFF) return false;  // would end the string
          e[0]++;
        }
        return true;
      }
      if (e[i] != '9') {
        e[i]++;
        return true;
      }
      e[i] = '0';
    }
  }
  char* second = nextChar(e);
  second[0] = '0';
  second[1] = '0';
  second[2] = 0;
  return true;
}

// "part1" to "part2", "part9" and "part09" to "part10", "part1of3" to "part2of3";
// the name part has a digit.
// The number is looked for in the file-name part only: a digit in a folder name
// is no volume number.
void countPart(char* namePart) {
  char* p = findVolumeNumber(namePart);
  for (;;) {
    if (*p != '9') {
      (*p)++;
      return;
    }
    *p = '0';
    if (p > namePart && isDigit(p[-1])) {
      p--;
      continue;
    }
    memmove(p + 1, p, strlen(p) + 1);
    *p = '1';
    return;
  }
}

}  // namespace

bool nextVolumeName(char* name, bool extensionCounter) {
  // Room for what the counting may add (two digits or one inserted "1") before the
  // length is checked.
  char work[PathSize + 4];
  const size_t length = strnlen(name, PathSize - 1);
  memcpy(work, name, length);
  work[length] = 0;

  char* dot = findExtension(work);
  if (dot == nullptr) {
    if (length + 4 > size_t(PathSize - 1)) return false;
    dot = work + length;
    memcpy(dot, ".zoq", 5);
  } else if (dot[1] == 0 || compareNoCase(dot + 1, "exe") == 0 || compareNoCase(dot + 1, "sfx") == 0) {
    if (size_t(dot - work) + 4 > size_t(PathSize - 1)) return false;
    memcpy(dot + 1, "zoq", 4);
  }

  char* namePart = pointToName(work);
  // A name without any digit has no number to count in the numbered-part scheme: it
  // would name itself again, so it is counted by its extension instead.
  bool counted = true;
  if (!extensionCounter && isDigit(*findVolumeNumber(namePart)))
    countPart(namePart);
  else
    counted = countExtension(dot);
  if (!counted || strlen(work) > size_t(PathSize - 1)) return false;
  strcpy(name, work);
  return true;
}

}  // namespace zoq
