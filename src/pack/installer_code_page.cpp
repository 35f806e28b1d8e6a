// Code page selection. On Linux the conversion tables are settings of the POSIX
// file layer; on Windows they are the system's, so only its own page can be used.
#include "pack/installer_code_page.h"

#include "fs/platform.h"

namespace zoq {

u32 oemCodePageFor(u32 ansiCodePage) {
  switch (ansiCodePage) {
    case 1250:
      return 852;
    case 1251:
      return 866;
    case 1253:
      return 737;
    case 1254:
      return 857;
    case 1255:
      return 862;
    case 1257:
      return 775;
    case 874:
    case 932:
    case 936:
    case 949:
    case 950:
      return ansiCodePage;
    default:  // 1252, 1256, 1258
      return 437;
  }
}

bool selectInstallerCodePage(u32 ansiCodePage, std::string& why) {
  if (ansiCodePage == sys::ansiCodePage()) return true;
  if (posix::setCodePages(ansiCodePage, oemCodePageFor(ansiCodePage))) return true;
#ifdef _WIN32
  why = "on Windows the installer's code page is the system's; this system's ANSI code page is " +
        std::to_string(sys::ansiCodePage()) + " (run zoq on Linux to choose another)";
#else
  why = "code page " + std::to_string(ansiCodePage) +
        " is not one zoq can convert to; choose 874, 932, 936, 949, 950 or 1250 to 1258";
#endif
  return false;
}

}  // namespace zoq
