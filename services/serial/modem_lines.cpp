// The modem-control lines: TIOCMGET/TIOCMBIS/TIOCMBIC, or the seam.
#include "services/serial/modem_lines.h"

#include <sys/ioctl.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "services/errors.h"

namespace coco {
namespace {

// Answers which modem lines are asserted, from a source the constructor fixes once from the
// environment. Read then asks the device, reads a file or reports all lines as up, and it
// remembers when the device turns out to have no lines. Raising and dropping DTR and RTS goes to
// the device whatever the source. The descriptor is borrowed: nothing here closes it.
constexpr std::string_view kSetting = "COCO_MODEM_LINES";
constexpr std::string_view kIgnore = "ignore";
constexpr std::string_view kFilePrefix = "file:";

constexpr ModemLineState kAllAsserted{true, true, true};

// ptys and some adapters have no modem lines at all.
bool CannotReportLines(int error) {
  return error == ENOTTY || error == EINVAL;
}

std::string Upper(std::string word) {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return word;
}

}  // namespace

ModemLineState ModemLinesNamedIn(const std::string& text) {
  // Every line starts as not asserted, and unknown words are passed over. Words are split at white
  // space only, so "CTS,DSR" is one unknown word and asserts nothing.
  ModemLineState state;
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    word = Upper(word);
    if (word == "CTS") state.cts = true;
    if (word == "DSR") state.dsr = true;
    if (word == "CD" || word == "DCD") state.cd = true;
  }
  return state;
}

ModemLines::ModemLines(int fd) : fd_(fd) {
  const char* setting = std::getenv(std::string(kSetting).c_str());
  // An empty value counts as unset and leaves the source at the device.
  if (setting == nullptr || *setting == '\0') return;
  std::string_view value(setting);
  if (value == kIgnore) {
    source_ = Source::kIgnore;
  } else if (value.starts_with(kFilePrefix)) {
    source_ = Source::kFile;
    file_ = std::string(value.substr(kFilePrefix.size()));
  } else {
    Fail(kBadFileName,
         std::string(kSetting) + "=" + setting + ": use \"ignore\" or leave it unset");
  }
}

ModemLineState ModemLines::Read() const {
  switch (source_) {
    case Source::kIgnore:
      return kAllAsserted;
    case Source::kFile: {
      // The file is opened afresh at each call, so a change to it shows at the next Read. If it
      // cannot be opened, the text stays empty and no line is asserted.
      std::ifstream file(file_);
      std::stringstream contents;
      contents << file.rdbuf();
      return ModemLinesNamedIn(contents.str());
    }
    case Source::kDevice:
      break;
  }
  int bits = 0;
  if (ioctl(fd_, TIOCMGET, &bits) != 0) {
    if (CannotReportLines(errno)) {
      // AlwaysAsserted turns true for such a device only from here on, so ask it after a first
      // Read.
      cannot_report_ = true;
      return kAllAsserted;
    }
    Fail(kDeviceIoError, std::string("cannot read the modem lines: ") + std::strerror(errno));
  }
  return ModemLineState{(bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0, (bits & TIOCM_CD) != 0};
}

void ModemLines::RaiseDtrAndRts() const {
  int bits = TIOCM_DTR | TIOCM_RTS;
  // TIOCMBIS sets just the bits given and leaves the other lines alone.
  if (ioctl(fd_, TIOCMBIS, &bits) != 0 && !CannotReportLines(errno)) {
    Fail(kDeviceIoError, std::string("cannot raise DTR and RTS: ") + std::strerror(errno));
  }
}

void ModemLines::DropDtrAndRts() const noexcept {
  int bits = TIOCM_DTR | TIOCM_RTS;
  // At the close nothing can be done about a failure; HUPCL drops them too.
  [[maybe_unused]] int result = ioctl(fd_, TIOCMBIC, &bits);
}

}  // namespace coco
