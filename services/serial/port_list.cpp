// Finding the serial ports: a scan of /dev and the COM mapping.
#include "services/serial/port_list.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "services/descriptor.h"

namespace coco {
namespace {

namespace fs = std::filesystem;

// Builds the port list in three passes over one vector: device nodes, then the by-id links, then
// the COM numbers. The last pass compares resolved paths, so one adapter reached by two names gets
// its number on both entries. It may also add an entry for a device that the scans did not find.
// The environment is read anew for each lookup, so the result holds for the moment of the call.
constexpr std::string_view kUartPrefix = "ttyS";
constexpr std::array<std::string_view, 2> kAdapterPrefixes{"ttyUSB", "ttyACM"};
constexpr std::string_view kById = "serial/by-id";

std::string DefaultComDevice(const std::string& dev_directory, int port) {
  // COM numbers start at 1 and ttyS numbers at 0, so port 1 gives ttyS0 and port 4 gives ttyS3.
  return dev_directory + "/" + std::string(kUartPrefix) + std::to_string(port - 1);
}

const char* MappedComDevice(int port) {
  std::string name = "COCO_COM" + std::to_string(port);
  const char* mapped = std::getenv(name.c_str());
  // An empty variable counts as unset. The pointer leads into the environment, so copy the text
  // before anything changes it.
  return mapped != nullptr && *mapped != '\0' ? mapped : nullptr;
}

std::string ComDeviceUnder(const std::string& dev_directory, int port) {
  const char* mapped = MappedComDevice(port);
  // A mapped name is used as it stands, not placed under dev_directory.
  return mapped ? mapped : DefaultComDevice(dev_directory, port);
}

// A ttyS node exists for every possible UART; only some have one behind them.
bool HasUart(const fs::path& device) {
  // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
  // becoming the controlling terminal. A port that cannot be opened counts as having no UART.
  Descriptor fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return false;
  serial_struct info{};
  return ioctl(fd.get(), TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
}

// "ttyS10" after "ttyS2": the prefix, then the number as a number.
bool NameOrder(const std::string& a, const std::string& b) {
  auto split = [](const std::string& name) {
    // "ttyS10" splits into "ttyS" and 10. In a name without a final digit the split falls at its
    // end and the number is -1, which sorts before 0.
    std::size_t digits = name.find_last_not_of("0123456789") + 1;
    long number = digits < name.size() ? std::stol(name.substr(digits)) : -1;
    return std::pair(name.substr(0, digits), number);
  };
  return split(a) < split(b);
}

std::vector<std::string> NamesWithPrefix(const fs::path& directory, std::string_view prefix) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code given, a directory that cannot be opened yields an empty range instead of
  // an exception.
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    std::string name = entry.path().filename().string();
    // At least one digit and nothing else must follow the prefix: "ttyS0" passes, while "ttyS" and
    // "ttySAC0" do not.
    if (name.size() > prefix.size() && name.starts_with(prefix) &&
        name.find_first_not_of("0123456789", prefix.size()) == std::string::npos) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end(), NameOrder);
  return names;
}

void AddDevices(const std::string& dev_directory, std::vector<SerialPortEntry>& ports) {
  for (const std::string& name : NamesWithPrefix(dev_directory, kUartPrefix)) {
    fs::path device = fs::path(dev_directory) / name;
    if (HasUart(device)) ports.push_back({device.string(), {}, {}});
  }
  // Adapter nodes are listed without being opened or probed, unlike the ttyS nodes above.
  for (std::string_view prefix : kAdapterPrefixes) {
    for (const std::string& name : NamesWithPrefix(dev_directory, prefix)) {
      ports.push_back({(fs::path(dev_directory) / name).string(), {}, {}});
    }
  }
}

void AddLinksById(const std::string& dev_directory, std::vector<SerialPortEntry>& ports) {
  std::vector<SerialPortEntry> links;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fs::path(dev_directory) / kById, error)) {
    std::error_code link_error;
    fs::path target = fs::canonical(entry.path(), link_error);
    if (link_error) continue;  // a link to an adapter that was pulled out
    links.push_back({entry.path().string(), target.string(), {}});
  }
  // Directory order is unspecified, so the links are sorted by their path to keep the list stable.
  std::sort(links.begin(), links.end(),
            [](const auto& a, const auto& b) { return a.device < b.device; });
  ports.insert(ports.end(), links.begin(), links.end());
}

std::string CanonicalOrEmpty(const std::string& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  return error ? std::string() : canonical.string();
}

void MarkComNumbers(const std::string& dev_directory, std::vector<SerialPortEntry>& ports) {
  for (int port = 1; port <= kComPorts; ++port) {
    std::string device = ComDeviceUnder(dev_directory, port);
    std::string canonical = CanonicalOrEmpty(device);
    // A path that does not resolve, such as an adapter mapped but not plugged in, gets no entry
    // for this COM number.
    if (canonical.empty()) continue;
    bool listed = false;
    for (SerialPortEntry& entry : ports) {
      // A by-id link is compared through its target. With COCO_COM2 naming ttyUSB0, both the
      // ttyUSB0 entry and the link to it receive 2.
      const std::string& real = entry.target.empty() ? entry.device : entry.target;
      if (CanonicalOrEmpty(real) == canonical) {
        entry.com_numbers.push_back(port);
        // The search goes on after a match, since a later entry may be the same device.
        listed = true;
      }
    }
    // A default ttyS without a UART stays out; a device named by hand is
    // listed whatever it is.
    if (!listed && MappedComDevice(port) != nullptr) {
      // The target is filled in only when the mapped name is not already the resolved path. If
      // COM1 and COM2 both name the same pty, port 1 adds the entry and port 2 finds it, giving it
      // 1 and 2.
      std::string target = canonical == device ? std::string() : canonical;
      ports.push_back({device, target, {port}});
    }
  }
}

}  // namespace

// Gives the name only; whether the device exists is not checked.
std::string ComDevicePath(int port) {
  return ComDeviceUnder("/dev", port);
}

std::vector<SerialPortEntry> ListSerialPortsUnder(const std::string& dev_directory) {
  std::vector<SerialPortEntry> ports;
  AddDevices(dev_directory, ports);
  AddLinksById(dev_directory, ports);
  // This has to come last, because it numbers the entries that the two calls before it have added.
  MarkComNumbers(dev_directory, ports);
  return ports;
}

std::vector<SerialPortEntry> ListSerialPorts() {
  return ListSerialPortsUnder("/dev");
}

}  // namespace coco
