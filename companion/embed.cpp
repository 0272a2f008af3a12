// companion_embed: the companion's listing into the C++ bytes pendrake
// serves, so that what goes to the CoCo is exactly what the listing shows.
//
// Usage: companion_embed LISTING OUTPUT.cpp [STEM HEADER]: the bytes as
// k<STEM>LoadAddress, k<STEM>Bytes and k<STEM>Size (STEM Companion, HEADER
// companion/companion_code.h by default). The listing must be one run of
// consecutive addresses whose every instruction line disassembles to its
// instruction column; anything else fails the build with the reason.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "m6809/listing.h"

namespace {

constexpr std::size_t kMaximumSize = 0x10000;

std::string ReadText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Source(const m6809::Segment& segment, const std::string& listing,
                   const std::string& stem, const std::string& header) {
  std::ostringstream out;
  out << "// Made by companion_embed from " << listing << ": do not edit.\n"
      << "#include \"" << header << "\"\n\n"
      << "namespace coco {\n\n"
      << "const std::uint16_t k" << stem << "LoadAddress = 0x" << std::hex << segment.address
      << std::dec << ";\n"
      << "const std::uint8_t k" << stem << "Bytes[] = {";
  for (std::size_t i = 0; i < segment.bytes.size(); ++i) {
    out << (i % 12 == 0 ? "\n    " : " ");
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X,", segment.bytes[i]);
    out << hex;
  }
  out << "\n};\n"
      << "const std::size_t k" << stem << "Size = sizeof k" << stem << "Bytes;\n\n"
      << "}  // namespace coco\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::cerr << "usage: companion_embed LISTING OUTPUT.cpp [STEM HEADER]\n";
    return 2;
  }
  const std::string stem = argc == 5 ? argv[3] : "Companion";
  const std::string header = argc == 5 ? argv[4] : "companion/companion_code.h";
  try {
    const m6809::Listing listing = m6809::ParseListing(ReadText(argv[1]));
    if (listing.segments.size() != 1) throw std::runtime_error("the listing is not one segment");
    if (listing.segments[0].bytes.empty() || listing.segments[0].bytes.size() >= kMaximumSize)
      throw std::runtime_error("the listing has no bytes");
    const std::vector<std::string> problems = m6809::CheckDisassembly(listing);
    for (const std::string& problem : problems) std::cerr << argv[1] << ": " << problem << "\n";
    if (!problems.empty()) return 1;
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    const std::string name = "companion/" + std::filesystem::path(argv[1]).filename().string();
    out << Source(listing.segments[0], name, stem, header);
    if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& error) {
    std::cerr << "companion_embed: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
