// The installer script: the archive comment read as lines of commands such as
// Path=C:\Tools, run once per pass. Each command acts only in its own pass;
// its effects go to InstallerSettings and, for anything outside the process,
// to the ScriptHost. Unknown names, empty lines and commands outside their pass
// are skipped without a message.
#pragma once

#include "app/script_host.h"
#include "fs/base.h"

namespace zoq {

// Name and value buffers of a script line and each field of a value.
constexpr int ScriptValueSize = 4096;
// Capacity of a Text or License block, its terminator included.
constexpr int ScriptBlockSize = 65536;

// The passes, named after what the installer does when it runs them.
enum ScriptPass : int {
  PassSettings = 0,    // Text, Title, Path (dialog initialisation)
  PassTempFolder = 1,  // TempMode folder and question
  PassDelete = 2,      // Install, before the extraction
  PassLicense = 3,     // licence dialog initialisation
  PassSetup = 4,       // after the dialog has ended
  PassPresetup = 5,    // Install, after the destination has been entered
  PassShortcut = 6,    // Install, after the extraction
  PassEarly = 7,       // right after the comment was read: SavePath, TempMode defaults
};

// The commands, numbered as in the installer's table.
enum ScriptCommand : int {
  CmdDelete,
  CmdText,
  CmdTitle,
  CmdPath,
  CmdSilent,
  CmdOverwrite,
  CmdSetup,
  CmdTempMode,
  CmdLicense,
  CmdPresetup,
  CmdExtSign,
  CmdShortcut,
  CmdSavePath,
  ScriptCommandCount
};
// Their keywords, in this order: the first name that matches wins.
extern const char* const scriptCommandNames[ScriptCommandCount];
// The command a line's whole name part names (case-insensitive), -1 for none.
int findScriptCommand(const char* name);
// A value is split into this many fields (Shortcut and TempMode use them).
constexpr int ScriptFieldCount = 6;

// Interprets scriptText for one pass. A null scriptText does nothing. window is
// the dialog the commands act on and the owner of the TempMode question.
void runScriptPass(ScriptHost& host, UiHandle window, const char* scriptText, int pass);

// Reads one line into nameBuffer[ScriptValueSize]. With a valueBuffer, the first
// '=' splits the line: the value part is expanded through the host (which may be
// null: no expansion) into valueBuffer[ScriptValueSize] and nameBuffer is cut at
// the '='. Returns the position after the line end, or null at the end of the
// text. A line longer than the buffer keeps its first 4,095 characters; the rest
// of it is skipped.
const char* readScriptLine(const char* text, char* nameBuffer, char* valueBuffer, bool* hasValue,
                           ScriptHost* host);

// The next comma-separated field of text into field[ScriptValueSize] (double
// quotes group, two double quotes stand for one). Returns where the next field
// starts, or null when text is null or empty (the field is then empty).
const char* splitField(const char* text, char* field);

// The block that follows a Text or License line: lines up to one that begins
// with '}', leading '{' lines skipped, trailing blanks dropped, each line ended
// by CR LF. A new malloc'ed text of at most ScriptBlockSize - 1 characters;
// null only when memory runs out.
char* readTextBlock(const char* text);

// A Shortcut's target field taken apart into target[ScriptValueSize] and
// arguments[ScriptValueSize]: a quoted target ends at its closing quote; an
// unquoted one that names no existing file ends at the last blank or '/' before
// which the text names one (asked through host.fileAttributes).
void splitShortcutTarget(ScriptHost& host, const char* targetField, char* target, char* arguments);

// The Delete command's limits. A value may name only what lies inside the
// current folder: no drive, stream or leading separator, no parent component.
bool deleteValueStaysInside(const char* value);
// At a drive or share root (or a folder of fewer than four characters) a
// wildcard value stops at the first folder it matches instead of removing it.
bool deleteStopsAtFolder(const char* currentFolder, const char* value);

// In place: "\\" becomes '\', "\n" a line feed.
void unescapeMessage(char* text);

}  // namespace zoq
