// Writes the seed corpora of fuzz_disk_image, fuzz_cassette_image and
// fuzz_tape_recording from the test image and recording writers: a handful
// of files of each kind, and damaged ones.
//
// usage: make_image_seeds CORPUS_DIR    (then commit what changed)
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "tests/support/image_writer.h"
#include "tests/support/test_helpers.h"
#include "tests/support/wav_writer.h"

namespace {

using coco::testing::CassetteImageWriter;
using coco::testing::DiskImageWriter;

// Builds each disk, tape or recording in memory, turns it into the bytes its fuzz target reads and
// saves it in that target's directory. Disks pass through DiskInput, tape images are saved as they
// are, and recordings get a flags byte in front. The damaged seeds start as good images, and are
// changed only after the writers have laid them out.
constexpr std::size_t kSector = 256;
constexpr char kFormatted = '\xFF';

// Creates the parent directories first, because an ofstream does not make them. An existing seed
// of the same name is replaced.
void Write(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// The fuzz target's input: the flags byte and what it asks for, then every
// sector that is not as formatted, each after its number.
std::string DiskInput(const DiskImageWriter& disk, unsigned char flags,
                      const std::string& after_flags = "") {
  const std::string image = disk.Bytes();
  std::string input = static_cast<char>(flags) + after_flags;
  for (std::size_t sector = 0; sector * kSector < image.size(); ++sector) {
    const std::string bytes = image.substr(sector * kSector, kSector);
    // A sector that is all 0xFF is left out, so a nearly empty disk gives a short input.
    if (bytes == std::string(kSector, kFormatted)) continue;
    // The number goes in two bytes, high byte first: sector 307 becomes 0x01 0x33.
    input += static_cast<char>(sector >> 8);
    input += static_cast<char>(sector & 0xFF);
    input += bytes;
  }
  return input;
}

DiskImageWriter Handful() {
  DiskImageWriter disk;
  // 2,400 bytes is more than one granule of 2,304, so this file needs a chain of two.
  disk.Add({"GAME", "BAS", 0, false, coco::testing::BytePattern(2400)});
  disk.Add({"FULL", "DAT", 1, false, coco::testing::LetterPattern(512)});
  disk.Add({"MSG BASE", "DAT", 1, true, "LINE\r"});
  disk.Add({"GAME", "BAS", 0, true, "10 REM\r"});
  disk.Add({"OLD", "BAS", 0, true, "10 REM\r"});
  disk.Delete(4);
  disk.Add({"FRAG", "BIN", 2, false, coco::testing::BytePattern(2400)}, {60, 2});
  return disk;
}

CassetteImageWriter HandfulTape() {
  CassetteImageWriter tape;
  tape.File({"GAME", 0, false, coco::testing::BytePattern(300)});
  tape.File({"LOADER", 2, false, "CODE", 0x0E00, 0x0E00}, 0);
  tape.File({"MSG BASE", 1, true, "LINE\r"}, 3);
  tape.File({"", 1, true, "X"});
  return tape;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_image_seeds CORPUS_DIR\n";
    return 2;
  }
  const std::filesystem::path disks = std::filesystem::path(argv[1]) / "fuzz_disk_image";
  const std::filesystem::path tapes = std::filesystem::path(argv[1]) / "fuzz_cassette_image";
  const std::filesystem::path sounds = std::filesystem::path(argv[1]) / "fuzz_tape_recording";

  Write(disks / "handful", DiskInput(Handful(), 0));
  Write(disks / "two_sides", DiskInput(Handful(), 2));
  // The length 2 is needed: built from the literal alone, the string would end at the leading
  // 0x00.
  Write(disks / "cut_short", DiskInput(Handful(), 8, std::string("\x00\x01", 2)));
  DiskImageWriter looping = Handful();
  looping.SetGranuleByte(34, 33);
  Write(disks / "looping_chain", DiskInput(looping, 0));
  DiskImageWriter eighty(80);
  // 5,000 bytes needs three granules, and the list gives three. An 80-track disk has granules 0 to
  // 157, so 157 is the last one.
  eighty.Add({"HIGH", "BIN", 0, false, coco::testing::BytePattern(5000)}, {157, 68, 100});
  eighty.Add({"GAME", "BAS", 0, false, coco::testing::BytePattern(200)}, {150});
  Write(disks / "eighty_tracks", DiskInput(eighty, 16));
  DiskImageWriter outside = Handful();
  // 0x50 is 80, past granule 67, the last on a 35-track disk. FRAG was given granule 60, so its
  // chain is the one affected.
  outside.SetGranuleByte(60, 0x50);
  Write(disks / "chain_outside", DiskInput(outside, 0));

  const CassetteImageWriter tape = HandfulTape();
  Write(tapes / "handful", tape.Bytes());
  std::string bad_checksum = tape.Bytes();
  // GAME's 300 bytes fill a first data block of 255, and the index steps over those and three
  // bytes before them. Flipping one bit guarantees a changed byte.
  bad_checksum[tape.Blocks()[1] + 3 + 255] ^= 1;
  Write(tapes / "bad_checksum", bad_checksum);
  Write(tapes / "truncated", tape.Bytes().substr(0, tape.Blocks()[2] + 50));

  // Recordings: the flags byte, then the samples after the 44-byte header.
  CassetteImageWriter short_tape;
  short_tape.Leader(40);
  short_tape.NameBlock({"GAME", 0, false, ""});
  short_tape.Leader(8);
  short_tape.Block(0x01, "\x26\x10\x00\x0A\x80");
  short_tape.Block(0xFF, "");
  coco::testing::RecordingForm plain;
  plain.rate = 8000;
  plain.bits = 8;
  plain.silence = 0.01;
  // Flags 0 mean 8,000 samples a second, 8 bits, one channel, and must agree with the form. The
  // header is dropped because the target writes its own.
  Write(sounds / "plain_8000",
        '\x00' + coco::testing::RecordingOf(short_tape.Bytes(), plain).substr(44));
  coco::testing::RecordingForm rough = plain;
  rough.rate = 11025;
  rough.bits = 16;
  rough.noise = 0.1;
  rough.inverted = true;
  rough.speed = 1.03;
  // 5 is 1 + 4: 11,025 samples a second and 16-bit samples, as set in the form.
  Write(sounds / "rough_11025",
        '\x05' + coco::testing::RecordingOf(short_tape.Bytes(), rough).substr(44));
  std::string whole = coco::testing::RecordingOf("", plain);
  whole[34] = 24;  // 24-bit samples
  // Flag 16 tells the target to take the rest as a whole file, so the header stays and its changed
  // field is seen.
  Write(sounds / "whole_24_bit", '\x10' + whole);
  return 0;
}
