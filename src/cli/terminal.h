// One line typed on the terminal itself (not read from stdin, which may carry
// data), so that a piped run never blocks on a question.
#pragma once

#include <string>

namespace zoq {

// Shows prompt and reads one line into line, without its line break; echo off
// hides what is typed (a password). False without a terminal, at the end of its
// input, or when Ctrl-C asked for a cancel meanwhile. What the line passed through
// on its way is wiped.
bool readTerminalLine(const char* prompt, bool echo, std::string& line);

}  // namespace zoq
