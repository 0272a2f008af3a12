// Tokenized program files built from bytes, for the tests of both programs.
#pragma once

#include <string>
#include <vector>

namespace coco::testing {

struct TokenizedLine {
  int number;
  std::string text;  // the stored bytes of the line's text, no terminator
};

// The body of a program: each line as a link (the address the CoCo would
// store, never read), the number high byte first, the text and 0x00.
inline std::string ProgramBody(const std::vector<TokenizedLine>& lines) {
  std::string body;
  unsigned address = 0x2601;
  for (const TokenizedLine& line : lines) {
    address += 5 + line.text.size();
    body += static_cast<char>(address >> 8);
    body += static_cast<char>(address & 0xFF);
    body += static_cast<char>(line.number >> 8);
    body += static_cast<char>(line.number & 0xFF);
    body += line.text;
    body += '\0';
  }
  return body;
}

// A whole file: the marker 0xFF, the declared length high byte first, the
// body.
inline std::string ProgramFile(const std::string& body, unsigned declared_length) {
  std::string file = "\xFF";
  file += static_cast<char>(declared_length >> 8);
  file += static_cast<char>(declared_length & 0xFF);
  return file + body;
}

// A file whose declared length is exactly its body.
inline std::string ProgramFile(const std::vector<TokenizedLine>& lines) {
  const std::string body = ProgramBody(lines);
  return ProgramFile(body, body.size());
}

}  // namespace coco::testing
