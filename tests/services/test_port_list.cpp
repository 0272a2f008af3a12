// The serial port list over a directory standing in for /dev, and the COM
// mapping.
#include "services/serial/port_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/temp_dir.h"
#include "tools/cocosim/pty_pair.h"

namespace coco {
namespace {

namespace fs = std::filesystem;

class PortListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int port = 1; port <= kComPorts; ++port) {
      unsetenv(("COCO_COM" + std::to_string(port)).c_str());
    }
  }
  void TearDown() override { SetUp(); }

  std::string Dev(const std::string& name) const { return (dev_.path() / name).string(); }

  testing::TempDir dev_;
};

TEST_F(PortListTest, ComNumbersMapToTtySUnlessSetByHand) {
  EXPECT_EQ(ComDevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(ComDevicePath(4), "/dev/ttyS3");
  setenv("COCO_COM2", "/dev/ttyUSB0", 1);
  EXPECT_EQ(ComDevicePath(2), "/dev/ttyUSB0");
}

TEST_F(PortListTest, ListsAdaptersLinksAndMappedDevicesInNameOrder) {
  for (const char* name :
       {"ttyUSB1", "ttyUSB10", "ttyUSB0", "ttyACM0", "ttyUSBx", "ttyS0", "tty0"}) {
    dev_.Write(name, "");
  }
  fs::create_directories(dev_.path() / "serial/by-id");
  fs::create_symlink("../../ttyUSB0", dev_.path() / "serial/by-id/usb-FTDI_A");
  fs::create_symlink("../../ttyUSB9", dev_.path() / "serial/by-id/usb-pulled-out");
  cocosim::PtyPair pty;
  setenv("COCO_COM2", Dev("ttyUSB0").c_str(), 1);
  setenv("COCO_COM3", pty.device_path().c_str(), 1);
  setenv("COCO_COM4", Dev("ttyUSB77").c_str(), 1);  // not there: no entry

  struct Expected {
    std::string device;
    std::string target;
    std::vector<int> com_numbers;
  };
  // ttyS0 here is a plain file: no UART behind it, so it is left out even
  // though COM1 points at it by default.
  const std::vector<Expected> expected = {
      {Dev("ttyUSB0"), "", {2}},
      {Dev("ttyUSB1"), "", {}},
      {Dev("ttyUSB10"), "", {}},
      {Dev("ttyACM0"), "", {}},
      {Dev("serial/by-id/usb-FTDI_A"), fs::canonical(Dev("ttyUSB0")).string(), {2}},
      {pty.device_path(), "", {3}},
  };
  std::vector<SerialPortEntry> ports = ListSerialPortsUnder(dev_.path().string());
  ASSERT_EQ(ports.size(), expected.size());
  for (std::size_t i = 0; i < ports.size(); ++i) {
    EXPECT_EQ(ports[i].device, expected[i].device) << i;
    EXPECT_EQ(ports[i].target, expected[i].target) << i;
    EXPECT_EQ(ports[i].com_numbers, expected[i].com_numbers) << i;
  }
}

}  // namespace
}  // namespace coco
