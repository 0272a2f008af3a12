// The choice between a program's LIST text and its binary form, and the
// bytes of either.
#include "basic/coco_form.h"

#include <algorithm>

#include "basic/list_form.h"

namespace coco {
namespace {

constexpr std::int64_t kHeaderSize = 3;  // the marker and the two length bytes
constexpr long kReadPiece = 4096;
// The binary form leaves out the marker byte.
constexpr std::int64_t kBinaryStart = 1;

std::int64_t DeclaredEnd(const std::string& header) {
  const auto high = static_cast<unsigned char>(header[1]);
  const auto low = static_cast<unsigned char>(header[2]);
  return kHeaderSize + 256 * high + low;
}

}  // namespace

std::string ReadProgramStart(ProgramFile& file) {
  std::string bytes = file.Read(0, kHeaderSize);
  if (static_cast<std::int64_t>(bytes.size()) < kHeaderSize) return bytes;
  const std::int64_t end = DeclaredEnd(bytes);
  while (static_cast<std::int64_t>(bytes.size()) < end) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    const std::string piece = file.Read(size, static_cast<long>(std::min(end - size, kReadPiece)));
    if (piece.empty()) break;
    bytes += piece;
  }
  return bytes;
}

// The walk never reads past the declared length, so the start of the file
// gives the same LIST text as the whole file would.
CocoForm::CocoForm(ProgramFile& file)
    : file_(file), list_text_(ListTextOfProgram(ReadProgramStart(file))) {}

std::int64_t CocoForm::Length() {
  if (list_text_) return static_cast<std::int64_t>(list_text_->size());
  return std::max<std::int64_t>(file_.Length() - kBinaryStart, 0);
}

std::string CocoForm::Next(long count) {
  std::string piece;
  if (list_text_) {
    if (position_ < Length()) piece = list_text_->substr(position_, count);
  } else {
    piece = file_.Read(kBinaryStart + position_, count);
  }
  position_ += static_cast<std::int64_t>(piece.size());
  return piece;
}

}  // namespace coco
