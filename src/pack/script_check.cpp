// Script checking. Each line is read by the installer's readScriptLine without
// environment expansion, so a %VARIABLE% stays visible and counts as a path the
// target system supplies. Programs are split by prepareProgram and shortcut
// targets by splitShortcutTarget against a host that answers from the archive's
// list of entries: what the installer would find in the destination folder.
#include "pack/script_check.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "app/install_script.h"
#include "app/post_actions.h"
#include "app/script_host.h"
#include "fs/path_utils.h"
#include "fs/platform.h"
#include "fs/text_conv.h"
#include "pack/comment_text.h"

namespace zoq {

namespace {

// File attributes the archive host reports.
constexpr u32 AttributeFolder = 0x10, AttributeFile = 0x20;

// The destination folder as it is after the extraction: the archive's entries.
class ArchiveHost : public InertScriptHost {
 public:
  // Only a reference to the names is kept, so the vector must outlive the host.
  explicit ArchiveHost(const std::vector<std::string>& names) : names(names) {}

  // The name is normalised before matching: '/' becomes '\', leading ".\" and trailing '\' are
  // removed, and the comparison ignores case. For example, "./bin/" becomes "bin", which finds the
  // entry "bin\a.exe" as a folder.
  u32 fileAttributes(const char* name) override {
    std::string wanted = name;
    for (char& c : wanted) c = c == '/' ? '\\' : c;
    while (wanted.compare(0, 2, ".\\") == 0) wanted.erase(0, 2);
    while (!wanted.empty() && wanted.back() == '\\') wanted.pop_back();
    // The first entry that matches decides the answer, either as the same name (a file) or as a
    // prefix followed by '\' (a folder).
    for (const std::string& n : names) {
      if (compareNoCase(n.c_str(), wanted.c_str()) == 0) return AttributeFile;
      // A folder exists when some entry lies inside it.
      if (n.size() > wanted.size() && n[wanted.size()] == '\\' &&
          compareNoCaseN(n.c_str(), wanted.c_str(), int(wanted.size())) == 0)
        return AttributeFolder;
    }
    return sys::InvalidFileAttributes;
  }
  // No folder is joined on: the full path is the name as given.
  void fullPath(const char* name, char* out) override { snprintf(out, PathSize, "%s", name); }

 private:
  const std::vector<std::string>& names;
};

// A path the installer does not resolve inside the destination: a drive, a
// server share or the root of the current drive, or a variable of the target system.
bool isOutsidePath(const char* path) {
  // Examples: "C:x" is caught by the second character, "\x" and "\\server" by the first, and
  // "%TEMP%\x" by its '%'.
  return isPathSeparator(path[0]) || (path[0] != 0 && path[1] == ':') || strchr(path, '%') != nullptr;
}

std::string quoted(const char* text) {
  return std::string("'") + text + "'";
}

// The result is the case-insensitive edit distance in which swapping two neighbours counts as one
// step. For example, "Titel" and "Title" are 1 apart.
int editDistance(const char* a, const char* b) {
  const size_t n = strlen(a), m = strlen(b);
  // Row 0 and column 0 hold the cost of building one prefix from nothing, one step per character.
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
  for (size_t i = 0; i <= n; i++) d[i][0] = int(i);
  for (size_t j = 0; j <= m; j++) d[0][j] = int(j);
  for (size_t i = 1; i <= n; i++) {
    for (size_t j = 1; j <= m; j++) {
      const bool same = tolower(u8(a[i - 1])) == tolower(u8(b[j - 1]));
      int best = d[i - 1][j - 1] + (same ? 0 : 1);
      if (d[i - 1][j] + 1 < best) best = d[i - 1][j] + 1;
      if (d[i][j - 1] + 1 < best) best = d[i][j - 1] + 1;
      if (i > 1 && j > 1 && tolower(u8(a[i - 1])) == tolower(u8(b[j - 2])) &&
          tolower(u8(a[i - 2])) == tolower(u8(b[j - 1])) && d[i - 2][j - 2] + 1 < best)
        best = d[i - 2][j - 2] + 1;
      d[i][j] = best;
    }
  }
  return d[n][m];
}

class Checker {
 public:
  explicit Checker(const ScriptCheckInput& input) : input(input) {}

