// Arbitrary files through the program line walk, both renderings of every
// line and the CoCo's LIST form of the whole program. The walk must end on
// its own and touch no byte outside the file, whatever the header claims;
// the CoCo's form, chosen from the program's start alone, must be the whole
// file's LIST text, or else the file from its second byte.
#include <cstddef>
#include <cstdint>
#include <string>

#include "basic/coco_form.h"
#include "basic/line_decoder.h"
#include "basic/list_form.h"

namespace {

class MemoryFile : public coco::ProgramFile {
 public:
  explicit MemoryFile(const std::string& bytes) : bytes_(bytes) {}
  std::string Read(std::int64_t position, long count) override {
    if (position >= static_cast<std::int64_t>(bytes_.size())) return {};
    return bytes_.substr(static_cast<std::size_t>(position), static_cast<std::size_t>(count));
  }
  std::int64_t Length() override { return static_cast<std::int64_t>(bytes_.size()); }

 private:
  const std::string& bytes_;
};

}  // namespace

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
  if (!file.empty() && static_cast<unsigned char>(file[0]) == coco::kProgramMarker) {
    MemoryFile memory(file);
    coco::CocoForm form(memory);
    std::string sent;
    for (std::string piece; !(piece = form.Next(128)).empty();) sent += piece;
    if (sent != (list_text ? *list_text : file.substr(1))) __builtin_trap();
  }
  return listed == SIZE_MAX;  // keeps the renderings from being optimised away
}
