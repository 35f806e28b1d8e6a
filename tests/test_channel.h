// A recording UserChannel for tests: keeps every logged line with its id and its
// English text formatted with the argument, answers the questions (write error,
// password, next volume, replace, rename) from scripts and records them, and
// counts final waits (echoing the log to stderr there, so a death test can match
// what was logged before the process ended).
#pragma once

#include <stdio.h>

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fs/installer_settings.h"
#include "fs/message_ids.h"
#include "fs/user_channel.h"

namespace zoq {

class TestChannel : public UserChannel {
 public:
  enum class Kind { Message, Error };
  struct Line {
    Kind kind;
    int id;
    std::string text;
  };

  std::vector<Line> lines;
  // Set to make error reports stop, as after the user pressed Cancel.
  bool cancelState = false;
  // Answers for askRetryWrite in order (true = Retry); when empty, defaultRetry.
  std::deque<bool> retryAnswers;
  bool defaultRetry = false;
  // Runs before the scripted answer is taken, e.g. to free the disk.
  std::function<void(const char* fileName)> onAskRetryWrite;
  std::vector<std::string> retryQuestions;
  int finalWaitCount = 0;
  // Runs in finalWait after the log has been echoed, e.g. to show what a fatal exit left.
  std::function<void()> onFinalWait;

  // A scripted answer to a dialog: its result and, for OK, the text it leaves.
  struct Answer {
    int result;
    std::string text;
  };
  // When a script is empty the dialog cannot be shown (-1; rename: Cancel).
  std::deque<Answer> passwordAnswers;
  std::deque<Answer> nextVolumeAnswers;
  std::deque<int> replaceAnswers;
  std::deque<Answer> renameAnswers;
  std::vector<std::string> passwordQuestions;
  std::vector<std::string> nextVolumeQuestions;
  std::vector<std::string> replaceQuestions;
  std::vector<std::string> renameQuestions;
  std::vector<std::pair<u64, u64>> progress;
  int pumpCount = 0;

  // The English text of `id` with "%s" replaced by arg ("%%" gives "%").
  static std::string format(int id, const char* arg) {
    const char* text = englishText(id);
    std::string out;
    bool argUsed = false;
    for (const char* p = text; *p != 0; p++) {
      if (p[0] == '%' && p[1] == '%') {
        out += '%';
        p++;
      } else if (p[0] == '%' && p[1] == 's' && !argUsed) {
        out += arg != nullptr ? arg : "";
        argUsed = true;
        p++;
      } else {
        out += *p;
      }
    }
    return out;
  }

  void logMessage(int id, const char* arg) override { lines.push_back({Kind::Message, id, format(id, arg)}); }
  void logError(int id, const char* arg) override {
    std::string text = format(id, arg);
    if (!text.empty()) lines.push_back({Kind::Error, id, text});
  }
  bool cancelled() override { return cancelState || installerSettings().cancelState != 0; }
  bool askRetryWrite(const char* fileName) override {
    retryQuestions.push_back(fileName != nullptr ? fileName : "");
    if (onAskRetryWrite) onAskRetryWrite(fileName);
    if (retryAnswers.empty()) return defaultRetry;
    const bool answer = retryAnswers.front();
    retryAnswers.pop_front();
    return answer;
  }
  int passwordDialog(const char* name, char* password, int size) override {
    passwordQuestions.push_back(name != nullptr ? name : "");
    return answer(passwordAnswers, password, size, -1);
  }
  int nextVolumeDialog(char* nameBuffer) override {
    nextVolumeQuestions.push_back(nameBuffer);
    return answer(nextVolumeAnswers, nameBuffer, 1024, -1);
  }
  int replaceDialog(const char* name, u32, u32) override {
    replaceQuestions.push_back(name);
    if (replaceAnswers.empty()) return -1;
    const int result = replaceAnswers.front();
    replaceAnswers.pop_front();
    return result;
  }
  int renameDialog(char* nameBuffer) override {
    renameQuestions.push_back(nameBuffer);
    return answer(renameAnswers, nameBuffer, 1024, 0);
  }
  void reportProgress(u64 done, u64 total) override { progress.push_back({done, total}); }
  void pumpMessages() override { pumpCount++; }
  void finalWait() override {
    finalWaitCount++;
    for (const Line& line : lines)
      fprintf(stderr, "LOG %s %d: %s\n", line.kind == Kind::Error ? "error" : "message", line.id,
              line.text.c_str());
    fprintf(stderr, "FINALWAIT lines=%d\n", int(lines.size()));
    if (onFinalWait) onFinalWait();
    fflush(stderr);
  }

  // Lines of one id, in order.
  std::vector<std::string> linesOf(int id) const {
    std::vector<std::string> out;
    for (const Line& line : lines)
      if (line.id == id) out.push_back(line.text);
    return out;
  }

  int errorCount() const {
    int n = 0;
    for (const Line& line : lines) n += line.kind == Kind::Error;
    return n;
  }

 private:
  // Takes the next scripted answer; OK (1) leaves its text in buffer[size].
  static int answer(std::deque<Answer>& script, char* buffer, int size, int whenEmpty) {
    if (script.empty()) return whenEmpty;
    Answer a = script.front();
    script.pop_front();
    if (a.result == 1 && size > 0) {
      size_t n = a.text.size() < size_t(size - 1) ? a.text.size() : size_t(size - 1);
      a.text.copy(buffer, n);
      buffer[n] = 0;
    }
    return a.result;
  }
};

// Makes a channel the current one for a scope.
class ScopedChannel {
 public:
  explicit ScopedChannel(UserChannel* channel) : previous(userChannel()) { setUserChannel(channel); }
  ~ScopedChannel() { setUserChannel(previous); }
  ScopedChannel(const ScopedChannel&) = delete;
  ScopedChannel& operator=(const ScopedChannel&) = delete;

 private:
  UserChannel* previous;
};

}  // namespace zoq
