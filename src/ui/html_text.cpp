/*
 * Converts licence and information texts between plain text and HTML. isHtml decides whether a
 * text already is HTML, and textToHtml turns plain text into page markup in place.
 * buildHtmlDocument wraps a text into the full document for the browser, calling textToHtml for
 * plain texts. htmlToText makes a plain rendering by dropping tags and entities. All of them work
 * on zero-terminated char strings, and the functions that grow a text rely on the caller's buffer
 * of htmlBufferSize bytes.
 */
#include "ui/html_text.h"

#include <stdlib.h>
#include <string.h>

namespace zoq {

namespace {

// textToHtml puts this at the very start of each converted text, which is why buildHtmlDocument
// moves the charset offset by its length.
const char StyleSheet[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";
// HeadStart and HeadCharset are kept apart so that buildHtmlDocument can record the offset where
// the charset name begins.
const char HeadStart[] = "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=";
const char HeadCharset[] = "utf-8\"></head>";

// ASCII case-insensitive prefix test; never reads past the end of text.
bool startsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix != 0; text++, prefix++) {
    char a = *text, b = *prefix;
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// Returns the first position where what starts, ignoring ASCII case, or null when there is none.
const char* findNoCase(const char* text, const char* what) {
  for (; *text != 0; text++) {
    if (startsWithNoCase(text, what)) return text;
  }
  return nullptr;
}

}  // namespace

// Example: "a</b>" is HTML because the '>' comes one character after "</", while "<b>" alone, or a
// "</" with no '>' in the next 18 characters, is not.
bool isHtml(const char* text) {
  for (const char* p = text; *p != 0; p++) {
    if (p[0] != '<' || p[1] != '/') continue;
    const char* q = p + 2;
    for (int i = 0; i < 18 && q[i] != 0; i++) {
      if (q[i] == '>') return true;
    }
  }
  return false;
}

void textToHtml(char* buffer) {
  const size_t length = strlen(buffer);
  char* out = static_cast<char*>(malloc(htmlBufferSize(length)));
  if (out == nullptr) return;
  size_t n = 0;
  auto put = [&](const char* s) {
    size_t k = strlen(s);
    memcpy(out + n, s, k);
    n += k;
  };
  put(StyleSheet);
  // A single CR LF pair is not consumed here, so it falls through and is copied byte by byte;
  // buffer[i + 1] reads at most the terminator. Example: "a\r\n\r\n\r\nb" has three pairs and
  // becomes "a<br><br>b".
  for (size_t i = 0; i < length;) {
    if (buffer[i] == '\r' && buffer[i + 1] == '\n') {
      size_t pairs = 0;
      size_t j = i;
      while (buffer[j] == '\r' && buffer[j + 1] == '\n') {
        pairs++;
        j += 2;
      }
      if (pairs >= 2) {
        for (size_t k = 1; k < pairs; k++) put("<br>");
        i = j;
        continue;
      }
    }
    // Only the second and later blanks of a run are replaced, so "a   b" becomes "a
    // &nbsp;&nbsp;b".
    if (buffer[i] == ' ' && i > 0 && buffer[i - 1] == ' ') {
      put("&nbsp;");
    } else {
      out[n++] = buffer[i];
    }
    i++;
  }
  out[n] = 0;
  memcpy(buffer, out, n + 1);
  free(out);
}

char* htmlToText(const char* text) {
  const size_t length = strlen(text);
  // The result is never longer than the input: "</p>" becomes four bytes, "<br>" becomes two, and
  // everything else is copied, merged or dropped, so length + 1 bytes are enough.
  char* out = static_cast<char*>(malloc(length + 1));
  if (out == nullptr) return nullptr;
  const bool html = isHtml(text);
  size_t n = 0;
  const char* p = text;
  while (*p != 0) {
    if (*p == '<') {
      if (startsWithNoCase(p, "</p>")) {
        memcpy(out + n, "\r\n\r\n", 4);
        n += 4;
        p += 4;
      } else if (startsWithNoCase(p, "<br>")) {
        memcpy(out + n, "\r\n", 2);
        n += 2;
        p += 4;
      } else if (startsWithNoCase(p, "<style>")) {
        const char* end = findNoCase(p, "</style>");
        // An unclosed style block or tag consumes the rest of the text.
        p = end != nullptr ? end + 8 : p + strlen(p);
      } else {
        const char* end = strchr(p, '>');
        p = end != nullptr ? end + 1 : p + strlen(p);
      }
      continue;
    }
    // In HTML, line ends count as blanks, and a run of them leaves at most one.
    if (html && (*p == '\r' || *p == '\n')) {
      if (n > 0 && out[n - 1] != ' ') out[n++] = ' ';
      p++;
      continue;
    }
    if (html && *p == '&') {
      const char* semicolon = nullptr;
      // An '&' with a ';' within the next 20 characters is taken as an entity and dropped whole,
      // so "&nbsp;" leaves nothing; otherwise the '&' is copied.
      for (int i = 1; i <= 20 && p[i] != 0; i++) {
        if (p[i] == ';') {
          semicolon = p + i;
          break;
        }
      }
      if (semicolon != nullptr) {
        p = semicolon + 1;
        continue;
      }
    }
    // Repeated blanks collapse to one in plain text as well as in HTML.
    if (*p == ' ' && n > 0 && out[n - 1] == ' ') {
      p++;
      continue;
    }
    out[n++] = *p++;
  }
  out[n] = 0;
  return out;
}

void buildHtmlDocument(const char* text, bool utf8, char* out, int* charsetPos) {
  strcpy(out, "<html>");
  if (charsetPos != nullptr) *charsetPos = -1;
  if (utf8) {
    strcat(out, HeadStart);
    if (charsetPos != nullptr) *charsetPos = int(strlen(out));
    strcat(out, HeadCharset);
  }
  // Leading blanks are skipped only for the "<html>" test; the else branch appends the text with
  // them.
  const char* body = text;
  while (*body == ' ') body++;
  if (startsWithNoCase(body, "<html>")) {
    // The text's own "<html>" gives way to the one written above; its closing tag, if it has one,
    // comes along with the rest.
    strcat(out, body + 6);
  } else {
    strcat(out, text);
    strcat(out, "</html>");
  }
  // The test looks at the original text. The head written above has no CR LF pairs or double
  // blanks, so textToHtml leaves it unchanged behind the style sheet.
  if (!isHtml(text)) {
    textToHtml(out);
    // The style sheet now stands before the head.
    if (charsetPos != nullptr && *charsetPos >= 0) *charsetPos += int(sizeof(StyleSheet) - 1);
  }
}

}  // namespace zoq
