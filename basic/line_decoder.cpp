// The counted reads, the end by the declared length and the falling line
// number stop of the program line walk.
#include "basic/line_decoder.h"

#include "basic/keyword_tables.h"

namespace coco {

int MemoryByteSource::ReadPastWindow() {
  at_end_ = true;
  return kMissingByte;
}

std::int32_t ReadDeclaredLength(ByteSource& source) {
  const int high = source.ReadByte();
  const int low = source.ReadByte();
  return 256 * high + low;
}

std::string ListingTextOfLine(const ProgramLine& line) {
  // Room for the number and most lines' keywords at once.
  constexpr std::size_t kRoomPerPiece = 3;
  constexpr std::size_t kRoomForNumber = 8;
  std::string text;
  text.reserve(kRoomForNumber + kRoomPerPiece * line.pieces.size());
  text += ' ';
  text += std::to_string(line.number);
  text += ' ';
  for (const LinePiece& piece : line.pieces) {
    switch (piece.kind) {
      case LinePiece::Kind::kCharacter:
        text += static_cast<char>(piece.value);
        break;
      case LinePiece::Kind::kStatementToken:
        AppendStatementKeyword(text, piece.value);
        break;
      case LinePiece::Kind::kFunctionToken:
        AppendFunctionKeyword(text, piece.value);
        break;
    }
  }
  return text;
}

LineDecoder::CountedByte LineDecoder::CountedRead() {
  const int value = source_.ReadByte();
  ++byte_counter_;
  return {value, byte_counter_ > declared_length_};
}

bool LineDecoder::ReadLineHeader() {
  for (int link_byte = 0; link_byte < 2; ++link_byte) {
    if (CountedRead().overrun) return false;
  }
  const CountedByte high = CountedRead();
  if (high.overrun) return false;
  const CountedByte low = CountedRead();
  if (low.overrun) return false;
  // A missing byte counts as -1, so a header beyond the physical end gives a
  // negative number, which the order check then stops.
  current_line_number_ = 256 * high.value + low.value;
  return true;
}

void LineDecoder::ReadLineText(ProgramLine& line) {
  // Most lines fit without the pieces growing again and again.
  constexpr std::size_t kUsualPieces = 64;
  line.pieces.reserve(kUsualPieces);
  for (;;) {
    const CountedByte byte = CountedRead();
    if (byte.overrun || byte.value == 0) return;
    if (byte.value == kMissingByte) continue;
    if (byte.value < kFirstToken) {
      line.pieces.push_back({LinePiece::Kind::kCharacter, byte.value});
    } else if (byte.value == kFunctionPrefix) {
      // Whatever follows the prefix is a function token, even 0x00; a prefix
      // at the end of the length leaves no trace.
      const CountedByte token = CountedRead();
      if (token.overrun) return;
      if (token.value != kMissingByte) {
        line.pieces.push_back({LinePiece::Kind::kFunctionToken, token.value});
      }
    } else {
      line.pieces.push_back({LinePiece::Kind::kStatementToken, byte.value});
    }
  }
}

WalkResult LineDecoder::NextProgramLine() {
  if (current_line_number_ > previous_line_number_) {
    previous_line_number_ = current_line_number_;
  }
  if (!ReadLineHeader()) return {LineOutcome::kEndOfProgram, {}};
  if (current_line_number_ < previous_line_number_) {
    return {LineOutcome::kUnknownBytes, {}, byte_counter_ - 2};
  }
  WalkResult result{LineOutcome::kLine, {current_line_number_, {}}};
  ReadLineText(result.line);
  return result;
}

DecodeResult LineDecoder::DecodeNextLine() {
  WalkResult walked = NextProgramLine();
  DecodeResult result{walked.outcome, {}, walked.location};
  if (walked.outcome == LineOutcome::kLine) result.line = ListingTextOfLine(walked.line);
  return result;
}

}  // namespace coco
