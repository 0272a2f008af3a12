// The serial ports of this machine, and which COM number each answers to.
//
// How this works: COM1 to COM4 are /dev/ttyS0 to /dev/ttyS3 unless the
// environment variables COCO_COM1 to COCO_COM4 name other devices. The list
// holds the /dev/ttyS* that have a UART behind them (TIOCGSERIAL type not
// PORT_UNKNOWN), every /dev/ttyUSB* and /dev/ttyACM*, the links of
// /dev/serial/by-id with the device each points to, and any other device a
// COM number is mapped to now (a pty, say). Devices come in name order,
// numbers compared as numbers (ttyS2 before ttyS10).
//
//   ComDevicePath(n)          the device of COMn now (n from 1 to 4)
//   ListSerialPorts()         the machine's ports
//   ListSerialPortsUnder(d)   the same with d standing in for /dev (tests)
#pragma once

#include <string>
#include <vector>

namespace coco {

constexpr int kComPorts = 4;

struct SerialPortEntry {
  std::string device;            // such as "/dev/ttyUSB0" or a by-id link
  std::string target;            // the device a link points to, else empty
  std::vector<int> com_numbers;  // the COM numbers mapped to it now
};

std::string ComDevicePath(int port);
std::vector<SerialPortEntry> ListSerialPorts();
std::vector<SerialPortEntry> ListSerialPortsUnder(const std::string& dev_directory);

}  // namespace coco
