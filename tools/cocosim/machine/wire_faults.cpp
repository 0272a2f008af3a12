// Faults on the machine's wire.
#include "tools/cocosim/machine/wire_faults.h"

#include "tools/cocosim/fault_draw.h"

namespace cocosim::machine {

WireVerdict WireFaults::Judge(WireDirection direction, double bits_per_second) {
  const bool to_pc = direction == WireDirection::kToPc;
  Place& place = to_pc ? to_pc_ : from_pc_;
  const bool fast = bits_per_second > kFastRateAbove;
  // Both indexes are taken before counting up, so the first byte is 0; a slow byte has -1 as its
  // fast index. Bytes that are later dropped have been counted as well.
  const long all = place.all++;
  const long fast_index = fast ? place.fast++ : -1;
  if (fast) ++(to_pc ? counts_.fast_to_pc : counts_.fast_from_pc);

  WireVerdict verdict;
  for (const WireFault& fault : plan_.faults) {
    if (fault.direction != direction) continue;
    // All faults share one generator, so the order of the plan and of the calls decides what each
    // gets; a drop does not end the loop.
    const FaultDraw draw = DrawFault(fault.byte_index, fault.fast_only ? fast_index : all,
                                     fault.rate, kAimedFlip, random_);
    if (!draw.hit) continue;
    switch (fault.kind) {
      case WireFaultKind::kCorrupt:
        // Flips combine by XOR, so two equal ones cancel (0x08 ^ 0x08 = 0) and the byte is not
        // counted as corrupted; delays add up.
        verdict.flip ^= draw.flip;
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
