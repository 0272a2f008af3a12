// A pseudo-terminal pair that stands in for a serial cable.
//
// The program under test opens device_path() as its serial port; the test
// (or cocosim) plays the CoCo on master(). The pair keeps its own descriptor
// of the device side open until CloseDeviceSide(), so the master never sees a
// hang-up before the program has opened the device. The master is raw (no
// echo, no line discipline): bytes pass unchanged both ways.
//
//   PtyPair()              throws std::system_error when no pty is free
//   master()               the CoCo's end, blocking, close-on-exec
//   device_path()          "/dev/pts/N"
//   CloseDeviceSide()      drop the held descriptor (after the host opened it)
//   CloseMaster()          as if the cable were pulled
#pragma once

#include <string>

namespace cocosim {

class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int master() const { return master_; }
  const std::string& device_path() const { return device_path_; }
  void CloseDeviceSide();
  void CloseMaster();

 private:
  int master_ = -1;
  int device_side_ = -1;
  std::string device_path_;
};

}  // namespace cocosim
