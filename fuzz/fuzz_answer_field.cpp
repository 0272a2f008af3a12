// Arbitrary typed lines through the answer line editor and the field split.
// The line is typed on the headless console with an Enter after it; the
// editing keys in it (Backspace, Esc, an early Enter) are played by a model
// of the editor here, so every field can be checked against the line that
// was really typed. The split must end, and each field is a piece of it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "services/console/console.h"
#include "services/console/keyboard.h"

namespace {

constexpr std::size_t kMaxAnswer = 255;

// The line the editor holds when Enter ends it.
std::string TypedLine(const std::string& keys) {
  std::string line;
  for (char c : keys) {
    const auto key = static_cast<unsigned char>(c);
    if (key == coco::kEnterKey) break;
    if (key == coco::kBackspaceKey) {
      if (!line.empty()) line.pop_back();
    } else if (key == coco::kEscKey) {
      line.clear();
    } else if (line.size() < kMaxAnswer) {
      line.push_back(c);
    }
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string keys(reinterpret_cast<const char*>(data), size);
  const std::string line = TypedLine(keys);
  coco::UseHeadlessConsole();
  coco::PushKeys(keys + static_cast<char>(coco::kEnterKey));
  coco::ReadAnswerLine("", true, true);
  // Each field but the last takes a comma or a quoted piece, so after this
  // many fields the line is used up.
  const auto bound =
      std::count(line.begin(), line.end(), ',') + std::count(line.begin(), line.end(), '"') + 1;
  for (long i = 0; i < bound; ++i) {
    const coco::Text field = coco::NextAnswerField();
    if (line.find(field) == std::string::npos) __builtin_trap();
  }
  if (!coco::NextAnswerField().empty()) __builtin_trap();
  if (!coco::NextAnswerField().empty()) __builtin_trap();
  return 0;
}
