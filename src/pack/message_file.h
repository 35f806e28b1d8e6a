// MessageFile: the author's translations for the installer, read from a text file
// of lines "English=Translation" under "[messages]" or "[DIALOG]" headers, turned
// into the message block that the module finds between its image and the archive.
// Every line is checked first; a file with any fault yields no block.
#pragma once

#include <string>
#include <vector>

#include "fs/base.h"

namespace zoq {

// One translation of the file: its section, the English text as the installer
// reads it (ANSI) and the line that gave it.
struct MessageEntry {
  std::string section;
  std::string english;
  int line;
};

struct MessageFile {
  // The block as it goes into the installer: the marker line, one entry per
  // translation (key, '=', the escaped text in double quotes, CR LF) and a zero
  // byte that ends the module's reading before the archive begins.
  std::vector<u8> block;
  int translations = 0;
  std::vector<MessageEntry> entries;
  // After a failure: the line at fault (0 for the file as a whole) and why.
  int errorLine = 0;
  std::string error;
};

// The dialog templates of the module, the names a "[DIALOG]" header may use, and
// "LTR", the section whose entry LTR=RTL mirrors every dialog.
extern const char* const messageFileSections[];

// Reads the file's bytes (UTF-8, optionally with a byte-order mark, or UTF-16LE
// with its mark) into out. False, with out.error set, on the first fault.
bool readMessageFile(const u8* data, size_t size, MessageFile& out);

}  // namespace zoq
