// The help of `zoq`: one text per command (`zoq COMMAND --help`, `zoq help COMMAND`)
// and the main help, which lists every command and every option and the exit codes.
#pragma once

#include <stdio.h>

namespace zoq {

// The help of a command ("a", "d", "l", "t", "x"); null for an unknown command.
const char* commandHelp(const char* command);
// Prints the main help.
void printMainHelp(FILE* to);

}  // namespace zoq
