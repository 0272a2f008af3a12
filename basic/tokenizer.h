// The CoCo's tokenizer on the PC: BASIC text into the tokenized program that
// Color BASIC 1.2 / Extended Color BASIC 1.1 with Disk BASIC 1.1 store when
// the same lines are typed or come in by DLOAD, byte for byte.
//
// How this works: a line is read as the ROM's line input reads it. The line
// number comes first, after any blanks; blanks between its digits are
// skipped, as the ROM's character fetch skips them, and a number above
// 63999 is refused. The blanks after the number are not stored. The rest is
// crunched as the ROM crunches it:
//   - at each position the keyword tables are searched in the ROM's order
//     (Color, Extended, Disk BASIC statements, then their functions; with
//     the CoCo 3 keywords the Super Extended ones after each) and the first
//     keyword that matches is stored as its token, a function as 0xFF and
//     its token; where one keyword starts another (AS and ASC, LOC and
//     LOCATE) the longer one comes first, so the first match is the longest;
//   - a letter that starts no keyword is stored as it is, and so are the
//     letters and digits that follow it (a variable name such as SCORE keeps
//     its OR); any other character ends that run;
//   - digits, ":" and ";" are stored as they are; blanks are kept;
//   - "?" is PRINT; "'" is stored as ":" and the REM-apostrophe token; ELSE
//     as ":" and its token;
//   - nothing is crunched inside a string (up to the closing quote or the
//     end of the line), after REM or "'", nor after DATA up to the next
//     colon outside quotes.
// Lower case: the ROM of a CoCo 1/2 matches keywords in upper case only and
// takes only A-Z as letters, so lower case outside strings, REM and DATA can
// never be a working keyword or variable there. By default such a letter is
// read as its upper-case letter; inside strings, REM and DATA it stays as
// typed. `keep_lower_case` stores it as the ROM would (never a keyword).
//
// A whole program is its lines sorted by number, a repeated number keeping
// its later line and a bare number deleting the line, linked for a program
// that starts at `start_address`, in the form Disk BASIC's SAVE writes: 0xFF,
// the length of the program in memory (two bytes, high first), the lines
// (link, number, text, 0x00), then the two zero bytes of the end marker.
// Line ends are LF, CR LF or CR; a line of blanks only is skipped.
//
// Bad text is refused with the text line it is in: a byte above 127, a
// control character, a line without a number, a number above 63999, a text
// with no numbered line, a text longer than kLongestProgramText, a program
// that would not fit below the end of the CoCo's BASIC memory.
//
//   TokenizeLine(text, settings)        one text line (no line end)
//   TokenizeProgram(text, settings)     a whole text into the program file
//   ProblemText(problem)                "line 3: ..." for a person
//
// Pure code: no I/O, no numbered error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace coco {

// The highest line number the CoCo takes.
constexpr long kHighestLineNumber = 63999;
// Where the program starts in the CoCo's memory, by the BASIC it runs.
constexpr unsigned kDiskBasicStart = 0x2601;
constexpr unsigned kExtendedBasicStart = 0x1E01;
constexpr unsigned kColorBasicStart = 0x0601;
// BASIC's memory ends here on every CoCo (a 64K CoCo 2 shows 32K to BASIC;
// the CoCo 3 keeps its program below $8000 too), so no program goes past it.
constexpr unsigned kLastProgramAddress = 0x7FFF;
// The longest text taken. No program that fits below $8000 lists longer:
// under 32 KB of tokens, each spelt out in at most 8 characters.
constexpr std::size_t kLongestProgramText = 256 * 1024;

struct TokenizerSettings {
  bool coco3 = false;            // Super Extended BASIC's keywords too
  bool keep_lower_case = false;  // lower case as the ROM stores it
  unsigned start_address = kDiskBasicStart;
};

struct TextProblem {
  enum class Kind {
    kNotAscii,          // `value` is the byte
    kControlCharacter,  // `value` is the byte
    kNoLineNumber,
    kNumberTooLarge,   // `digits` is the number as typed
    kNoProgramLine,    // the text holds no numbered line at all
    kTextTooLong,      // longer than kLongestProgramText
    kProgramTooLarge,  // `value` is the program's length in memory
  };
  TextProblem() = default;
  explicit TextProblem(Kind kind_of, long line = 0, long column_of = 0, int value_of = 0,
                       std::string digits_of = {})
      : kind(kind_of),
        text_line(line),
        column(column_of),
        value(value_of),
        digits(std::move(digits_of)) {}
  Kind kind = Kind::kNoProgramLine;
  long text_line = 0;  // 1-based; 0 for the whole text
  long column = 0;     // 1-based, for a byte; 0 otherwise
  int value = 0;
  std::string digits;
  bool operator==(const TextProblem&) const = default;
};

struct LineOfText {
  enum class Kind { kLine, kBareNumber, kBlank, kProblem };
  Kind kind = Kind::kBlank;
  long number = 0;    // for kLine and kBareNumber
  std::string bytes;  // for kLine: the stored text, no terminator
  // For kLine: longer than the 249 characters the CoCo's input line holds,
  // so the CoCo could not take this line as text (the file form has no such
  // limit).
  bool longer_than_input_line = false;
  TextProblem problem{TextProblem::Kind::kNoLineNumber};  // for kProblem
};

LineOfText TokenizeLine(std::string_view text, const TokenizerSettings& settings = {});

struct StoredLine {
  long number = 0;
  std::string bytes;   // the stored text, no terminator
  long text_line = 0;  // where the line was in the text
  bool longer_than_input_line = false;
  bool operator==(const StoredLine&) const = default;
};

struct TokenizedProgram {
  bool ok = false;
  TextProblem problem{TextProblem::Kind::kNoProgramLine};  // when not ok
  std::vector<StoredLine> lines;                           // in the program's order
  std::string file;                                        // 0xFF, length, the lines, 00 00
  // True when any line is longer than the CoCo's input line.
  bool has_line_longer_than_input_line = false;
};

TokenizedProgram TokenizeProgram(std::string_view text, const TokenizerSettings& settings = {});

std::string ProblemText(const TextProblem& problem);

}  // namespace coco
