// The commands of `zoq`, each taking the arguments after its own name
// (argv[0] is the command word). Each returns the process exit status.
#pragma once

// zoq a [options] ARCHIVE FILES...: creates an archive (or an installer with --sfx).
int runAdd(int argc, char** argv);
