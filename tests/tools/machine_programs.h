// Our 6809 test programs, kept as listings in tests/tools/listings, and the
// machine-code files made from them.
//
//   ListingText(name)        the text of listings/NAME (COCO_TEST_LISTINGS)
//   SegmentFile(segments, exec)  the CoCo's segment form of those bytes
//   ProgramFile(name)        a listing's bytes in that form, exec at the
//                            first address
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "m6809/listing.h"

namespace coco::testing {

inline std::string ListingText(const std::string& name) {
  const char* directory = std::getenv("COCO_TEST_LISTINGS");
  EXPECT_NE(directory, nullptr) << "COCO_TEST_LISTINGS names the listings";
  std::ifstream file(std::string(directory ? directory : ".") + "/" + name);
  EXPECT_TRUE(file) << "no listing " << name;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

inline std::string SegmentFile(const std::vector<m6809::Segment>& segments, std::uint16_t exec) {
  std::string file;
  const auto word = [&file](unsigned value) {
    file.push_back(static_cast<char>(value >> 8));
    file.push_back(static_cast<char>(value & 0xFF));
  };
  for (const m6809::Segment& segment : segments) {
    file.push_back('\0');
    word(static_cast<unsigned>(segment.bytes.size()));
    word(segment.address);
    file.append(segment.bytes.begin(), segment.bytes.end());
  }
  file.push_back(static_cast<char>(0xFF));
  word(0);
  word(exec);
  return file;
}

inline std::string ProgramFile(const std::string& name) {
  const m6809::Listing listing = m6809::ParseListing(ListingText(name));
  return SegmentFile(listing.segments, listing.segments.front().address);
}

}  // namespace coco::testing
