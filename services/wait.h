// Waiting without spinning, and the signals that end a program.
//
// Every blocking wait of the programs (a key, a serial byte, a pause) ends up
// in WaitForDescriptors, which sleeps in poll() until a descriptor is
// readable, the deadline passes, or a terminating signal arrives. SIGINT,
// SIGTERM and SIGHUP only set a flag and write one byte to a self-pipe; the
// wait then throws ProgramEnd with status 128 + the signal number, so the
// program's own code restores the terminal and closes the line on its way
// out. SIGWINCH (the window changed size) likewise sets a flag and writes to
// the pipe; whichever wait runs then calls the resize handler on the
// program's own thread and goes on waiting. A failure that another thread
// of the program meets (the event log's writer) wakes the waits the same
// way; the program's thread raises it there as the numbered error.
//
//   InstallSignalHandlers()    once at start (RunProgram does it)
//   WaitForDescriptors(fds, d) bit i set when fds[i] is readable (or hung
//                              up); 0 when the deadline passed
//   ThrowIfSignalled()         ProgramEnd when a signal has arrived
//   SetWindowResizeHandler(h)  h runs in the first wait after a size change
//                              (nullptr: none)
//   RaiseInWaits(n, detail)    from any thread: the wait in progress, or
//                              the next one, fails with error n (once)
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

#include "services/clock.h"

namespace coco {

void InstallSignalHandlers();
void SetWindowResizeHandler(std::function<void()> handler);
void ThrowIfSignalled();
// The signal that arrived, or 0.
int PendingSignal();
void RaiseInWaits(int number, std::string detail);

unsigned WaitForDescriptors(std::span<const int> fds, std::optional<MonoTime> deadline);
inline unsigned WaitForDescriptors(std::initializer_list<int> fds,
                                   std::optional<MonoTime> deadline) {
  return WaitForDescriptors(std::span<const int>(fds.begin(), fds.size()), deadline);
}

}  // namespace coco
