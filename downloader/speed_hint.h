// The hint that the CoCo seems to use another line speed than pendrake.
//
// How this works: a CoCo at another speed (DLOAD "X",1 typed while pendrake
// runs at 4800) sends bits the port reads as garbage, much of it with
// framing errors, which the serial line drops and counts. While the request
// loop waits, each byte it takes has it look at that count; when the count
// has grown since the last look, one row tells the user. Row 21 lies among
// the transfer rows, so it goes when they are cleared after a transfer; the
// cursor stays where it was.
//
//   SpeedHint              remembers the count of the last look
//     Update(count)        shows the hint when `count` grew
//   SpeedHintText(speed)   "The CoCo seems to use another speed than 4800 baud"
#pragma once

#include "services/text.h"

namespace coco {

class SpeedHint {
 public:
  void Update(long framing_errors);

 private:
  long seen_ = 0;
};

Text SpeedHintText(const Text& speed);

}  // namespace coco
