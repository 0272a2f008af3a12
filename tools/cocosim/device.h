// How cocosim gets its end of the line: a serial device, or a pty it makes
// and publishes for the host to open.
//
//   Device(path, baud)        opens a tty raw (8N1, no flow control, CLOCAL);
//                             sets 300, 1200, 2400 or 4800 when `baud`
//                             is given
//   PublishedPty(link)        a pty pair whose device is published as the
//                             symbolic link `link` (a stale link is replaced);
//                             the link goes again on destruction
//   WaitForHost()             returns once a program has the device open
//                             and has had a moment to set its port up
// Both throw std::system_error when the system refuses.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tools/cocosim/pty_pair.h"

namespace cocosim {

class Device {
 public:
  Device(const std::string& path, std::optional<int> baud);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

class PublishedPty {
 public:
  explicit PublishedPty(std::filesystem::path link);
  ~PublishedPty();
  PublishedPty(const PublishedPty&) = delete;
  PublishedPty& operator=(const PublishedPty&) = delete;

  int master() const { return pair_.master(); }
  const std::string& device_path() const { return pair_.device_path(); }
  void WaitForHost();

 private:
  PtyPair pair_;
  std::filesystem::path link_;
};

}  // namespace cocosim
