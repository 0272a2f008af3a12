// The DLOAD command the CoCo keyboard gets, for the line speed in use.
#include "downloader/dload_typing.h"

#include <optional>
#include <string>

#include "coco/coco_speeds.h"

namespace coco {
namespace {

constexpr char kDload[] = "DLOAD ";
constexpr char kQuote[] = "\"";
constexpr char kPokeDelay[] = "POKE 230,";
constexpr char kThen[] = ":";

Text QuotedName(const Text& name) {
  return Concatenate(Concatenate(kQuote, name), kQuote);
}

// "POKE 230,7:" where DLOAD itself cannot set the speed's delay.
Text DelayPoke(const CocoSpeed& speed) {
  // A speed has either an option or a POKE: with an empty dload_option the POKE is made here and
  // OptionFor adds nothing, whatever option is asked for.
  if (!speed.dload_option.empty()) return {};
  return Concatenate(Concatenate(kPokeDelay, std::to_string(speed.dload_delay)), kThen);
}

Text OptionFor(const CocoSpeed& speed, DloadOption option) {
  switch (option) {
    case DloadOption::kNever:
      return {};
    case DloadOption::kUnlessPowerOn:
      // At 1200 baud the delay already equals the power-on one, so nothing is added; at 300 it
      // differs and ",0" follows.
      if (speed.dload_delay == kPowerOnDloadDelay) return {};
      return Text(speed.dload_option);
    case DloadOption::kAlways:
      return Text(speed.dload_option);
  }
  return {};
}

}  // namespace

Text DloadCommand(const Text& speed, const Text& name, DloadOption option) {
  const Text command = Concatenate(kDload, QuotedName(name));
  const std::optional<CocoSpeed> coco = CocoSpeedForText(speed);
  if (!coco) return command;
  // The POKE must run before DLOAD starts to receive. At 4800, GAME gives POKE 230,7:DLOAD "GAME"
  // and an empty option.
  return Concatenate(Concatenate(DelayPoke(*coco), command), OptionFor(*coco, option));
}

int DloadDelayOf(const Text& speed) {
  const std::optional<CocoSpeed> coco = CocoSpeedForText(speed);
  // A speed text that matches no CoCo speed falls back to the power-on delay.
  return coco ? coco->dload_delay : kPowerOnDloadDelay;
}

}  // namespace coco
