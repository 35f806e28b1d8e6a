// What the tests need to know about where they run: Wine stands in for Windows here, and a few
// of its answers differ from a real system's (no creation times of its own on Linux file
// systems, read-only bits not enforced for root, a lenient calendar check).
#pragma once

#ifdef _WIN32
#include <windows.h>

inline bool runningUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#else
inline bool runningUnderWine() {
  return false;
}
#endif

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

// A fresh, empty folder under the system's temporary folder, removed with everything in it
// when the object goes. `root` is its name as the backends take it.
class ScratchFolder {
 public:
  explicit ScratchFolder(const char* prefix) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int i = 0; i < 100 && path.empty(); i++) {
      std::filesystem::path candidate =
          base / (std::string(prefix) + "-" + std::to_string(ticks) + "-" + std::to_string(i));
      if (std::filesystem::create_directory(candidate, ec)) path = candidate;
    }
    root = path.string();
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::filesystem::path path;
  std::string root;
};

// Up to maxBytes of a file of the benchmark corpus (build/corpus, made by
// bench/make-corpus, or the folder ZOQ_CORPUS names); tests run in the build
// folder. Empty when the file is not there: corpus tests then skip.
inline std::vector<unsigned char> corpusFile(const char* name, size_t maxBytes) {
  std::string roots[] = {getenv("ZOQ_CORPUS") ? getenv("ZOQ_CORPUS") : "", "../corpus", "build/corpus",
                         "corpus"};
  for (const std::string& root : roots) {
    if (root.empty()) continue;
    FILE* f = fopen((root + "/" + name).c_str(), "rb");
    if (f == nullptr) continue;
    std::vector<unsigned char> data(maxBytes);
    data.resize(fread(data.data(), 1, maxBytes, f));
    fclose(f);
    return data;
  }
  return {};
}
