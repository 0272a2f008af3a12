// What the person at the CoCo keyboard is told to type, for the line speed
// in use.
//
// DLOAD's ",0" and ",1" set the CoCo's DLOAD delay for 300 and 1200 baud; a
// DLOAD without them keeps the delay in force, which after power-on is
// 1200's. For 2400 and 4800 the delay is POKEd before a plain DLOAD, and
// ",1" must never follow it: it would set 1200's delay again.
//
//   DloadCommand(speed, name, option)
//       POKE 230,7:DLOAD "name" at 4800 (POKE 230,19: at 2400), whatever
//       `option` says; at 300 and 1200, DLOAD "name" with ",0" or ",1"
//       behind it as `option` asks:
//         kNever          never (the DLOADDIR line)
//         kUnlessPowerOn  only where the power-on delay is not the speed's
//                         (",0" at 300, nothing at 1200)
//         kAlways         wherever DLOAD has one
//       A speed text of no CoCo speed gives the plain DLOAD "name".
//   DloadDelayOf(speed)
//       N at address 230 for that speed: 7 at 4800 (1200's 44 for a speed
//       text of no CoCo speed, as after power-on)
#pragma once

#include "services/text.h"

namespace coco {

enum class DloadOption { kNever, kUnlessPowerOn, kAlways };

Text DloadCommand(const Text& speed, const Text& name, DloadOption option);
int DloadDelayOf(const Text& speed);

}  // namespace coco
