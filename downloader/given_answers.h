// Answers to the start-up questions given before the start: from the
// command line, and in the unattended mode the empty answer (the default)
// for every question the command line left open.
//
// A given answer is not asked: the dialogue shows it exactly as if it had
// been typed and goes on. Each is used once; a refused one (which the
// command line never gives) is then asked at the keyboard as usual.
//
//   GivenAnswers()               the answers for this run; none at start
//   GiveAnswers(args, unattended)  fills them from the command line: a
//                                DIRECTORY gives the drive the empty answer
//                                (the current drive) and itself as the
//                                directory answer; one that starts with a
//                                drive ("A:\GAMES") gives the drive "A:"
//                                and the directory the rest ("\GAMES"; ""
//                                for "A:", the drive's current directory,
//                                its root unless it is C:)
#pragma once

#include <optional>

#include "services/command_line.h"
#include "services/text.h"

namespace coco {

struct StartupAnswers {
  std::optional<Text> drive;
  std::optional<Text> directory;
  std::optional<Text> port;
  std::optional<Text> speed;
};

StartupAnswers& GivenAnswers();
void GiveAnswers(const PendrakeArguments& arguments, bool unattended);

}  // namespace coco
