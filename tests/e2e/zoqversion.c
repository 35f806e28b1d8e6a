/* Reads an executable's version information back the way Windows programs do
   (GetFileVersionInfo, VerQueryValue), for the branding checks under Wine.
     zoqversion FILE   prints "fixed A.B.C.D" (the numeric file version), then
                       "KEY=VALUE" (UTF-8) for each string of the first
                       translation the file lists; exit 1 without version information */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static const char* const keys[] = {"FileDescription", "ProductName",    "CompanyName",     "FileVersion",
                                   "ProductVersion",  "LegalCopyright", "OriginalFilename"};

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  WCHAR file[MAX_PATH];
  MultiByteToWideChar(CP_ACP, 0, argv[1], -1, file, MAX_PATH);
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(file, &handle);
  if (size == 0) return 1;
  BYTE* info = malloc(size);
  if (info == NULL || !GetFileVersionInfoW(file, 0, size, info)) return 1;
  VS_FIXEDFILEINFO* fixed;
  UINT length;
  if (VerQueryValueW(info, L"\\", (void**)&fixed, &length) && length >= sizeof(*fixed))
    printf("fixed %lu.%lu.%lu.%lu\n", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
           fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF);
  WORD* translation;
  if (!VerQueryValueW(info, L"\\VarFileInfo\\Translation", (void**)&translation, &length) || length < 4)
    return 1;
  for (size_t i = 0; i < sizeof(keys) / sizeof(keys[0]); i++) {
    WCHAR path[128];
    WCHAR* value;
    char utf8[1024];
    swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%hs", translation[0], translation[1], keys[i]);
    if (!VerQueryValueW(info, path, (void**)&value, &length)) continue;
    WideCharToMultiByte(CP_UTF8, 0, value, -1, utf8, sizeof(utf8), NULL, NULL);
    printf("%s=%s\n", keys[i], utf8);
  }
  free(info);
  return 0;
}
