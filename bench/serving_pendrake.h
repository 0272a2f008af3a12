// pendrake serving a directory over a pty, as the benchmarks drive it.
//
// How this works: a pty pair stands in for the cable; pendrake runs in a real
// 80x25 terminal (a private tmux server) with COCO_COM1 on the pty's device
// side, gets its four start-up answers (Enter for the drive, the directory
// and the port, then the speed answer) and is ready when its instruction line
// stands on the screen. The benchmark then plays the CoCo on master(). The
// destructor presses Alt-E and waits for pendrake to end.
//
//   ServingPendrake(dir, speed_answer)  "" or "1" for 1200 baud, "3" for 300,
//                                       "2" for 2400, "4" for 4800
//   master()          the CoCo's end of the line
//   CpuSeconds()      user plus system time pendrake has used so far
//   ResidentBytes()   pendrake's resident memory now; PeakResidentBytes() its peak
//   PendrakePath()    $PENDRAKE, else the pendrake of this build
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/tmux_session.h"
#include "tools/cocosim/pty_pair.h"

namespace bench {

class ServingPendrake {
 public:
  ServingPendrake(const std::filesystem::path& directory, const std::string& speed_answer);
  ~ServingPendrake();
  ServingPendrake(const ServingPendrake&) = delete;
  ServingPendrake& operator=(const ServingPendrake&) = delete;

  int master() const { return pty_.master(); }
  pid_t pid() const { return pid_; }
  double CpuSeconds() const;
  long ResidentBytes() const;
  long PeakResidentBytes() const;

 private:
  cocosim::PtyPair pty_;
  std::filesystem::path pid_file_;
  std::unique_ptr<coco::testing::TmuxSession> session_;
  pid_t pid_ = 0;
};

std::string PendrakePath();

// Median and percentiles of a sample (p from 0 to 100).
double Percentile(std::vector<double> sample, double p);

}  // namespace bench
