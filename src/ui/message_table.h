// MessageTable: the message texts of the string table and their translations.
// A translator may place a message block in the module file, between the
// executable image and the archive: entries that map the CRC-32 key of an English
// text (kind, context, text) to its translation, plus dialog scaling and the
// right-to-left switch. Everything here works on bytes; the string table itself
// is reached through a lookup function that the installer sets to LoadStringA.
#pragma once

#include "fs/base.h"

namespace zoq {

// Bytes of a message block that are read, from its marker on.
constexpr int MessageBlockMaxSize = 65536;
// The module looks for the block's marker in 64 reads of 8,192 bytes that overlap
// by 16 bytes: a marker that starts after this offset in the file is not found.
constexpr int MessageMarkerLastOffset = 64 * (8192 - 16);
// The block's marker: three '*', "messages", two '*'.
constexpr int MessageMarkerSize = 13;
// Capacity of a translated message and of a translated dialog text.
constexpr int MessageTextSize = 256;
constexpr int DialogTextSize = 1024;
// Key kinds.
constexpr char MessageKind = 's';
constexpr char DialogKind = '$';

struct MessageTable {
  char* block;  // unescaped entries separated by form feeds, zero-terminated; null without one
  int size;
  bool rtl;
};

MessageTable& messageTable();

// The key of a text: CRC-32 over the kind byte, the context (when given) and the text.
u32 messageKey(char kind, const char* context, const char* text);

// Where a message block starts in buf[size]: its offset, -1 when the buffer
// holds none, -2 when the archive's marker comes first (a block behind the
// archive does not count). Only offsets up to size - 16 are tested.
int findMessageMarker(const u8* buf, int size);

// Replaces the table's block by the unescaped copy of the first
// MessageBlockMaxSize bytes of bytes[size] (null or 0 bytes: no block).
void setMessageBlock(const u8* bytes, int size);
// Unescapes text[size] in place, stopping at a zero byte: escape pairs become
// their character, raw CR and LF become form feeds. Returns the new size; the
// text is terminated.
int unescapeMessageBlock(char* text, int size);

// Searches moduleFile (a name without a backslash lies beside modulePath) for a
// message block before the archive and loads it; then decides the reading order
// (hasRtlDialog: the module holds a dialog resource named "RTL"). False without a block.
bool loadMessageBlock(const char* moduleFile, const char* modulePath, bool hasRtlDialog);
// rtl = hasRtlDialog, or the translation of "LTR" (kind '$', context "LTR") is "RTL".
bool decideReadingOrder(bool hasRtlDialog);
// Drops the block (tests).
void clearMessageBlock();

// out[outSize] receives the translation of text, else text itself (out may be text).
void translateText(const char* text, char* out, int outSize, char kind, const char* context);

// The string table: the text of id into out[size]; returns its length, 0 when
// the id has none. Defaults to the built-in English texts.
using StringTableLookup = int (*)(int id, char* out, int size);
void setStringTableLookup(StringTableLookup lookup);

// The message id, translated, into out[size].
void loadMessage(int id, char* out, int size);
// The message id, translated, in the next of eight rotating 256-byte buffers:
// the ninth call reuses the first buffer.
const char* loadMessage(int id);

// The message id, translated, with its first "%s" replaced by arg (formatText:
// a translated text never acts as a format), into out[size].
void formatLoadedMessage(char* out, int size, int id, const char* arg);

// Per-dialog scaling: the translation of the empty text (kind '$', context the
// template name) "H*V" gives horizontal and vertical percentages (each held to
// 0..10000); without a '*' both are 100.
struct DialogScale {
  int horizontal;
  int vertical;
  bool on() const { return horizontal != 100 || vertical != 100; }
};
DialogScale dialogScale(const char* templateName);

// A rectangle as GetWindowRect gives it (screen coordinates).
struct ScreenRect {
  int left, top, right, bottom;
};
// Position in the dialog's client area and size, as SetWindowPos takes them.
struct ChildPlacement {
  int x, y, width, height;
};
// The new outer size of a scaled dialog; dx and dy are the frame sizes:
// (right - left + 1) - client width and (bottom - top + 1) - client height.
void scaledDialogSize(const DialogScale& scale, int clientWidth, int clientHeight, int dx, int dy, int* width,
                      int* height);
// Where a child of the scaled dialog goes: dialog is the dialog's window
// rectangle, child the child's; dy has had SM_CYDLGFRAME subtracted already.
// Divisions truncate toward zero.
ChildPlacement scaledChildPlacement(const DialogScale& scale, const ScreenRect& dialog,
                                    const ScreenRect& child, int dx, int dy);

}  // namespace zoq
