// The commands of `zoq`. Each returns the process exit status: for x and t the
// installer's exit codes, for usage errors 2.
#pragma once

namespace zoq {

// zoq x [OPTIONS] ARCHIVE [NAMES...]; arguments after the command word.
int runExtract(int argc, char** argv);
// zoq t [OPTIONS] ARCHIVE [NAMES...]; arguments after the command word.
int runTest(int argc, char** argv);
// zoq l [OPTIONS] ARCHIVE [NAMES...]; arguments after the command word.
int runList(int argc, char** argv);
// zoq d ARCHIVE NAMES...; arguments after the command word.
int runDelete(int argc, char** argv);
// zoq check-script SCRIPT [FILES...]; arguments after the command word.
int runCheckScript(int argc, char** argv);

}  // namespace zoq

// zoq a [options] ARCHIVE FILES...: creates an archive (or an installer with --sfx).
// argv[0] is the command word itself.
int runAdd(int argc, char** argv);