  // The line's length up to CR or LF is measured before readScriptLine reads it, so a line longer
  // than the installer's buffer gets a finding of its own before the line is checked.
  std::vector<ScriptFinding> run() {
    if (input.text == nullptr) return findings;
    std::unique_ptr<char[]> name(new char[ScriptValueSize]), value(new char[ScriptValueSize]);
    const char* p = input.text;
    int number = 0;
    while (*p != 0) {
      number++;
      // add stamps each finding with this line number.
      line = number;
      const size_t length = strcspn(p, "\r\n");
      bool hasValue = false;
      const char* next = readScriptLine(p, name.get(), value.get(), &hasValue, nullptr);
      if (length >= size_t(ScriptValueSize)) {
        char text[160];
        snprintf(text, sizeof(text),
                 "the line has %zu characters; the installer reads the first %d and drops the rest", length,
                 ScriptValueSize - 1);
        add(text);
      }
      checkLine(name.get(), value.get(), hasValue, next, number);
      p = next;
    }
    return findings;
  }

 private:
  void add(const std::string& text) { findings.push_back({line, text}); }

  void checkLine(const char* name, const char* value, bool hasValue, const char* next, int number) {
    const int command = findScriptCommand(name);
    // Lines inside the latest Text or License block are block text. Unknown names there are not
    // reported, but a known command name is, because the installer also runs it.
    const bool inBlock = number <= blockEnd;
    if (command < 0) {
      if (!inBlock) unknown(name, hasValue);
      return;
    }
    if (inBlock) {
      char text[200];
      snprintf(text, sizeof(text),
               "this line of the block that starts at line %d is also carried out as a %s command",
               blockStart, scriptCommandNames[command]);
      add(text);
    }
    // The value is split into ScriptFieldCount fields. rest then holds whatever is left after the
    // last field, which the Shortcut check uses to spot extra fields.
    std::unique_ptr<char[][ScriptValueSize]> fields(new char[ScriptFieldCount][ScriptValueSize]);
    const char* rest = value;
    for (int i = 0; i < ScriptFieldCount; i++) rest = splitField(rest, fields[i]);
    switch (command) {
      case CmdDelete:
        // A missing or empty value gets the "does nothing" text; any other value that fails the
        // check reaches outside.
        if (!deleteValueStaysInside(value))
          add(hasValue && *value ? "Delete=" + std::string(value) +
                                       " reaches outside the destination folder; the installer refuses it"
                                 : "Delete without a name to delete does nothing");
        break;
      case CmdText:
        if (!hasValue) block(number, next, "Text");
        break;
      case CmdTitle:
        if (!hasValue) add("Title without '=' empties the dialog's title; write Title=TEXT");
        break;
      case CmdPath:
        checkPath(value);
        break;
      case CmdSilent:
        // A missing or empty value is fine. Otherwise only exactly "0", "1" or "2" passes, and the
        // last clause of the text depends on whether the first character is a digit.
        if (!hasValue || *value == 0) break;
        if (strcmp(value, "0") != 0 && strcmp(value, "1") != 0 && strcmp(value, "2") != 0)
          add("Silent=" + std::string(value) +
              " is out of range: write Silent=0, 1 or 2 (or Silent alone for 2)" +
              (isdigit(u8(value[0])) ? "" : "; the installer reads it as Silent=2"));
        break;
      case CmdOverwrite:
        // For example, "12" starts with a valid character and gets the note that only the first
        // character counts, while "x" gets the note that the line is ignored.
        if (*value != 0 && strcmp(value, "0") != 0 && strcmp(value, "1") != 0 && strcmp(value, "2") != 0)
          add("Overwrite=" + std::string(value) +
              " is out of range: write Overwrite=0, 1 or 2 (or Overwrite alone for 1)" +
              (strchr("012", value[0]) ? "; only its first character counts"
                                       : "; the installer ignores the line"));
        break;
      case CmdSetup:
      case CmdPresetup:
        checkProgram(command == CmdPresetup, value);
        break;
      case CmdTempMode:
        checkTempMode(value, fields.get());
        break;
      case CmdLicense:
        block(number, next, "License");
        break;
      case CmdExtSign:
        add("ExtSign has no effect; the installer skips the line");
        break;
      case CmdShortcut:
        checkShortcut(fields.get(), rest);
        break;
      default:
        break;
    }
  }

