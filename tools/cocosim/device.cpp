// How cocosim gets its end of the line: a serial device or a published pty.
#include "tools/cocosim/device.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

namespace cocosim {
namespace {

constexpr std::chrono::milliseconds kHostPollInterval{20};
// A host empties its receive buffer while it sets its port up after opening
// it; a request sent in that moment would be lost.
constexpr std::chrono::milliseconds kHostSetUpTime{250};

[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

speed_t SpeedFor(int baud) {
  switch (baud) {
    case 300:
      return B300;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    default:
      return B1200;
  }
}

}  // namespace

Device::Device(const std::string& path, std::optional<int> baud) {
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) ThrowErrno("cannot open " + path);
  termios settings{};
  if (::tcgetattr(fd_, &settings) != 0) {
    const int error = errno;
    ::close(fd_);
    errno = error;
    ThrowErrno(path + " is not a serial device");
  }
  // Raw 8N1 without flow control: every byte value must pass unchanged.
  ::cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  settings.c_cflag &= ~CRTSCTS;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (baud) {
    ::cfsetispeed(&settings, SpeedFor(*baud));
    ::cfsetospeed(&settings, SpeedFor(*baud));
  }
  if (::tcsetattr(fd_, TCSANOW, &settings) != 0 || ::tcflush(fd_, TCIOFLUSH) != 0) {
    const int error = errno;
    ::close(fd_);
    errno = error;
    ThrowErrno("cannot set up " + path);
  }
}

Device::~Device() {
  if (fd_ >= 0) ::close(fd_);
}

PublishedPty::PublishedPty(std::filesystem::path link) : link_(std::move(link)) {
  std::error_code error;
  if (std::filesystem::is_symlink(link_, error)) std::filesystem::remove(link_, error);
  std::filesystem::create_symlink(pair_.device_path(), link_);
}

PublishedPty::~PublishedPty() {
  std::error_code error;
  if (std::filesystem::read_symlink(link_, error) == pair_.device_path()) {
    std::filesystem::remove(link_, error);
  }
}

void PublishedPty::WaitForHost() {
  // With no device side open the master reports a hang-up; it clears as
  // soon as the host opens the device.
  pair_.CloseDeviceSide();
  for (;;) {
    pollfd p{pair_.master(), POLLIN, 0};
    if (::poll(&p, 1, 0) < 0 && errno != EINTR) ThrowErrno("poll " + pair_.device_path());
    if (!(p.revents & POLLHUP)) break;
    std::this_thread::sleep_for(kHostPollInterval);
  }
  std::this_thread::sleep_for(kHostSetUpTime);
}

}  // namespace cocosim
