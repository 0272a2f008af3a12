// Faults on the machine's wire.
#include "tools/cocosim/machine/wire_faults.h"

namespace cocosim::machine {

WireVerdict WireFaults::Judge(WireDirection direction, double bits_per_second) {
  const bool to_pc = direction == WireDirection::kToPc;
  Place& place = to_pc ? to_pc_ : from_pc_;
  const bool fast = bits_per_second > kFastRateAbove;
  const long all = place.all++;
  const long fast_index = fast ? place.fast++ : -1;
  if (fast) ++(to_pc ? counts_.fast_to_pc : counts_.fast_from_pc);

  WireVerdict verdict;
  for (const WireFault& fault : plan_.faults) {
    if (fault.direction != direction) continue;
    bool hit = false;
    std::uint8_t flip = kAimedFlip;
    if (fault.byte_index) {
      hit = *fault.byte_index == (fault.fast_only ? fast_index : all);
    } else if (fault.rate > 0) {
      // The same draws for every byte, hit or not, so that a seed gives the
      // same faults for the same traffic.
      hit = std::generate_canonical<double, 32>(random_) < fault.rate;
      flip = static_cast<std::uint8_t>(1 + random_() % 255);
    }
    if (!hit) continue;
    switch (fault.kind) {
      case WireFaultKind::kCorrupt:
        verdict.flip ^= flip;
        break;
      case WireFaultKind::kDrop:
        verdict.drop = true;
        break;
      case WireFaultKind::kDelay:
        verdict.delay_seconds += fault.delay_seconds;
        break;
    }
  }
  // A lost byte is lost, whatever else would have happened to it.
  if (verdict.drop) {
    ++counts_.dropped;
    return {0, true, 0};
  }
  if (verdict.flip) ++counts_.corrupted;
  if (verdict.delay_seconds > 0) ++counts_.delayed;
  return verdict;
}

}  // namespace cocosim::machine
