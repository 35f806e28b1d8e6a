/*
 * Finds, loads and queries a translator's message block stored in the module file, and derives
 * message texts, the reading order and dialog scaling from it. loadMessageBlock scans the file in
 * overlapping chunks for the block marker and stops at the archive marker. From the block marker
 * it reads up to MessageBlockMaxSize bytes and hands them to setMessageBlock, which unescapes them
 * into the one shared MessageTable. translateText looks entries up by the hex CRC-32 key of kind,
 * context and text, and returns the text itself when none matches. loadMessage, dialogScale and
 * decideReadingOrder all go through translateText.
 */
#include "ui/message_table.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "archive/block_format.h"
#include "crypt/crc32.h"
#include "fs/disk_file.h"
#include "fs/message_ids.h"
#include "fs/path_utils.h"

namespace zoq {

namespace {

// The block's marker, kept masked so that the module never finds it in its own
// image: three '*', "messages", two '*'.
constexpr u8 MarkerMask = 0x5C;
const u8 maskedMarker[13] = {'*' ^ MarkerMask, '*' ^ MarkerMask, '*' ^ MarkerMask, 'm' ^ MarkerMask,
                             'e' ^ MarkerMask, 's' ^ MarkerMask, 's' ^ MarkerMask, 'a' ^ MarkerMask,
                             'g' ^ MarkerMask, 'e' ^ MarkerMask, 's' ^ MarkerMask, '*' ^ MarkerMask,
                             '*' ^ MarkerMask};
volatile u8 markerMask = MarkerMask;

// Compares 13 bytes at p with the unmasked marker, so the caller must supply 13 readable bytes;
// findMessageMarker does this by testing only offsets that have 16 bytes behind them.
bool isMessageMarker(const u8* p) {
  const u8 mask = markerMask;
  for (int i = 0; i < 13; i++) {
    if (p[i] != u8(maskedMarker[i] ^ mask)) return false;
  }
  return true;
}

// The archive marker's first six bytes: a message block behind it does not count.
bool isArchiveStart(const u8* p) {
  u8 marker[MarkerSize];
  // The archive marker is built at run time by copyArchiveMarker, and only its first six bytes are
  // compared, so p needs six readable bytes.
  copyArchiveMarker(marker);
  return memcmp(p, marker, 6) == 0;
}

constexpr int SearchChunk = 8192;
constexpr int SearchOverlap = 16;
constexpr int SearchReads = 64;
// Chunks overlap by 16 bytes, so a 13-byte marker that straddles the end of one read is whole in
// the next. The reach is 64 × 8,176 = 523,264 bytes, and the assert ties it to the header's
// constant.
static_assert(MessageMarkerLastOffset == SearchReads * (SearchChunk - SearchOverlap), "search reach");
constexpr char EntrySeparator = '\f';
// Room kept behind the block's bytes, as the loader allocates it.
constexpr int BlockSlack = 1024;
// A last entry without a closing separator is read up to this many characters.
constexpr int LastEntryChars = 255;

// Stays null until setStringTableLookup is called; loadMessage then falls back to englishLookup.
StringTableLookup stringTable = nullptr;

// snprintf truncates to size - 1 characters, and the result is the length actually stored, not
// that of the full English text.
int englishLookup(int id, char* out, int size) {
  if (size <= 0) return 0;
  snprintf(out, size_t(size), "%s", englishText(id));
  return int(strlen(out));
}

// Copies at most outSize - 1 characters and terminates the copy; memmove allows overlapping
// buffers, and when text and out are the same buffer nothing is done.
void copyText(const char* text, char* out, int outSize) {
  if (outSize <= 0 || text == out) return;
  const size_t n = strnlen(text, size_t(outSize - 1));
  memmove(out, text, n);
  out[n] = 0;
}

// The decimal number at the start of text (after blanks, with an optional
// sign), held to 0..10000 so that scaled sizes cannot overflow.
int percentage(const char* text) {
  while (*text == ' ') text++;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') text++;
  int value = 0;
  for (; *text >= '0' && *text <= '9'; text++) {
    // Accumulation stops once value reaches 10,000, so long digit runs cannot overflow: "99999"
    // builds up to 99,999 and is then clamped to 10,000.
    if (value < 10000) value = value * 10 + (*text - '0');
  }
  if (value > 10000) value = 10000;
  // A leading '-' yields 0 whatever the digits are.
  return negative ? 0 : value;
}

}  // namespace

MessageTable& messageTable() {
  // A function-local static, so there is one table for the process, initialised on first use with
  // no block.
  static MessageTable table = {nullptr, 0, false};
  return table;
}

// Standard CRC-32 (initial value all ones, result inverted) fed with kind, then context, then
// text. Because all three go into the key, one text can have different translations per kind or
// per dialog.
u32 messageKey(char kind, const char* context, const char* text) {
  u32 crc = crc32Update(0xFFFFFFFFu, &kind, 1);
  if (context != nullptr) crc = crc32Update(crc, context, strlen(context));
  crc = crc32Update(crc, text, strlen(text));
  return ~crc;
}

// Tests every offset that has at least 16 bytes after it and returns the first hit; the first-byte
// checks keep the full compares rare. An archive start found before any message marker yields -2,
// so a block placed after the archive is ignored.
int findMessageMarker(const u8* buf, int size) {
  for (int i = 0; i + SearchOverlap <= size; i++) {
    if (buf[i] == '*' && isMessageMarker(buf + i)) return i;
    if (buf[i] == MarkerFirstByte && isArchiveStart(buf + i)) return -2;
  }
  return -1;
}

// Rewrites in place: out never runs ahead of i, so unread input is never overwritten. An escaped
// \n becomes a real newline inside an entry, while a raw CR or LF becomes a separator; a raw CR LF
// therefore yields two form feeds, which translateText skips as one gap.
int unescapeMessageBlock(char* text, int size) {
  int out = 0;
  for (int i = 0; i < size && text[i] != 0; i++) {
    char c = text[i];
    if (c == '\\' && i + 1 < size) {
      const char next = text[i + 1];
      const char* from = "nrt\"\\";
      const char* to = "\n\r\t\"\\";
      // next is tested for zero because strchr would otherwise match the terminator of from.
      const char* hit = next != 0 ? strchr(from, next) : nullptr;
      if (hit != nullptr) {
        text[out++] = to[hit - from];
        i++;
        continue;
      }
    }
    if (c == '\r' || c == '\n') c = EntrySeparator;
    text[out++] = c;
  }
  // out is at most size, and the caller's buffer has room at index size.
  text[out] = 0;
  return out;
}

void clearMessageBlock() {
  MessageTable& table = messageTable();
  free(table.block);
  table.block = nullptr;
  table.size = 0;
  table.rtl = false;
}

// The buffer is always MessageBlockMaxSize + BlockSlack bytes, so after the clamp block[size] lies
// inside it; if allocation fails the table stays empty.
void setMessageBlock(const u8* bytes, int size) {
  clearMessageBlock();
  if (bytes == nullptr || size <= 0) return;
  if (size > MessageBlockMaxSize) size = MessageBlockMaxSize;
  char* block = static_cast<char*>(malloc(size_t(MessageBlockMaxSize + BlockSlack)));
  if (block == nullptr) return;
  memcpy(block, bytes, size_t(size));
  block[size] = 0;
  MessageTable& table = messageTable();
  table.block = block;
  // size becomes the unescaped length, which translateText uses as the end of the block.
  table.size = unescapeMessageBlock(block, size);
}

bool loadMessageBlock(const char* moduleFile, const char* modulePath, bool hasRtlDialog) {
  clearMessageBlock();
  char name[PathSize];
  // A bare file name is joined to the part that copyPathPart takes from modulePath; a joined name
  // too long for PathSize fails at once.
  if (strchr(moduleFile, '\\') == nullptr && modulePath != nullptr) {
    copyPathPart(modulePath, name);
    if (strlen(name) + strlen(moduleFile) >= sizeof(name)) return false;
    strcat(name, moduleFile);
  } else {
    snprintf(name, sizeof(name), "%s", moduleFile);
  }

  DiskFile file;
  if (!file.open(name, nullptr)) {
    decideReadingOrder(hasRtlDialog);
    return false;
  }
  u8* buf = static_cast<u8*>(malloc(size_t(MessageBlockMaxSize + BlockSlack)));
  if (buf == nullptr) {
    decideReadingOrder(hasRtlDialog);
    return false;
  }
  i64 start = -1;
  i64 position = 0;
  // Each read starts got - 16 bytes past the previous one, e.g. at 0, 8,176, 16,352. A seek
  // failure, a read under 16 bytes or the archive marker ends the search.
  for (int reads = 0; reads < SearchReads; reads++) {
    if (!file.rawSeek(position, sys::FileBegin)) break;
    const int got = file.directRead(buf, SearchChunk);
    if (got < SearchOverlap) break;
    const int at = findMessageMarker(buf, got);
    if (at == -2) break;
    if (at >= 0) {
      // The block read below starts at the marker itself; that text begins with '*' and so never
      // matches a hex key.
      start = position + at;
      break;
    }
    position += got - SearchOverlap;
  }
  if (start >= 0) {
    // One read may stop short (a pipe, a network share): keep reading up to the limit.
    int got = 0;
    if (file.rawSeek(start, sys::FileBegin)) {
      while (got < MessageBlockMaxSize) {
        const int n = file.directRead(buf + got, MessageBlockMaxSize - got);
        if (n <= 0) break;
        got += n;
      }
    }
    // got can be below MessageBlockMaxSize at end of file; if nothing was read, no block is set.
    if (got > 0) setMessageBlock(buf, got);
  }
  free(buf);
  file.close();
  decideReadingOrder(hasRtlDialog);
  return messageTable().block != nullptr;
}

// Looks up "LTR" as a dialog text with context "LTR". With no block or no entry the text stays
// "LTR", so rtl equals hasRtlDialog.
bool decideReadingOrder(bool hasRtlDialog) {
  char text[DialogTextSize];
  translateText("LTR", text, sizeof(text), DialogKind, "LTR");
  return messageTable().rtl = hasRtlDialog || strcmp(text, "RTL") == 0;
}

void translateText(const char* text, char* out, int outSize, char kind, const char* context) {
  const MessageTable& table = messageTable();
  if (table.block == nullptr) {
    copyText(text, out, outSize);
    return;
  }
  // Keys are eight lowercase hex digits as %08x prints them; an entry reads key="translation" up
  // to the next separator.
  char key[9];
  snprintf(key, sizeof(key), "%08x", unsigned(messageKey(kind, context, text)));
  const char* p = table.block;
  const char* end = table.block + table.size;
  while (p < end) {
    const char* entryEnd = static_cast<const char*>(memchr(p, EntrySeparator, size_t(end - p)));
    const bool lastEntry = entryEnd == nullptr;
    if (lastEntry) entryEnd = end;
    // An entry must hold at least 10 characters (key, '=' and the opening quote) before it can
    // match.
    if (entryEnd - p >= 10 && memcmp(p, key, 8) == 0 && p[8] == '=' && p[9] == '"') {
      const char* from = p + 10;
      // A final entry with no closing separator is capped at LastEntryChars characters.
      if (lastEntry && entryEnd - from > LastEntryChars) entryEnd = from + LastEntryChars;
      const char* cut = entryEnd;
      // The closing quote is the last '"' in the entry, so quotes inside the translation survive;
      // if there is none, the whole rest is taken. Example: 1a2b3c4d="Weiter" puts from at W and
      // gives n = 6.
      for (const char* q = entryEnd; q > from; q--) {
        if (q[-1] == '"') {
          cut = q - 1;
          break;
        }
      }
      size_t n = size_t(cut - from);
      if (outSize <= 0) return;
      if (n > size_t(outSize - 1)) n = size_t(outSize - 1);
      memmove(out, from, n);
      out[n] = 0;
      return;
    }
    p = entryEnd;
    while (p < end && *p == EntrySeparator) p++;
  }
  copyText(text, out, outSize);
}

void setStringTableLookup(StringTableLookup lookup) {
  stringTable = lookup;
}

// The id's text goes into a 256-byte buffer and is terminated in case the lookup did not do so. It
// is then translated in place with kind 's' and no context, and copied into out, truncated to
// size.
void loadMessage(int id, char* out, int size) {
  if (size <= 0) return;
  out[0] = 0;
  char text[MessageTextSize];
  text[0] = 0;
  (stringTable != nullptr ? stringTable : englishLookup)(id, text, sizeof(text));
  text[sizeof(text) - 1] = 0;
  translateText(text, text, sizeof(text), MessageKind, nullptr);
  copyText(text, out, size);
}

const char* loadMessage(int id) {
  // Eight rotating buffers let up to eight results be in use at once, e.g. as arguments of one
  // wsprintfA call.
  static char buffers[8][MessageTextSize];
  static int next = 0;
  char* out = buffers[next];
  next = (next + 1) % 8;
  loadMessage(id, out, MessageTextSize);
  return out;
}

// The format is translated before formatText receives it.
void formatLoadedMessage(char* out, int size, int id, const char* arg) {
  char format[MessageTextSize];
  loadMessage(id, format, sizeof(format));
  formatText(out, size, format, arg);
}

// With no block or no entry the translation is the empty text, which has no '*', so the scale
// stays 100×100. Example: "150*120" gives 150 and 120; for the first value, percentage stops at
// the '*'.
DialogScale dialogScale(const char* templateName) {
  DialogScale scale = {100, 100};
  char text[DialogTextSize];
  translateText("", text, sizeof(text), DialogKind, templateName);
  const char* star = strchr(text, '*');
  if (star != nullptr) {
    scale.horizontal = percentage(text);
    scale.vertical = percentage(star + 1);
  }
  return scale;
}

// Example: a client width of 400 at 150% with dx 8 gives 400 × 150 / 100 + 8 = 608.
void scaledDialogSize(const DialogScale& scale, int clientWidth, int clientHeight, int dx, int dy, int* width,
                      int* height) {
  *width = clientWidth * scale.horizontal / 100 + dx;
  *height = clientHeight * scale.vertical / 100 + dy;
}

// Offsets are taken from the dialog's window rectangle, less half the horizontal frame and the
// whole of dy, and then scaled; sizes count rectangles inclusively (+1). Example: dialog.left 100,
// child.left 130, dx 8 at 150% gives x = (130 − 100 − 4) × 150 / 100 = 39.
ChildPlacement scaledChildPlacement(const DialogScale& scale, const ScreenRect& dialog,
                                    const ScreenRect& child, int dx, int dy) {
  ChildPlacement r;
  r.x = (child.left - dialog.left - dx / 2) * scale.horizontal / 100;
  r.y = (child.top - dialog.top - dy) * scale.vertical / 100;
  r.width = (child.right - child.left + 1) * scale.horizontal / 100;
  r.height = (child.bottom - child.top + 1) * scale.vertical / 100;
  return r;
}

}  // namespace zoq
