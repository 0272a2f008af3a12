// What a machine-code run prints.
#include "tools/cocosim/machine/run_report.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace cocosim::machine {
namespace {

constexpr int kDumpBytesPerLine = 16;
// Serves both as the largest dump length and, less one, as the highest address.
constexpr std::uint32_t kAddressSpace = 65536;

std::uint32_t ParseNumber(std::string text, int base, std::uint32_t high) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops at the first character that is no digit, so the end test rejects trailing
  // text such as "12x". It takes neither spaces nor a sign, and a value too large for 32 bits
  // comes back as an error.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > high) {
    throw std::invalid_argument("not a number up to " + std::to_string(high) + ": '" + text + "'");
  }
  return value;
}

// The result tells ParseDump which base to use; ParseHex ignores it, as its base is 16 either way.
bool StripHexPrefix(std::string& text) {
  if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) {
    text.erase(0, 2);
    return true;
  }
  if (text.rfind('$', 0) == 0) {
    text.erase(0, 1);
    return true;
  }
  return false;
}

}  // namespace

std::uint32_t ParseHex(const std::string& text, std::uint32_t high) {
  std::string digits = text;
  StripHexPrefix(digits);
  return ParseNumber(digits, 16, high);
}

std::string OutcomeLine(const RunOutcome& outcome) {
  char text[256];
  // snprintf cuts the text off at the buffer's size instead of writing past it. The lag is kept in
  // seconds and printed in milliseconds, so 0.0004 appears as 0.4.
  std::snprintf(text, sizeof text,
                "run=%s cycles=%llu seconds=%.6f to-pc=%ld from-pc=%ld framing-errors=%ld "
                "behind-ms=%.1f",
                EndingName(outcome.ending), static_cast<unsigned long long>(outcome.cycles),
                outcome.emulated_seconds, outcome.bytes_to_pc, outcome.bytes_from_pc,
                outcome.framing_errors, outcome.max_behind_seconds * 1000);
  return text;
}

std::string WireLine(const RunOutcome& outcome) {
  const WireFaultCounts& f = outcome.faults;
  char text[160];
  std::snprintf(text, sizeof text,
                "fast-sent=%ld fast-received=%ld corrupted=%ld dropped=%ld delayed=%ld",
                f.fast_to_pc, f.fast_from_pc, f.corrupted, f.dropped, f.delayed);
  return text;
}

std::string RegistersLine(const m6809::Registers& r, std::uint64_t cycles) {
  char text[128];
  std::snprintf(text, sizeof text,
                "A=%02X B=%02X X=%04X Y=%04X U=%04X S=%04X DP=%02X CC=%02X PC=%04X cycles=%llu",
                r.a, r.b, r.x, r.y, r.u, r.s, r.dp, r.cc, r.pc,
                static_cast<unsigned long long>(cycles));
  return text;
}

std::vector<std::string> DumpLines(const std::function<std::uint8_t(std::uint16_t)>& peek,
                                   const DumpRange& range) {
  std::vector<std::string> lines;
  // The offset needs more than 16 bits: for a dump of 65536 bytes, a 16-bit one would wrap to 0
  // before reaching the length.
  for (std::uint32_t offset = 0; offset < range.length; offset += kDumpBytesPerLine) {
    const auto start = static_cast<std::uint16_t>(range.address + offset);
    char text[8];
    std::snprintf(text, sizeof text, "%04X:", start);
    std::string line = text;
    for (std::uint32_t i = offset; i < range.length && i < offset + kDumpBytesPerLine; ++i) {
      // The cast wraps each address separately, so a line can cross the top of memory: from $FFF8,
      // the line labelled FFF8 shows eight bytes up to $FFFF and then those from $0000.
      std::snprintf(text, sizeof text, " %02X",
                    peek(static_cast<std::uint16_t>(range.address + i)));
      line += text;
    }
    lines.push_back(line);
  }
  return lines;
}

DumpRange ParseDump(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) throw std::invalid_argument("expected ADDRESS:LENGTH");
  DumpRange range;
  range.address = static_cast<std::uint16_t>(ParseHex(text.substr(0, colon), kAddressSpace - 1));
  std::string length = text.substr(colon + 1);
  // The prefix decides the base, so "3000:10" is 10 bytes, while "3000:$10" and "3000:0x10" are
  // 16. The address is hex with or without one.
  const bool hex = StripHexPrefix(length);
  range.length = ParseNumber(length, hex ? 16 : 10, kAddressSpace);
  // ParseNumber sets only an upper limit, so 0 has to be refused here.
  if (range.length == 0) throw std::invalid_argument("a length of 0");
  return range;
}

}  // namespace cocosim::machine
