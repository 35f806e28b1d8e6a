// The system side of the actions around the extraction: remembering the chosen
// destination under HKCU "Software\Ostrel SFX", removing the TempMode folder,
// shell special folders and shell links.
// clang-format off
#include <windows.h>  // first: the other system headers build on it
// clang-format on
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <string.h>

#include "app/post_actions.h"
#include "app/sfx_win32.h"
#include "fs/installer_settings.h"
#include "fs/path_utils.h"

namespace zoq {

namespace {

constexpr char SavePathKey[] = "Software\\Ostrel SFX";

}  // namespace

void savePathWrite(const char* chosenFolder) {
  const InstallerSettings& settings = installerSettings();
  if (!settings.savePathEnabled || settings.scriptPath[0] == 0) return;
  char valueName[PathSize];
  savePathValueName(settings.scriptPath, valueName);
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, SavePathKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(chosenFolder),
                 DWORD(strlen(chosenFolder) + 1));
  RegCloseKey(key);
}

void savePathRead(char* path) {
  if (!installerSettings().savePathEnabled) return;
  char valueName[PathSize];
  savePathValueName(path, valueName);
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, SavePathKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
  // One byte more than the path holds keeps the copy terminated whatever the data.
  char data[PathSize + 1];
  DWORD size = PathSize;
  if (RegQueryValueExA(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) ==
      ERROR_SUCCESS) {
    data[size < DWORD(PathSize) ? size : PathSize - 1] = 0;
    lstrcpynA(path, data, PathSize);
  }
  RegCloseKey(key);
}

void removeTempFolder() {
  char folder[PathSize + 1];
  if (GetCurrentDirectoryA(PathSize, folder) == 0) return;
  if (installerSettings().tempModeDeclined) return;
  // Only a folder of our own making goes: a destination chosen by hand never does.
  if (!isTempFolderName(folder)) return;
  SetCurrentDirectoryA("..");
  folder[strlen(folder) + 1] = 0;  // the list of names ends with a second zero
  SHFILEOPSTRUCTA operation;
  memset(&operation, 0, sizeof(operation));
  operation.wFunc = FO_DELETE;
  operation.pFrom = folder;
  operation.fFlags = FOF_NOCONFIRMATION | FOF_SILENT;
  SHFileOperationA(&operation);
}

bool specialFolderPath(char* buffer, int csidl) {
  buffer[0] = 0;
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator)) || allocator == nullptr) return false;
  LPITEMIDLIST item = nullptr;
  bool found = false;
  if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, csidl, &item)) && item != nullptr) {
    char path[MAX_PATH];
    found = SHGetPathFromIDListA(item, path) != FALSE;
    if (found) lstrcpynA(buffer, path, PathSize);
    allocator->Free(item);
  }
  allocator->Release();
  return found;
}

bool createShortcut(const char* target, const char* linkPath, const char* description, const char* arguments,
                    const char* iconFile) {
  OleInitialize(nullptr);
  IShellLinkA* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link)))) {
    OleUninitialize();
    return false;
  }
  link->SetPath(target);
  link->SetDescription(description);
  if (iconFile != nullptr) link->SetIconLocation(iconFile, 0);
  if (arguments != nullptr) link->SetArguments(arguments);
  char workingFolder[PathSize];
  lstrcpynA(workingFolder, target, PathSize);
  removeNamePart(workingFolder);
  if (workingFolder[0] != 0) link->SetWorkingDirectory(workingFolder);

  bool saved = false;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    WCHAR widePath[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, linkPath, -1, widePath, MAX_PATH) > 0)
      saved = SUCCEEDED(file->Save(widePath, TRUE));
    file->Release();
  }
  link->Release();
  OleUninitialize();
  return saved;
}

}  // namespace zoq
