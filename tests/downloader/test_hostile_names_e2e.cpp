// Names that would break DLOADDIR, end to end: the real pendrake in tmux
// serving a directory and a tape image whose names hold a double quote, a
// CR, a trailing dot or two dots, and cocosim playing the CoCo. The
// DLOADDIR it fetches reads back as BASIC (each line numbered, every
// string closed, no control bytes), and every name it lists fetches its
// own file.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/dloaddir_check.h"
#include "tests/support/image_writer.h"
#include "tests/support/pendrake_test.h"
#include "tools/cocosim/simulator.h"

namespace coco {
namespace {

using testing::kSucceeded;

const std::vector<std::string> kHostileNames = {"A\"B.TXT", "X\rY.BAS", "C.", "A.B.BAS", "GOOD"};

// The file of each name: an ASCII program of its own.
std::string BytesOf(std::size_t index) {
  return "10 REM FILE " + std::to_string(index) + "\r";
}

class HostileNamesTest : public testing::PendrakeTest {
 protected:
  cocosim::Result Fetch(const std::string& name) {
    SCOPED_TRACE(name);
    const cocosim::Result result = Dload(name);
    EXPECT_EQ(result.outcome, cocosim::Outcome::kLoaded);
    EXPECT_TRUE(session_->WaitForText(kSucceeded));
    EXPECT_TRUE(BackToIdle());
    return result;
  }

  // DLOADDIR as BASIC, then each name it lists: every file once.
  void ExpectEveryListedNameFetchesItsFile() {
    std::string program = Fetch("DLOADDIR").data;
    // A short last block ends in a CR of the transfer's own.
    if (program.size() >= 2 && program.compare(program.size() - 2, 2, "\n\r") == 0) {
      program.pop_back();
    }
    const testing::DloaddirCheck check = testing::CheckDloaddir(program);
    EXPECT_EQ(check.problems, std::vector<std::string>{}) << program;
    std::set<std::string> fetched;
    for (const std::string& listed : check.names) {
      if (listed == "DLOADDIR.BAS") continue;
      fetched.insert(Fetch(testing::NamePart(listed)).data);
    }
    std::set<std::string> expected;
    for (std::size_t i = 0; i < kHostileNames.size(); ++i) expected.insert(BytesOf(i));
    EXPECT_EQ(fetched, expected);
  }
};

TEST_F(HostileNamesTest, ADirectoryOfHostileNamesListsAndServesEveryFile) {
  for (std::size_t i = 0; i < kHostileNames.size(); ++i) Write(kHostileNames[i], BytesOf(i));
  StartServing();
  ExpectEveryListedNameFetchesItsFile();
}

TEST_F(HostileNamesTest, ATapeOfHostileNamesListsAndServesEveryMember) {
  testing::CassetteImageWriter tape;
  for (std::size_t i = 0; i < kHostileNames.size(); ++i) {
    tape.File({kHostileNames[i], 0, true, BytesOf(i)});
  }
  Write("HOSTILE.CAS", tape.Bytes());
  StartServing({.directory = "hostile.cas"});
  ExpectEveryListedNameFetchesItsFile();
}

}  // namespace
}  // namespace coco
