// zoq l: the archive comment and one line per entry: attributes, sizes, the
// modification time, flags and the name.
#include <stdio.h>
#include <string.h>

#include <filesystem>

#include "archive/archive_reader.h"
#include "archive/volume_switcher.h"
#include "cli/commands.h"
#include "cli/console_channel.h"
#include "fs/secure_wipe.h"
#include "extract/extract_options.h"
#include "fs/error_reporter.h"
#include "fs/installer_settings.h"
#include "fs/log_output.h"
#include "fs/message_ids.h"
#include "fs/text_conv.h"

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

}  // namespace

int runList(int argc, char** argv) {
  // zoq l ARCHIVE [-p PASSWORD]: the password opens encrypted headers.
  const char* archiveArg = nullptr;
  char* passwordArg = nullptr;
  for (int i = 0; i < argc; i++) {
    if (!strcmp(argv[i], "-p") && i + 1 < argc)
      passwordArg = argv[++i];
    else if (!strncmp(argv[i], "-p", 2) && argv[i][2] != 0)
      passwordArg = argv[i] + 2;
    else if (argv[i][0] != '-' && archiveArg == nullptr)
      archiveArg = argv[i];
    else
      archiveArg = nullptr, i = argc;
  }
  if (archiveArg == nullptr) {
    fprintf(stderr, "usage: zoq l ARCHIVE [-p PASSWORD]\n");
    return 2;
  }
  ExtractOptions options;
  if (passwordArg != nullptr) {
    const bool usable = passwordToAnsi(passwordArg, options.password);
    secureWipe(passwordArg, strlen(passwordArg));
    if (!usable) {
      fprintf(stderr, "zoq: the password must have 1 to 127 characters of the ANSI code page\n");
      return 2;
    }
  }
  ConsoleChannel channel;
  setUserChannel(&channel);
  installerSettings().reset();
  errorReporter().reset();

  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(archiveArg, ec);
  const std::string name = ec ? std::string(archiveArg) : full.string();
  wchar16 wide[PathSize];
  char ansi[PathSize];
#ifdef _WIN32
  snprintf(ansi, sizeof(ansi), "%s", name.c_str());
  wide[0] = 0;
#else
  utf8ToWide(name.c_str(), wide, PathSize);
  if (!wideToAnsi(wide, ansi, PathSize)) snprintf(ansi, sizeof(ansi), "%s", name.c_str());
#endif

  int status = 0;
  {
    ArchiveReader reader(&options);
    if (!reader.openWarn(ansi, wide)) {
      status = int(ExitCode::OpenError);
    } else if (!reader.openArchive(false)) {
      // A wrong header password has been reported and has closed the archive.
      if (reader.isOpen()) reportError(int(Msg::UnknownFormat));
      status =
          errorReporter().code != ExitCode::Success ? int(errorReporter().code) : int(ExitCode::FatalError);
    } else {
      printf("Archive: %s\n", displayName(archiveArg).c_str());
      if (reader.main.Flags & MainFlag::Solid) printf("Solid archive\n");
      ByteArray comment;
      if (reader.readComment(comment, nullptr)) {
        comment.terminate();
        // Line by line: the comment is a script, and its line breaks are part of it.
        printf("Comment:\n");
        std::string text(reinterpret_cast<const char*>(comment.data()));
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
          char attributes[8], flags[8], when[32];
          attributeText(b.Attributes, attributes);
          flagText(inParts ? u16(b.Flags & ~FileFlag::ContinuedFromPrevious) : b.Flags, flags);
          dosTimeText(b.FileTime, when, sizeof(when));
          char ratio[16], method[8];
          ratioText(b.unpSize, packed, ratio, sizeof(ratio));
          methodText(b.Method, method, sizeof(method));
          printf("%-5s %14llu %14llu %5s %-4s  %s  %s  %s\n", attributes, (unsigned long long)b.unpSize,
                 (unsigned long long)packed, ratio, method, when, flags, entryName(b).c_str());
          totalSize += b.unpSize;
          totalPacked += packed;
          files++;
          partsPacked = 0;
          inParts = false;
        }
        reader.seekToNextBlock();
        h = reader.readHeader();
      }
      char ratio[16];
      ratioText(totalSize, totalPacked, ratio, sizeof(ratio));
      printf("%-5s %14llu %14llu %5s       %d entries\n", "", (unsigned long long)totalSize,
             (unsigned long long)totalPacked, ratio, files);
      status = int(errorReporter().code);
    }
  }
  secureWipe(options.password, sizeof(options.password));
  setUserChannel(nullptr);
  return status;
}

}  // namespace zoq
