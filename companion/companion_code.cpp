// The machine-code file around the companion's bytes.
#include "companion/companion_code.h"

namespace coco {
namespace {

void PutWord(std::vector<std::uint8_t>& out, std::size_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

constexpr std::size_t kDelayByte = 2;  // after the code's BRA over it

}  // namespace

std::vector<std::uint8_t> CompanionFile(int dload_delay) {
  std::vector<std::uint8_t> file;
  file.push_back(0x00);
  PutWord(file, kCompanionSize);
  PutWord(file, kCompanionLoadAddress);
  const std::size_t code = file.size();
  file.insert(file.end(), kCompanionBytes, kCompanionBytes + kCompanionSize);
  file[code + kDelayByte] = static_cast<std::uint8_t>(dload_delay);
  file.push_back(0xFF);
  PutWord(file, 0);
  PutWord(file, kCompanionLoadAddress);
  return file;
}

}  // namespace coco
