// A served directory and a serial line for the serving tests: drive C: is a
// real temporary directory (and the current directory), channel 1 is a real
// serial line on a pty, the console is headless. The test plays the CoCo on
// the pty master, on a thread of its own while the downloader's code runs
// on the test's thread (which alone touches the console).
#pragma once

#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "downloader/block_transfer.h"
#include "downloader/catalogue.h"
#include "downloader/state.h"
#include "services/clock.h"
#include "services/console/console.h"
#include "services/console/screen.h"
#include "services/errors.h"
#include "services/files/channels.h"
#include "services/files/directories.h"
#include "services/serial/serial_line.h"
#include "tests/support/temp_dir.h"
#include "tools/cocosim/pty_pair.h"

namespace coco::testing {

using namespace std::chrono_literals;

inline std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes.push_back(static_cast<char>(value));
  return bytes;
}

// The CoCo's end of the line.
class CocoEnd {
 public:
  explicit CocoEnd(int fd) : fd_(fd) {}
  void Send(const std::string& bytes) const {
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Exactly `count` bytes, or fewer when they do not come within `timeout`.
  std::string Receive(std::size_t count, std::chrono::milliseconds timeout = 5s) const {
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (bytes.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !Readable(left)) break;
      char buffer[512];
      const ssize_t got = read(fd_, buffer, std::min(sizeof buffer, count - bytes.size()));
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }
  // Everything that arrives until the line has been quiet for `quiet`.
  std::string ReceiveUntilQuiet(std::chrono::milliseconds quiet = 300ms) const {
    std::string bytes;
    while (Readable(quiet)) {
      char buffer[512];
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }
  // The bytes that came before the host closed the line, or nothing when it
  // was not closed within `timeout`.
  std::optional<std::string> BytesBeforeHangUp(std::chrono::milliseconds timeout = 5s) const {
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd polled{fd_, POLLIN, 0};
      if (poll(&polled, 1, 10) != 1) continue;
      char buffer[512];
      const ssize_t got = (polled.revents & POLLIN) ? read(fd_, buffer, sizeof buffer) : 0;
      if (got > 0) {
        bytes.append(buffer, static_cast<std::size_t>(got));
      } else if (polled.revents & POLLHUP) {
        return bytes;
      }
    }
    return std::nullopt;
  }

 private:
  bool Readable(std::chrono::milliseconds timeout) const {
    pollfd polled{fd_, POLLIN, 0};
    return poll(&polled, 1, static_cast<int>(timeout.count())) == 1;
  }
  int fd_;
};

// Every block from 0 up to the end-of-file packet; the data as the CoCo
// keeps it.
inline std::string LoadedData(const CocoEnd& coco) {
  std::string data;
  for (int block = 0; block < 300; ++block) {
    coco.Send(Bytes({0x97}));
    EXPECT_EQ(coco.Receive(1), Bytes({0x97}));
    coco.Send(Bytes({block / 128, block % 128, (block / 128) ^ (block % 128)}));
    const std::string packet = coco.Receive(kPacketSize);
    if (packet.size() != kPacketSize) {
      ADD_FAILURE() << "block " << block;
      break;
    }
    const int length = static_cast<unsigned char>(packet[1]);
    if (length == 0) break;
    data += packet.substr(2, length);
  }
  return data;
}

class ServingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_directory_ = std::filesystem::current_path();
    setenv("COCO_DRIVE_C", dir_.path().c_str(), 1);
    std::filesystem::current_path(dir_.path());
    ResetDrivesForTesting();
    ResetDownloaderStateForTesting();
    ResetErrorStateForTesting();
    setenv("COCO_COM1", pty_.device_path().c_str(), 1);
    EnableSerialLines();
    UseHeadlessConsole();
    Settings().speed = "1200";
    Settings().estimated_throughput = 80;
    OpenChannel(kSerialChannel, "COM1:1200,n,8,1,cd", Mode::kRandom, 8192);
    pty_.CloseDeviceSide();
  }
  void TearDown() override {
    UseClock(nullptr);
    CloseAllChannels();
    ResetErrorStateForTesting();
    ResetDownloaderStateForTesting();
    std::filesystem::current_path(old_directory_);
    unsetenv("COCO_COM1");
    unsetenv("COCO_DRIVE_C");
    ResetDrivesForTesting();
  }

  // Writes the files and catalogues the directory, as the start-up does.
  void Serve(const std::map<std::string, std::string>& files) {
    for (const auto& [name, bytes] : files) dir_.Write(name, bytes);
    BuildFileCatalogue();
    SortFileCatalogue();
  }

  // Runs `coco` on a thread against the pty master while `host` runs here.
  void WithCoco(const std::function<void(const CocoEnd&)>& coco,
                const std::function<void()>& host) {
    std::thread thread([&] { coco(coco_); });
    try {
      host();
    } catch (...) {
      thread.join();
      throw;
    }
    thread.join();
  }

  // Waits (in real time) until the receiver holds `count` bytes.
  void AwaitBytesWaiting(long count) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (BytesWaiting(kSerialChannel) < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(BytesWaiting(kSerialChannel), count);
  }

  // Row `row` without its trailing blanks.
  static std::string Row(int row) {
    std::string text = Screen().RowText(row);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  TempDir dir_;
  cocosim::PtyPair pty_;
  CocoEnd coco_{pty_.master()};
  std::filesystem::path old_directory_;
};

}  // namespace coco::testing
