// A cocosim fault aimed at one byte of a DLOAD, for the end-to-end tests
// that damage a transfer on its way.
//
//   ByteFault(kind, direction, index)   the index-th byte of that direction
#pragma once

#include "tools/cocosim/simulator.h"

namespace coco::testing {

inline cocosim::Fault ByteFault(cocosim::FaultKind kind, cocosim::Direction direction, long index) {
  cocosim::Fault fault;
  fault.kind = kind;
  fault.direction = direction;
  fault.byte_index = index;
  return fault;
}

}  // namespace coco::testing
