// Decoding a port's marked input: escaped 0xFF, marked bytes and breaks,
// also when a mark is split between two reads.
#include "services/receiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace coco {
namespace {

using Kind = MarkedInput::Kind;
using Event = MarkedInput::Event;

std::vector<Event> DecodeInReads(const std::vector<std::string>& reads) {
  MarkedInput input;
  std::vector<Event> events;
  for (const std::string& bytes : reads) {
    input.Decode({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}, events);
  }
  return events;
}

TEST(MarkedInputTest, DecodesDataEscapesAndMarks) {
  struct Row {
    const char* what;
    std::vector<std::string> reads;
    std::vector<Event> events;
  };
  const Row rows[] = {
      {"plain data, 0 and 26 too",
       {std::string("A\0\x1a", 3)},
       {{Kind::kByte, 'A'}, {Kind::kByte, 0}, {Kind::kByte, 26}}},
      {"escaped 0xFF is one data byte", {"\xff\xff"}, {{Kind::kByte, 0xFF}}},
      {"framing or parity error", {std::string("\xff\0A", 3)}, {{Kind::kMarked, 'A'}}},
      {"break", {std::string("\xff\0\0", 3)}, {{Kind::kMarked, 0}}},
      {"escape split between reads",
       {"\xff", "\xff", "B"},
       {{Kind::kByte, 0xFF}, {Kind::kByte, 'B'}}},
      {"mark split between reads", {"\xff", std::string("\0", 1), "C"}, {{Kind::kMarked, 'C'}}},
      {"lone 0xFF before data stays data",
       {"\xff"
        "D"},
       {{Kind::kByte, 0xFF}, {Kind::kByte, 'D'}}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DecodeInReads(row.reads), row.events) << row.what;
  }
}

}  // namespace
}  // namespace coco
