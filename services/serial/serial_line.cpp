// The serial line as a channel: the device text, the open, reads and writes.
#include "services/serial/serial_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/console/console.h"
#include "services/descriptor.h"
#include "services/errors.h"
#include "services/files/channels.h"
#include "services/serial/line_settings.h"
#include "services/serial/modem_lines.h"
#include "services/serial/port_list.h"
#include "services/serial/receiver.h"
#include "services/wait.h"

namespace coco {
namespace {

constexpr std::string_view kPrefix = "COM";
constexpr char kDevicePathStart = '/';
constexpr long kDefaultLineTimeoutMs = 1000;
constexpr long kMaxOptionValue = 65535;
constexpr long kMsPerTick = 50;

// What the text after "COMn:" asks for. Missing positional fields take
// BASIC's defaults (300, E, 7, 1).
struct DeviceSettings {
  LineFrame frame{300, Parity::kEven, 7, 1};
  long cts_timeout_ms = kDefaultLineTimeoutMs;
  long dsr_timeout_ms = kDefaultLineTimeoutMs;
  long cd_timeout_ms = 0;
};

struct ParityLetter {
  char letter;
  Parity parity;
};
constexpr std::array<ParityLetter, 3> kParityLetters{
    {{'N', Parity::kNone}, {'E', Parity::kEven}, {'O', Parity::kOdd}}};

std::string_view Trimmed(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::vector<std::string_view> Fields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    std::size_t comma = text.find(',');
    fields.push_back(Trimmed(text.substr(0, comma)));
    if (comma == std::string_view::npos) return fields;
    text.remove_prefix(comma + 1);
  }
}

std::optional<long> Number(std::string_view text, long low, long high) {
  long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
  if (value < low || value > high) return {};
  return value;
}

[[noreturn]] void BadDeviceText(std::string_view why) {
  Fail(kBadFileName, "device text: " + std::string(why));
}

void ParseSpeed(std::string_view field, DeviceSettings& settings) {
  if (field.empty()) return;
  auto speed = Number(field, 1, 4000000);
  if (!speed || !IsStandardSpeed(*speed)) BadDeviceText("speed " + std::string(field));
  settings.frame.speed = *speed;
}

void ParseParity(std::string_view field, DeviceSettings& settings) {
  if (field.empty()) return;
  for (const ParityLetter& known : kParityLetters) {
    if (field.size() == 1 && field[0] == known.letter) {
      settings.frame.parity = known.parity;
      return;
    }
  }
  BadDeviceText("parity " + std::string(field));
}

void ParseBits(std::string_view field, long low, long high, int& bits, const char* what) {
  if (field.empty()) return;
  auto value = Number(field, low, high);
  if (!value) BadDeviceText(std::string(what) + " " + std::string(field));
  bits = static_cast<int>(*value);
}

// "CS", "DS" or "CD", optionally followed by milliseconds (none means 0).
void ParseOption(std::string_view field, DeviceSettings& settings) {
  struct Option {
    std::string_view name;
    long DeviceSettings::*timeout;
  };
  constexpr std::array<Option, 3> kOptions{{{"CS", &DeviceSettings::cts_timeout_ms},
                                            {"DS", &DeviceSettings::dsr_timeout_ms},
                                            {"CD", &DeviceSettings::cd_timeout_ms}}};
  for (const Option& option : kOptions) {
    if (!field.starts_with(option.name)) continue;
    std::string_view digits = Trimmed(field.substr(option.name.size()));
    auto value = digits.empty() ? std::optional<long>(0) : Number(digits, 0, kMaxOptionValue);
    if (!value) break;
    settings.*option.timeout = *value;
    return;
  }
  BadDeviceText("option " + std::string(field));
}

DeviceSettings ParseSettings(std::string_view text) {
  DeviceSettings settings;
  std::vector<std::string_view> fields = Fields(text);
  ParseSpeed(fields[0], settings);
  if (fields.size() > 1) ParseParity(fields[1], settings);
  if (fields.size() > 2) ParseBits(fields[2], 5, 8, settings.frame.data_bits, "data bits");
  if (fields.size() > 3) ParseBits(fields[3], 1, 2, settings.frame.stop_bits, "stop bits");
  for (std::size_t i = 4; i < fields.size(); ++i) ParseOption(fields[i], settings);
  return settings;
}

// The port number of "COMn:"; the channel table only sends such names here,
// and names with a device path.
int PortNumber(const Text& upper_name) {
  if (upper_name.size() < kPrefix.size() + 2 || upper_name[kPrefix.size() + 1] != ':') {
    BadDeviceText(upper_name);
  }
  int port = upper_name[kPrefix.size()] - '0';
  if (port < 1 || port > kComPorts) {
    Fail(kDeviceUnavailable, upper_name.substr(0, kPrefix.size() + 1) + ": there are COM1 to COM4");
  }
  return port;
}

std::string SystemText(const std::string& device, int error) {
  return "cannot open " + device + ": " + std::strerror(error);
}

// The error handler names the device from this wording.
std::string InUse(const std::string& device) {
  return device + " is in use by another program";
}

int OpenErrorNumber(int error) {
  switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case EIO:  // a ttyS node without a UART behind it
      return kDeviceUnavailable;
    case EBUSY:  // held with TIOCEXCL by another program
      return kAlreadyOpen;
    default:
      return ErrorFromErrno(error);
  }
}

