// The crunch of a line, the line number before it, and the whole program.
#include "basic/tokenizer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <optional>

#include "basic/keyword_tables.h"
#include "basic/list_form.h"

namespace coco {
namespace {

constexpr char kBlank = ' ';
constexpr char kQuote = '"';
constexpr char kColon = ':';
constexpr char kApostrophe = '\'';
constexpr char kPrintShortcut = '?';
constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
// These three are places in the statement table counted from 0x80: PRINT has index 7, REM 2 and
// DATA 6. They must change with the table.
constexpr int kPrintToken = 0x87;
constexpr int kRemToken = 0x82;
constexpr int kDataToken = 0x86;
// The last keyword of each machine's tables: Disk BASIC 1.1's DOS; the
// CoCo 3's last statement and function.
constexpr int kLastDiskStatementToken = 0xE1;
// The CoCo 3 range starts one above this, at 0xA8, which has no keyword and is passed over when
// the dictionary is built.
constexpr int kLastDiskFunctionToken = 0xA7;
constexpr int kLowestCharacter = 0x20;
constexpr int kHighestCharacter = 0x7E;
// The line number is accumulated only while it is at most this, as the ROM
// does, so that one more digit cannot pass 63999.
constexpr long kLargestBeforeDigit = kHighestLineNumber / 10;
// The two link bytes and the two line number bytes before each line's text.
constexpr std::size_t kLinkAndNumber = 4;

// `function` tells apart tokens that share a byte value, and decides whether the prefix 0xFF is
// stored first. `coco3` marks keywords that match only when the settings ask for them.
struct Keyword {
  std::string text;  // bare, upper case
  int token;
  bool function;
  bool coco3;
};

// Every keyword in the ROM's search order, and, for each first character,
// the keywords that start with it, in that order.
struct Dictionary {
  std::vector<Keyword> keywords;
  // These point into `keywords`, so that vector must not grow or be copied apart from them once
  // they are set.
  std::array<std::vector<const Keyword*>, 128> by_first;
};

void AddKeywords(Dictionary& dictionary, bool function, int first, int last, bool coco3) {
  for (int token = first; token <= last; ++token) {
    const bool known = function ? HasFunctionKeyword(token) : HasStatementKeyword(token);
    // Without this test the marker text of an unused byte, such as 0xA8, would become a keyword.
    if (!known) continue;
    const std::string text =
        BareKeyword(function ? FunctionKeyword(token) : StatementKeyword(token));
    dictionary.keywords.push_back({text, token, function, coco3});
  }
}

// Built once, on first use. The order of the four calls is the search order, and the first match
// wins: LOCATE (a CoCo 3 statement) is tried before the function LOC, and ASC before AS, since its
// token is lower.
const Dictionary& TheDictionary() {
  static const Dictionary dictionary = [] {
    Dictionary built;
    AddKeywords(built, false, kFirstToken, kLastDiskStatementToken, false);
    AddKeywords(built, false, kLastDiskStatementToken + 1, kLastStatementToken, true);
    AddKeywords(built, true, kFirstToken, kLastDiskFunctionToken, false);
    AddKeywords(built, true, kLastDiskFunctionToken + 1, kLastFunctionToken, true);
    // The pointers are taken only after the last keyword is added, because a growing vector moves
    // its elements. Returning `built` keeps them valid, since a moved vector hands over its
    // storage.
    for (const Keyword& keyword : built.keywords) {
      built.by_first[static_cast<unsigned char>(keyword.text[0])].push_back(&keyword);
    }
    return built;
  }();
  return dictionary;
}

bool IsUpperLetter(char c) {
  return c >= 'A' && c <= 'Z';
}
bool IsLowerLetter(char c) {
  return c >= 'a' && c <= 'z';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The crunch of one line's text, after its number.
class Cruncher {
 public:
  Cruncher(std::string_view text, const TokenizerSettings& settings)
      : text_(text), settings_(settings) {}
  std::string Crunch();

 private:
  // A character where keywords are read: lower case as upper case unless
  // the ROM's own case is kept.
  char Read(std::size_t at) const {
    // Folding happens on each read and leaves text_ as it is, so strings, remarks and DATA can
    // still be copied in their own case.
    const char c = text_[at];
    return IsLowerLetter(c) && !settings_.keep_lower_case ? static_cast<char>(c - 'a' + 'A') : c;
  }
  void Store(char c) { out_ += c; }
  void CopyString();
  void CopyRestOfLine();
  // The first keyword that matches at the position, or null.
  const Keyword* KeywordHere() const;
  void StoreKeyword(const Keyword& keyword);
  // Called at a colon outside strings and remarks, so that keywords are read again after DATA.
  void EndOfStatement() {
    in_name_ = false;
    in_data_ = false;
  }

  std::string_view text_;
  const TokenizerSettings& settings_;
  std::size_t at_ = 0;
  std::string out_;
  bool in_name_ = false;  // after a letter that started no keyword
  bool in_data_ = false;  // after DATA, up to the next colon
};

void Cruncher::CopyString() {
  // The opening quote is stored before the loop, which would otherwise take it for the closing
  // one. A string without a closing quote runs to the end of the line.
  Store(text_[at_++]);
  while (at_ < text_.size()) {
    const char c = text_[at_++];
    Store(c);
    if (c == kQuote) return;
  }
}

void Cruncher::CopyRestOfLine() {
  out_.append(text_.substr(at_));
  // Moving to the end also ends the loop in Crunch.
  at_ = text_.size();
}

const Keyword* Cruncher::KeywordHere() const {
  const auto first = static_cast<unsigned char>(Read(at_));
  // The index has 128 places; a higher byte would read past it.
  if (first >= TheDictionary().by_first.size()) return nullptr;
  for (const Keyword* keyword : TheDictionary().by_first[first]) {
    if (keyword->coco3 && !settings_.coco3) continue;
    // A keyword longer than the rest of the line cannot match, and this keeps the reads below
    // inside the text.
    if (at_ + keyword->text.size() > text_.size()) continue;
    // The first character already matched through by_first.
    std::size_t k = 1;
    while (k < keyword->text.size() && Read(at_ + k) == keyword->text[k]) ++k;
    // No blank or other delimiter is needed after a keyword: GOTO10 gives GO, TO and then the
    // digits.
    if (k == keyword->text.size()) return keyword;
  }
  return nullptr;
}

void Cruncher::StoreKeyword(const Keyword& keyword) {
  at_ += keyword.text.size();
  if (keyword.function) {
    Store(static_cast<char>(kFunctionPrefix));
  } else if (keyword.token == kElseToken) {
    // ELSE gets a colon stored before it, the one that IsStoredColon leaves out of the LIST form
    // again.
    Store(kColon);
  }
  Store(static_cast<char>(keyword.token));
  // Function bytes repeat statement values: 0x82 is ABS after the prefix but REM without it, and
  // 0x86 is PEEK or DATA. Going on would treat the rest of a line after ABS as a remark.
  if (keyword.function) return;
  if (keyword.token == kDataToken) in_data_ = true;
  if (keyword.token == kRemToken) CopyRestOfLine();
}

// Each pass consumes at least one character, and the order of the tests matters: a name under way
// comes first, then blanks and strings, then DATA, and only then shortcuts and keywords. "PRINT A"
// comes out as 0x87, 0x20, 0x41.
std::string Cruncher::Crunch() {
  while (at_ < text_.size()) {
    const char c = Read(at_);
    // Inside a name no keyword is looked for, so AAND stays four letters while "A AND" holds a
    // token. A character that ends the name falls through and is handled afresh below.
    if (in_name_) {
      if (IsUpperLetter(c) || IsDigit(c)) {
        Store(c);
        ++at_;
        continue;
      }
      in_name_ = false;
    }
    if (text_[at_] == kBlank) {
      Store(kBlank);
      ++at_;
    } else if (text_[at_] == kQuote) {
      // Tested before DATA, so a colon inside a quoted DATA item does not end the statement.
      CopyString();
    } else if (in_data_) {
      // DATA items are copied from the text itself, without folding or keywords. The unquoted
      // colon that ends them is stored too.
      Store(text_[at_++]);
      if (out_.back() == kColon) EndOfStatement();
    } else if (c == kPrintShortcut) {
      Store(static_cast<char>(kPrintToken));
      ++at_;
    } else if (c == kApostrophe) {
      // The apostrophe becomes a colon and its token, and the remark after it is copied unchanged.
      Store(kColon);
      Store(static_cast<char>(kApostropheToken));
      ++at_;
      CopyRestOfLine();
    } else if (c >= '0' && c <= ';') {
      // Digits, ":" and ";" never start a keyword.
      Store(c);
      ++at_;
      if (c == kColon) EndOfStatement();
    } else if (const Keyword* keyword = KeywordHere()) {
      StoreKeyword(*keyword);
    } else {
      Store(c);
      ++at_;
      // With lower case kept, a small letter starts no name, so in "aFOR" the FOR is still found
      // as a keyword.
      in_name_ = IsUpperLetter(c);
    }
  }
  return out_;
}

TextProblem ProblemAt(TextProblem::Kind kind, std::size_t index, int value = 0) {
  TextProblem problem{kind};
  // Columns count from 1; ProblemText leaves out a column that is not above zero.
  problem.column = static_cast<long>(index) + 1;
  problem.value = value;
  return problem;
}

// A byte the CoCo could not have been sent as a character of a line.
std::optional<TextProblem> BadByte(std::string_view text) {
  for (std::size_t index = 0; index < text.size(); ++index) {
    // The cast matters where char is signed: a byte such as 0xE9 would otherwise turn negative.
    const int byte = static_cast<unsigned char>(text[index]);
    if (byte > 0x7F) return ProblemAt(TextProblem::Kind::kNotAscii, index, byte);
    // A tab counts as a control character here, and so does 0x7F, which passed the test above.
    if (byte < kLowestCharacter || byte > kHighestCharacter) {
      return ProblemAt(TextProblem::Kind::kControlCharacter, index, byte);
    }
  }
  return std::nullopt;
}

std::size_t SkipBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && text[at] == kBlank) ++at;
  return at;
}

LineOfText Problem(const TextProblem& problem) {
  LineOfText line;
  line.kind = LineOfText::Kind::kProblem;
  line.problem = problem;
  return line;
}

std::string HexByte(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value) & 0xFFu);
  return text;
}

