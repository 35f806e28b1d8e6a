// `zoq a`: reads the options, gathers the files and folders, and writes the archive
// through ArchiveWriter. Nothing is written before every input (module, comment,
// sources) has been found; a failure after that removes the unfinished archive.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "cli/archive_update.h"
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/console_channel.h"
#include "cli/help_text.h"
#include "cli/progress_line.h"
#include "cli/run_report.h"
#include "fs/dir_scanner.h"
#include "fs/disk_file.h"
#include "fs/file_ops.h"
#include "fs/platform.h"
#include "fs/secure_wipe.h"
#include "fs/text_conv.h"
#include "pack/archive_writer.h"
#include "pack/comment_text.h"
#include "pack/installer_branding.h"
#include "pack/installer_code_page.h"
#include "pack/message_file.h"
#include "pack/script_check.h"
#include "pack/source_tree.h"
#include "pack/translation_coverage.h"
#include "pack/volume_splitter.h"
#include "ui/message_table.h"

using namespace zoq;

namespace {

constexpr int UsageError = 2;
// A comment is an installer script; anything this large is a mistake.
constexpr u64 MaxCommentFileSize = 16u << 20;
// Seconds between 1601-01-01 and 1970-01-01.
constexpr u64 UnixEpochSeconds = 11644473600ull;
constexpr u64 TicksPerSecond = 10000000ull;

// "ORDER" or "ORDER:MB".
bool parsePpm(const char* text, int& order, u32& mb) {
  char* end;
  const long o = strtol(text, &end, 10);
  if (end == text || !PpmEncoder::validOrder(int(o > 1000 ? 0 : o))) return false;
  order = int(o);
  if (*end == 0) return true;
  if (*end != ':') return false;
  const char* m = end + 1;
  const long v = strtol(m, &end, 10);
  if (end == m || *end != 0 || v < 1 || v > long(PpmEncoder::MaxMemoryMB)) return false;
  mb = u32(v);
  return true;
}

int addUsageError(const char* message, const char* arg = "") {
  char text[1024];
  snprintf(text, sizeof(text), message, arg);
  return usageError("a", text);
}

int failWith(ExitCode code, const char* message) {
  fprintf(stderr, "zoq a: %s\n", message);
  return int(code);
}

// Names from the command line: UTF-8 on POSIX systems, the ANSI code page on Windows.
std::u16string argumentName(const char* arg) {
  std::vector<wchar16> wide(strlen(arg) + 2);
#ifdef _WIN32
  if (!ansiToWide(arg, wide.data(), int(wide.size()))) wide[0] = 0;
#else
  utf8ToWide(arg, wide.data(), int(wide.size()));
#endif
  return std::u16string(wide.data());
}

// A whole file into memory, at most limit bytes; false when it cannot be read or is larger.
bool readWholeFile(const std::u16string& name, u64 limit, std::vector<u8>& out, bool& tooLarge) {
  tooLarge = false;
  DiskFile file;
  if (!file.open(nullptr, name.c_str())) return false;
  file.reportErrors = false;
  const i64 length = file.fileLength();
  if (length < 0) return false;
  if (u64(length) > limit) {
    tooLarge = true;
    return false;
  }
  out.resize(size_t(length));
  size_t done = 0;
  while (done < out.size()) {
    const size_t chunk = out.size() - done < (1u << 20) ? out.size() - done : (1u << 20);
    const int n = file.read(out.data() + done, int(chunk));
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// "SIZE", "SIZEk" or "SIZEm" (any case) in bytes; false when not a number in range.
bool parseVolumeSize(const char* text, u64& size) {
  char* end;
  if (text == nullptr || *text < '0' || *text > '9') return false;
  const unsigned long long v = strtoull(text, &end, 10);
  u64 unit = 1;
  if (*end == 'k' || *end == 'K')
    unit = 1024, end++;
  else if (*end == 'm' || *end == 'M')
    unit = 1024 * 1024, end++;
  if (*end != 0 || v == 0 || v > (1ull << 50) / unit) return false;
  size = u64(v) * unit;
  return true;
}

// A thread count for -mt: 1 to MaxThreads, plain decimal.
bool parseThreads(const char* text, int& threads) {
  if (text == nullptr || *text == 0) return false;
  int n = 0;
  for (const char* p = text; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    n = n * 10 + (*p - '0');
    if (n > MaxThreads) return false;
  }
  if (n < 1) return false;
  threads = n;
  return true;
}

// Whole seconds since 1970 as a FILETIME; false when not a plain decimal number in range.
bool parseEpoch(const char* text, u64& fileTime) {
  if (text == nullptr || *text == 0) return false;
  u64 seconds = 0;
  for (const char* p = text; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    seconds = seconds * 10 + u64(*p - '0');
    if (seconds > 253402300799ull) return false;  // 9999-12-31 23:59:59
  }
  fileTime = (seconds + UnixEpochSeconds) * TicksPerSecond;
  return true;
}

std::string display(const std::u16string& s) {
  std::string out(s.size() * 3 + 1, '\0');
  wideToUtf8(s.c_str(), &out[0], int(out.size()));
  out.resize(strlen(out.c_str()));
  return out;
}

// The same file under two names, as far as the names can tell (the archive being
// replaced must not be packed into its successor).
bool sameFile(const std::u16string& a, const std::u16string& b) {
  const std::string x = display(a), y = display(b);
#ifdef _WIN32
  char fa[PathSize], fb[PathSize];
  if (!_fullpath(fa, x.c_str(), sizeof(fa)) || !_fullpath(fb, y.c_str(), sizeof(fb))) return false;
  return _stricmp(fa, fb) == 0;
#else
  char* ra = realpath(x.c_str(), nullptr);
  char* rb = realpath(y.c_str(), nullptr);
  const bool same = ra && rb && strcmp(ra, rb) == 0;
  free(ra);
  free(rb);
  return same;
#endif
}

// Why the bytes stored for a file may not be the file as it is: it changed between the
// scan and the end of its reading. Null when size and time are as the scan found them.
const char* changedWhileRead(const SourceEntry& e, u64 stored) {
  FindEntry now;
  char narrow[PathSize];
  if (!wideToAnsi(e.path.c_str(), narrow, PathSize)) narrow[0] = 0;
  if (!findFile(narrow, e.path.c_str(), &now)) return "disappeared while it was read";
  if (stored != e.size || now.size != stored)
    return "changed size while it was read; the archive holds the bytes that were read";
  if (fileTimeValue(now.rawWriteTime) != e.modificationTime)
    return "changed while it was read; the archive holds the bytes that were read";
  return nullptr;
}

// The progress line of zoq a: bytes read of all the files to pack.
class AddProgress : public WriterProgress {
 public:
  explicit AddProgress(bool wanted) : line(wanted) {}
  void advance(u64 bytes) override {
    done += bytes;
    line.update(done, total);
  }
  u64 total = 0, done = 0;
  ProgressLine line;
};

// The password buffer of one run, wiped however the run ends.
struct PasswordBuffer {
  char text[PasswordSize] = {};
  ~PasswordBuffer() { secureWipe(text, sizeof(text)); }
};

int runAddWith(int argc, char** argv, PasswordBuffer& password);

// Reads the message file and puts its block behind the module, where the module
// looks for it: before the archive, with its marker within the module's search and
// the archive's marker still within the first 524,279 bytes.
int appendMessageBlock(const char* fileName, const char* sfxFile, std::vector<u8>& module, bool strict) {
  std::vector<u8> raw;
  bool tooLarge;
  if (!readWholeFile(argumentName(fileName), MaxCommentFileSize, raw, tooLarge)) {
    if (tooLarge)
      return failWith(ExitCode::FatalError,
                      (std::string("the message file is larger than 16 MiB: ") + fileName).c_str());
    return failWith(ExitCode::OpenError, (std::string("cannot read the message file ") + fileName).c_str());
  }
  MessageFile messages;
  if (!readMessageFile(raw.data(), raw.size(), messages)) {
    if (messages.errorLine > 0)
      fprintf(stderr, "zoq a: line %d of %s %s\n", messages.errorLine, fileName, messages.error.c_str());
    else
      fprintf(stderr, "zoq a: the message file %s %s\n", fileName, messages.error.c_str());
    return int(ExitCode::FatalError);
  }
  const CoverageReport coverage = translationCoverage(messages, moduleTexts(module));
  for (const auto& unknown : coverage.unknownKeys)
    fprintf(stderr, "%s:%d: %s: %s\n", fileName, unknown.first, strict ? "error" : "warning",
            unknown.second.c_str());
  if (!coverage.untranslated.empty()) {
    fprintf(stderr, "zoq a: %zu texts of the module stay untranslated by %s:\n", coverage.untranslated.size(),
            fileName);
    for (const std::string& text : coverage.untranslated) fprintf(stderr, "  %s\n", text.c_str());
  }
  if (strict && !coverage.unknownKeys.empty()) {
    fprintf(stderr, "zoq a: --strict: %zu texts of %s match no text of the module; nothing written\n",
            coverage.unknownKeys.size(), fileName);
    return UsageError;
  }
  const int found = findMessageMarker(module.data(), int(module.size()));
  if (found >= 0) {
    fprintf(stderr,
            "zoq a: the module %s holds a message block at offset %d already; the installer would read that "
            "one and never ours\n",
            sfxFile, found);
    return int(ExitCode::FatalError);
  }
  if (module.size() > size_t(MessageMarkerLastOffset)) {
    fprintf(stderr,
            "zoq a: the module %s has %zu bytes; the installer looks for its message block only up to offset "
            "%d, so a module for translations may have at most that many bytes\n",
            sfxFile, module.size(), MessageMarkerLastOffset);
    return int(ExitCode::FatalError);
  }
  if (module.size() + messages.block.size() > MaxSfxModuleSize) {
    fprintf(
        stderr,
        "zoq a: the module %s (%zu bytes) and the message block of %s (%zu bytes) would push the archive "
        "beyond the first 524,279 bytes of the installer, where the installer looks for it; together they "
        "may have at most %zu bytes\n",
        sfxFile, module.size(), fileName, messages.block.size(), MaxSfxModuleSize);
    return int(ExitCode::FatalError);
  }
  module.insert(module.end(), messages.block.begin(), messages.block.end());
  return 0;
}

}  // namespace

int runAdd(int argc, char** argv) {
  cleanUpOnInterrupt();
  PasswordBuffer password;
  return runAddWith(argc, argv, password);
}

namespace {

int runAddWith(int argc, char** argv, PasswordBuffer& password) {
  WriterOptions options;
  options.level = LzEncoder::DefaultLevel;
  // Every processor by default; the archive comes out the same with any count.
  options.threads = defaultThreads();
  // Solid by default: installers come out smaller (see the README), and an installer
  // unpacks all of its entries anyway.
  options.solid = true;
  bool solidGiven = false;
  bool noPpm = false;
  bool encrypt = false;
  const char* commentFile = nullptr;
  const char* sfxFile = nullptr;
  const char* messagesFile = nullptr;
  bool strict = false;
  BrandingOptions branding;
  const char* iconFile = nullptr;
  u64 volumeSize = 0;
  bool extVolumes = false;
  std::vector<const char*> operands;
  bool optionsEnded = false;
  bool fresh = false;
  SourceTree tree;
  RunReport report("a");

  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (optionsEnded || arg[0] != '-' || arg[1] == 0) {
      operands.push_back(arg);
      continue;
    }
    // Options that take a value accept it as the next argument or after '='.
    auto value = [&](const char* option, const char*& out) -> int {
      const size_t n = strlen(option);
      if (strcmp(arg, option) == 0) {
        if (i + 1 >= argc) return addUsageError("%s needs a value", option);
        out = argv[++i];
        return 0;
      }
      if (strncmp(arg, option, n) == 0 && arg[n] == '=') {
        out = arg + n + 1;
        return 0;
      }
      return -1;
    };
    const char* text = nullptr;
    int r;
    if (strcmp(arg, "--") == 0) {
      optionsEnded = true;
    } else if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
      fputs(commandHelp("a"), stdout);
      return 0;
    } else if (arg[0] == '-' && arg[1] == 'm' && arg[2] >= '0' && arg[2] <= '5' && arg[3] == 0) {
      options.level = arg[2] - '0';
    } else if ((r = value("-mt", text)) >= 0) {
      if (r) return r;
      if (!parseThreads(text, options.threads))
        return addUsageError("-mt needs a number of threads from 1 to 64, not '%s'", text);
    } else if (strcmp(arg, "--solid") == 0 || strcmp(arg, "--no-solid") == 0) {
      options.solid = arg[2] == 's';
      solidGiven = true;
    } else if (strcmp(arg, "--no-filters") == 0) {
      options.filters = false;
    } else if ((r = value("--comment", text)) >= 0) {
      if (r) return r;
      commentFile = text;
    } else if ((r = value("--sfx", text)) >= 0) {
      if (r) return r;
      sfxFile = text;
    } else if ((r = value("--messages", text)) >= 0) {
      if (r) return r;
      messagesFile = text;
    } else if (strcmp(arg, "--strict") == 0) {
      strict = true;
    } else if ((r = value("--code-page", text)) >= 0) {
      if (r) return r;
      std::string why;
      if (encrypt)
        return addUsageError("%s", "--code-page must come before -p: the password is stored in it");
      if (!selectInstallerCodePage(u32(strtoul(text, nullptr, 10)), why))
        return addUsageError("%s", why.c_str());
    } else if ((r = value("--icon", text)) >= 0) {
      if (r) return r;
      iconFile = text;
    } else if ((r = value("--version-info", text)) >= 0) {
      if (r) return r;
      const char* equals = strchr(text, '=');
      if (equals == nullptr) return addUsageError("--version-info needs KEY=VALUE, not '%s'", text);
      branding.versionInfo.push_back({std::string(text, equals), equals + 1});
    } else if ((r = value("--execution-level", text)) >= 0) {
      if (r) return r;
      branding.executionLevel = text;
    } else if ((r = value("--fixed-time", text)) >= 0) {
      if (r) return r;
      if (!parseEpoch(text, options.timeLimit))
        return addUsageError("--fixed-time needs whole seconds since 1970, not '%s'", text);
      options.timePolicy = TimePolicy::Fixed;
    } else if (strncmp(arg, "-p", 2) == 0) {
      char* given = arg[2] != 0 ? argv[i] + 2 : (i + 1 < argc ? argv[++i] : nullptr);
      if (given == nullptr) return addUsageError("%s", "-p needs a password");
      const bool usable = passwordToAnsi(given, password.text);
      // Not left readable in the process's command line.
      secureWipe(given, strlen(given));
      if (!usable)
        return addUsageError("%s", "the password must have 1 to 127 characters of the ANSI code page");
      encrypt = true;
    } else if (strcmp(arg, "--encrypt") == 0) {
      encrypt = true;
    } else if (strcmp(arg, "--encrypt-headers") == 0) {
      encrypt = true;
      options.encryptHeaders = true;
    } else if (strcmp(arg, "--ppm") == 0 || strncmp(arg, "--ppm=", 6) == 0) {
      options.ppmOrder = PpmEncoder::DefaultOrder;
      options.ppmMemoryMB = PpmEncoder::DefaultMemoryMB;
      if (arg[5] == '=' && !parsePpm(arg + 6, options.ppmOrder, options.ppmMemoryMB))
        return addUsageError(
            "--ppm needs ORDER (2..16 or 19, 22, ..., 64) and optionally :MB (1..256), not '%s'", arg + 6);
    } else if (strncmp(arg, "-v", 2) == 0) {
      const char* given = arg[2] != 0 ? arg + 2 : (i + 1 < argc ? argv[++i] : nullptr);
      if (given == nullptr) return addUsageError("%s", "-v needs a volume size");
      if (!parseVolumeSize(given, volumeSize))
        return addUsageError("-v needs SIZE, SIZEk or SIZEm, not '%s'", given);
      if (volumeSize < MinVolumeSize)
        return addUsageError("-v %s is too small: a volume must have at least 4k (4096 bytes)", given);
    } else if (strcmp(arg, "--no-ppm") == 0) {
      noPpm = true;
    } else if (strcmp(arg, "--ext-volumes") == 0) {
      extVolumes = true;
    } else if (strcmp(arg, "--follow-links") == 0) {
      tree.followLinks = true;
    } else if (strcmp(arg, "--fresh") == 0) {
      fresh = true;
    } else if (strcmp(arg, "-q") == 0 || strcmp(arg, "--quiet") == 0) {
      report.verbosity = Verbosity::Quiet;
    } else if (strcmp(arg, "--verbose") == 0) {
      report.verbosity = Verbosity::Verbose;
    } else if (strncmp(arg, "-x", 2) == 0 || (r = value("--exclude", text)) >= 0) {
      if (r > 0) return r;
      const char* pattern =
          arg[1] == 'x' ? (arg[2] != 0 ? arg + 2 : (i + 1 < argc ? argv[++i] : nullptr)) : text;
      if (pattern == nullptr || *pattern == 0) return addUsageError("%s", "-x needs a pattern");
      tree.excluded.push_back(argumentName(pattern));
    } else {
      return addUsageError("unknown option %s", arg);
    }
  }
  if (operands.size() < 2)
    return addUsageError("%s", operands.empty() ? "no archive given" : "no files given");
  if (noPpm && options.ppmOrder > 0) return addUsageError("%s", "--ppm and --no-ppm contradict each other");
  options.chooseModel = !noPpm && options.ppmOrder == 0 && options.level == LzEncoder::BestLevel;

  // Reproducible builds: SOURCE_DATE_EPOCH caps every time, unless a fixed time is asked for.
  const char* epoch = getenv("SOURCE_DATE_EPOCH");
  if (epoch != nullptr && *epoch != 0 && options.timePolicy == TimePolicy::AsIs) {
    if (!parseEpoch(epoch, options.timeLimit))
      return addUsageError("SOURCE_DATE_EPOCH is not whole seconds: '%s'", epoch);
    options.timePolicy = TimePolicy::Clamp;
  }

  if (extVolumes && volumeSize == 0) return addUsageError("%s", "--ext-volumes needs -v SIZE");
  if (volumeSize != 0 && options.encryptHeaders)
    return addUsageError("%s", "volumes cannot be made of an archive with encrypted headers");

  if (encrypt && password.text[0] == 0 && !askNewPassword(password.text)) return UsageError;
  if (encrypt) options.password = password.text;

  std::u16string archive = argumentName(operands[0]);
  const std::u16string operandName = archive;
  if (archive.empty()) return addUsageError("%s", "the archive name cannot be used");
  // Volumes: the archive is written whole beside the first volume, then cut.
  std::u16string firstVolume;
  if (volumeSize != 0) {
    wchar16 first[PathSize];
    if (!firstVolumeName(archive.c_str(), extVolumes, first))
      return addUsageError(
          "%s", "volume names are derived in the ANSI code page; the archive name has no such form");
    firstVolume = first;
    archive = firstVolume + u".whole";
  }

  if (messagesFile != nullptr && sfxFile == nullptr)
    return addUsageError("%s", "--messages needs --sfx: the translations are for the installer module");
  if ((iconFile != nullptr || !branding.versionInfo.empty() || !branding.executionLevel.empty()) &&
      sfxFile == nullptr)
    return addUsageError("%s", "--icon, --version-info and --execution-level need --sfx");
  // The module followed by the message block, when there is one.
  std::vector<u8> module;
  if (sfxFile != nullptr) {
    bool tooLarge;
    if (!readWholeFile(argumentName(sfxFile), MaxSfxModuleSize, module, tooLarge)) {
      if (!tooLarge)
        return failWith(ExitCode::OpenError, (std::string("cannot read the module ") + sfxFile).c_str());
      fprintf(stderr,
              "zoq a: the module %s is too large: the archive must start within the first 524,279 bytes "
              "of the installer, so the module may have at most %u bytes\n",
              sfxFile, unsigned(MaxSfxModuleSize));
      return int(ExitCode::FatalError);
    }
    std::string why;
    if (module.size() < MinSfxModuleSize || !checkInstallerModule(module, sfxFile, why)) {
      fprintf(stderr, "zoq a: %s\n",
              why.empty() ? "the module is too small to be an installer module" : why.c_str());
      return int(ExitCode::FatalError);
    }
    // The installer takes the first marker it finds for its archive.
    for (size_t i = 0; i + MarkerSize <= module.size(); i++) {
      if (isArchiveMarker(module.data() + i)) {
        fprintf(stderr,
                "zoq a: the module %s holds an archive marker at offset %zu; the installer would not find "
                "its archive\n",
                sfxFile, i);
        return int(ExitCode::FatalError);
      }
    }
    if (messagesFile != nullptr) {
      const int result = appendMessageBlock(messagesFile, sfxFile, module, strict);
      if (result != 0) return result;
    }
    options.sfxModule = module.data();
    options.sfxModuleSize = module.size();
  }

  CommentText comment;
  bool hasComment = false;
  if (commentFile != nullptr) {
    std::vector<u8> raw;
    bool tooLarge;
    if (!readWholeFile(argumentName(commentFile), MaxCommentFileSize, raw, tooLarge)) {
      if (tooLarge)
        return failWith(ExitCode::FatalError,
                        (std::string("the comment file is larger than 16 MiB: ") + commentFile).c_str());
      return failWith(ExitCode::OpenError,
                      (std::string("cannot read the comment file ") + commentFile).c_str());
    }
    prepareComment(raw.data(), raw.size(), comment);
    hasComment = !comment.bytes.empty();
  }

  std::vector<std::string> sources;
  for (size_t i = 1; i < operands.size(); i++)
    if (!expandOperand("a", operands[i], sources)) return int(ExitCode::OpenError);
  for (const std::string& source : sources) {
    const std::u16string name = argumentName(source.c_str());
    if (!tree.add(name.c_str())) return failWith(tree.errorCode(), tree.errorText());
  }
  if (!tree.finish()) return failWith(tree.errorCode(), tree.errorText());
  for (const std::u16string& link : tree.linksNotFollowed)
    report.note("not following the folder link " + displayPath(link) + " (--follow-links follows it)");
  for (const SourceProblem& problem : tree.problems) report.warning(displayPath(problem.path), problem.text);
  if (strict && !tree.problems.empty()) {
    ExitCode worst = ExitCode::FatalError;
    for (const SourceProblem& problem : tree.problems)
      if (problem.code == ExitCode::OpenError) worst = ExitCode::OpenError;
    return failWith(worst, "--strict: nothing written, as the files above gave warnings");
  }

  if (sfxFile != nullptr) {
    // The script is checked against what the installer will find in the destination.
    std::vector<std::u16string> names;
    for (const SourceEntry& e : tree.entries) names.push_back(e.name);
    const std::vector<ScriptFinding> findings = checkCommentScript(comment, &names);
    for (const ScriptFinding& f : findings)
      fprintf(stderr, "%s\n", formatFinding(nonNull(commentFile), f, strict).c_str());
    if (strict && !findings.empty()) {
      fprintf(stderr, "zoq a: --strict: %zu findings in the script; nothing written\n", findings.size());
      return UsageError;
    }
    bool tooLarge;
    if (iconFile != nullptr &&
        !readWholeFile(argumentName(iconFile), MaxSfxModuleSize, branding.icon, tooLarge))
      return failWith(ExitCode::OpenError, (std::string("cannot read the icon file ") + iconFile).c_str());
    std::string why;
    if (!brandInstallerForScript(module, branding, comment, why))
      return failWith(ExitCode::FatalError, why.c_str());
    options.sfxModule = module.data();
    options.sfxModuleSize = module.size();
  }

  // An existing archive keeps its entries; same-named ones are replaced. Its module stays
  // in front unless another is given, and so does its comment.
  ArchiveUpdate update;
  bool updating = false;
  for (int digits = 1; volumeSize != 0 && !fresh && digits <= 4; digits++) {
    wchar16 first[PathSize];
    if (firstVolumeName(operandName.c_str(), extVolumes, first, digits) && fileExists(nullptr, first))
      return failWith(
          ExitCode::FatalError,
          (display(first) + " exists: a volume set cannot be updated (--fresh replaces it)").c_str());
  }
  if (!fresh && volumeSize == 0 && fileExists(nullptr, archive.c_str())) {
    updating = true;
    std::unordered_set<std::u16string> replaced;
    for (const SourceEntry& e : tree.entries) replaced.insert(foldedName(e.name));
    const bool ready = update.open("a", operands[0], archive, password.text) &&
                       update.adjust(options, password.text, sfxFile != nullptr, solidGiven) &&
                       update.keep(replaced);
    cleanUpOnInterrupt();  // the console channel took SIGINT over
    if (!ready) return update.status;
  }

  // The whole archive that volumes are cut from is ours to remove as well.
  struct InterruptSlot {
    int slot;
    ~InterruptSlot() { sys::keepOnInterrupt(slot); }
  } whole{volumeSize != 0 ? sys::removeOnInterrupt(archive.c_str()) : -1};
  AddProgress progress(report.verbosity != Verbosity::Quiet);
  for (const SourceEntry& e : tree.entries) progress.total += e.size;
  for (const SourceEntry& e : update.rebuilt.entries) progress.total += e.size;
  options.progress = &progress;
  report.progress = &progress.line;
  // The model choice judges a stream by its first file: a solid run of several files
  // would go to the model on the word of one of them, so it stays LZ.
  if (options.solid) {
    size_t files = 0;
    for (const SourceEntry& e : tree.entries) files += e.isFolder ? 0 : 1;
    for (const SourceEntry& e : update.rebuilt.entries) files += e.isFolder ? 0 : 1;
    if (files > 1) options.chooseModel = false;
  }
  ArchiveWriter writer;
  if (!writer.create(nullptr, archive.c_str(), options))
    return failWith(writer.errorCode(), writer.errorText());
  if (hasComment && !writer.addComment(comment.bytes.data(), comment.bytes.size(), comment.utf16))
    return failWith(writer.errorCode(), writer.errorText());
  // The kept entries come first (copied, or packed again for a solid archive), the new after.
  u64 bytes = 0;
  if (updating && (!update.copyInto(writer, commentFile == nullptr) || !update.packRebuilt(writer, bytes)))
    return update.status;
  // Only a file of the archive's own name can be the archive being replaced.
  auto lastPart = [](const std::u16string& s) { return s.substr(s.find_last_of(u"\\/") + 1); };
  const std::u16string archiveName = lastPart(archive);
  for (const SourceEntry& e : tree.entries) {
    if (!e.isFolder && lastPart(e.path) == archiveName && sameFile(e.path, archive)) continue;
    const EntryInfo info = entryInfoOf(e);
    report.entry(displayPath(e.path));
    if (e.isFolder) {
      if (!writer.addFolder(info)) return failWith(writer.errorCode(), writer.errorText());
      continue;
    }
    if (!writer.addFile(info, nullptr, e.path.c_str())) {
      if (!writer.usable()) return failWith(writer.errorCode(), writer.errorText());
      // Left out; the archive goes on without it.
      if (strict)
        return failWith(writer.errorCode(), (std::string(writer.errorText()) + " (--strict)").c_str());
      report.warning(displayPath(e.path), writer.skipText());
      continue;
    }
    bytes += writer.lastEntrySize();
    // Executables keep their mode (files without an execute bit need nothing: x gives
    // them the usual one).
    u32 mode;
    if (sys::getPosixMode(e.path.c_str(), &mode) && (mode & 0111) != 0) {
      const u8 data[4] = {u8(mode), u8(mode >> 8), 0, 0};
      if (!writer.addServiceData(ModeServiceName, data, sizeof(data)))
        return failWith(writer.errorCode(), writer.errorText());
    }
    const char* changed = changedWhileRead(e, writer.lastEntrySize());
    if (changed != nullptr) {
      if (strict)
        return failWith(ExitCode::OpenError, (displayPath(e.path) + ": " + changed + " (--strict)").c_str());
      report.warning(displayPath(e.path), changed);
    }
  }
  update.close();
  if (!writer.finish()) return failWith(writer.errorCode(), writer.errorText());
  const u32 entries = writer.entryCount();
  i64 packed = -1;
  {
    DiskFile made;
    if (made.open(nullptr, archive.c_str())) packed = made.fileLength() - i64(module.size());
  }
  // An installer is a program: executable where files have modes.
  auto finished = [&](const wchar16* made) {
    if (!module.empty()) sys::setPosixMode(nullptr, made, 0777);
    report.summary(entries, bytes, packed);
    return report.warnings > 0 ? int(ExitCode::Warning) : 0;
  };
  if (volumeSize == 0) return finished(archive.c_str());

  VolumeSetOptions volumes;
  volumes.volumeSize = volumeSize;
  volumes.extensionCounter = extVolumes;
  volumes.moduleSize = module.size();
  // The count the archive's size calls for; parts carry a header each, so a set may need
  // a few more, and is cut again with more digits when it does.
  const u64 wholeSize = u64(packed) + module.size();
  const u64 estimate = (wholeSize + volumeSize - MinVolumeOverhead - 1) / (volumeSize - MinVolumeOverhead);
  if (estimate > MaxVolumeCount) {
    sys::deleteFileW(archive.c_str());
    const u64 least = wholeSize / MaxVolumeCount + MinVolumeOverhead + 1;
    return failWith(ExitCode::FatalError,
                    ("volumes of " + std::to_string(volumeSize) + " bytes are too small for an archive of " +
                     std::to_string(wholeSize) + " bytes: it would take about " + std::to_string(estimate) +
                     " of them, and a set may have at most 9999 (-v " +
                     std::to_string((least + 1023) / 1024) + "k or more)")
                        .c_str());
  }
  auto digitsOf = [](u64 n) { return n >= 1000 ? 4 : n >= 100 ? 3 : n >= 10 ? 2 : 1; };
  VolumeSplitter splitter;
  wchar16 first[PathSize];
  for (int digits = digitsOf(estimate);; digits++) {
    if (!firstVolumeName(operandName.c_str(), extVolumes, first, digits))
      return failWith(ExitCode::CreateError, "no name for the first volume");
    if (!splitter.split(archive.c_str(), first, volumes)) {
      sys::deleteFileW(archive.c_str());
      return failWith(splitter.errorCode(), splitter.errorText());
    }
    if (extVolumes || digitsOf(splitter.volumeCount()) <= digits) break;
    splitter.removeVolumes();
  }
  sys::deleteFileW(archive.c_str());
  return finished(first);
}

}  // namespace
