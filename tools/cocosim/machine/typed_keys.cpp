// The keys of --type.
#include "tools/cocosim/machine/typed_keys.h"

#include <stdexcept>

namespace cocosim::machine {
namespace {

constexpr std::uint8_t kBreakColumn = 0x04;  // PB2
constexpr std::uint8_t kBreakRow = 0x40;     // PA6
constexpr std::uint8_t kNoRows = 0x7F;

// Returns -1 for anything that is not a hex digit, which the \x case also uses for a digit missing
// at the end of the text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string ParseTypedKeys(const std::string& text) {
  std::string codes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      codes.push_back(text[i]);
      continue;
    }
    if (++i == text.size()) throw std::invalid_argument("a lone \\ at the end");
    switch (text[i]) {
      case 'r':
        codes.push_back(static_cast<char>(kEnterKey));
        break;
      case 'b':
        codes.push_back(static_cast<char>(kBreakKey));
        break;
      case '\\':
        codes.push_back('\\');
        break;
      case 'x': {
        const int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
        if (high < 0 || low < 0) throw std::invalid_argument("\\x wants two hex digits");
        // "\x41" gives 4 * 16 + 1 = 65. The index then moves to the second digit, and the loop's
        // own step passes it.
        codes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        break;
      }
      default:
        throw std::invalid_argument(std::string("unknown escape \\") + text[i] +
                                    " (\\r ENTER, \\b BREAK, \\\\, \\xHH)");
    }
  }
  return codes;
}

std::uint8_t TypedKeys::Take(double time) {
  // Called for its side effect: a BREAK whose hold has run out is dropped here, so the key behind
  // it is returned instead.
  BreakHeld(time);
  if (keys_.empty()) return 0;
  const auto key = static_cast<std::uint8_t>(keys_.front());
  keys_.pop_front();
  break_down_since_.reset();
  return key;
}

// Not a plain query: the first call that finds BREAK in front starts its hold, however long it has
// been queued. First seen at 2.0 s, it stays down until about 2.1 s; the first call after that
// removes it.
bool TypedKeys::BreakHeld(double time) {
  if (keys_.empty() || static_cast<std::uint8_t>(keys_.front()) != kBreakKey) return false;
  if (!break_down_since_) break_down_since_ = time;
  if (time - *break_down_since_ < kBreakHeldSeconds) return true;
  // Released: it was seen in the matrix and is gone from the queue.
  keys_.pop_front();
  break_down_since_.reset();
  // False even when another BREAK follows, so the program sees a release between the two; the next
  // call starts the second hold.
  return false;
}

bool TypedKeys::TakeBreak() {
  if (keys_.empty() || static_cast<std::uint8_t>(keys_.front()) != kBreakKey) return false;
  keys_.pop_front();
  break_down_since_.reset();
  return true;
}

std::uint8_t TypedKeys::RowsSeen(std::uint8_t columns, double time) {
  std::uint8_t rows = kNoRows;
  // The column test comes first, so a scan that does not strobe PB2 neither starts nor ends a
  // hold. With BREAK down the result is 0x7F & ~0x40 = 0x3F.
  if (!(columns & kBreakColumn) && BreakHeld(time)) rows &= static_cast<std::uint8_t>(~kBreakRow);
  return rows;
}

}  // namespace cocosim::machine