std::string CharacterName(int value) {
  switch (value) {
    case 0x09:
      return "a tab";
    case 0x0C:
      return "a form feed";
    case 0x1A:
      return "an end-of-file mark (Ctrl-Z)";
    case 0x00:
      return "a zero byte";
    case 0x7F:
      return "a delete character";
    default:
      return "the control character " + HexByte(value);
  }
}

struct Line {
  // A view into the caller's text, which must outlive it.
  std::string_view text;
  long number;  // 1-based
};

// The text's lines, split at LF, CR LF and CR; none for an empty text.
std::vector<Line> LinesOf(std::string_view text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  long number = 1;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back({text.substr(start, end - start), number++});
    // CR LF is one line end. Taken as two, it would add a blank line and put the line numbers in
    // messages out of step.
    if (end < text.size() && text[end] == kCarriageReturn && end + 1 < text.size() &&
        text[end + 1] == kLineFeed) {
      ++end;
    }
    // A line end at the very end of the text adds no further line, but an empty line in between is
    // kept and counted.
    start = end + 1;
  }
  return lines;
}

void AppendWord(std::string& file, unsigned value) {
  file += static_cast<char>((value >> 8) & 0xFF);
  file += static_cast<char>(value & 0xFF);
}

// The Disk BASIC file of the lines, linked for a program at `start`.
std::string FileOf(const std::vector<StoredLine>& lines, unsigned start, std::size_t length) {
  std::string file(1, static_cast<char>(kProgramMarker));
  // The length covers the body with its end marker, not the marker byte or these two bytes.
  AppendWord(file, static_cast<unsigned>(length));
  unsigned address = start;
  for (const StoredLine& line : lines) {
    // A link holds the address of the following line. With `start` 0x1000 and one byte of text,
    // the line takes 4 + 1 + 1 bytes and its link is 0x1006.
    address += static_cast<unsigned>(kLinkAndNumber + line.bytes.size() + 1);
    AppendWord(file, address);
    AppendWord(file, static_cast<unsigned>(line.number));
    file += line.bytes;
    file += '\0';
  }
  // A zero link in place of a next line ends the program; TokenizeProgram counts these two bytes
  // from the start.
  AppendWord(file, 0);
  return file;
}

