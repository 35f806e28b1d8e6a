// ReaderOptions: what the archive reader takes from whoever drives it. Today the
// password only: the one given for the run, or the one asked for when encrypted
// headers need it (the reader then stores it here for the rest of the run).
#pragma once

#include "fs/base.h"

namespace zoq {

struct ReaderOptions {
  // Empty until the user gives one (on the command line or when asked).
  char password[PasswordSize] = {};
};

}  // namespace zoq
