// Message file reading. The installer compares keys made from ANSI bytes, so both
// sides of a translation are converted to the ANSI code page here, and only when
// that conversion is exact; the block then holds nothing but printable text, CR LF
// between entries and the final zero, so it can never contain an archive marker.
#include "pack/message_file.h"

#include <stdio.h>
#include <string.h>

#include <map>

#include "fs/message_ids.h"
#include "fs/platform.h"
#include "fs/text_conv.h"
#include "pack/comment_text.h"
#include "ui/message_table.h"

namespace zoq {

// Section names a file may use besides the string table's [messages], ended by nullptr; header
// walks this list both to accept a name and to build the list shown in its error.
const char* const messageFileSections[] = {"STARTDLG",       "LICENSEDLG", "GETPASSWORD1", "ASKNEXTVOL",
                                           "REPLACEFILEDLG", "RENAMEDLG",  "LTR",          nullptr};

namespace {

using Units = std::vector<wchar16>;

// The section of the string table's messages, in force at the start of the file.
const char StringTableSection[] = "messages";
// Message ids are below this; englishText gives "" for ids without text.
constexpr int MessageIdEnd = 1000;
// Percentages the module accepts for dialog scaling.
constexpr int MaxPercentage = 10000;

// Used for error texts: a zero is appended so the converter sees an ended string, the buffer
// allows three bytes per unit, and the result is cut at the first zero.
std::string utf8(const Units& units) {
  Units z(units);
  z.push_back(0);
  std::string out(z.size() * 3 + 1, '\0');
  wideToUtf8(z.data(), &out[0], int(out.size()));
  out.resize(strlen(out.c_str()));
  return out;
}

// Section names are compared as ASCII; any unit from 0x80 up becomes '?', so such a name never
// matches a known section.
std::string ascii(const Units& units) {
  std::string out;
  for (wchar16 c : units) out += c < 0x80 ? char(c) : '?';
  return out;
}

bool isBlank(wchar16 c) {
  return c == ' ' || c == '\t';
}

// Reads one line at a time into out, keeping the current section, the first line of each key and
// the number of the line being read; every error goes through fail, which records that number.
class Reader {
 public:
  explicit Reader(MessageFile& out) : out(out) {}

  bool line(const Units& text, int number) {
    lineNumber = number;
    size_t end = text.size();
    // A CR before the LF is dropped so CR LF files read like LF files and the CR is not taken for
    // a control character.
    if (end > 0 && text[end - 1] == '\r') end--;
    const Units line(text.begin(), text.begin() + ptrdiff_t(end));
    size_t first = 0;
    while (first < line.size() && isBlank(line[first])) first++;
    // Lines of blanks only are skipped; a comment needs '#' in the very first column, since
    // line[0] is tested rather than line[first].
    if (first == line.size() || line[0] == '#') return true;
    // Tabs pass, any other unit below 0x20 fails, so line breaks in a text can only come from
    // escapes.
    for (wchar16 c : line) {
      if (c < 0x20 && c != '\t')
        return fail("holds a control character; write \\n, \\r or \\t for line breaks and tabs");
    }
    if (line[0] == '[') return header(line);

    size_t equals = 0;
    while (equals < line.size() && line[equals] != '=') equals += line[equals] == '\\' ? 2 : 1;
    if (equals >= line.size())
      return fail(
          "is neither ENGLISH=TRANSLATION, a [SECTION] header nor a # comment (write \\= for an "
          "equals sign in the English text)");
    Units english, translation;
    if (!unescape(line, 0, equals, english) || !unescape(line, equals + 1, line.size(), translation))
      return false;
    std::vector<u8> englishBytes, translationBytes;
    // Only an exact conversion is accepted, since the English bytes are what the key is made from.
    if (!toAnsiExactly(english, englishBytes))
      return fail(("has characters that code page " + std::to_string(sys::ansiCodePage()) + " lacks in \"" +
                   utf8(english) + "\"")
                      .c_str());
    if (!toAnsiExactly(translation, translationBytes))
      return fail(("has characters that code page " + std::to_string(sys::ansiCodePage()) + " lacks in \"" +
                   utf8(translation) + "\" (choose the code page with --code-page)")
                      .c_str());
    const std::string englishText(englishBytes.begin(), englishBytes.end());
    const std::string translated(translationBytes.begin(), translationBytes.end());
    if (!check(englishText, translated)) return false;

    // Under [messages] the key comes from the English text alone; in a dialog section the section
    // name goes into it too, so one English text may appear once per section.
    const bool messages = section == StringTableSection;
    const u32 key = messageKey(messages ? MessageKind : DialogKind, messages ? nullptr : section.c_str(),
                               englishText.c_str());
    const auto seen = keys.emplace(key, number);
    if (!seen.second) {
      char where[32];
      snprintf(where, sizeof(where), "%d", seen.first->second);
      return fail(("translates a text that line " + std::string(where) + " translates already").c_str());
    }
    append(key, translated);
    out.entries.push_back({section, englishText, number});
    return true;
  }