  void unknown(const char* name, bool hasValue) {
    // A blank line has both an empty name and no '=', and gives no finding.
    if (*name == 0 && !hasValue) return;  // an empty line
    // Blanks around a known name: "Path =x" names nothing.
    std::string trimmed = name;
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.pop_back();
    while (!trimmed.empty() && (trimmed[0] == ' ' || trimmed[0] == '\t')) trimmed.erase(0, 1);
    const int command = findScriptCommand(trimmed.c_str());
    // The comparison with the untrimmed name makes sure blanks were really there. For example,
    // "Path " trims to the command Path and is reported as written with blanks.
    if (command >= 0 && trimmed != name) {
      add(quoted(name) + " has blanks around the command name; the installer ignores the line (write " +
          scriptCommandNames[command] + (hasValue ? "=" : "") + ")");
      return;
    }
    // A close misspelling such as "Titel" gets a suggestion first. Only after that does the code
    // decide whether the line had an '='.
    const char* near = nearestScriptCommand(trimmed.c_str());
    if (near != nullptr) {
      add("unknown command " + quoted(name) + "; did you mean " + quoted(near) +
          "? The installer ignores the line");
      return;
    }
    if (hasValue) {
      std::string all;
      for (int i = 0; i < ScriptCommandCount; i++) all += std::string(i ? ", " : "") + scriptCommandNames[i];
      add("unknown command " + quoted(name) + "; the installer ignores the line (the commands are " + all +
          ")");
      return;
    }
    add("the line names no command and the installer ignores it (the script has no comment syntax)");
  }

  // A Text or License block from the line after number: lines up to one that
  // begins with '}'.
  void block(int number, const char* next, const char* command) {
    // Line numbers keep counting in at, so blockEnd covers every line the block takes in.
    std::unique_ptr<char[]> text(new char[ScriptValueSize]);
    int at = number;
    size_t size = 0;
    bool closed = false;
    for (const char* p = next; (p = readScriptLine(p, text.get(), nullptr, nullptr, nullptr)) != nullptr;) {
      at++;
      if (text[0] == '}') {
        closed = true;
        break;
      }
      // A '{' line is skipped only before any line has been counted. Each counted line adds its
      // length without trailing blanks plus two.
      if (size == 0 && text[0] == '{') continue;
      size_t n = strlen(text.get());
      while (n > 0 && text[n - 1] == ' ') n--;
      size += n + 2;
    }
    // The block range only moves forward. It is recorded even when the block is not closed, and
    // then every later line counts as inside the block.
    if (at > blockEnd) blockStart = number, blockEnd = at;
    if (!closed)
      add(std::string("the block of ") + command +
          " has no closing '}' line; it takes in every line to the end of the script");
    if (size >= size_t(ScriptBlockSize)) {
      char why[120];
      snprintf(why, sizeof(why), "the block of %s has %zu bytes; the installer keeps the first %d", command,
               size, ScriptBlockSize - 1);
      add(why);
    }
  }

  // Path forms as the installer resolves them (runPath): a leading quote is
  // dropped, ".\" is below the current folder, "\..." and "X:..." stay as they
  // are, anything else goes below the program files folder.
  void checkPath(const char* value) {
    // Only one leading and one trailing quote are removed.
    const char* rest = value[0] == '"' ? value + 1 : value;
    std::string path = rest;
    if (!path.empty() && path.back() == '"') path.pop_back();
    if (path.empty()) {
      add("Path without a folder makes the program files folder itself the destination");
      return;
    }
    // A leading dot without ".\" after it, such as "..\x" or ".x", is not below the current
    // folder.
    if (path[0] == '.' && path.compare(0, 2, ".\\") != 0) {
      add("Path=" + path +
          " is taken as a folder below the program files folder; write .\\NAME for a folder "
          "below the current one");
      return;
    }
    // "D:" or "D:x" has no separator after the colon. For "D:x" the suggested form is "D:\x".
    if (path.size() >= 2 && path[1] == ':' && (path.size() == 2 || !isPathSeparator(path[2]))) {
      add("Path=" + path + " names the drive's current folder, which differs from run to run; write " +
          path.substr(0, 2) + "\\" + path.substr(2));
      return;
    }
    // The colon search starts at index 2, so a drive colon is passed over. A later colon is
    // accepted when the path holds '%', because a variable is expanded there. For example,
    // "C:\a:b" is reported for its ':'.
    const size_t badAt = path.find_first_of("<>|*?\"", 0);
    const size_t colon = path.find(':', 2);
    if (badAt != std::string::npos || (colon != std::string::npos && path.find('%') == std::string::npos))
      add("Path=" + path + " holds " +
          quoted(std::string(1, path[badAt != std::string::npos ? badAt : colon]).c_str()) +
          ", which no folder name may hold; the destination cannot be created");
  }

