// Arbitrary files through the program line walk, both renderings of every
// line and the CoCo's LIST form of the whole program. The walk must end on
// its own and touch no byte outside the file, whatever the header claims.
#include <cstddef>
#include <cstdint>
#include <string>

#include "basic/line_decoder.h"
#include "basic/list_form.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  coco::MemoryByteSource source(file);
  source.ReadByte();
  coco::LineDecoder decoder(source);
  decoder.SetDeclaredLength(coco::ReadDeclaredLength(source));
  std::size_t listed = 0;
  while (!source.AtEnd()) {
    const coco::WalkResult walked = decoder.NextProgramLine();
    if (walked.outcome != coco::LineOutcome::kLine) break;
    listed += coco::ListingTextOfLine(walked.line).size();
    listed += coco::ListFormOfLine(walked.line).size();
  }
  const auto list_text = coco::ListTextOfProgram(file);
  if (list_text && !list_text->empty() && list_text->back() != '\r') __builtin_trap();
  return listed == SIZE_MAX;  // keeps the renderings from being optimised away
}
