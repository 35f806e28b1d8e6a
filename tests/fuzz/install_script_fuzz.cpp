// The installer script: any text as the archive comment, run through every pass
// in the installer's order with a host that does nothing outside the process (its
// answers are fixed: the environment expands to itself doubled where a %name% is,
// folders resolve, questions get Yes), plus the line, field, block and Delete
// helpers on the same text.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "app/install_script.h"
#include "app/post_actions.h"
#include "fs/installer_settings.h"
#include "fs/platform.h"
#include "fuzz_support.h"

using namespace zoq;

namespace {

class QuietHost : public ScriptHost {
 public:
  // Expansion may lengthen the text: each %name% becomes a longer value, so the
  // cut at the buffer's end is reached.
  void expandEnvironment(const char* text, char* out, int size) override {
    std::string result;
    for (const char* p = text; *p != 0; p++) result += *p == '%' ? "%EXPANDED-VALUE%" : std::string(1, *p);
    snprintf(out, size_t(size), "%s", result.c_str());
  }
  void setWindowTitle(UiHandle, const char*) override {}
  void setDestinationText(UiHandle, const char*) override {}
  void addDestinationChoice(UiHandle, const char*) override {}
  bool askYesNo(UiHandle, const char*, const char*) override { return true; }
  void endDialog(UiHandle, int) override {}
  bool programFilesDir(char* out, int size) override {
    snprintf(out, size_t(size), "C:\\Program Files");
    return true;
  }
  void savePathRead(char*) override {}
  void currentDirectory(char* out) override { snprintf(out, PathSize, "C:\\Dest"); }
  bool tempPath(char* out) override {
    snprintf(out, PathSize, "C:\\Temp\\");
    return true;
  }
  bool specialFolderPath(int, char* out) override {
    snprintf(out, PathSize, "C:\\Folder");
    return true;
  }
  bool createShortcut(const char*, const char*, const char*, const char*, const char*) override {
    return true;
  }
  void notifyFolderUpdated(const char*) override {}
  void startProgram(const ProgramCommand&, bool) override {}
  bool deleteFolderTree(const char*) override { return true; }
  bool deleteAtReboot(const char*) override { return true; }
  u32 fileAttributes(const char*) override { return sys::InvalidFileAttributes; }
  bool setFileAttributes(const char*, u32) override { return true; }
  bool deleteFile(const char*) override { return false; }
  bool moveFile(const char*, const char*) override { return false; }
  void fullPath(const char* name, char* out) override { snprintf(out, PathSize, "C:\\Dest\\%s", name); }
  void createFoldersFor(const char*) override {}
  int ntVersion() override { return 6; }
};

const int passOrder[] = {PassEarly,  PassSettings, PassTempFolder, PassLicense,
                         PassDelete, PassPresetup, PassShortcut,   PassSetup};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  static QuietHost host;
  const std::string text(reinterpret_cast<const char*>(data), size);
  fuzz::runInput([&] {
    for (int pass : passOrder) runScriptPass(host, nullptr, text.c_str(), pass);
    static char name[ScriptValueSize], field[ScriptValueSize];
    for (const char* rest = text.c_str(); rest != nullptr;) rest = splitField(rest, field);
    readScriptLine(text.c_str(), name, nullptr, nullptr, nullptr);
    free(readTextBlock(text.c_str()));
    deleteValueStaysInside(text.c_str());
    deleteStopsAtFolder(text.c_str(), name);
    std::string message = text;
    unescapeMessage(&message[0]);
  });
  installerSettings().reset();
  return 0;
}
