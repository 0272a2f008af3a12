// The hint that the CoCo seems to use another line speed.
#include "downloader/speed_hint.h"

#include "downloader/screen_places.h"
#include "downloader/state.h"

namespace coco {
namespace {

constexpr ScreenPlace kHintPlace{21, 10};
constexpr char kOtherSpeed[] = "The CoCo seems to use another speed than ";
constexpr char kBaud[] = " baud";

}  // namespace

Text SpeedHintText(const Text& speed) {
  return Concatenate(Concatenate(kOtherSpeed, speed), kBaud);
}

void SpeedHint::Update(long framing_errors) {
  if (framing_errors <= seen_) return;
  seen_ = framing_errors;
  const ScreenPlace cursor = CursorPlace();
  PrintLineAt(kHintPlace, SpeedHintText(Settings().speed));
  MoveTo(cursor);
}

}  // namespace coco
