// zoq l: the archive comment and one line per entry: attributes, sizes, the
// modification time, flags and the name; with --json the same as one JSON object for
// programs. Names after the archive and -x patterns choose the entries.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/volume_switcher.h"
#include "cli/archive_argument.h"
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/console_channel.h"
#include "cli/entry_selection.h"
#include "extract/extract_options.h"
#include "fs/error_reporter.h"
#include "fs/installer_settings.h"
#include "fs/log_output.h"
#include "fs/message_ids.h"
#include "fs/secure_wipe.h"
#include "fs/text_conv.h"
#include "pack/existing_archive.h"

namespace zoq {

namespace {

// "DRHSA" with '.' for a missing attribute; entries of other systems are shown
// after normalisation (folder or archive).
void attributeText(u32 a, char* out) {
  const struct {
    u32 bit;
    char c;
  } bits[] = {{0x10, 'D'}, {0x01, 'R'}, {0x02, 'H'}, {0x04, 'S'}, {0x20, 'A'}};
  for (int i = 0; i < 5; i++) out[i] = (a & bits[i].bit) ? bits[i].c : '.';
  out[5] = 0;
}

// E encrypted, S solid (continues the previous entry's state), < continued from
// the previous volume, > continued in the next, O old version, U Unicode name.
void flagText(u16 f, char* out) {
  const struct {
    u16 bit;
    char c;
  } bits[] = {
      {FileFlag::Encrypted, 'E'},       {FileFlag::SolidEntry, 'S'}, {FileFlag::ContinuedFromPrevious, '<'},
      {FileFlag::ContinuedInNext, '>'}, {FileFlag::OldVersion, 'O'}, {FileFlag::UnicodeName, 'U'}};
  for (int i = 0; i < 6; i++) out[i] = (f & bits[i].bit) ? bits[i].c : '-';
  out[6] = 0;
}

void dosTimeText(u32 t, char* out, size_t size) {
  snprintf(out, size, "%04u-%02u-%02u %02u:%02u:%02u", (t >> 25) + 1980, (t >> 21) & 15, (t >> 16) & 31,
           (t >> 11) & 31, (t >> 5) & 63, (t & 31) * 2);
}

// Packed size as a percentage of the size; "-" when there is nothing to compare.
void ratioText(u64 size, u64 packed, char* out, size_t outSize) {
  if (size == 0)
    snprintf(out, outSize, "-");
  else
    snprintf(out, outSize, "%u%%", unsigned(packed * 100 / size > 999 ? 999 : packed * 100 / size));
}

// m0 stored, m1..m5 the packing levels; other methods by their number.
void methodText(u8 method, char* out, size_t outSize) {
  if (method >= 0x30 && method <= 0x35)
    snprintf(out, outSize, "m%d", method - 0x30);
  else
    snprintf(out, outSize, "0x%02X", method);
}

std::string entryName(const FileBlock& block) {
  if ((block.Flags & FileFlag::UnicodeName) && block.WideName[0] != 0) return displayName(block.WideName);
  char ansi[PathSize];
  oemToCharText(block.Name, ansi);
  return displayName(ansi);
}

// A JSON string: UTF-8, with quotes, backslashes and control characters escaped.
std::string jsonString(const std::string& utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char escaped[8];
      snprintf(escaped, sizeof(escaped), "\\u%04x", c);
      out += escaped;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::string utf8Of(const std::u16string& s) {
  std::string out(s.size() * 3 + 1, '\0');
  wideToUtf8(s.c_str(), &out[0], int(out.size()));
  out.resize(strlen(out.c_str()));
  return out;
}

// One entry as a JSON object (no line break).
std::string jsonEntry(const FileBlock& b, const std::u16string& name, u64 packed, u16 flags) {
  char when[32], method[8], numbers[160];
  dosTimeText(b.FileTime, when, sizeof(when));
  methodText(b.Method, method, sizeof(method));
  snprintf(
      numbers, sizeof(numbers), "\"size\": %llu, \"packed\": %llu, \"attributes\": %u, \"crc\": \"%08x\"",
      (unsigned long long)b.unpSize, (unsigned long long)packed, unsigned(b.Attributes), unsigned(b.FileCrc));
  auto flag = [&](u16 bit) { return (flags & bit) ? "true" : "false"; };
  std::string out = "{\"name\": " + jsonString(utf8Of(name)) +
                    ", \"folder\": " + (isDirectory(b) ? "true" : "false") + ", " + numbers +
                    ", \"method\": \"" + method + "\", \"modified\": \"" + when + "\"";
  out += std::string(", \"encrypted\": ") + flag(FileFlag::Encrypted) +
         ", \"solid\": " + flag(FileFlag::SolidEntry) +
         ", \"split_before\": " + flag(FileFlag::ContinuedFromPrevious) +
         ", \"split_after\": " + flag(FileFlag::ContinuedInNext) + "}";
  return out;
}

// The listing of an open archive: its header lines, one line (or JSON object) per
// selected entry over every volume, and the totals. False after a stop of the
// library (a read error, a declined password): the listing ends where it was.
bool listEntries(ArchiveReader& reader, const char* archiveArg, bool json, EntrySelection& selection) {
  const bool solidArchive = (reader.main.Flags & MainFlag::Solid) != 0;
  const bool volume = (reader.main.Flags & MainFlag::Volume) != 0;
  const bool headersEncrypted = (reader.main.Flags & MainFlag::HeadersEncrypted) != 0;
  std::string commentText;
  ByteArray comment;
  const bool hasComment = reader.readComment(comment, nullptr);
  if (errorReporter().stopped()) return false;
  if (hasComment) {
    comment.terminate();
    commentText = reinterpret_cast<const char*>(comment.data());
  }
  std::string jsonEntries;
  if (json) {
    printf("{\"archive\": %s, \"solid\": %s, \"volume\": %s, \"encrypted_headers\": %s, \"comment\": ",
           jsonString(displayName(archiveArg)).c_str(), solidArchive ? "true" : "false",
           volume ? "true" : "false", headersEncrypted ? "true" : "false");
    if (hasComment) {
      wchar16 wide[1 << 15];
      printf("%s", ansiToWide(commentText.c_str(), wide, int(sizeof(wide) / sizeof(wide[0])))
                       ? jsonString(utf8Of(wide)).c_str()
                       : jsonString(displayName(commentText.c_str())).c_str());
    } else {
      printf("null");
    }
    printf(", \"entries\": [");
  } else {
    printf("Archive: %s\n", displayName(archiveArg).c_str());
    if (solidArchive) printf("Solid archive\n");
    if (hasComment) {
      // Line by line: the comment is a script, and its line breaks are part of it.
      printf("Comment:\n");
      const std::string& text = commentText;
      for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (end < text.size() || !line.empty()) printf("%s\n", displayName(line.c_str()).c_str());
        start = end + 1;
      }
    }
    printf("\n%-5s %14s %14s %5s %-4s  %-19s  %-6s  %s\n", "Attr", "Size", "Packed", "Ratio", "Meth",
           "Modified", "Flags", "Name");
  }
  u64 totalSize = 0, totalPacked = 0;
  int files = 0;
  // The blocks of every volume of a set; an entry split over volumes is one line,
  // with the packed bytes of all its parts.
  u64 partsPacked = 0;
  bool inParts = false;
  int h = reader.readHeader();
  for (;;) {
    if (h <= 0) {
      if (!inParts) break;
      if (!switchVolume(reader, nullptr, &h)) {
        errorReporter().setCode(ExitCode::Warning);
        break;
      }
      inParts = h > 0;
      continue;
    }
    if (reader.lastType == EndBlockType) {
      if (!(reader.end.Flags & EndFlag::NextVolume)) break;
      if (!switchVolume(reader, nullptr)) {
        errorReporter().setCode(ExitCode::Warning);
        break;
      }
      reader.seek(i64(reader.blockPos), sys::FileBegin);
      h = reader.readHeader();
      continue;
    }
    if (reader.lastType == FileBlockType && (reader.file.Flags & FileFlag::ContinuedInNext)) {
      partsPacked += reader.file.packSize;
      inParts = true;
    } else if (reader.lastType == FileBlockType) {
      reader.normalizeAttributes();
      const FileBlock& b = reader.file;
      const u64 packed = partsPacked + b.packSize;
      const u16 shownFlags = inParts ? u16(b.Flags & ~FileFlag::ContinuedFromPrevious) : b.Flags;
      const std::u16string name = storedEntryName(b);
      if (selection.selectsName(name)) {
        if (json) {
          jsonEntries += (files > 0 ? ",\n  " : "\n  ") + jsonEntry(b, name, packed, shownFlags);
        } else {
          char attributes[8], flags[8], when[32];
          attributeText(b.Attributes, attributes);
          flagText(shownFlags, flags);
          dosTimeText(b.FileTime, when, sizeof(when));
          char ratio[16], method[8];
          ratioText(b.unpSize, packed, ratio, sizeof(ratio));
          methodText(b.Method, method, sizeof(method));
          printf("%-5s %14llu %14llu %5s %-4s  %s  %s  %s\n", attributes, (unsigned long long)b.unpSize,
                 (unsigned long long)packed, ratio, method, when, flags, entryName(b).c_str());
        }
        totalSize += b.unpSize;
        totalPacked += packed;
        files++;
      }
      partsPacked = 0;
      inParts = false;
    }
    reader.seekToNextBlock();
    h = reader.readHeader();
  }
  if (errorReporter().stopped()) return false;
  if (json) {
    printf("%s%s]}\n", jsonEntries.c_str(), files > 0 ? "\n" : "");
  } else {
    char ratio[16];
    ratioText(totalSize, totalPacked, ratio, sizeof(ratio));
    printf("%-5s %14llu %14llu %5s       %d entries\n", "", (unsigned long long)totalSize,
           (unsigned long long)totalPacked, ratio, files);
  }
  for (const std::string& name : selection.unmatched()) {
    fprintf(stderr, "zoq l: warning: %s: no entry matches this name\n", name.c_str());
    errorReporter().setCode(ExitCode::Warning);
  }
  return true;
}

}  // namespace

int runList(int argc, char** argv) {
  ReadArguments args;
  const int parsed = parseReadArguments("l", "pxj", argc, argv, args);
  if (parsed >= 0) return parsed;
  EntrySelection selection;
  for (const std::string& name : args.names) selection.include(name);
  for (const std::string& pattern : args.excluded) selection.exclude(pattern);
  ExtractOptions options;
  // The password opens encrypted headers.
  if (args.password != nullptr) {
    const bool usable = passwordToAnsi(args.password, options.password);
    secureWipe(args.password, strlen(args.password));
    if (!usable) return usageError("l", "the password must have 1 to 127 characters of the ANSI code page");
  }
  ConsoleChannel channel;
  setUserChannel(&channel);
  installerSettings().reset();
  errorReporter().reset();

  ArchiveArgument archive;
  resolveArchive(args.archive, archive);
  const char* archiveArg = args.archive;
  const bool json = args.json;
  int status = checkIsArchive(archive);
  if (status == 0) {
    settleHeaderPassword(archive, options, args.password != nullptr);
    if (errorReporter().stopped()) status = int(errorReporter().stopCode);
    errorReporter().reset();
  }
  {
    ArchiveReader reader(&options);
    if (status != 0) {
      // Said already.
    } else if (!reader.openWarn(archive.name, archive.wide)) {
      status = int(ExitCode::OpenError);
    } else if (!reader.openArchive(false)) {
      // A wrong header password has been reported and has closed the archive.
      if (reader.isOpen()) reportError(int(Msg::UnknownFormat));
      status =
          errorReporter().code != ExitCode::Success ? int(errorReporter().code) : int(ExitCode::FatalError);
    } else {
      if (!listEntries(reader, archiveArg, json, selection)) {
        status = int(errorReporter().stopCode);
      } else {
        status = int(errorReporter().code);
      }
    }
  }
  secureWipe(options.password, sizeof(options.password));
  setUserChannel(nullptr);
  return status;
}

}  // namespace zoq
