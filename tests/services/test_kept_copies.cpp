// Kept copies on a real temporary directory mapped as drive C:: the hidden
// folder made when missing, copies of one stamp under names of their own,
// and links refused with nothing written.
#include "services/files/kept_copies.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "services/errors.h"
#include "services/files/directories.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"

namespace coco {
namespace {

namespace fs = std::filesystem;
using testing::ErrorOf;
using testing::TempDir;

class KeptCopiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("COCO_DRIVE_C", drive_c_.path().c_str(), 1);
    ResetDrivesForTesting();
  }
  void TearDown() override {
    unsetenv("COCO_DRIVE_C");
    ResetDrivesForTesting();
  }

  // Every name in the folder, new files of a failed copy included.
  std::set<std::string> InFolder() const {
    std::set<std::string> names;
    if (!fs::is_directory(drive_c_.path() / ".kept")) return names;
    for (const auto& entry : fs::directory_iterator(drive_c_.path() / ".kept"))
      names.insert(entry.path().filename().string());
    return names;
  }

  TempDir drive_c_;
};

TEST_F(KeptCopiesTest, CopiesOfOneStampGetNamesOfTheirOwnAndNoneIsOverwritten) {
  for (const char* content : {"first", "second", "third"}) {
    drive_c_.Write("PROG.BAS", content);
    const Text kept = KeepCopyOf("C:\\PROG.BAS", ".kept", "20261226-061500");
    EXPECT_EQ(drive_c_.Read(kept), content) << kept;
  }
  EXPECT_EQ(InFolder(),
            (std::set<std::string>{"PROG.BAS.20261226-061500", "PROG.BAS.20261226-061500-2",
                                   "PROG.BAS.20261226-061500-3"}));
  EXPECT_EQ(fs::status(drive_c_.path() / ".kept").permissions() & fs::perms::all,
            fs::perms::owner_all);
  EXPECT_EQ(drive_c_.Read("PROG.BAS"), "third") << "the original is only read";
}

// A folder or a file that is a link is refused before anything is written,
// and nothing is written where the link points.
TEST_F(KeptCopiesTest, LinksAreRefusedAndNothingIsWritten) {
  TempDir elsewhere;
  drive_c_.Write("PROG.BAS", "program");
  fs::create_directory_symlink(elsewhere.path(), drive_c_.path() / ".kept");
  EXPECT_EQ(ErrorOf([] { KeepCopyOf("C:\\PROG.BAS", ".kept", "S"); }), kPathAccessError);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));

  fs::remove(drive_c_.path() / ".kept");
  drive_c_.Write(".kept", "a file, not a folder");
  EXPECT_EQ(ErrorOf([] { KeepCopyOf("C:\\PROG.BAS", ".kept", "S"); }), kPathAccessError);
  EXPECT_EQ(drive_c_.Read(".kept"), "a file, not a folder");

  fs::remove(drive_c_.path() / ".kept");
  elsewhere.Write("REAL.BAS", "elsewhere");
  fs::create_symlink(elsewhere.path() / "REAL.BAS", drive_c_.path() / "LINKED.BAS");
  EXPECT_EQ(ErrorOf([] { KeepCopyOf("C:\\LINKED.BAS", ".kept", "S"); }), kPathAccessError);
  EXPECT_TRUE(InFolder().empty());
}

}  // namespace
}  // namespace coco
