// A recording UserChannel for tests: keeps every logged line with its id and its
// English text formatted with the argument, answers the write-error question from
// a script, and counts final waits (echoing the log to stderr there, so a death
// test can match what was logged before the process ended).
#pragma once

#include <stdio.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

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
  bool cancelled() override { return cancelState; }
  bool askRetryWrite(const char* fileName) override {
    retryQuestions.push_back(fileName != nullptr ? fileName : "");
    if (onAskRetryWrite) onAskRetryWrite(fileName);
    if (retryAnswers.empty()) return defaultRetry;
    const bool answer = retryAnswers.front();
    retryAnswers.pop_front();
    return answer;
  }
  void finalWait() override {
    finalWaitCount++;
    for (const Line& line : lines)
      fprintf(stderr, "LOG %s %d: %s\n", line.kind == Kind::Error ? "error" : "message", line.id, line.text.c_str());
    fprintf(stderr, "FINALWAIT lines=%d\n", int(lines.size()));
    fflush(stderr);
  }

  int errorCount() const {
    int n = 0;
    for (const Line& line : lines) n += line.kind == Kind::Error;
    return n;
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
