// termios2 settings of a serial port (kept apart: <asm/termbits.h> and
// glibc's <termios.h> cannot share a file).
#include "services/serial/line_settings.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "coco/coco_speeds.h"
#include "services/errors.h"

namespace coco {
namespace {

// Turns a requested speed and frame into kernel port settings and has the driver take them.
// ProgramLine reads the current settings, makes them raw, and picks a rate through LineRateFor; a
// rate that differs from the nominal one is tried first, read back, and kept only if it is close.
// Otherwise the nominal rate goes out with its code from the table. The settings structure is
// passed by value, so a failed try leaves nothing behind in the copy used for the fallback.
struct StandardSpeed {
  long rate;
  unsigned code;
};

constexpr std::array<StandardSpeed, 30> kStandardSpeeds{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
}};

constexpr const char* kRateSetting = "COCO_LINE_RATE";
constexpr std::string_view kNominal = "nominal";
constexpr long kLowestRate = 50;
constexpr long kHighestRate = 4000000;
// A UART grants the nearest rate its divisor allows (1152 for 1150 on a
// 16550); more than this far off means the driver did not take the rate.
constexpr double kRateTolerance = 0.02;

// Shared by the whole process. While it is empty, the rate read back from the device counts.
RateDriverSimulation g_simulation;

// The result 0 can mean "not in the table" because no listed rate has that code; in termios 0 is
// B0, which hangs the line up.
unsigned StandardCode(long speed) {
  for (const StandardSpeed& standard : kStandardSpeeds) {
    if (standard.rate == speed) return standard.code;
  }
  return 0;
}

std::optional<long> ParsedRate(std::string_view text) {
  long rate = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
  // The whole text must be a number: "1200x" stops at the x and " 1200" fails at the blank, so
  // both are refused.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (rate < kLowestRate || rate > kHighestRate) return std::nullopt;
  return rate;
}

termios2 CurrentSettings(int fd) {
  termios2 settings{};
  if (ioctl(fd, TCGETS2, &settings) != 0) {
    Fail(kBadFileName, std::string("cannot read the port settings: ") + std::strerror(errno));
  }
  return settings;
}

tcflag_t FrameFlags(const LineFrame& frame) {
  constexpr std::array<tcflag_t, 4> kSizes{CS5, CS6, CS7, CS8};
  // The index maps 5 to CS5 and 8 to CS8, so data_bits must be 5 to 8; nothing here checks it.
  tcflag_t flags = CREAD | CLOCAL | HUPCL | kSizes[frame.data_bits - 5];
  if (frame.parity != Parity::kNone) flags |= PARENB;
  // PARODD only chooses the kind of parity; PARENB above switches it on, so even parity is PARENB
  // alone.
  if (frame.parity == Parity::kOdd) flags |= PARODD;
  if (frame.stop_bits == 2) flags |= CSTOPB;
  return flags;
}

termios2 RawSettings(termios2 settings, const LineFrame& frame) {
  // Marks (PARMRK) framing errors and breaks in the input; INPCK makes the
  // line discipline mark framing errors at all.
  settings.c_iflag = INPCK | PARMRK;
  settings.c_oflag = 0;
  settings.c_lflag = 0;
  // This replaces the control flags whole, rate bits included, so SetRate has to follow before the
  // settings are applied.
  settings.c_cflag = FrameFlags(frame);
  // With VMIN 1 and VTIME 0 a blocking read waits for the first byte and then returns what is
  // there, with no timer.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

void SetRate(termios2& settings, unsigned code, long rate) {
  // The output and input rate fields are both cleared first, since or-ing a new code into an old
  // one would give a third code.
  settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  settings.c_cflag |= code | (code << IBSHIFT);
  settings.c_ispeed = static_cast<speed_t>(rate);
  settings.c_ospeed = static_cast<speed_t>(rate);
}

bool Apply(int fd, const termios2& settings) {
  return ioctl(fd, TCSETS2, &settings) == 0;
}

// The rate a custom-rate request ended with; 0 when the driver refused.
long TryCustomRate(int fd, termios2 settings, long rate) {
  // BOTHER tells the kernel to take the number in c_ospeed instead of a fixed code.
  SetRate(settings, BOTHER, rate);
  long granted = Apply(fd, settings) ? GrantedRate(fd) : 0;
  // The device has been asked by now even under a simulation; only the answer is replaced.
  if (g_simulation) granted = g_simulation(rate);
  return granted;
}

bool CloseEnough(long granted, long wanted) {
  // For 1150 wanted the margin is 23: 1152 passes, while 1200 is 50 off and fails. The test for
  // above 0 turns a refusal away.
  return granted > 0 && std::abs(granted - wanted) <= wanted * kRateTolerance;
}

}  // namespace

bool IsStandardSpeed(long speed) {
  return StandardCode(speed) != 0;
}

long LineRateFor(long speed) {
  const std::optional<CocoSpeed> coco = CocoSpeedForRate(speed);
  // Other speeds return before the environment is read, so a bad setting only matters for a CoCo
  // speed.
  if (!coco) return speed;
  const char* setting = std::getenv(kRateSetting);
  if (setting == nullptr || *setting == '\0') return coco->port_rate;
  if (setting == kNominal) return speed;
  if (auto rate = ParsedRate(setting)) return *rate;
  Fail(kBadFileName, std::string(kRateSetting) + "=" + setting + ": use \"nominal\" or " +
                         std::to_string(kLowestRate) + " to " + std::to_string(kHighestRate) +
                         " bits per second");
}

long ProgramLine(int fd, const LineFrame& frame) {
  termios2 settings = RawSettings(CurrentSettings(fd), frame);
  long rate = LineRateFor(frame.speed);
  if (rate != frame.speed) {
    long granted = TryCustomRate(fd, settings, rate);
    // Returns what the driver reported, which may differ a little from the rate asked for, such as
    // 1152 for 1150.
    if (CloseEnough(granted, rate)) return granted;
  }
  // A custom rate that was granted but too far off is still in force on the port, so this request
  // also overwrites it. The speed must be one that IsStandardSpeed accepts, or the code would be
  // 0.
  SetRate(settings, StandardCode(frame.speed), frame.speed);
  if (!Apply(fd, settings)) {
    Fail(kBadFileName, "the port does not take " + std::to_string(frame.speed) +
                           " bits per second: " + std::strerror(errno));
  }
  return frame.speed;
}

long GrantedRate(int fd) {
  return static_cast<long>(CurrentSettings(fd).c_ospeed);
}

int GrantedStopBits(int fd) {
  return (CurrentSettings(fd).c_cflag & CSTOPB) != 0 ? 2 : 1;
}

void FlushInput(int fd) {
  // TCIFLUSH drops only received bytes not yet read; output still queued is left to go out.
  if (ioctl(fd, TCFLSH, TCIFLUSH) != 0) {
    Fail(kDeviceIoError, std::string("cannot empty the port's input: ") + std::strerror(errno));
  }
}

void SimulateRateDriverForTesting(RateDriverSimulation simulation) {
  g_simulation = std::move(simulation);
}

}  // namespace coco