// The error handler names the device from this wording.
std::string OwnTerminal(const std::string& device) {
  return device + " is the program's own terminal";
}

// True when `fd` is the terminal the program is shown on or reads its keys
// from, by whatever name it was opened: a standard stream's device, or the
// controlling terminal (/dev/tty, or its /dev/pts name). Set raw as the
// line, it would take every key, Ctrl-C included, for the CoCo.
bool IsOwnTerminal(int fd, const std::string& device) {
  struct stat line {};
  if (fstat(fd, &line) != 0) Fail(ErrorFromErrno(errno), SystemText(device, errno));
  for (int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat stream {};
    if (fstat(standard, &stream) == 0 && S_ISCHR(stream.st_mode) &&
        stream.st_rdev == line.st_rdev) {
      return true;
    }
  }
  // Only the controlling terminal tells its session to the process (ENOTTY
  // from any other terminal).
  const pid_t session = tcgetsid(fd);
  return session != -1 && session == getsid(0);
}

// The open device, for this program alone while it lives.
class Port {
 public:
  explicit Port(const std::string& device) : device_(device) {
    fd_ = Descriptor(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd_.get() < 0) {
      int error = errno;
      Fail(OpenErrorNumber(error), error == EBUSY ? InUse(device) : SystemText(device, error));
    }
    if (!isatty(fd_.get())) Fail(kDeviceUnavailable, device + " is not a serial device");
    if (IsOwnTerminal(fd_.get(), device)) Fail(kPathAccessError, OwnTerminal(device));
    if (flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
      int error = errno;
      Fail(error == EWOULDBLOCK ? kAlreadyOpen : ErrorFromErrno(error),
           error == EWOULDBLOCK ? InUse(device) : SystemText(device, error));
    }
    if (ioctl(fd_.get(), TIOCEXCL) != 0) Fail(ErrorFromErrno(errno), SystemText(device, errno));
    exclusive_ = true;
  }
  ~Port() {
    // TIOCEXCL outlives this descriptor when another one stays open (a pty's
    // other side), so it is undone explicitly to free the port. Nothing can
    // be done here if that fails; the close below still frees the lock.
    if (exclusive_) [[maybe_unused]]
      int result = ioctl(fd_.get(), TIOCNXCL);
  }
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  int fd() const { return fd_.get(); }
  const std::string& device() const { return device_; }

  // Writes wait for the transmitter; reads are the receiver's, after poll().
  void MakeBlocking() {
    int flags = fcntl(fd(), F_GETFL);
    if (flags < 0 || fcntl(fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
      Fail(ErrorFromErrno(errno), SystemText(device_, errno));
    }
  }

 private:
  std::string device_;
  Descriptor fd_;
  bool exclusive_ = false;
};

// Which lines are checked, and for how many ticks.
struct LineCheck {
  bool cts = false;
  bool dsr = false;
  bool cd = false;
  long ticks = 0;

