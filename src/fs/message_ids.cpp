/*
 * Looks up a message's English text in a switch built from the message definition list, then has
 * formatText write it into a fixed buffer, cut to fit.
 */
#include "fs/message_ids.h"

namespace zoq {

const char* englishText(int id) {
  switch (id) {
#define ZOQ_MSG(name, id, text) \
  case id:                      \
    return text;
#include "res/messages.def"
#undef ZOQ_MSG
  }
  return "";
}

void formatMessage(char* out, int size, int id, const char* arg) {
  formatText(out, size, englishText(id), arg);
}

void formatText(char* out, int size, const char* format, const char* arg) {
  if (size <= 0) return;
  int n = 0;
  auto put = [&](char c) {
    // One byte stays free for the terminator: with size 4, "abcdef" becomes "abc".
    if (n < size - 1) out[n++] = c;
  };
  bool argUsed = false;
  for (const char* p = format; *p != 0; p++) {
    if (p[0] == '%' && p[1] == '%') {
      put('%');
      p++;
    } else if (p[0] == '%' && p[1] == 's' && !argUsed) {
      for (const char* a = arg != nullptr ? arg : ""; *a != 0; a++) put(*a);
      argUsed = true;
      // Together with the loop's own step, this skips both characters of the pair.
      p++;
    } else {
      put(*p);
    }
  }
  out[n] = 0;
}

}  // namespace zoq
