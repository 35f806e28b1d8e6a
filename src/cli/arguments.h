// What the commands of `zoq` share in reading their arguments: the one-line usage
// error with its hint, and name lists read from a file (@FILE) or stdin (@-).
#pragma once

#include <string>
#include <vector>

namespace zoq {

// Usage errors exit with this status, whatever the command.
constexpr int UsageStatus = 2;

// Prints "zoq COMMAND: MESSAGE" and the hint where the help is; returns UsageStatus.
int usageError(const char* command, const std::string& message);

// The names of @FILE, one a line (@-: stdin); blank lines are skipped and a final CR
// is dropped, so lists written on Windows read the same. False when FILE cannot be read.
bool readNameList(const char* arg, std::vector<std::string>& names);

// The operand as one or more names: an @FILE list, or the operand itself.
// False (after saying why on stderr) when a list cannot be read.
bool expandOperand(const char* command, const char* arg, std::vector<std::string>& names);

}  // namespace zoq
