// Saves and commands no real companion sends, for the screen's and the
// log's tests: each one's bytes, what pendrake must answer on the CoCo, the
// screen's line and the log's reason. Every one of them must leave the
// served directory as it was.
//
//   kHostileSaves             the saves
//   SpeakHostileSave(c, s)    the CoCo's half of save s over c
//   kHostileCommands          commands refused at once (a file KEPT served)
//   SpeakHostileCommand(c, h) the CoCo's half of command h over c: block 0
//                             is the message alone, and nothing more is
//                             answered
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/companion_coco.h"

namespace coco::testing {

// The memory the test-side CoCo sends when a case does not say.
inline const CocoPointers kUsualMemory;

struct HostileSave {
  const char* label;
  std::string name;
  long length;          // announced: VARTAB - TXTTAB
  std::string program;  // what the puts carry, 256 bytes a block
  enum class End { kResult, kSilence, kAbort } end;
  std::string coco;    // block 0's message, or the result's
  std::string screen;  // row 17
  std::string reason;  // the log's
};

// A program image of `length` bytes that ends as one does.
inline std::string ImageOf(std::size_t length) {
  std::string image(length, 'x');
  image[length - 2] = image[length - 1] = '\0';
  return image;
}

inline const std::vector<HostileSave> kHostileSaves = {
    {"a name outside the CoCo's characters", "\x1B[2JA", 8, ImageOf(8), HostileSave::End::kResult,
     "BAD NAME", "Not saved: the name is not 1 to 8 of A-Z, 0-9 and -", "bad-name"},
    {"more than any CoCo's memory", "KEPT", 40000, "", HostileSave::End::kResult, "TOO LARGE",
     "Not saved: 40000 bytes, more than a CoCo holds", "too-large"},
    {"the line silent half-way (the CoCo reset)", "KEPT", 600, ImageOf(600).substr(0, 256),
     HostileSave::End::kSilence, "", "Not saved: the CoCo stopped after 256 of 600 bytes",
     "stopped"},
    {"broken off half-way", "KEPT", 600, ImageOf(600).substr(0, 512), HostileSave::End::kAbort, "",
     "Not saved: the CoCo stopped after 512 of 600 bytes", "stopped"},
    {"the program's end below its start", "KEPT", -2, "", HostileSave::End::kResult, "NO PROGRAM",
     "Not saved: the program's end lies below its start", "no-program"},
    {"fewer bytes than announced", "KEPT", 600, ImageOf(600).substr(0, 512),
     HostileSave::End::kResult, "CUT SHORT: NOT SAVED", "Not saved: 512 of 600 bytes came",
     "cut-short"},
    {"no program's end", "KEPT", 4, "\x01\x02\x03\x04", HostileSave::End::kResult,
     "NO PROGRAM END: NOT SAVED", "Not saved: the bytes do not end as a program does",
     "no-program-end"},
};

inline void SpeakHostileSave(CompanionCoco& coco, const HostileSave& save) {
  ASSERT_TRUE(coco.Save(save.name, save.length));
  const CompanionCoco::Shown block0 = coco.Message(0);
  if (block0.does == 0) {
    EXPECT_EQ(block0.text, save.coco) << "refused at once";
    coco.Frame('E', 0);
    return;
  }
  // Puts, then block FFFF's text: one segment, the program from TXTTAB.
  ASSERT_EQ(block0.does, 0x80);
  const unsigned txttab = kUsualMemory.txttab;
  EXPECT_EQ(block0.block.substr(1, 9),
            std::string({'\x01', 0, 0, 0, 0, static_cast<char>(txttab >> 8),
                         static_cast<char>(txttab & 0xFF), static_cast<char>(save.length >> 8),
                         static_cast<char>(save.length & 0xFF)}));
  for (std::size_t at = 0, block = 1; at < save.program.size(); at += 256, ++block)
    ASSERT_TRUE(coco.Put(static_cast<std::uint16_t>(block), save.program.substr(at, 256)));
  switch (save.end) {
    case HostileSave::End::kResult:
      EXPECT_EQ(coco.Message(0xFFFF).text, save.coco);
      coco.Frame('E', 0);
      break;
    case HostileSave::End::kAbort:
      coco.Frame('X', 0);
      break;
    case HostileSave::End::kSilence:
      // pendrake gives up after 2 s without a frame.
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      break;
  }
}

struct HostileCommand {
  const char* label;
  char letter;
  std::string name;
  CocoPointers memory;
  std::string coco;    // block 0's message
  std::string shown;   // row 13, after "Companion: "
  std::string reason;  // the log's
};

// The stack of the last case leaves no room above TXTTAB for any program.
inline const CocoPointers kNoRoom{0x1E01, 0x1E03, 0x1E01 + 64};
inline const std::vector<HostileCommand> kHostileCommands = {
    {"a letter it does not take", 'X', "", kUsualMemory, "L NAME, S NAME OR D",
     "Refused X at 57600 baud", "bad-command"},
    {"a load without a name", 'L', "", kUsualMemory, "L NAME, S NAME OR D",
     "Refused L at 57600 baud", "bad-command"},
    {"a save without a name", 'S', "", kUsualMemory, "L NAME, S NAME OR D",
     "Refused S at 57600 baud", "bad-command"},
    {"a list with a name", 'D', "FOO", kUsualMemory, "L NAME, S NAME OR D",
     "Refused D FOO at 57600 baud", "bad-command"},
    {"a load of a name outside the CoCo's characters", 'L', "\x1B[2J", kUsualMemory, "BAD NAME",
     "Refused ?[2J at 57600 baud", "bad-name"},
    {"a load too large for the stack sent", 'L', "KEPT", kNoRoom, "TOO LARGE",
     "Refused KEPT at 57600 baud", "too-large"},
};

inline void SpeakHostileCommand(CompanionCoco& coco, const HostileCommand& command) {
  ASSERT_TRUE(coco.Command(command.letter, command.name, command.memory));
  const CompanionCoco::Shown block0 = coco.Message(0);
  EXPECT_EQ(block0.block.substr(0, 6), std::string(6, '\0')) << "a message: nothing to move";
  EXPECT_EQ(block0.text, command.coco);
  EXPECT_EQ(coco.Message(1).does, -1) << "no block 1";
  coco.Frame('E', 0);
}

}  // namespace coco::testing
