// A served directory for the start-up tests: a real temporary directory
// mapped as drive C: (so C:\ is its root and the current directory), and the
// downloader's state, error state and channels fresh for each test.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include "downloader/state.h"
#include "services/errors.h"
#include "services/files/channels.h"
#include "services/files/directories.h"
#include "tests/support/temp_dir.h"

namespace coco::testing {

class ServedDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("COCO_DRIVE_C", dir_.path().c_str(), 1);
    ResetDrivesForTesting();
    ResetDownloaderStateForTesting();
    ResetErrorStateForTesting();
  }
  void TearDown() override {
    CloseAllChannels();
    ResetErrorStateForTesting();
    ResetDownloaderStateForTesting();
    unsetenv("COCO_DRIVE_C");
    ResetDrivesForTesting();
  }

  // An ordinary file with a few bytes of its own name.
  void AddFile(const std::string& name) { dir_.Write(name, name); }

  TempDir dir_;
};

}  // namespace coco::testing
