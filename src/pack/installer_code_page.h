// The code page of an installer: the installer reads its script, its translations
// and the names of its files as ANSI text of the system it runs on, so the author
// picks the ANSI code page of the systems it is meant for, and zoq converts every
// text to it (the OEM code page that goes with it is used for the OEM names).
#pragma once

#include <string>

#include "fs/base.h"

namespace zoq {

// The OEM code page that Windows pairs with an ANSI code page.
u32 oemCodePageFor(u32 ansiCodePage);

// Makes ansiCodePage the ANSI code page of every conversion that follows. False,
// with why set, for a code page zoq cannot convert to on this system (on Windows,
// any but the system's own ANSI code page).
bool selectInstallerCodePage(u32 ansiCodePage, std::string& why);

}  // namespace zoq
