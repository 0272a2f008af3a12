// A 64 KB RAM bus for the CPU tests that records every access with its cycle,
// and a parser for the tests' register and memory notes ("A=7F X=2000 M2000=55").
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "m6809/bus.h"
#include "m6809/cpu.h"

namespace m6809_test {

// Gives CPU tests a memory with no devices behind it and a log of what the processor did on the
// bus. Tests fill memory with Load or SetWord, neither of which is logged, set recording to true,
// and then compare log with a list of expected Access values, for which Access has its equality.
// Bytes and ParseNotes turn hex text into memory and register contents, SetRegister applies one
// register note, and Describe prints the registers for failure messages.
struct Access {
  bool write;
  std::uint16_t address;
  std::uint8_t value;
  std::uint64_t cycle;
  bool operator==(const Access&) const = default;
};

class RamBus : public m6809::Bus {
 public:
  std::uint8_t Read(std::uint16_t address, std::uint64_t cycle) override {
    if (recording) log.push_back({false, address, memory[address], cycle});
    return memory[address];
  }
  void Write(std::uint16_t address, std::uint8_t value, std::uint64_t cycle) override {
    // Logs the value being written; what the address held before is not kept.
    if (recording) log.push_back({true, address, value, cycle});
    memory[address] = value;
  }
  void Load(std::uint16_t address, const std::vector<std::uint8_t>& bytes) {
    // The 16-bit address wraps, so bytes loaded past 0xFFFF go on at 0x0000.
    for (std::uint8_t byte : bytes) memory[address++] = byte;
  }
  void SetWord(std::uint16_t address, std::uint16_t value) {
    // High byte first, the 6809's order: 0x1234 at 0x2000 puts 12 at 2000 and 34 at 2001.
    memory[address] = static_cast<std::uint8_t>(value >> 8);
    // The sum is an int, so without the cast a word at 0xFFFF would index element 65536, past the
    // array. With it the low byte lands at 0x0000.
    memory[static_cast<std::uint16_t>(address + 1)] = static_cast<std::uint8_t>(value);
  }
  std::uint16_t Word(std::uint16_t address) const {
    return static_cast<std::uint16_t>(memory[address] << 8 |
                                      memory[static_cast<std::uint16_t>(address + 1)]);
  }

  std::array<std::uint8_t, 65536> memory{};
  // Off at first, so accesses made while a test sets up stay out of the log until it is switched
  // on.
  bool recording = false;
  std::vector<Access> log;
};

// Takes pairs parted by blanks, such as "86 41 39". Text that is not hex makes std::stoul throw.
inline std::vector<std::uint8_t> Bytes(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  std::istringstream in(hex);
  std::string item;
  while (in >> item) bytes.push_back(static_cast<std::uint8_t>(std::stoul(item, nullptr, 16)));
  return bytes;
}

// "A=7F CC=2A X=2000 M2000=55": registers and memory bytes, hex.
struct Notes {
  std::map<std::string, unsigned> registers;
  std::map<std::uint16_t, std::uint8_t> memory;
};

inline Notes ParseNotes(const std::string& text) {
  Notes notes;
  std::istringstream in(text);
  std::string item;
  while (in >> item) {
    const auto equals = item.find('=');
    const std::string name = item.substr(0, equals);
    const unsigned value = static_cast<unsigned>(std::stoul(item.substr(equals + 1), nullptr, 16));
    // No register name starts with M, so the letter alone tells memory notes apart. M2000=55 has
    // the name M2000, whose remainder 2000 is the address, and stores 0x55 there. If an item is
    // repeated, the last one counts.
    if (name[0] == 'M') {
      notes.memory[static_cast<std::uint16_t>(std::stoul(name.substr(1), nullptr, 16))] =
          static_cast<std::uint8_t>(value);
    } else {
      notes.registers[name] = value;
    }
  }
  return notes;
}

inline void SetRegister(m6809::Registers& r, const std::string& name, unsigned value) {
  // The value is cut to both widths up front, and the register's name picks the one that fits. A
  // name that matches none throws, so a mistyped note cannot pass silently.
  const auto byte = static_cast<std::uint8_t>(value);
  const auto word = static_cast<std::uint16_t>(value);
  if (name == "A")
    r.a = byte;
  else if (name == "B")
    r.b = byte;
  else if (name == "D")
    r.set_d(word);
  else if (name == "DP")
    r.dp = byte;
  else if (name == "CC")
    r.cc = byte;
  else if (name == "X")
    r.x = word;
  else if (name == "Y")
    r.y = word;
  else if (name == "U")
    r.u = word;
  else if (name == "S")
    r.s = word;
  else if (name == "PC")
    r.pc = word;
  else
    throw std::invalid_argument("no register " + name);
}

inline std::string Describe(const m6809::Registers& r) {
  // The text takes 57 characters and its closing zero, well within 96.
  char text[96];
  std::snprintf(text, sizeof text,
                "A=%02X B=%02X X=%04X Y=%04X U=%04X S=%04X DP=%02X CC=%02X PC=%04X", r.a, r.b, r.x,
                r.y, r.u, r.s, r.dp, r.cc, r.pc);
  return text;
}

}  // namespace m6809_test
