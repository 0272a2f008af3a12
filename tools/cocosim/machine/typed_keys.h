// The keys of --type, as the CoCo's keyboard hands them over.
//
// How this works: the text is a queue of key codes; POLCAT takes them one a
// call. In the text, "\r" is ENTER (13), "\b" the BREAK key (3, the code
// POLCAT gives for it), "\\" a backslash and "\xHH" any code. While BREAK is
// the next key it is also held down in the keyboard matrix that PIA0 scans
// (column PB2, row PA6), so a program that reads the BREAK key directly, as
// BASIC's own check does, sees it; it counts as released once POLCAT took it
// or a tenth of a second after it came up.
//
//   ParseTypedKeys(text)   the key codes; throws std::invalid_argument for a
//                          bad escape
//   TypedKeys(codes)
//   Take(time)             the next key for POLCAT, or 0 when none is left
//   BreakHeld(time)        the BREAK key is down at `time`
//   TakeBreak()            BREAK is the next key: taken, true (BASIC's
//                          check between statements)
//   empty()                no key is left
//   RowsSeen(columns, t)   the PA0-PA6 levels for the column strobes on
//                          PB0-PB7 (0 = strobed), 1 where no key is down
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace cocosim::machine {

inline constexpr std::uint8_t kEnterKey = 13;
inline constexpr std::uint8_t kBreakKey = 3;

std::string ParseTypedKeys(const std::string& text);

class TypedKeys {
 public:
  explicit TypedKeys(const std::string& codes = {}) : keys_(codes.begin(), codes.end()) {}

  std::uint8_t Take(double time);
  bool BreakHeld(double time);
  bool TakeBreak();
  bool empty() const { return keys_.empty(); }
  std::uint8_t RowsSeen(std::uint8_t columns, double time);

 private:
  static constexpr double kBreakHeldSeconds = 0.1;
  std::deque<char> keys_;
  std::optional<double> break_down_since_;
};

}  // namespace cocosim::machine
