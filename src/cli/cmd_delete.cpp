// zoq d ARCHIVE NAMES...: writes the archive again without the entries NAMES choose (a
// folder takes its contents along), beside it, and renames it into place. Entries of an
// archive that is not solid are copied as they are stored; a solid one is packed again.
#include <stdio.h>
#include <string.h>

#include <unordered_set>

#include "cli/archive_argument.h"
#include "cli/archive_update.h"
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/console_channel.h"
#include "cli/entry_selection.h"
#include "fs/platform.h"
#include "fs/secure_wipe.h"
#include "pack/archive_writer.h"
#include "pack/existing_archive.h"

namespace zoq {

namespace {

struct PasswordText {
  char text[PasswordSize] = {};
  ~PasswordText() { secureWipe(text, sizeof(text)); }
};

}  // namespace

int runDelete(int argc, char** argv) {
  ReadArguments args;
  const int parsed = parseReadArguments("d", "pq", argc, argv, args);
  if (parsed >= 0) return parsed;
  if (args.names.empty()) return usageError("d", "no names given: say which entries to delete");
  cleanUpOnInterrupt();
  PasswordText password;
  if (args.password != nullptr) {
    const bool usable = passwordToAnsi(args.password, password.text);
    secureWipe(args.password, strlen(args.password));
    if (!usable) return usageError("d", "the password must have 1 to 127 characters of the ANSI code page");
  }
  RunReport report("d");
  report.verbosity = args.verbosity;
  const std::u16string archive = argumentText(args.archive);

  // The same word about a file that is no archive as l, t and x say.
  {
    ArchiveArgument named;
    resolveArchive(args.archive, named);
    ConsoleChannel channel;
    setUserChannel(&channel);
    const int status = checkIsArchive(named);
    setUserChannel(nullptr);
    if (status != 0) return status;
  }
  ArchiveUpdate update;
  WriterOptions options;
  options.level = LzEncoder::DefaultLevel;
  // A solid run packed again uses every processor, as zoq a does by default.
  options.threads = defaultThreads();
  const bool opened = update.open("d", args.archive, archive, password.text);
  cleanUpOnInterrupt();  // the console channel took SIGINT over
  if (!opened || !update.adjust(options, password.text, false, false)) return update.status;
  // Which entries go: those the names choose.
  std::unordered_set<std::u16string> dropped;
  EntrySelection selection;
  for (const std::string& name : args.names) selection.include(name);
  for (const StoredEntry& e : update.entries())
    if (selection.selectsName(e.name)) dropped.insert(foldedName(e.name));
  for (const std::string& name : selection.unmatched()) report.warning(name, "no entry matches this name");
  if (!update.keep(dropped)) return update.status;
  ArchiveWriter writer;
  auto failed = [&]() {
    fprintf(stderr, "zoq d: %s\n", writer.errorText());
    return int(writer.errorCode());
  };
  if (!writer.create(nullptr, archive.c_str(), options)) return failed();
  if (!update.copyInto(writer, true)) return update.status;
  u64 bytes = 0;
  if (!update.packRebuilt(writer, bytes)) return update.status;
  update.close();
  if (!writer.finish()) return failed();
  report.summary(writer.entryCount(), bytes, -1);
  return report.warnings > 0 ? int(ExitCode::Warning) : 0;
}

}  // namespace zoq
