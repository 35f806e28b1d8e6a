// The temporary folder of a rebuild lies beside the archive (the same volume, room for
// the same files), carries this process's id and a random part, and goes when the
// update ends, however it ends.
#include "cli/archive_update.h"

#include <stdio.h>
#include <string.h>

#include <filesystem>

#include "cli/arguments.h"
#include "cli/console_channel.h"
#include "cli/entry_selection.h"
#include "extract/extract_options.h"
#include "extract/extract_session.h"
#include "fs/disk_file.h"
#include "fs/error_reporter.h"
#include "fs/installer_settings.h"
#include "fs/platform.h"
#include "fs/text_conv.h"

namespace zoq {

namespace {

// Lets through the entries not dropped.
class KeptEntries : public EntrySelector {
 public:
  explicit KeptEntries(const std::unordered_set<std::u16string>& dropped) : dropped(dropped) {}
  bool selects(const FileBlock&, const char* name, const wchar16* wideName) override {
    return dropped.count(foldedName(selectorName(name, wideName))) == 0;
  }

 private:
  const std::unordered_set<std::u16string>& dropped;
};

std::string utf8(const std::u16string& s) {
  std::string out(s.size() * 3 + 1, '\0');
  wideToUtf8(s.c_str(), &out[0], int(out.size()));
  out.resize(strlen(out.c_str()));
  return out;
}

}  // namespace

ArchiveUpdate::~ArchiveUpdate() {
  if (folder.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::u8path(folder), ec);
  sys::keepOnInterrupt(folderSlot);
}

bool ArchiveUpdate::fail(int code, const std::string& text) {
  fprintf(stderr, "zoq %s: %s: %s\n", command, shown.c_str(), text.c_str());
  status = code;
  return false;
}

bool ArchiveUpdate::open(const char* commandName, const char* shownName, const std::u16string& archive,
                         char* password) {
  command = commandName;
  shown = shownName;
  archiveName = archive;
  bool opened;
  {
    // The password of encrypted headers is asked for on the terminal when not given.
    ConsoleChannel channel;
    channel.verbosity = Verbosity::Quiet;
    setUserChannel(&channel);
    opened = old.open(archive.c_str(), password);
    setUserChannel(nullptr);
  }
  // A stop (the password question declined) was said by the channel already.
  if (!opened && errorReporter().stopped()) {
    status = int(errorReporter().stopCode);
    return false;
  }
  if (!opened) return fail(int(old.errorCode()), old.errorText());
  if (old.headersEncrypted && password[0] == 0) snprintf(password, PasswordSize, "%s", old.password());
  return true;
}

bool ArchiveUpdate::adjust(WriterOptions& options, char* password, bool moduleGiven, bool solidGiven) {
  if (old.headersEncrypted) {
    options.password = password;
    options.encryptHeaders = true;
  } else if (options.encryptHeaders && (!old.entries.empty() || old.commentSize != 0)) {
    return fail(int(ExitCode::FatalError),
                "the headers of the entries it holds are not encrypted (--fresh replaces it)");
  }
  // The archive stays as it was, solid or not, unless told otherwise.
  if (!solidGiven) options.solid = old.solid;
  if (!moduleGiven && !old.module.empty()) {
    module = old.module;
    options.sfxModule = module.data();
    options.sfxModuleSize = module.size();
  }
  return true;
}

bool ArchiveUpdate::keep(const std::unordered_set<std::u16string>& dropped) {
  if (old.solid) return extractKept(dropped);
  for (const StoredEntry& e : old.entries)
    if (!dropped.count(foldedName(e.name))) kept.push_back(&e);
  return true;
}

bool ArchiveUpdate::extractKept(const std::unordered_set<std::u16string>& dropped) {
  std::error_code ec;
  const std::filesystem::path full =
      std::filesystem::absolute(std::filesystem::u8path(utf8(archiveName)), ec);
  u32 random = 0;
  sys::genRandom(&random, sizeof(random));
  char suffix[48];
  snprintf(suffix, sizeof(suffix), ".zoqtmp%u-%08x.d", unsigned(sys::getCurrentProcessId()),
           unsigned(random));
  const std::filesystem::path where = full.u8string() + suffix;
  wchar16 wideWhere[PathSize];
  utf8ToWide(where.u8string().c_str(), wideWhere, PathSize);
  // Recorded first: an interruption from here on removes the folder with what is in it.
  folderSlot = sys::removeFolderOnInterrupt(wideWhere);
  folder = where.u8string();
  if (ec || !std::filesystem::create_directory(where, ec) || ec)
    return fail(int(ExitCode::CreateError), "cannot make the folder to rebuild the solid archive in");

  ExtractOptions options;
  int extracted = 0;
  wchar16 wide[PathSize];
  char ansi[PathSize];
  utf8ToWide(full.u8string().c_str(), wide, PathSize);
  if (!wideToAnsi(wide, ansi, PathSize)) ansi[0] = 0;
  options.addArchive(ansi, wide);
  snprintf(options.password, sizeof(options.password), "%s", old.password());
  KeptEntries selector(dropped);
  options.selector = &selector;

  const std::filesystem::path back = std::filesystem::current_path(ec);
  std::filesystem::current_path(where, ec);
  if (ec) return fail(int(ExitCode::CreateError), "cannot enter the folder to rebuild the solid archive in");
  {
    ConsoleChannel channel;
    // Interrupted here, the run ends at once with the folder removed.
    cleanUpOnInterrupt();
    channel.verbosity = Verbosity::Quiet;
    setUserChannel(&channel);
    installerSettings().reset();
    installerSettings().overwriteAll = true;
    errorReporter().reset();
    ExtractSession session;
    session.run(options);
    extracted = session.extractedCount;
    // A stop of the extraction: what it left unfinished goes while its relative
    // name still points at it; the caller removes the folder.
    if (errorReporter().stopped()) DiskFile::closeAll();
    setUserChannel(nullptr);
  }
  if (errorReporter().stopped()) {
    std::filesystem::current_path(back, ec);
    const ExitCode stop = errorReporter().stopCode;
    return fail(int(stop), stop == ExitCode::UserBreak
                               ? "stopped while its entries were unpacked; the archive is as it was"
                               : "its entries could not be unpacked to pack them again");
  }
  // Scanned from inside, so the paths are the entry names, however long.
  const ExitCode extraction = errorReporter().code;
  errorReporter().reset();
  const bool scanned = rebuilt.add(u".") && rebuilt.finish();
  std::filesystem::current_path(back, ec);
  // Nothing at all kept is no fault (the driver counts it as one). Anything less than
  // every kept entry is: a stopped or failed extraction must not pass for the archive.
  size_t expected = 0;
  for (const StoredEntry& e : old.entries) expected += dropped.count(foldedName(e.name)) == 0;
  const bool emptyKept = expected == 0;
  if (installerSettings().cancelState != CancelNone)
    return fail(int(ExitCode::UserBreak),
                "stopped while its entries were unpacked; the archive is as it was");
  const ExitCode unpacked =
      size_t(extracted) < expected && extraction == ExitCode::Success ? ExitCode::FatalError : extraction;
  if (unpacked != ExitCode::Success && !(emptyKept && unpacked == ExitCode::Warning))
    return fail(int(unpacked), "its entries could not be unpacked to pack them again");
  if (!scanned) return fail(int(rebuilt.errorCode()), rebuilt.errorText());
  return true;
}

bool ArchiveUpdate::packRebuilt(ArchiveWriter& writer, u64& bytes) {
  if (rebuilt.entries.empty()) return true;
  std::error_code ec;
  const std::filesystem::path back = std::filesystem::current_path(ec);
  std::filesystem::current_path(std::filesystem::u8path(folder), ec);
  if (ec) return fail(int(ExitCode::OpenError), "cannot enter the folder to rebuild the solid archive in");
  bool ok = true;
  for (const SourceEntry& e : rebuilt.entries) {
    const EntryInfo info = entryInfoOf(e);
    ok = e.isFolder ? writer.addFolder(info) : writer.addFile(info, nullptr, e.path.c_str());
    if (!ok) break;
    if (!e.isFolder) bytes += writer.lastEntrySize();
  }
  std::filesystem::current_path(back, ec);
  return ok || fail(int(writer.errorCode()), writer.errorText());
}

bool ArchiveUpdate::copyInto(ArchiveWriter& writer, bool keepComment) {
  if (keepComment && old.commentSize != 0 &&
      !writer.copyStored(old.file(), old.commentPos, old.commentSize, false))
    return fail(int(writer.errorCode()), writer.errorText());
  for (const StoredEntry* e : kept)
    if (!writer.copyStored(old.file(), e->pos, e->size, true))
      return fail(int(writer.errorCode()), writer.errorText());
  return true;
}

}  // namespace zoq
