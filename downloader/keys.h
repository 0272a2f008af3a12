// The keyboard while pendrake serves. Every wait of the downloader (for a
// request, a name or block-number packet, the pause after a transfer) also
// wakes for keys and takes them, so Alt-E ends the program at once wherever
// it stands, in the middle of a transfer or between two; other keys are
// taken and ignored.
//
//   TakeWaitingKeys(moment)  every key waiting; Alt-E ends the program
//   EndOnAltE(moment)        row 23 blanked (the cursor stays), every channel
//                            closed (the line, and a host file being sent),
//                            a line end, "Terminated" and a line end; exit
//                            status 0. While serving, "Terminated" also
//                            blanks the rest of its row, which would else
//                            run on into the transfer screen around it.
#pragma once

namespace coco {

enum class AltEMoment { kIdle, kServing };

void TakeWaitingKeys(AltEMoment moment);
[[noreturn]] void EndOnAltE(AltEMoment moment);

}  // namespace coco
