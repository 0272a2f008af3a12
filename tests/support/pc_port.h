// The PC end of a pty that cocosim publishes: opened and set as a PC
// program sets its serial port (raw, 8 data bits, the given rate and stop
// bits), with bounded reads.
//
//   PcPort(link, speed, two_stop_bits)  waits up to 5 s for the link
//   Read(count, patience)               up to `count` bytes, fewer when
//                                       `patience` passes without one
//   Write(bytes)                        all of them, or a test failure
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace coco::testing {

class PcPort {
 public:
  PcPort(const std::string& link, speed_t speed, bool two_stop_bits = false) {
    for (int i = 0; i < 500 && !std::filesystem::is_symlink(link); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fd_ = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(fd_, 0) << "cannot open " << link;
    termios settings{};
    EXPECT_EQ(::tcgetattr(fd_, &settings), 0);
    ::cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    if (two_stop_bits) settings.c_cflag |= CSTOPB;
    ::cfsetspeed(&settings, speed);
    EXPECT_EQ(::tcsetattr(fd_, TCSANOW, &settings), 0);
  }
  ~PcPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  PcPort(const PcPort&) = delete;
  PcPort& operator=(const PcPort&) = delete;

  std::string Read(std::size_t count, std::chrono::milliseconds patience) {
    std::string bytes;
    while (bytes.size() < count) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(patience.count())) <= 0) break;
      char buffer[256];
      const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - bytes.size()));
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }
  void Write(const std::string& bytes) {
    EXPECT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

 private:
  int fd_ = -1;
};

}  // namespace coco::testing