  bool any() const { return cts || dsr || cd; }
  bool SatisfiedBy(const ModemLineState& state) const {
    return (!cts || state.cts) && (!dsr || state.dsr) && (!cd || state.cd);
  }
};

LineCheck LineCheckFor(const DeviceSettings& settings) {
  long line_timeout =
      std::max({settings.cts_timeout_ms, settings.dsr_timeout_ms, settings.cd_timeout_ms});
  return LineCheck{settings.cts_timeout_ms != 0, settings.dsr_timeout_ms != 0,
                   settings.cd_timeout_ms != 0, (line_timeout / kMsPerTick) | 1};
}

std::string LinesDown(const LineCheck& check, const ModemLineState& state) {
  std::string down;
  if (check.cts && !state.cts) down += " CTS";
  if (check.dsr && !state.dsr) down += " DSR";
  if (check.cd && !state.cd) down += " CD";
  return down;
}

// DTR and RTS, raised while it lives.
class RaisedLines {
 public:
  explicit RaisedLines(int fd) : lines_(fd) { lines_.RaiseDtrAndRts(); }
  ~RaisedLines() { lines_.DropDtrAndRts(); }
  RaisedLines(const RaisedLines&) = delete;
  RaisedLines& operator=(const RaisedLines&) = delete;

  const ModemLines& lines() const { return lines_; }

 private:
  ModemLines lines_;
};

class SerialChannel : public Channel {
 public:
  // A failure part way leaves nothing behind: the members built so far are
  // undone in reverse (receiver stopped, DTR and RTS dropped, port freed).
  SerialChannel(const std::string& device, const DeviceSettings& settings)
      : port_(device), check_(LineCheckFor(settings)), frame_(settings.frame) {
    port_.MakeBlocking();
    ProgramLine(port_.fd(), settings.frame);
    lines_.emplace(port_.fd());
    FlushInput(port_.fd());
    receiver_ = std::make_unique<Receiver>(port_.fd(), settings.frame.data_bits,
                                           settings.frame.parity != Parity::kNone);
    AwaitModemLines();
  }

  Receiver& receiver() { return *receiver_; }

  // The bytes written so far leave at the old rate first.
  void ChangeFrame(std::optional<LineFrame> frame) {
    if (tcdrain(port_.fd()) != 0) {
      Fail(kDeviceIoError, "cannot drain " + port_.device() + ": " + std::strerror(errno));
    }
    ProgramLine(port_.fd(), frame ? *frame : frame_);
  }
  const LineFrame& opened_frame() const { return frame_; }
  long rate() const { return GrantedRate(port_.fd()); }

  void AwaitModemLines() {
    if (!check_.any()) return;
    for (long waited = 0;; ++waited) {
      ModemLineState state = lines_->lines().Read();
      if (check_.SatisfiedBy(state)) return;
      if (waited == check_.ticks) {
        Fail(kDeviceTimeout, port_.device() + ": not asserted:" + LinesDown(check_, state));
      }
      WaitForDescriptors({}, NextTickAfter(Now()));
    }
  }

  // True when no line check can ever stop a byte: then a text goes out in
  // one write instead of a check and a write for each byte.
  bool LinesNeedNoWatch() const { return !check_.any() || lines_->lines().AlwaysAsserted(); }

  void WriteByte(unsigned char byte) {
    WriteBytes(std::string_view(reinterpret_cast<const char*>(&byte), 1));
  }

  void WriteBytes(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t written = ::write(port_.fd(), bytes.data(), bytes.size());
      if (written > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(written));
        continue;
      }
      if (written < 0 && errno == EINTR) {
        ThrowIfSignalled();
        continue;
      }
      Fail(kDeviceIoError, "cannot write to " + port_.device() + ": " + std::strerror(errno));
    }
  }

 private:
  Port port_;
  LineCheck check_;
  LineFrame frame_;  // as opened
  std::optional<RaisedLines> lines_;
  std::unique_ptr<Receiver> receiver_;  // last: stopped first
};

bool NamesDevicePath(const Text& name) {
  return name.size() > kPrefix.size() && name[kPrefix.size()] == kDevicePathStart;
}

// The device and the settings text of "COMn:..." or "COM/dev/...:...". A
// path may hold colons; the settings follow the last one.
std::pair<std::string, std::string_view> DeviceAndSettings(const Text& name) {
  if (!NamesDevicePath(name)) {
    return {ComDevicePath(PortNumber(name)), std::string_view(name).substr(kPrefix.size() + 2)};
  }
  const std::size_t colon = name.rfind(':');
  return {name.substr(kPrefix.size(), colon - kPrefix.size()),
          std::string_view(name).substr(colon + 1)};
}

