// The COM class and interface ids of the module (shell link, persistence, the
// browser control and its site), defined here from the system headers. The
// system's id library would bring every id it knows into the program; these
// definitions are selectany, so the linker keeps only the ones in use.
// clang-format off
#include <initguid.h>  // first: the headers below then define their ids
#include <windows.h>
#include <exdisp.h>
#include <objidl.h>
#include <ocidl.h>
#include <oleidl.h>
#include <shlobj.h>
// clang-format on

// The C++ headers only declare this one; its definition lives in the id library.
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
