// ScriptCheck: the author's check of an installer script before it is packed.
// The script is read with the installer's own line reader, field splitter,
// command table and program rules (app/install_script.h, app/post_actions.h), and
// every line that the installer would ignore, misread or fail on gets a finding
// with its line number: unknown commands, values out of range, unclosed blocks,
// lines beyond the line buffer, programs that are not in the archive.
#pragma once

#include <string>
#include <vector>

#include "fs/base.h"
#include "pack/comment_text.h"

namespace zoq {

struct ScriptFinding {
  int line;  // 1-based; CR, LF and CR LF each end one line, as in the installer
  std::string text;
};

struct ScriptCheckInput {
  // The script as the installer reads it: ANSI text of the installer's code page.
  const char* text = nullptr;
  // The entries of the archive ('\' between folders, ANSI), compared without
  // regard to case; null when the contents are unknown (programs and shortcut
  // targets are then not looked for).
  const std::vector<std::string>* archiveNames = nullptr;
};

// The findings in line order; none for a script the installer reads as written.
std::vector<ScriptFinding> checkInstallScript(const ScriptCheckInput& input);

// A finding as the author's tool prints it: "FILE:LINE: warning: TEXT" (or
// "error:" when warnings count as errors).
std::string formatFinding(const char* fileName, const ScriptFinding& finding, bool asError);

// The check of a script file's bytes (UTF-8, UTF-16LE with its mark, or ANSI, as
// --comment takes them), converted as the installer will read them. archiveNames
// as in ScriptCheckInput, here in UTF-16. Characters the ANSI code page lacks are
// a finding of their own: such a script is stored as UTF-16.
std::vector<ScriptFinding> checkScriptBytes(const u8* data, size_t size,
                                            const std::vector<std::u16string>* archiveNames);
// The same for a comment already prepared for the archive.
std::vector<ScriptFinding> checkCommentScript(const CommentText& comment,
                                              const std::vector<std::u16string>* archiveNames);

// The known command nearest to name (case-insensitive edit distance with
// transpositions), or null when none is close enough to be a misspelling.
const char* nearestScriptCommand(const char* name);

}  // namespace zoq
