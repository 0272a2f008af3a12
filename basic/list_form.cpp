// The CoCo's LIST form of a line and of a whole program.
#include "basic/list_form.h"

#include "basic/keyword_tables.h"

namespace coco {
namespace {

constexpr char kColon = ':';
constexpr char kCarriageReturn = 0x0D;
constexpr char kLineFeed = 0x0A;
constexpr char kUnknownTokenMark[] = "!";

bool IsToken(const LinePiece& piece, int token) {
  return piece.kind == LinePiece::Kind::kStatementToken && piece.value == token;
}

// The CoCo's tokenizer stores a colon of its own before ELSE and before the
// apostrophe, and its LIST leaves that colon out.
bool IsStoredColon(const ProgramLine& line, std::size_t index) {
  const LinePiece& piece = line.pieces[index];
  if (piece.kind != LinePiece::Kind::kCharacter || piece.value != kColon) return false;
  if (index + 1 >= line.pieces.size()) return false;
  const LinePiece& next = line.pieces[index + 1];
  return IsToken(next, kElseToken) || IsToken(next, kApostropheToken);
}

std::string ListFormOfPiece(const LinePiece& piece) {
  switch (piece.kind) {
    case LinePiece::Kind::kCharacter:
      return std::string(1, static_cast<char>(piece.value));
    case LinePiece::Kind::kStatementToken:
      if (!HasStatementKeyword(piece.value)) return kUnknownTokenMark;
      return BareKeyword(StatementKeyword(piece.value));
    case LinePiece::Kind::kFunctionToken:
      if (!HasFunctionKeyword(piece.value)) return kUnknownTokenMark;
      return BareKeyword(FunctionKeyword(piece.value));
  }
  return {};
}

// A line the CoCo could not take back as it stands: too long for its input
// line, or split in two by a line end of its own text (the CoCo ends a line
// at CR, and a host that mends Linux line ends would make an LF one too).
bool CannotBeTypedBack(const std::string& list_form) {
  return list_form.size() > kLongestTypedLine ||
         list_form.find_first_of(std::string{kCarriageReturn, kLineFeed}) != std::string::npos;
}

}  // namespace

std::string ListFormOfLine(const ProgramLine& line) {
  std::string text = std::to_string(line.number) + " ";
  for (std::size_t index = 0; index < line.pieces.size(); ++index) {
    if (IsStoredColon(line, index)) continue;
    text += ListFormOfPiece(line.pieces[index]);
  }
  return text;
}

std::optional<std::string> ListTextOfProgram(const std::string& program_file) {
  MemoryByteSource source(program_file);
  if (source.ReadByte() != kProgramMarker) return std::nullopt;
  LineDecoder decoder(source);
  decoder.SetDeclaredLength(ReadDeclaredLength(source));
  std::string text;
  // The same walk as the detokenizer's listing: it ends with the input, at
  // the end of the declared length, or at a falling line number.
  while (!source.AtEnd()) {
    WalkResult walked = decoder.NextProgramLine();
    if (walked.outcome != LineOutcome::kLine) break;
    std::string line = ListFormOfLine(walked.line);
    if (CannotBeTypedBack(line)) return std::nullopt;
    text += line;
    text += kCarriageReturn;
  }
  return text;
}

}  // namespace coco
