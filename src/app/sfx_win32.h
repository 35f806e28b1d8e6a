// The installer module's own side over Win32, shared by its files: the script's
// host and the shell actions around the extraction; the user interface they
// drive is declared in ui/dialogs_win32.h. Only the module's *_win32.cpp files
// include it.
#pragma once

#include "ui/dialogs_win32.h"

namespace zoq {

class ScriptHost;

// The script's window on the system: dialog controls, questions, registry,
// shell folders, links and programs over the Win32 calls.
ScriptHost& scriptHost();

// Shell actions around the extraction.
void removeTempFolder();
void savePathWrite(const char* chosenFolder);
void savePathRead(char* path);
bool specialFolderPath(char* buffer, int csidl);
bool createShortcut(const char* target, const char* linkPath, const char* description, const char* arguments,
                    const char* iconFile);

}  // namespace zoq