TokenizedProgram Refused(const TextProblem& problem) {
  TokenizedProgram program;
  program.problem = problem;
  return program;
}

}  // namespace

LineOfText TokenizeLine(std::string_view text, const TokenizerSettings& settings) {
  if (auto problem = BadByte(text)) return Problem(*problem);
  std::size_t at = SkipBlanks(text, 0);
  if (at == text.size()) return {};
  if (!IsDigit(text[at])) return Problem(ProblemAt(TextProblem::Kind::kNoLineNumber, at));
  LineOfText line;
  std::string digits;
  bool too_large = false;
  while (at < text.size() && IsDigit(text[at])) {
    digits += text[at];
    // Tested before the digit is added: 6399 may take another digit, 6400 may not. The digits are
    // still collected after that, so the message can show the number in full.
    if (line.number > kLargestBeforeDigit) too_large = true;
    if (!too_large) line.number = line.number * 10 + (text[at] - '0');
    at = SkipBlanks(text, at + 1);
  }
  if (too_large || line.number > kHighestLineNumber) {
    TextProblem problem{TextProblem::Kind::kNumberTooLarge};
    problem.digits = digits;
    return Problem(problem);
  }
  if (at == text.size()) {
    line.kind = LineOfText::Kind::kBareNumber;
    return line;
  }
  line.kind = LineOfText::Kind::kLine;
  line.bytes = Cruncher(text.substr(at), settings).Crunch();
  // Measures the line as written, with its number and blanks, not the shorter tokenized bytes. It
  // sets a flag and refuses nothing.
  line.longer_than_input_line = text.size() > kLongestTypedLine;
  return line;
}

