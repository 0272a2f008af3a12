// The line speeds a CoCo can DLOAD at, one row each, with everything that
// follows from the choice: the speed-prompt answer, the port's rate, the
// transfer-time estimate and what the CoCo must be told.
//
// How this works: the CoCo's ROM times DLOAD's bits in software from the
// DLOAD delay N at address 230: a bit lasts 76.6 + 16 N cycles of its
// 894,886 Hz clock. DLOAD's ",0" and ",1" set N to 176 (309 bits per second)
// and 44 (1146, also the delay after power-on); a DLOAD without them keeps
// the delay in force, so a POKE of 19 (2351) or 7 (4744) before a plain
// DLOAD makes the CoCo send and expect 2400 or 4800 baud. The port runs near
// the middle of the PC rates each delay loads at (measured on the CoCo's ROM,
// the PC rate stepped by 2 %): 1150 in 1100-1214, 2370 in 2278-2461 and the
// standard 4800 in 4684-4944; 310 for the CoCo's 309 at 300.
//
// At 2400 and 4800 the PC sends two stop bits. The ROM reads a byte with
// interrupts masked only within it, so BASIC's 60 Hz interrupt, falling at
// the end of a byte, brings it back to the line 9.4 to 9.8 bit times after
// that byte's start: with one stop bit the next start edge comes at 10.0,
// and a reply a little off time sometimes loses a byte and waits out the
// CoCo's 11-second time-out. An 11-bit frame leaves a whole bit of margin.
// The CoCo's own frame is unchanged; the PC receives with any stop bits.
//
// The estimate is bytes of the host file per second of a whole DLOAD, not of
// the wire. 27 and 80 are the long-standing figures for 300 and 1200. An
// 8 KiB machine-language file and a 2 KiB BASIC program taken together,
// 10,240 bytes, loaded with one stop bit in 42.8 + 12.6 s at 2400 and in
// 23.0 + 7.5 s at 4800; the second stop bit adds a bit time to each of the
// 132 bytes the PC sends per block (80 blocks): 4.5 s at 2370 bits per
// second and 2.2 s at 4800, so 171 and 313 bytes per second.
//
//   kCocoSpeeds                the table, slowest first
//   CocoSpeedForAnswer(a)      the row of a speed-prompt answer ("" is
//                              1200's); nothing for any other answer
//   CocoSpeedForRate(r)        the row of a nominal rate (4800); nothing for
//                              a rate the CoCo does not DLOAD at
//   CocoSpeedForText(t)        the same for the speed text ("4800")
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace coco {

struct CocoSpeed {
  std::string_view answer;        // at the speed prompt
  std::string_view text;          // in the device text and on the screen
  long nominal;                   // bits per second
  long port_rate;                 // what the port runs at
  int throughput;                 // bytes per second, for the estimate
  int dload_delay;                // N at address 230
  std::string_view dload_option;  // DLOAD's ",0" or ",1"; empty where a POKE sets N
  int pc_stop_bits;               // in the frames the PC sends
};

constexpr std::array<CocoSpeed, 4> kCocoSpeeds{{
    {"3", "300", 300, 310, 27, 176, ",0", 1},
    {"1", "1200", 1200, 1150, 80, 44, ",1", 1},
    {"2", "2400", 2400, 2370, 171, 19, "", 2},
    {"4", "4800", 4800, 4800, 313, 7, "", 2},
}};

// The delay in force after power-on, which a plain DLOAD uses.
constexpr int kPowerOnDloadDelay = 44;

std::optional<CocoSpeed> CocoSpeedForAnswer(std::string_view answer);
std::optional<CocoSpeed> CocoSpeedForRate(long nominal);
std::optional<CocoSpeed> CocoSpeedForText(std::string_view text);

}  // namespace coco
