// The typed program around the first stage's bytes.
#include "companion/bootstrap_program.h"

namespace coco {
namespace {

// The DATA lines' numbers: kFirstDataLine, +10, ...; the program walks them
// as J * 10 for J from kFirstDataLine / 10.
constexpr int kFirstDataLine = 50;
// Letters per DATA line: an even count that leaves a 249-character line room
// for "NNN DATA " and ",<checksum>".
constexpr std::size_t kLettersPerLine = 228;

std::string Letters(const std::uint8_t* bytes, std::size_t count) {
  std::string letters;
  for (std::size_t i = 0; i < count; ++i) {
    letters.push_back(static_cast<char>('A' + (bytes[i] >> 4)));
    letters.push_back(static_cast<char>('A' + (bytes[i] & 0x0F)));
  }
  return letters;
}

}  // namespace

long BootstrapDataChecksum(int line_number, std::string_view text) {
  long sum = line_number;
  for (std::size_t i = 0; i < text.size(); ++i) {
    sum += static_cast<long>(static_cast<unsigned char>(text[i])) * static_cast<long>(i + 1);
  }
  return sum;
}

std::string BootstrapProgram(int dload_delay, std::string_view baud) {
  const std::string letters = Letters(kBootstrapBytes, kBootstrapSize);
  // Rounds up, so a remainder gets a line of its own: 456 letters make 2 lines, 458 make 3.
  const std::size_t data_lines = (letters.size() + kLettersPerLine - 1) / kLettersPerLine;
  const int first = kFirstDataLine / 10;
  const int last = first + static_cast<int>(data_lines) - 1;
  const int stage = kBootstrapLoadAddress;
  std::string program;
  program += "10 REM PENDRAKE BOOTSTRAP, " + std::string(baud) + " BAUD\n";
  program += "20 CLEAR 300:FOR J=" + std::to_string(first) + " TO " + std::to_string(last) +
             ":L=J*10:READ S$,C:K=L:FOR I=1 TO LEN(S$):K=K+ASC(MID$(S$,I,1))*I:NEXT I:IF K<>C "
             "THEN PRINT \"DATA ERROR IN\";L:END\n";
  program += "30 NEXT J:RESTORE:A=" + std::to_string(stage) + ":FOR J=" + std::to_string(first) +
             " TO " + std::to_string(last) +
             ":READ S$,C:FOR I=1 TO LEN(S$)/2:POKE A,(ASC(MID$(S$,2*I-1,1))-65)*16+ASC(MID$(S$,"
             "2*I,1))-65:A=A+1:NEXT I:NEXT J\n";
  program += "40 PRINT \"FETCHING PENDRAKE\":POKE " + std::to_string(stage - 1) + "," +
             std::to_string(dload_delay) + ":EXEC " + std::to_string(stage) + "\n";
  for (std::size_t i = 0; i < data_lines; ++i) {
    const int line_number = kFirstDataLine + 10 * static_cast<int>(i);
    // The last piece may be shorter, but no byte's pair of letters is split, since both the total
    // and the piece length are even.
    const std::string text = letters.substr(i * kLettersPerLine, kLettersPerLine);
    program += std::to_string(line_number) + " DATA " + text + "," +
               std::to_string(BootstrapDataChecksum(line_number, text)) + "\n";
  }
  return program;
}

}  // namespace coco
