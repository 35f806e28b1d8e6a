// A base for tests that run the extraction driver: a scratch folder whose fresh "dest"
// folder is the current one while a test runs (entries land there), and the
// process-wide settings and error state reset before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "fs/error_reporter.h"
#include "fs/installer_settings.h"
#include "test_env.h"

namespace zoq {

class DestinationTest : public ::testing::Test {
 protected:
  explicit DestinationTest(const char* scratchPrefix) : scratch(scratchPrefix) {}

  void SetUp() override {
    ASSERT_FALSE(scratch.root.empty());
    dest = scratch.path / "dest";
    std::filesystem::create_directory(dest);
    std::error_code ec;
    previous = std::filesystem::current_path(ec);
    std::filesystem::current_path(dest, ec);
    ASSERT_FALSE(ec);
    installerSettings().reset();
    errorReporter().reset();
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::current_path(previous, ec);
    installerSettings().reset();
    errorReporter().reset();
  }

  ScratchFolder scratch;
  std::filesystem::path dest, previous;
};

}  // namespace zoq
