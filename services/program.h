// The frame of a program: signals, the console, the way out.
//
// RunProgram installs the signal handlers, sets the command tail, runs the
// program body, and on every way out (EndProgram, the error report, a
// signal) closes every channel and restores the terminal, leaving the last
// screen visible. It returns the exit status: 0 for a normal end, 1 for an
// end on an error, 128 + n for signal n.
#pragma once

#include <functional>
#include <string>

namespace coco {

int RunProgram(int argc, char** argv, const std::function<void()>& body);

// The command tail of argv: the arguments joined by blanks, leading blanks
// removed.
std::string CommandTailOf(int argc, char** argv);

}  // namespace coco