  bool finish() {
    // Errors found here concern the whole file, so the line number reported is 0.
    lineNumber = 0;
    if (out.translations == 0) return fail("holds no translations");
    // The size limit is checked before the final zero is appended.
    if (out.block.size() > size_t(MessageBlockMaxSize)) {
      char text[160];
      snprintf(text, sizeof(text), "makes a message block of %zu bytes; the installer reads at most %d",
               out.block.size(), MessageBlockMaxSize);
      return fail(text);
    }
    out.block.push_back(0);
    return true;
  }

  bool fail(const char* why) {
    out.errorLine = lineNumber;
    out.error = why;
    // Every error empties the block, so a failed read leaves no partial block behind.
    out.block.clear();
    return false;
  }

  void start() {
    // The marker line is itself read as an entry that matches no key.
    const char* parts[] = {"***", "messages", "**\r\n"};
    for (const char* p : parts) out.block.insert(out.block.end(), p, p + strlen(p));
  }

 private:
  bool header(const Units& line) {
    size_t end = line.size();
    while (end > 0 && isBlank(line[end - 1])) end--;
    // Blanks may follow the ']'; lines such as "[" or "[x" fail here.
    if (end < 2 || line[end - 1] != ']')
      return fail("starts with '[' but is no [SECTION] header (write \\[ for a text that starts with '[')");
    const std::string name = ascii(Units(line.begin() + 1, line.begin() + ptrdiff_t(end - 1)));
    bool known = name == StringTableSection;
    std::string names = StringTableSection;
    for (const char* const* s = messageFileSections; *s != nullptr; s++) {
      known = known || name == *s;
      names += std::string(", ") + *s;
    }
    if (!known) return fail(("names an unknown section [" + name + "]; the sections are " + names).c_str());
    section = name;
    return true;
  }

  // Escapes: \n \r \t \\ \= \# \[ \". Anything else after a backslash is a mistake.
  bool unescape(const Units& line, size_t from, size_t to, Units& text) {
    text.clear();
    for (size_t i = from; i < to; i++) {
      wchar16 c = line[i];
      if (c == '\\') {
        // A backslash at the end of the range sees 0 and fails like any unit outside the escape
        // list.
        const wchar16 next = i + 1 < to ? line[i + 1] : 0;
        switch (next) {
          case 'n':
            c = '\n';
            break;
          case 'r':
            c = '\r';
            break;
          case 't':
            c = '\t';
            break;
          case '\\':
          case '=':
          case '#':
          case '[':
          case '"':
            c = next;
            break;
          default:
            return fail(
                "has a backslash that starts no escape; write \\\\ for a backslash "
                "(the escapes are \\n \\r \\t \\\\ \\= \\# \\[ \\\")");
        }
        // Skips the escaped unit so it is not read again.
        i++;
      }
      text.push_back(c);
    }
    return true;
  }