  // The question is the text before '@' when the value holds '@' and no comma,
  // else field 1 with field 2 as its caption.
  void checkTempMode(const char* value, char (*fields)[ScriptValueSize]) {
    if (*value == 0) return;
    const char* at = strchr(value, '@');
    // The '@' form applies only when there is no comma. Its question is empty when '@' is the
    // first character; otherwise the question is field 1.
    const bool atForm = strchr(value, ',') == nullptr && at != nullptr;
    if (atForm ? at == value : fields[0][0] == 0)
      add("TempMode asks an empty question; write TempMode=QUESTION,CAPTION, or TempMode alone to ask none");
    if (!atForm && fields[2][0] != 0)
      add("TempMode has more than a question and a caption; the installer ignores " + quoted(fields[2]) +
          " and what follows (write \"\" around a question that holds a comma)");
  }

  void checkProgram(bool isPresetup, const char* value) {
    const char* command = isPresetup ? "Presetup" : "Setup";
    if (*value == 0) {
      add(std::string(command) + " without a program runs nothing");
      return;
    }
    // Without the archive's names only the empty-program check runs.
    if (input.archiveNames == nullptr) return;
    ArchiveHost host(*input.archiveNames);
    std::unique_ptr<ProgramCommand> program(new ProgramCommand);
    // The file field is checked even when prepareProgram fails. Absolute and %VARIABLE% paths are
    // never reported.
    const bool prepared = prepareProgram(host, value, "", isPresetup, program.get());
    if (isOutsidePath(program->file)) return;
    // Four more bytes leave room for ".exe". The name counts as found as it is or with ".exe"
    // added, but only when the program was prepared.
    char withExe[ProgramCommandSize + 4];
    snprintf(withExe, sizeof(withExe), "%s.exe", program->file);
    if (prepared && (host.fileAttributes(program->file) == AttributeFile ||
                     host.fileAttributes(withExe) == AttributeFile))
      return;
    // A name that matches only as a folder gets its own finding instead of the general "not in the
    // archive" one.
    if (host.fileAttributes(program->file) == AttributeFolder) {
      add(std::string(command) + " program " + quoted(program->file) +
          " is a folder of the archive: a '/' starts the program's parameters, so write '\\' between "
          "folders");
      return;
    }
    add(std::string(command) + " program " + quoted(program->file) +
        " is not in the archive and is neither an absolute path nor a %VARIABLE% path" +
        (isPresetup ? "; the installer skips it"
                    : "; the installer would have to find it on the target system"));
  }

  void checkShortcut(char (*fields)[ScriptValueSize], const char* rest) {
    // Only the first character counts and case does not matter, so "desk" is read as D.
    const char kind = char(toupper(u8(fields[0][0])));
    if (kind != 'P' && kind != 'S' && kind != 'T' && kind != 'D')
      add("Shortcut kind " + quoted(fields[0]) +
          " is none of P (programs menu), S (start menu), T (startup), D (desktop); the installer puts the "
          "link "
          "on the desktop");
    if (rest != nullptr && *rest != 0)
      add("Shortcut has more than 6 fields; the installer ignores " + quoted(rest));
    if (fields[1][0] == 0) {
      add("Shortcut without a target (field 2) makes a link to the destination folder");
      return;
    }
    // Field index 4 is the link name, and a '\' or '/' in it is reported.
    if (strpbrk(fields[4], "\\/") != nullptr)
      add("Shortcut link name " + quoted(fields[4]) +
          " holds a folder; the installer uses only its last part " + quoted(pointToName(fields[4])) +
          " (field 3 is the subfolder)");
    if (input.archiveNames == nullptr) return;
    ArchiveHost host(*input.archiveNames);
    std::unique_ptr<char[]> target(new char[ScriptValueSize]), arguments(new char[ScriptValueSize]);
    splitShortcutTarget(host, fields[1], target.get(), arguments.get());
    // Unlike the program check, a folder of the archive also counts as a target that exists.
    if (isOutsidePath(target.get()) || host.fileAttributes(target.get()) != sys::InvalidFileAttributes)
      return;
    add("Shortcut target " + quoted(target.get()) +
        " is not in the archive and is neither an absolute path nor a %VARIABLE% path");
  }

