// zoq d ARCHIVE NAMES...: deletes entries by rewriting the archive without them.
#include "cli/arguments.h"
#include "cli/commands.h"

namespace zoq {

int runDelete(int argc, char** argv) {
  ReadArguments args;
  const int parsed = parseReadArguments("d", "pq", argc, argv, args);
  if (parsed >= 0) return parsed;
  return usageError("d", "not built yet");
}

}  // namespace zoq
