// Arbitrary text through the tokenizer, the first byte choosing the
// settings. A text it takes must give a well-formed program file (the
// length its header declares, links that lead from line to line, numbers
// rising, no 0x00 inside a line), and that program listed as the CoCo lists
// it and tokenized again must list the same (but for the one exception the
// README names).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "basic/line_decoder.h"
#include "basic/list_form.h"
#include "basic/tokenizer.h"

namespace {

// The LIST text of a program file, lines ended by LF; traps on a file that
// is not well formed.
std::string ListOf(const std::string& file, unsigned start) {
  const auto declared =
      (static_cast<unsigned char>(file[1]) << 8) | static_cast<unsigned char>(file[2]);
  if (file[0] != '\xFF' || static_cast<std::size_t>(declared) + 3 != file.size()) __builtin_trap();
  if (file.substr(file.size() - 2) != std::string(2, '\0')) __builtin_trap();
  std::size_t at = 3;
  unsigned address = start;
  while (at + 2 < file.size()) {
    const std::size_t end = file.find('\0', at + 4);
    if (end == std::string::npos) __builtin_trap();
    address += static_cast<unsigned>(end + 1 - at);
    const unsigned link =
        (static_cast<unsigned char>(file[at]) << 8) | static_cast<unsigned char>(file[at + 1]);
    if (link != address) __builtin_trap();
    at = end + 1;
  }
  coco::MemoryByteSource source(file);
  source.ReadByte();
  coco::LineDecoder decoder(source);
  decoder.SetDeclaredLength(coco::ReadDeclaredLength(source));
  std::string text;
  long previous = -1;
  for (;;) {
    const coco::WalkResult walked = decoder.NextProgramLine();
    if (walked.outcome == coco::LineOutcome::kUnknownBytes) __builtin_trap();
    if (walked.outcome != coco::LineOutcome::kLine) break;
    if (walked.line.number <= previous) __builtin_trap();
    previous = walked.line.number;
    text += coco::ListFormOfLine(walked.line) + "\n";
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  coco::TokenizerSettings settings;
  settings.coco3 = (data[0] & 1) != 0;
  settings.keep_lower_case = (data[0] & 2) != 0;
  settings.start_address = (data[0] & 4) != 0 ? coco::kColorBasicStart : coco::kDiskBasicStart;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // A `?` right after a letter or digit is PRINT glued to a name ("A?"
  // lists as APRINT, which reads back as one name): the one text that the
  // CoCo itself does not list back as it stored it.
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '?' && std::isalnum(static_cast<unsigned char>(text[i - 1]))) return 0;
  }
  const coco::TokenizedProgram program = coco::TokenizeProgram(text, settings);
  if (!program.ok) return 0;
  const std::string listed = ListOf(program.file, settings.start_address);
  const coco::TokenizedProgram again = coco::TokenizeProgram(listed, settings);
  if (program.lines.empty()) return 0;  // an empty program lists as an empty text
  if (!again.ok || ListOf(again.file, settings.start_address) != listed) __builtin_trap();
  return 0;
}