  bool check(const std::string& english, const std::string& translated) {
    if (section == StringTableSection) {
      bool known = false;
      // Scans every id below MessageIdEnd; ids with empty text are skipped, so an empty English
      // text never matches under [messages].
      for (int id = 0; id < MessageIdEnd && !known; id++)
        known = *zoq::englishText(id) && english == zoq::englishText(id);
      if (!known)
        return fail(("translates \"" + english +
                     "\", which is no message of the installer; under [messages] "
                     "the English text must be written exactly as the installer has it")
                        .c_str());
      // Sizes are ANSI bytes after conversion; a translation of MessageTextSize bytes or more
      // fails.
      if (translated.size() >= size_t(MessageTextSize))
        return fail("has a translation longer than 255 bytes, the most a message can hold");
      // %s must appear in both texts or in neither; only its presence is compared, not how often
      // it occurs.
      if ((strstr(english.c_str(), "%s") != nullptr) != (strstr(translated.c_str(), "%s") != nullptr))
        return fail("must keep the %s of the English text in the translation, where the name goes");
      return true;
    }
    if (translated.size() >= size_t(DialogTextSize))
      return fail("has a translation longer than 1,023 bytes, the most a dialog text can hold");
    if (section == "LTR") {
      if (english != "LTR" || (translated != "RTL" && translated != "LTR"))
        return fail("is not LTR=RTL, the only entry of the section [LTR]");
      return true;
    }
    // Dialog sections accept any text, except that an empty English text must give a scale.
    if (english.empty()) return checkScale(translated);
    return true;
  }

  // An empty English text scales the dialog: "H*V", the horizontal and vertical percentages.
  bool checkScale(const std::string& text) {
    const size_t star = text.find('*');
    auto percentage = [&](size_t from, size_t to) {
      // At most five digits, so value stays below 100000 and cannot overflow; an empty field or a
      // non-digit gives -1.
      if (from == to || to - from > 5) return -1;
      int value = 0;
      for (size_t i = from; i < to; i++) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
      }
      return value;
    };
    // Without '*' both are -1 and fail; for 120*100, h is 120 and v is 100, both within 1..10000.
    const int h = star == std::string::npos ? -1 : percentage(0, star);
    const int v = star == std::string::npos ? -1 : percentage(star + 1, text.size());
    if (h < 1 || v < 1 || h > MaxPercentage || v > MaxPercentage)
      return fail(
          "scales a dialog (an empty English text) but is not =H*V, two percentages from 1 to 10000 "
          "such as =120*100");
    return true;
  }

  void append(u32 key, const std::string& text) {
    char head[16];
    // The key as eight lower-case hex digits, then =" ; the text is re-escaped below so an entry
    // holds no raw CR, LF, tab, quote or backslash.
    snprintf(head, sizeof(head), "%08x=\"", unsigned(key));
    std::string entry = head;
    for (char c : text) {
      switch (c) {
        case '\\':
          entry += "\\\\";
          break;
        case '"':
          entry += "\\\"";
          break;
        case '\n':
          entry += "\\n";
          break;
        case '\r':
          entry += "\\r";
          break;
        case '\t':
          entry += "\\t";
          break;
        default:
          entry += c;
      }
    }
    entry += "\"\r\n";
    out.block.insert(out.block.end(), entry.begin(), entry.end());
    out.translations++;
  }

  MessageFile& out;
  std::string section = StringTableSection;
  std::map<u32, int> keys;  // key -> the line that translated it first
  int lineNumber = 0;
};

}  // namespace

bool readMessageFile(const u8* data, size_t size, MessageFile& out) {
  out = MessageFile();
  Reader reader(out);
  Units units;
  // With a UTF-16LE byte-order mark, units are built little-endian from byte pairs; an odd last
  // byte is dropped.
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    for (size_t i = 2; i + 1 < size; i += 2) units.push_back(wchar16(data[i] | data[i + 1] << 8));
  } else {
    // A UTF-8 byte-order mark is skipped before decoding.
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) data += 3, size -= 3;
    if (!decodeUtf8(data, size, units))
      return reader.fail("is not UTF-8 text (nor UTF-16LE with a byte-order mark)");
  }
  // The marker line goes in before any entry.
  reader.start();
  int number = 1;
  size_t begin = 0;
  // i runs up to units.size() inclusive so a last line without LF is still read; a final LF leaves
  // an empty last line, skipped as blank. Lines are numbered from 1.
  for (size_t i = 0; i <= units.size(); i++) {
    if (i < units.size() && units[i] != '\n') continue;
    if (!reader.line(Units(units.begin() + ptrdiff_t(begin), units.begin() + ptrdiff_t(i)), number))
      return false;
    begin = i + 1;
    number++;
  }
  return reader.finish();
}

}  // namespace zoq
