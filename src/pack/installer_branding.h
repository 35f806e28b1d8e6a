// Installer branding: what the author changes in the copy of the installer
// module that goes in front of the archive, all by rewriting its resources
// (pe_image.h): the icon group, the version information and the execution level
// that the manifest asks for. Also the check that a file is one of our modules
// and can still take an archive behind it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fs/base.h"
#include "pack/comment_text.h"

namespace zoq {

// The keys of the version information an author may set.
extern const char* const versionInfoKeys[];

struct BrandingOptions {
  std::vector<u8> icon;  // an .ico file's bytes; empty: the module's own icon stays
  // KEY=VALUE pairs (UTF-8 values); FileVersion and ProductVersion also give the
  // numeric versions, from their leading numbers ("1.2.3" is 1.2.3.0).
  std::vector<std::pair<std::string, std::string>> versionInfo;
  // asInvoker, highestAvailable or requireAdministrator; empty: the module's own.
  std::string executionLevel;
};

// False, with why set to a sentence about fileName, when module is not one of our
// modules, or carries a signature (the archive behind it would break the
// signature, and the signature would hide the archive's end).
bool checkInstallerModule(const std::vector<u8>& module, const char* fileName, std::string& why);

// The execution level an installer of this script needs by default: its
// destination (the last Path command) decides. A name alone, which the installer
// puts below the program files folder, or a path into a program files folder
// needs administrator rights to be written: requireAdministrator. Anything else
// (the current folder, a user's folders, TempMode) runs as the user: asInvoker.
const char* defaultExecutionLevel(const char* scriptText);

// The module's execution level as its manifest asks for it; empty when it has none.
std::string moduleExecutionLevel(const std::vector<u8>& module);

// What `zoq a --sfx` does to the module copy of an installer of this comment:
// options applied, with the default execution level when none is given, and
// nothing changed when nothing differs from the module. False, with why set, when
// an option cannot be applied or the module would grow beyond the room the
// installer searches for its message block and archive.
bool brandInstallerForScript(std::vector<u8>& module, BrandingOptions options, const CommentText& comment,
                             std::string& why);

// Applies options to module in place. False, with why set, when an option cannot
// be applied (a damaged icon file, an unknown key, an unknown level).
bool brandInstallerModule(std::vector<u8>& module, const BrandingOptions& options, std::string& why);

}  // namespace zoq
