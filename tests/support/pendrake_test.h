// The base fixture of the end-to-end tests that run the real pendrake: the
// program found through PENDRAKE, a temporary directory as drive C: with the
// served directory C:\COCO in it, a pty as COM1, and the CoCo's end of the
// pty for cocosim. A test adds only what differs: its files, its answers or
// arguments, and how it runs the program (in tmux, or as a service).
//
//   Environment(extra)           COCO_DRIVE_C and COCO_COM1, plus `extra`
//   Command(arguments)           pendrake and its arguments, quoted for sh
//   Write(name, bytes)           a file in C:\COCO
//   Launch(arguments, ...)       pendrake in tmux, at its drive prompt
//   StartServing(answers, ...)   the same with the four prompts answered
//                                (Return for each answer not given), and
//                                serving: the instruction line stands
//   BackToIdle(timeout)          the instruction line back on row 16
//   Row(row)                     that screen row without trailing blanks
//   Dload(name, options)         cocosim's DLOAD of `name` on the pty
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"
#include "tests/support/tmux_session.h"
#include "tools/cocosim/pty_pair.h"
#include "tools/cocosim/simulator.h"

namespace coco::testing {

// The end of the idle instruction line, in every speed's wording.
inline constexpr char kInstructions[] = "at CoCo keyboard";
// The end of the drive prompt, the first thing pendrake shows.
inline constexpr char kDrivePromptShown[] = "(Q to quit):";
// The line after a completed transfer.
inline constexpr char kSucceeded[] = "Send successfully completed";

// The four start-up answers; an empty one is Return alone.
struct Answers {
  std::string drive{};
  std::string directory{};
  std::string port{};
  std::string speed{};
};

class PendrakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* pendrake = std::getenv("PENDRAKE");
    ASSERT_NE(pendrake, nullptr) << "PENDRAKE names the program under test";
    pendrake_ = pendrake;
    std::filesystem::create_directory(served());
  }

  std::filesystem::path served() const { return drive_c_.path() / "coco"; }

  std::map<std::string, std::string> Environment(
      const std::map<std::string, std::string>& extra = {}) const {
    std::map<std::string, std::string> environment = {{"COCO_DRIVE_C", drive_c_.path().string()},
                                                      {"COCO_COM1", pty_.device_path()}};
    for (const auto& [name, value] : extra) environment[name] = value;
    return environment;
  }

  std::string Command(const std::vector<std::string>& arguments = {}) const {
    std::string command = ShellQuote(pendrake_);
    for (const std::string& argument : arguments) command += " " + ShellQuote(argument);
    return command;
  }

  void Write(const std::string& name, const std::string& bytes) {
    drive_c_.Write("coco/" + name, bytes);
  }

  // pendrake in tmux, started in `directory` of drive C:, at its drive prompt.
  std::unique_ptr<TmuxSession> Launch(const std::vector<std::string>& arguments = {},
                                      const std::map<std::string, std::string>& extra = {},
                                      const std::string& directory = "coco") {
    auto session = std::make_unique<TmuxSession>(
        Command(arguments), (drive_c_.path() / directory).string(), Environment(extra));
    EXPECT_TRUE(session->WaitForText(kDrivePromptShown)) << "no drive prompt";
    return session;
  }

  // session_ serving after `answers`, each typed once its prompt stands.
  void StartServing(const Answers& answers = {},
                    const std::map<std::string, std::string>& extra = {},
                    const std::string& directory = "coco") {
    session_ = Launch({}, extra, directory);
    const std::pair<const char*, const std::string*> prompts[] = {
        {kDrivePromptShown, &answers.drive},
        {"current directory:", &answers.directory},
        {"(1*/2/3/4):", &answers.port},
        {"baud (3/1*):", &answers.speed},
    };
    for (const auto& [prompt, answer] : prompts) {
      ASSERT_TRUE(session_->WaitForText(prompt)) << "no prompt " << prompt;
      if (!answer->empty()) session_->Type(*answer);
      session_->Press("Enter");
    }
    ASSERT_TRUE(session_->WaitForText(kInstructions)) << "no instructions";
  }

  bool BackToIdle(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    return session_->WaitForTextInRow(16, kInstructions, timeout);
  }

  std::string Row(int row) const { return Trimmed(session_->Row(row)); }

  cocosim::Result Dload(const std::string& name, const cocosim::Options& options = {}) {
    return cocosim::Dload(pty_.master(), name, options);
  }

  std::string pendrake_;
  TempDir drive_c_;
  cocosim::PtyPair pty_;
  std::unique_ptr<TmuxSession> session_;
};

}  // namespace coco::testing