// The record length is not used: the receive ring has its fixed size.
std::unique_ptr<Channel> OpenSerialChannel(const Text& name, Mode, long) {
  const auto [device, settings_text] = DeviceAndSettings(name);
  // The settings are read first, but a missing or busy port is reported
  // before a bad text, as the open checks them in that order.
  std::optional<DeviceSettings> settings;
  std::optional<HostError> bad_text;
  try {
    settings = ParseSettings(settings_text);
  } catch (const HostError& error) {
    bad_text = error;
  }
  if (bad_text) {
    Port probe(device);
    throw *bad_text;
  }
  return std::make_unique<SerialChannel>(device, *settings);
}

std::string ConditionText(int error) {
  return error == kReceiveOverflow ? "bytes arrived while the receive buffer was full"
                                   : "a line error, or the device has gone";
}

SerialChannel& SerialAt(long channel) {
  auto* serial = dynamic_cast<SerialChannel*>(&ChannelAt(channel));
  if (serial == nullptr) Fail(kBadChannelMode, "not a serial line");
  return *serial;
}

}  // namespace

void EnableSerialLines() {
  RegisterDeviceOpener(Text(kPrefix), OpenSerialChannel);
}

long LineRate(long channel) {
  return SerialAt(channel).rate();
}

void SwitchLineRate(long channel, long speed, int stop_bits) {
  SerialChannel& line = SerialAt(channel);
  LineFrame frame = line.opened_frame();
  frame.speed = speed;
  frame.stop_bits = stop_bits;
  line.ChangeFrame(frame);
}

void RestoreLineRate(long channel) {
  SerialAt(channel).ChangeFrame(std::nullopt);
}

long FramingErrors(long channel) {
  return SerialAt(channel).receiver().FramingErrors();
}

long SerialBytesArrivedForTesting(long channel) {
  return SerialAt(channel).receiver().Arrived();
}

long BytesWaiting(long channel) {
  return SerialAt(channel).receiver().Waiting();
}

Text ReadSerialBytes(long channel, long count) {
  if (count < 0) Fail(kIllegalArgument);
  if (count > kMaxTextLength) Fail(kTextTooLong);
  Receiver& receiver = SerialAt(channel).receiver();
  Text bytes;
  while (static_cast<long>(bytes.size()) < count) {
    Receiver::Taken taken = receiver.Take();
    switch (taken.kind) {
      case Receiver::Taken::Kind::kError:
        Fail(taken.value, ConditionText(taken.value));
      case Receiver::Taken::Kind::kByte:
        bytes.push_back(static_cast<char>(taken.value));
        break;
      case Receiver::Taken::Kind::kNothing:
        WaitForDescriptors({receiver.wake_descriptor()}, std::nullopt);
        break;
    }
  }
  return bytes;
}

void WriteSerialText(long channel, const Text& text) {
  SerialChannel& serial = SerialAt(channel);
  if (serial.LinesNeedNoWatch()) {
    serial.WriteBytes(text);
    return;
  }
  for (char byte : text) {
    serial.AwaitModemLines();
    serial.WriteByte(static_cast<unsigned char>(byte));
  }
}

bool WaitForSerialBytes(long channel, std::optional<MonoTime> deadline) {
  Receiver& receiver = SerialAt(channel).receiver();
  while (!receiver.Ready()) {
    if (WaitForDescriptors({receiver.wake_descriptor()}, deadline) == 0) return false;
  }
  return true;
}

void CheckLineThere(long channel) {
  if (SerialAt(channel).receiver().Gone()) Fail(kDeviceIoError, ConditionText(kDeviceIoError));
}

Input WaitForKeyOrSerial(long channel, std::optional<MonoTime> deadline) {
  Receiver& receiver = SerialAt(channel).receiver();
  for (;;) {
    // ncurses may hold keys that poll() cannot see: ask it before sleeping.
    if (KeyWaiting()) return Input::kKey;
    if (receiver.Ready()) return Input::kSerial;
    if (WaitForDescriptors({KeyboardDescriptor(), receiver.wake_descriptor()}, deadline) == 0) {
      return Input::kTimeout;
    }
  }
}

}  // namespace coco
