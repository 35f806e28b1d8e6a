// The commands of `zoq`. Each takes the arguments behind the command word and
// returns the process exit status: for x and t the installer's exit codes, for
// usage errors 2.
#pragma once

namespace zoq {

// zoq x ARCHIVE [-o DIR] [-p PASSWORD] [-y] [-n]
int runExtract(int argc, char** argv);
// zoq t ARCHIVE [-p PASSWORD]
int runTest(int argc, char** argv);
// zoq l ARCHIVE
int runList(int argc, char** argv);

}  // namespace zoq
