// The fields of the images' records (directory entries, cassette blocks),
// shared by the readers: single bytes, 2-byte big-endian numbers,
// blank-padded names, and a byte in hex for problem texts. Pure.
//
//   ByteAt(record, i)            byte i, 0 to 255
//   WordAt(record, i)            bytes i and i + 1, high first
//   PaddedName(field)            the field without its trailing blanks
//                                (0x20 only); every other byte kept
//   HexByte(value)               "0x0A"
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace coco {

inline unsigned char ByteAt(std::string_view record, std::size_t offset) {
  return static_cast<unsigned char>(record[offset]);
}

inline std::uint16_t WordAt(std::string_view record, std::size_t offset) {
  return static_cast<std::uint16_t>(ByteAt(record, offset) << 8 | ByteAt(record, offset + 1));
}

inline std::string PaddedName(std::string_view field) {
  const std::size_t end = field.find_last_not_of(' ');
  return std::string(field.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

inline std::string HexByte(unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[(value >> 4) & 0xF] + kDigits[value & 0xF];
}

}  // namespace coco
