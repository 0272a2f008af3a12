// What a tokenized BASIC program goes to the CoCo as, for pendrake's DLOAD
// and for quillmarsh --coco alike, so that the two can never differ: its LIST
// text (list_form.h) when the CoCo can take every line back, else the file
// itself from its second byte, as binary.
//
// How this works: the choice reads only the part of the file that the line
// walk can reach: the marker, the two length bytes and the declared length,
// at most 65,538 bytes however long the file is. The bytes then come out
// piece by piece, the LIST text from memory and the binary form straight
// from the file, which is never held whole.
//
//   ProgramFile             the file, read at a position, and its length
//   ReadProgramStart(file)  the marker, the length bytes and the declared
//                           length's bytes, as far as the file holds them
//   CocoForm(file)          chooses the form (the file starts with 0xFF and
//                           outlives the form)
//     AsListText()          the LIST text (true) or binary (false)
//     Length()              the bytes that go out in all
//     Position()            the bytes taken so far
//     Next(count)           up to count bytes from the position on; fewer at
//                           the end, none after it
//     SkipToEnd()           nothing more to take
//
// Raises no numbered error of its own; the file may (a host read failure).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace coco {

class ProgramFile {
 public:
  virtual ~ProgramFile() = default;
  // Up to `count` bytes from `position` on; fewer at the end of the file.
  virtual std::string Read(std::int64_t position, long count) = 0;
  virtual std::int64_t Length() = 0;
};

// The marker byte, the two length bytes and the body's declared length.
constexpr std::int64_t kLongestProgramStart = 3 + 0xFFFF;

std::string ReadProgramStart(ProgramFile& file);

class CocoForm {
 public:
  explicit CocoForm(ProgramFile& file);

  bool AsListText() const { return list_text_.has_value(); }
  std::int64_t Length();
  std::int64_t Position() const { return position_; }
  std::string Next(long count);
  void SkipToEnd() { position_ = Length(); }

 private:
  ProgramFile& file_;
  std::optional<std::string> list_text_;
  std::int64_t position_ = 0;
};

}  // namespace coco