TokenizedProgram TokenizeProgram(std::string_view text, const TokenizerSettings& settings) {
  if (text.size() > kLongestProgramText) {
    TextProblem problem{TextProblem::Kind::kTextTooLong};
    // The lines within the allowed length are counted to name the place where the text passes it.
    problem.text_line = static_cast<long>(LinesOf(text.substr(0, kLongestProgramText)).size());
    return Refused(problem);
  }
  // The map keeps the lines in rising order whatever their order in the text, as the line walk
  // needs: a falling number would stop it.
  std::map<long, StoredLine> kept;
  bool numbered = false;
  for (const Line& text_line : LinesOf(text)) {
    LineOfText line = TokenizeLine(text_line.text, settings);
    if (line.kind == LineOfText::Kind::kProblem) {
      // TokenizeLine sees a single line, so its place in the text is filled in here.
      line.problem.text_line = text_line.number;
      return Refused(line.problem);
    }
    if (line.kind == LineOfText::Kind::kBlank) continue;
    // A bare number counts too, so a text that only deletes lines gives an empty program instead
    // of a refusal.
    numbered = true;
    if (line.kind == LineOfText::Kind::kBareNumber) {
      // As on the CoCo, a number alone deletes the line stored under it so far; with none there,
      // nothing happens.
      kept.erase(line.number);
      continue;
    }
    // A repeated number replaces the earlier line, so the last one in the text wins.
    kept[line.number] = {line.number, std::move(line.bytes), text_line.number,
                         line.longer_than_input_line};
  }
  if (!numbered) return Refused(TextProblem{TextProblem::Kind::kNoProgramLine});

  TokenizedProgram program;
  std::size_t length = 2;  // the end marker
  for (auto& [number, line] : kept) {
    // Must come before the move below, which takes the bytes away. "10 A" adds 4 + 1 + 1 bytes,
    // for a length of 8 with the end marker.
    length += kLinkAndNumber + line.bytes.size() + 1;
    program.has_line_longer_than_input_line |= line.longer_than_input_line;
    program.lines.push_back(std::move(line));
  }
  // The minimum keeps the room from falling below zero when the start address lies beyond the
  // program area; the room is then 0 and even an empty program is refused.
  const std::size_t room =
      kLastProgramAddress + 1 - std::min(settings.start_address, kLastProgramAddress + 1);
  if (length > room) {
    TextProblem problem{TextProblem::Kind::kProgramTooLarge};
    problem.value = static_cast<int>(length);
    return Refused(problem);
  }
  // Built only after the size check, since FileOf writes the length and the links as 16-bit words.
  program.file = FileOf(program.lines, settings.start_address, length);
  program.ok = true;
  return program;
}

std::string ProblemText(const TextProblem& problem) {
  // Problems of the whole text carry no line, and this part is then empty.
  const std::string where =
      problem.text_line > 0 ? "line " + std::to_string(problem.text_line) + ": " : "";
  const std::string column =
      problem.column > 0 ? " in column " + std::to_string(problem.column) : "";
  switch (problem.kind) {
    case TextProblem::Kind::kNotAscii:
      return where + "byte " + HexByte(problem.value) + column +
             " is not ASCII (the CoCo has no such character)";
    case TextProblem::Kind::kControlCharacter:
      return where + CharacterName(problem.value) + column + " is not a character of BASIC text";
    case TextProblem::Kind::kNoLineNumber:
      return where + "no line number: every BASIC line starts with one";
    case TextProblem::Kind::kNumberTooLarge:
      return where + "line number " + problem.digits + " is above 63999";
    case TextProblem::Kind::kNoProgramLine:
      return "the text holds no BASIC line";
    case TextProblem::Kind::kTextTooLong:
      return where + "the text goes on past " + std::to_string(kLongestProgramText) +
             " bytes, more than any program the CoCo holds";
    case TextProblem::Kind::kProgramTooLarge:
      return "the program takes " + std::to_string(problem.value) +
             " bytes, more than the CoCo's BASIC memory holds below $8000";
  }
  return {};
}

}  // namespace coco
