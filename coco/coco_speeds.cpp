// Looking up the CoCo's line speeds.
#include "coco/coco_speeds.h"

#include <algorithm>

namespace coco {
namespace {

// Three lookups share one linear search of kCocoSpeeds and differ only in the field they compare;
// each returns a copy of the first matching row, or nullopt.
constexpr std::string_view kDefaultAnswer = "1";

template <typename Matches>
std::optional<CocoSpeed> FindSpeed(Matches matches) {
  const auto found = std::find_if(kCocoSpeeds.begin(), kCocoSpeeds.end(), matches);
  if (found == kCocoSpeeds.end()) return std::nullopt;
  return *found;
}

}  // namespace

std::optional<CocoSpeed> CocoSpeedForAnswer(std::string_view answer) {
  // The default has to be put in before the lambda below copies answer; a change made after that
  // would not reach the comparison.
  if (answer.empty()) answer = kDefaultAnswer;
  return FindSpeed([answer](const CocoSpeed& speed) { return speed.answer == answer; });
}

std::optional<CocoSpeed> CocoSpeedForRate(long nominal) {
  return FindSpeed([nominal](const CocoSpeed& speed) { return speed.nominal == nominal; });
}

std::optional<CocoSpeed> CocoSpeedForText(std::string_view text) {
  return FindSpeed([text](const CocoSpeed& speed) { return speed.text == text; });
}

}  // namespace coco
