// Arbitrary bytes from the serial line through the downloader's request
// loop, in every state it reaches: idle, a file request, block requests and
// the late end-of-file request. Two small files are served from a scratch
// directory on a real pty. The clock is a fake whose waits pass at once;
// the CoCo's bytes arrive as time is read, one piece (the first input byte
// sets its size) whenever no byte waits, so a transfer sees them while it
// waits for them, as from a CoCo that answers each echo. Passes go on until the
// input is used up and no byte waits. The error handler ending the program
// is an answer; a crash, a hang or a sanitizer report is a finding.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "downloader/catalogue.h"
#include "downloader/error_handler.h"
#include "downloader/request_loop.h"
#include "downloader/state.h"
#include "services/clock.h"
#include "services/console/console.h"
#include "services/errors.h"
#include "services/files/channels.h"
#include "services/files/directories.h"
#include "services/serial/serial_line.h"
#include "tools/cocosim/pty_pair.h"

namespace {

using namespace std::chrono_literals;

std::string g_directory;

// The pty lives for the whole run; its device side stays held, so the line
// never hangs up between inputs.
cocosim::PtyPair& Pty() {
  static cocosim::PtyPair pty;
  return pty;
}

// 10 PRINT "HI": a tokenized program, served as the text LIST shows.
constexpr unsigned char kProgram[] = {0xFF, 0x00, 0x0F, 0x26, 0x0D, 0x00, 0x0A, 0x87,
                                      0x20, 0x22, 0x48, 0x49, 0x22, 0x00, 0x00, 0x00};

void RemoveDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(g_directory, ignored);
}

// Whatever pendrake writes back is read and dropped, so its writes never
// block on a full pty.
void DrainForever(int master) {
  char buffer[4096];
  for (;;) {
    if (read(master, buffer, sizeof buffer) < 0) std::this_thread::sleep_for(1ms);
  }
}

void WriteAll(int fd, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t wrote = write(fd, bytes, count);
    if (wrote <= 0) __builtin_trap();
    bytes += wrote;
    count -= static_cast<std::size_t>(wrote);
  }
}

// Waits in real time until the receiver holds `count` bytes.
bool AwaitBytesWaiting(long count) {
  const auto deadline = std::chrono::steady_clock::now() + 500ms;
  while (coco::BytesWaiting(coco::kSerialChannel) < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50us);
  }
  return true;
}

// The downloader as the start-up leaves it, with a fresh serial line.
void StartServing() {
  coco::CloseAllChannels();
  coco::ResetDownloaderStateForTesting();
  coco::ResetErrorStateForTesting();
  coco::UseHeadlessConsole();
  coco::Settings().served_drive = "C:";
  coco::Settings().served_directory = "C:\\";
  coco::Settings().port_number = "1";
  coco::Settings().speed = "1200";
  coco::Settings().estimated_throughput = 80;
  coco::BuildFileCatalogue();
  coco::SortFileCatalogue();
  coco::OpenChannel(coco::kSerialChannel, "COM1:1200,n,8,1,cd", coco::Mode::kRandom, 8192);
  coco::InstallErrorHandler(coco::HandleRuntimeError);
}

// The fake clock that lets the next piece of the input arrive when it is
// read while no byte waits.
class ArrivingClock : public coco::FakeClock {
 public:
  ArrivingClock(const std::uint8_t* data, std::size_t size, std::size_t piece)
      : data_(data), size_(size), piece_(piece) {}
  coco::MonoTime Now() override {
    // The CoCo sends on once pendrake has taken what it sent before.
    if (coco::BytesWaiting(coco::kSerialChannel) == 0) ArriveNextPiece();
    return FakeClock::Now();
  }
  bool Used() const { return at_ >= size_; }
  void ArriveNextPiece() {
    if (Used()) return;
    const std::size_t count = std::min(piece_, size_ - at_);
    const long before = coco::BytesWaiting(coco::kSerialChannel);
    WriteAll(Pty().master(), data_ + at_, count);
    at_ += count;
    // Beyond the ring's size the receiver drops bytes; do not wait for them.
    AwaitBytesWaiting(std::min<long>(before + static_cast<long>(count), 8192));
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

// Passes until the input is used up and no byte waits.
void PassUntilIdle(coco::RequestLoopState& loop, ArrivingClock& clock, std::size_t size) {
  try {
    // Each pass takes at least the byte that woke it.
    for (std::size_t passes = 0;; ++passes) {
      if (passes > size) __builtin_trap();
      if (coco::BytesWaiting(coco::kSerialChannel) == 0) {
        if (clock.Used()) return;
        clock.ArriveNextPiece();
        if (coco::BytesWaiting(coco::kSerialChannel) == 0) return;
      }
      loop.Pass();
      if (!coco::ChannelIsOpen(coco::kSerialChannel)) return;
    }
  } catch (const coco::ProgramEnd&) {
  } catch (const coco::FatalError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_directory = (std::filesystem::temp_directory_path() / "fuzz-line-XXXXXX").string();
  if (!mkdtemp(g_directory.data())) std::abort();
  std::atexit(RemoveDirectory);
  std::filesystem::current_path(g_directory);
  std::ofstream("GAME.BIN", std::ios::binary) << std::string(300, 'G');
  std::ofstream("hello world.bas", std::ios::binary)
      .write(reinterpret_cast<const char*>(kProgram), sizeof kProgram);
  setenv("COCO_DRIVE_C", g_directory.c_str(), 1);
  setenv("COCO_COM1", Pty().device_path().c_str(), 1);
  coco::ResetDrivesForTesting();
  coco::EnableSerialLines();
  std::thread(DrainForever, Pty().master()).detach();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  ArrivingClock clock(data + 1, size - 1, std::max<std::size_t>(1, data[0]));
  StartServing();
  coco::UseClock(&clock);
  coco::RequestLoopState loop;
  PassUntilIdle(loop, clock, size);
  coco::UseClock(nullptr);
  coco::CloseAllChannels();
  return 0;
}
