// ExtractOptions: what the user asked of one extraction run. The archive reader
// consults it for the password; the extraction driver adds its own settings here.
#pragma once

#include "fs/base.h"

namespace zoq {

// A password buffer: 127 characters and the terminator.
constexpr int PasswordSize = 128;

struct ExtractOptions {
  // Empty until the user gives one (on the command line or when asked).
  char password[PasswordSize] = {};
};

}  // namespace zoq
