// A pseudo-terminal pair that stands in for a serial cable.
#include "tools/cocosim/pty_pair.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace cocosim {
namespace {

[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Both ends raw: the pty must carry every byte value unchanged, with no
// echo, no line editing and no CR/LF translation, like a cable.
void MakeRaw(int fd, const char* what) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) ThrowErrno(what);
  cfmakeraw(&settings);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &settings) != 0) ThrowErrno(what);
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

PtyPair::PtyPair() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) ThrowErrno("posix_openpt");
  try {
    if (grantpt(master_) != 0) ThrowErrno("grantpt");
    if (unlockpt(master_) != 0) ThrowErrno("unlockpt");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) ThrowErrno("ptsname_r");
    device_path_ = name;
    // Holding the device side open keeps the master from reading EIO (a
    // hang-up) until the program under test has opened the device itself.
    device_side_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (device_side_ < 0) ThrowErrno("open pty device");
    MakeRaw(device_side_, "raw pty device");
    MakeRaw(master_, "raw pty master");
  } catch (...) {
    CloseIfOpen(device_side_);
    CloseIfOpen(master_);
    throw;
  }
}

PtyPair::~PtyPair() {
  CloseIfOpen(device_side_);
  CloseIfOpen(master_);
}

void PtyPair::CloseDeviceSide() {
  CloseIfOpen(device_side_);
}

void PtyPair::CloseMaster() {
  CloseIfOpen(master_);
}

}  // namespace cocosim
