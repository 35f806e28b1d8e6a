// The text forms of the licence and information pages: telling HTML from plain
// text, turning plain text into a page (style sheet, paragraph breaks, kept
// blanks), building the document loaded into the browser, and the plain
// rendering shown where no browser can be used.
#pragma once

#include "fs/base.h"

namespace zoq {

// '<' followed by '/' and a '>' among the 18 characters after those two.
bool isHtml(const char* text);

// Room that textToHtml and buildHtmlDocument need for a text of length n.
inline size_t htmlBufferSize(size_t n) {
  return 6 * n + 256;
}

// In place: the style sheet first, runs of two or more CR LF pairs give one
// "<br>" per pair beyond the first, a blank after a blank becomes "&nbsp;".
// buffer holds htmlBufferSize(strlen(buffer)) bytes.
void textToHtml(char* buffer);

// The plain rendering of text (HTML tags dropped, "<br>" and "</p>" made line
// ends, entities removed); a new malloc'ed text, null when memory runs out.
char* htmlToText(const char* text);

// The document for the browser, into out[htmlBufferSize(strlen(text))]:
// "<html>", with utf8 the head with its charset declaration, the text (without
// a leading "<html>"), and textToHtml unless the text is HTML. *charsetPos (when
// given) receives the offset of the "utf-8\"></head>" piece, -1 without it.
void buildHtmlDocument(const char* text, bool utf8, char* out, int* charsetPos);

}  // namespace zoq
