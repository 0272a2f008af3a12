// Whether a line fault hits a byte, shared by the DLOAD line and the
// machine's wire: a fault aimed at one byte hits that byte and flips its
// own bits; a fault with a rate draws for every byte, hit or not, so that a
// seed gives the same faults for the same traffic, and a damage it deals
// flips random bits (two bytes damaged by the same bit cancel out in a sum
// check far more often than line noise does).
//
//   DrawFault(aimed_at, index, rate, aimed_flip, random)
#pragma once

#include <cstdint>
#include <optional>
#include <random>

namespace cocosim {

struct FaultDraw {
  bool hit = false;
  std::uint8_t flip = 0;  // the bits a damage inverts
};

inline FaultDraw DrawFault(const std::optional<long>& aimed_at, long index, double rate,
                           std::uint8_t aimed_flip, std::mt19937& random) {
  if (aimed_at) return {*aimed_at == index, aimed_flip};
  if (rate <= 0) return {};
  const bool hit = std::generate_canonical<double, 32>(random) < rate;
  return {hit, static_cast<std::uint8_t>(1 + random() % 255)};
}

}  // namespace cocosim
