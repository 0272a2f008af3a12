// A disk image and a cassette image of the files a CoCo user loads, for the
// tests of images served as drives and directories: a tokenized program,
// machine code, an ASCII program, a text file under a name with a blank,
// binary data, a deleted entry (disk) and a damaged member; and what the
// CoCo is owed for each, written out from the formats, not from the code
// under test.
#pragma once

#include <cstdint>
#include <string>

#include "tests/basic/program_bytes.h"
#include "tests/support/image_writer.h"
#include "tests/support/test_helpers.h"

namespace coco::testing {

inline std::string ImageProgramBody() {
  return ProgramBody({{10, "\x87\"HI\""}, {20, "\x81\x80"}});
}
// The program as a host file holds it: 0xFF, its length, the program.
inline std::string ImageProgramFile() {
  const std::string body = ImageProgramBody();
  return ProgramFile(body, static_cast<unsigned>(body.size()));
}

constexpr std::uint16_t kCodeLoad = 0x3000;
constexpr std::uint16_t kCodeExec = 0x3010;
inline std::string MachineCode(std::size_t size) {
  return BytePattern(size);
}
// One LOADM segment and the end record, as DLOADM takes them.
inline std::string LoadmForm(const std::string& code, std::uint16_t load, std::uint16_t exec) {
  std::string form;
  form += '\x00';
  form += static_cast<char>(code.size() >> 8);
  form += static_cast<char>(code.size() & 0xFF);
  form += static_cast<char>(load >> 8);
  form += static_cast<char>(load & 0xFF);
  form += code;
  form += '\xFF';
  form += '\x00';
  form += '\x00';
  form += static_cast<char>(exec >> 8);
  form += static_cast<char>(exec & 0xFF);
  return form;
}

inline const std::string kAsciiProgram = "10 PRINT \"HELLO\"\r20 GOTO 10\r";
inline const std::string kTextLines = "LINE ONE\rLINE TWO\r";

// GAME.BAS (tokenized), SHOOT.BIN (two granules of LOADM form), HELLO.BAS
// (ASCII), "MSG BASE.DAT" (ASCII data), SCORES.DAT (binary data), a deleted
// OLD.BAS, and BROKEN.BAS whose granule chain loops.
inline std::string GamesDisk() {
  DiskImageWriter disk;
  disk.Add({"GAME", "BAS", 0, false, ImageProgramFile()});
  disk.Add({"SHOOT", "BIN", 2, false, LoadmForm(MachineCode(3000), kCodeLoad, kCodeExec)});
  const int old = disk.Add({"OLD", "BAS", 0, true, "10 END\r"});
  disk.Add({"HELLO", "BAS", 0, true, kAsciiProgram});
  disk.Add({"MSG BASE", "DAT", 1, true, kTextLines});
  disk.Add({"SCORES", "DAT", 1, false, "\x01\x02\x03"});
  disk.Add({"BROKEN", "BAS", 0, false, ImageProgramFile()}, {40});
  disk.SetGranuleByte(40, 40);
  disk.Delete(old);
  return disk.Bytes();
}

// GAME (tokenized), SHOOT (machine code for 0x3000), HELLO (ASCII), NOTES
// (ASCII data), and BROKEN, a data block of which fails its checksum.
inline std::string GamesTape() {
  CassetteImageWriter tape;
  tape.File({"GAME", 0, false, ImageProgramBody()});
  tape.File({"SHOOT", 2, false, MachineCode(600), kCodeLoad, kCodeExec});
  tape.File({"HELLO", 0, true, kAsciiProgram});
  tape.File({"NOTES", 1, true, kTextLines});
  const std::size_t broken_blocks = tape.Blocks().size();
  tape.File({"BROKEN", 0, false, ImageProgramBody()});
  std::string bytes = tape.Bytes();
  // The checksum byte of BROKEN's data block, after sync, type, length, data.
  const std::size_t data_block = tape.Blocks()[broken_blocks + 1];
  bytes[data_block + 3 + ImageProgramBody().size()] ^= 0x01;
  return bytes;
}

}  // namespace coco::testing
