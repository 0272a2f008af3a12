// Faults on the machine's wire: a byte the CoCo sends damaged, lost or late
// on its way to the PC, and a byte of the PC's the same on its way to the
// CoCo, so that the CoCo's program and the PC program meet real line trouble.
//
// How this works: the machine asks Judge() about every byte that crosses the
// wire, in the order they cross, one direction at a time. Bytes are counted
// from 0 per direction from the EXEC on, all of them and, apart, those that
// go while the PC's port runs faster than kFastRateAbove (the companion's
// block phase, not the DLOAD speed of its command). A fault aimed at a byte
// hits the N-th of all bytes or of the fast ones; a fault with a rate draws
// for every byte of its direction. What the verdict means on the wire is the
// machine's business (machine.h): a damaged byte is sent with its bits
// flipped, a lost one leaves the line at mark for its frame, a late one holds
// back itself and everything behind it.
//
//   WireFaults(plan)               the faults and the seed of the draws
//   Judge(direction, bits/s)       the verdict on the next byte of that
//                                  direction, sent at that rate; counted
//   counts()                       bytes at the fast rate and faults applied
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace cocosim::machine {

// The DLOAD speeds go up to 4800 baud; the companion's block phase runs at
// 57,600 or 115,200.
inline constexpr double kFastRateAbove = 9600;

enum class WireDirection {
  kToPc,    // the CoCo sends
  kFromPc,  // the CoCo receives
};

enum class WireFaultKind { kCorrupt, kDrop, kDelay };

struct WireFault {
  WireFaultKind kind = WireFaultKind::kCorrupt;
  WireDirection direction = WireDirection::kToPc;
  // The N-th byte of the direction (of its fast bytes with fast_only); with
  // no index, every byte with probability `rate`.
  std::optional<long> byte_index;
  bool fast_only = false;
  double rate = 0;
  double delay_seconds = 0;
};

struct WireFaultPlan {
  std::vector<WireFault> faults;
  std::uint32_t seed = 1;
};

struct WireVerdict {
  std::uint8_t flip = 0;  // data bits to invert, 0 for none
  bool drop = false;
  double delay_seconds = 0;
};

struct WireFaultCounts {
  long fast_to_pc = 0;
  long fast_from_pc = 0;
  long corrupted = 0;
  long dropped = 0;
  long delayed = 0;
};

// An aimed fault flips one data bit; a drawn one random bits, since two
// bytes damaged by the same single bit cancel out in a sum check far more
// often than line noise does.
inline constexpr std::uint8_t kAimedFlip = 0x08;

class WireFaults {
 public:
  explicit WireFaults(const WireFaultPlan& plan) : plan_(plan), random_(plan.seed) {}

  WireVerdict Judge(WireDirection direction, double bits_per_second);
  const WireFaultCounts& counts() const { return counts_; }
  bool empty() const { return plan_.faults.empty(); }

 private:
  struct Place {
    long all = 0;
    long fast = 0;
  };

  WireFaultPlan plan_;
  std::mt19937 random_;
  Place to_pc_;
  Place from_pc_;
  WireFaultCounts counts_;
};

}  // namespace cocosim::machine
