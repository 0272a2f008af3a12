// The frame of a program: signals, the console, the way out.
//
// RunProgram installs the signal handlers, sets the command tail, runs the
// program body, and on every way out (EndProgram, the error report, a
// signal) closes every channel and restores the terminal, leaving the last
// screen visible. It returns the exit status: 0 for a normal end, 1 for an
// end on an error, 128 + n for signal n. Output files that the program has
// not closed itself are completed only after a normal end (status 0); after
// any other end their new files are removed and the old files kept
// (channels.h).
#pragma once

#include <functional>
#include <string>

namespace coco {

struct ProgramOptions {
  // False: no screen control at all (standard output is a pipe or a file);
  // keys are read from standard input and the error report goes to standard
  // error, followed by a line with the host's words when there are any
  // ("quillmarsh: cannot write standard output: No space left on device"). The detokenizer uses
  // this when its output is not a terminal.
  bool use_terminal = true;
  // False (with use_terminal false): no keys at all, standard input is not
  // read. The unattended downloader asks nothing.
  bool read_keys = true;
};

int RunProgram(int argc, char** argv, const std::function<void()>& body,
               ProgramOptions options = {});

// True when standard input and standard output are both terminals, of a
// type that can show the screen (not TERM=dumb).
bool StandardStreamsAreTerminals();

// The command tail of argv: the arguments joined by blanks, leading blanks
// removed.
std::string CommandTailOf(int argc, char** argv);

// True when the program runs with root's rights (effective user 0), which
// reach every file a link may lead to.
bool RunsAsRoot();

}  // namespace coco
