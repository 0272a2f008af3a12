// The real pendrake answering, over the pty, companion commands that the
// CoCo now leaves to it: commands it does not take, names and loads it
// refuses, and the list's pages that ask for a key. The CoCo is played byte
// for byte (tests/support/companion_coco.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/downloader/hostile_saves.h"
#include "tests/support/companion_coco.h"
#include "tests/support/pendrake_test.h"

namespace coco::testing {
namespace {

using namespace std::chrono_literals;

class CompanionRefusalTest : public PendrakeTest {
 protected:
  void Start() {
    ASSERT_NO_FATAL_FAILURE(StartServing({.speed = "4"}));
    pty_.CloseDeviceSide();
  }

  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(served()))
      names.insert(entry.path().filename().string());
    return names;
  }
};

// Each is answered with its message alone (nothing to move, no block 1),
// row 13 says what was refused with no byte of the name raw, and the served
// directory stays as it was.
TEST_F(CompanionRefusalTest, CommandsItDoesNotTakeAreAnsweredWithAMessageAlone) {
  Write("KEPT.BAS", std::string("\xFF\x00\x02\x00\x00", 5));
  Start();
  const std::set<std::string> before = Entries();
  CompanionCoco coco(pty_.master());
  for (const HostileCommand& command : kHostileCommands) {
    SCOPED_TRACE(command.label);
    SpeakHostileCommand(coco, command);
    EXPECT_TRUE(session_->WaitForTextInRow(13, "Companion: " + command.shown, 5s)) << Row(13);
    EXPECT_EQ(Row(13), std::string(9, ' ') + "Companion: " + command.shown);
    EXPECT_EQ(Entries(), before);
  }
  ASSERT_TRUE(BackToIdle());
  EXPECT_EQ(Dload("KEPT").outcome, cocosim::Outcome::kLoaded);
}

// 14 names a page: while another follows, the page says so and the CoCo
// waits for a key; the last page does not.
TEST_F(CompanionRefusalTest, ListPagesAskForAKeyWhileMoreFollow) {
  for (char c = 'A'; c <= 'O'; ++c) Write(std::string(1, c) + ".BAS", "10 END\n");
  Start();
  CompanionCoco coco(pty_.master());
  ASSERT_TRUE(coco.Command('D', ""));
  const CompanionCoco::Shown first = coco.Message(0);
  coco.Frame('E', 0);
  EXPECT_EQ(first.block.substr(0, 6), std::string("\x08\0\0\0\0\0", 6));
  EXPECT_EQ(first.text.size(), 14u * 16 + 9) << first.text;
  EXPECT_TRUE(first.text.ends_with("KEY: MORE")) << first.text;
  ASSERT_TRUE(BackToIdle());
  ASSERT_TRUE(coco.Command('D', "", {}, 1));
  const CompanionCoco::Shown last = coco.Message(0);
  coco.Frame('E', 0);
  EXPECT_EQ(last.block.substr(0, 6), std::string(6, '\0'));
  EXPECT_NE(last.text.find("O.BAS"), std::string::npos) << last.text;
  EXPECT_EQ(last.text.find("KEY: MORE"), std::string::npos) << last.text;
}

}  // namespace
}  // namespace coco::testing