  // Only a reference to the input is held, so the Checker must not outlive it.
  const ScriptCheckInput& input;
  std::vector<ScriptFinding> findings;
  int line = 0;
  // The lines of the latest Text or License block reach to blockEnd.
  int blockStart = 0, blockEnd = 0;
};

}  // namespace

// Names under three characters are never matched. The starting distance is one above the limit, so
// only a distance at or below the limit wins, and on a tie the earlier command is kept. For
// example, a five-letter name allows one slip.
const char* nearestScriptCommand(const char* name) {
  const size_t length = strlen(name);
  if (length < 3) return nullptr;
  // One slip in a short name, two in a longer one.
  int bestDistance = (length <= 5 ? 1 : 2) + 1;
  const char* best = nullptr;
  for (int i = 0; i < ScriptCommandCount; i++) {
    const int d = editDistance(name, scriptCommandNames[i]);
    if (d < bestDistance) best = scriptCommandNames[i], bestDistance = d;
  }
  return best;
}

// The Checker lives only for this call.
std::vector<ScriptFinding> checkInstallScript(const ScriptCheckInput& input) {
  return Checker(input).run();
}

std::string formatFinding(const char* fileName, const ScriptFinding& finding, bool asError) {
  char head[32];
  // The head is, for example, ":12: warning: ", placed after fileName and before the finding's
  // text.
  snprintf(head, sizeof(head), ":%d: %s: ", finding.line, asError ? "error" : "warning");
  return fileName + std::string(head) + finding.text;
}

std::vector<ScriptFinding> checkScriptBytes(const u8* data, size_t size,
                                            const std::vector<std::u16string>* archiveNames) {
  CommentText comment;
  prepareComment(data, size, comment);
  return checkCommentScript(comment, archiveNames);
}

std::vector<ScriptFinding> checkCommentScript(const CommentText& comment,
                                              const std::vector<std::u16string>* archiveNames) {
  // The buffer holds two bytes per unit plus a terminator. The lambda returns whether the
  // conversion was exact, and out ends at the first zero byte.
  auto toAnsi = [](const wchar16* units, std::string& out) {
    std::vector<char> bytes(wcsLen(units) * 2 + 1);
    const bool exact = wideToAnsi(units, bytes.data(), int(bytes.size()));
    out = bytes.data();
    return exact;
  };
  std::string text;
  bool lossy = false;
  if (comment.utf16) {
    std::vector<wchar16> units(comment.bytes.size() / 2 + 1);
    // Only whole byte pairs are converted, and the last unit is set to 0 as the terminator.
    bytesLEToWide(comment.bytes.data(), units.data(), int(units.size() - 1));
    units.back() = 0;
    // prepareComment keeps UTF-16 only when the ANSI form is not exact.
    toAnsi(units.data(), text);
    // Lossy is set whatever toAnsi returns; the script's own text is checked in its converted
    // form.
    lossy = true;
  } else {
    text.assign(comment.bytes.begin(), comment.bytes.end());
    text = text.c_str();  // the installer reads up to the first zero byte
  }
  std::vector<std::string> names;
  if (archiveNames != nullptr) {
    for (const std::u16string& n : *archiveNames) {
      std::string ansi;
      toAnsi(n.c_str(), ansi);
      names.push_back(ansi);
    }
  }
  ScriptCheckInput input;
  input.text = text.c_str();
  // names is a local of this function and stays alive while the check runs, so the hosts'
  // references to it stay valid.
  input.archiveNames = archiveNames != nullptr ? &names : nullptr;
  std::vector<ScriptFinding> findings = checkInstallScript(input);
  if (lossy) {
    char why[320];
    snprintf(why, sizeof(why),
             "the script holds characters that code page %u lacks, so it is stored as UTF-16 and each system "
             "converts it to its own code page: where that lacks them the installer shows '?' (--code-page "
             "chooses the code page the script is meant for)",
             unsigned(sys::ansiCodePage()));
    findings.insert(findings.begin(), {1, why});
  }
  return findings;
}

}  // namespace zoq
