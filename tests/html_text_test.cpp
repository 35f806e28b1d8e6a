/*
 * Checks the HTML helpers: isHtml decides by a closing tag whether text is already HTML,
 * textToHtml widens plain text in place into a styled page, htmlToText renders either kind back to
 * plain text in a buffer the caller frees, and buildHtmlDocument wraps text into a whole document,
 * with a utf-8 charset head on request.
 */
#include "ui/html_text.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace zoq {
namespace {

// Put only before converted plain text; input with a closing tag gets no style, as the
// DocumentsForTheBrowser cases show.
const std::string Style = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

TEST(HtmlTextTest, HtmlIsTextWithAClosingTag) {
  struct Case {
    const char* text;
    bool html;
  };
  const Case cases[] = {
      {"plain <b>bold</b>", true},        {"</p>", true},
      {"a </12345678901234567>", true},    // '>' is the 18th character after "</"
      {"a </123456789012345678>", false},  // the 19th
      {"a </ unfinished", false},         {"<b>no closing tag", false},
      {"1 < 2 / 3 > 0", false},           {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isHtml(c.text), c.html) << c.text;
}

TEST(HtmlTextTest, PlainTextBecomesAPage) {
  struct Case {
    const char* text;
    const char* body;
  };
  // A run of N line breaks (N at least 2) becomes N-1 <br>, while a single CRLF and bare CR or LF
  // stay; in a run of blanks the first stays and each further one becomes &nbsp;.
  const Case cases[] = {
      {"one\r\ntwo", "one\r\ntwo"},
      {"one\r\n\r\ntwo", "one<br>two"},
      {"one\r\n\r\n\r\ntwo", "one<br><br>two"},
      {"a  b   c", "a &nbsp;b &nbsp;&nbsp;c"},
      {" x", " x"},
      {"a\n\nb\r\r", "a\n\nb\r\r"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::vector<char> buffer(htmlBufferSize(strlen(c.text)));
    strcpy(buffer.data(), c.text);
    textToHtml(buffer.data());
    EXPECT_EQ(std::string(buffer.data()), Style + c.body) << c.text;
  }
}

TEST(HtmlTextTest, PlainRenderingOfPages) {
  struct Case {
    const char* text;
    const char* plain;
  };
  // HTML source line ends become blanks and runs of blanks shrink to one, so "x &amp; y" loses the
  // entity and keeps one blank between x and y.
  const Case cases[] = {
      {"a<br>b</p>c", "a\r\nb\r\n\r\nc"},
      {"x &amp; y</p>", "x y\r\n\r\n"},
      // An entity runs to the first ';' among the next 20 characters, whatever lies between.
      {"Tom &amp Jerry&nbsp;and more</p>", "Tom and more\r\n\r\n"},
      {"AT&T rocks and rolls all night;</b>", "AT&T rocks and rolls all night;"},
      {"line\r\none\nmore</b>", "line one more"},
      {"\r\nstart</b>", "start"},
      {"<STYLE>b{x:1}</style>shown<BR>too</P>", "shown\r\ntoo\r\n\r\n"},
      {"<b>bold</b>  two   blanks", "bold two blanks"},
      {"<b unclosed", ""},
      {"<style>never closed</b>", ""},
      // Plain text: line ends and '&' stay, tags still go.
      {"a\r\nb & c <i>d", "a\r\nb & c d"},
      {"a  b", "a b"},
  };
  for (const Case& c : cases) {
    char* plain = htmlToText(c.text);
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(plain, c.plain) << c.text;
    free(plain);
  }
}

TEST(HtmlTextTest, DocumentsForTheBrowser) {
  const std::string head =
      "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";
  struct Case {
    const char* text;
    bool utf8;
    std::string document;
  };
  // For HTML input the leading blanks go and an existing <HTML> tag is not doubled; the head
  // follows <html> only when utf8 is set.
  const Case cases[] = {
      {"Hello\r\n\r\nWorld", true, Style + "<html>" + head + "Hello<br>World</html>"},
      {"Hello", false, Style + "<html>Hello</html>"},
      {"  <HTML><body>x</body></html>", true, "<html>" + head + "<body>x</body></html>"},
      {"<b>bold</b>  kept", false, "<html><b>bold</b>  kept</html>"},
  };
  for (const Case& c : cases) {
    std::vector<char> out(htmlBufferSize(strlen(c.text)));
    int charsetPos = 0;
    // charsetPos receives the offset of "utf-8" in the output, or -1 when no head was written; a
    // null pointer is also accepted, as the blank-buffer loop shows.
    buildHtmlDocument(c.text, c.utf8, out.data(), &charsetPos);
    EXPECT_EQ(std::string(out.data()), c.document) << c.text;
    if (c.utf8) {
      EXPECT_EQ(std::string(out.data() + charsetPos, 5), "utf-8") << c.text;
    } else {
      EXPECT_EQ(charsetPos, -1);
    }
  }
  // The worst case for the buffer: nothing but blanks, each but the first widened six times.
  for (size_t n : {0, 1, 2, 1000}) {
    const std::string blanks(n, ' ');
    std::vector<char> out(htmlBufferSize(n));
    buildHtmlDocument(blanks.c_str(), true, out.data(), nullptr);
    EXPECT_LT(strlen(out.data()), out.size());
  }
}

}  // namespace
}  // namespace zoq
