// A stand-in for Color BASIC's interpreter, for a subset.
#include "tools/cocosim/machine/basic_interpreter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "basic/keyword_tables.h"
#include "basic/line_decoder.h"
#include "basic/list_form.h"
#include "basic/tokenizer.h"
#include "tools/cocosim/machine/basic_program.h"
#include "tools/cocosim/machine/basic_variables.h"

namespace cocosim::machine {
namespace {

// Runs crunched BASIC straight from the emulated RAM: pos_ walks the token bytes, and the program,
// variables, screen cursor and DATA pointer are read and written in the same RAM that machine code
// sees. Enter stores a numbered line, or puts a direct one in the input buffer and calls Execute,
// which charges time and dispatches statements; these call the expression methods, one per
// precedence level. An EXEC, an end or a stop leaves through pause_, and errors are thrown and
// turned into a Paused. Resume carries on at the pos_ that an EXEC left.
constexpr std::uint64_t kStatementCycles = 1000;
constexpr std::uint64_t kListCharacterCycles = 100;
// Stands in line_ for no program line: at the end of the text NextLine then stops, and error
// messages leave out IN and a number.
constexpr std::uint16_t kDirectMode = 0xFFFF;
constexpr std::uint16_t kInputBuffer = 0x02DD;
// 0x03D6 - 0x02DD is 249 bytes; Enter copies at most 248 of a direct line, which leaves one for
// the closing 0.
constexpr std::size_t kInputBufferBytes = 0x03D6 - kInputBuffer;
constexpr int kLongestString = 255;
constexpr int kDefaultBound = 10;
constexpr double kLargest = 1.70141183e38;
constexpr int kZoneWidth = 16;
// What an open loop or call costs in memory. The frames themselves are in frames_, not in RAM;
// these sizes just lower the free memory that the checks work with.
constexpr int kForFrameBytes = 18;
constexpr int kGosubFrameBytes = 5;
// The highest token each BASIC knows, for statements and for functions apart; CheckToken compares
// against the pair that fits the machine.
constexpr int kLastColorToken = 0xB4;
constexpr int kLastColorFunction = 0x93;
constexpr int kLastExtendedToken = 0xCD;
constexpr int kLastExtendedFunction = 0xA1;
constexpr int kLastDiskToken = 0xE1;
constexpr int kLastDiskFunction = 0xA7;

// The error numbers of BASIC's error routine (B = 2 x number) and their names.
enum Error { kNF, kSN, kRG, kOD, kFC, kOV, kOM, kUL, kBS, kDD, kDivision, kID, kTM, kOS, kLS };
// The position is the error number, so the order has to match the enum above. The names after LS
// have no enumerator here and come up when machine code reports such a number.
constexpr const char* kErrorNames[] = {"NF", "SN", "RG", "OD", "FC", "OV", "OM", "UL", "BS",
                                       "DD", "/0", "ID", "TM", "OS", "LS", "ST", "CN", "FD",
                                       "AO", "DN", "IO", "FM", "NO", "IE", "DS"};
constexpr int kErrorCount = sizeof kErrorNames / sizeof kErrorNames[0];

// Thrown from deep inside an expression or statement; Enter and Execute catch it and print the
// message, so the methods between them need no error returns.
struct BasicError {
  int code;
};
struct Unsupported {
  std::string keyword;
};
// Thrown when host_.spend refuses more cycles, so that LIST can stop in the middle of its work as
// well as Execute between statements.
struct TimeUp {};

Paused Ready(bool print_ok) {
  return Paused{Pause::kReady, print_ok, 0, {}};
}

// The token bytes, looked up by keyword in the tables the tokenizer uses.
int StatementToken(std::string_view keyword) {
  for (int b = coco::kFirstToken; b <= coco::kLastStatementToken; ++b) {
    if (coco::BareKeyword(coco::StatementKeyword(b)) == keyword) return b;
  }
  // No byte read from RAM equals -1, so a keyword missing from the tables matches nothing.
  return -1;
}
int FunctionToken(std::string_view keyword) {
  for (int b = coco::kFirstToken; b <= coco::kLastFunctionToken; ++b) {
    if (coco::BareKeyword(coco::FunctionKeyword(b)) == keyword) return b;
  }
  return -1;
}

struct Tokens {
  int for_ = StatementToken("FOR"), go = StatementToken("GO"), rem = StatementToken("REM"),
      apostrophe = StatementToken("'"), else_ = StatementToken("ELSE"), if_ = StatementToken("IF"),
      data = StatementToken("DATA"), print = StatementToken("PRINT"), on = StatementToken("ON"),
      end = StatementToken("END"), next = StatementToken("NEXT"), dim = StatementToken("DIM"),
      read = StatementToken("READ"), run = StatementToken("RUN"),
      restore = StatementToken("RESTORE"), return_ = StatementToken("RETURN"),
      stop = StatementToken("STOP"), poke = StatementToken("POKE"), list = StatementToken("LIST"),
      clear = StatementToken("CLEAR"), new_ = StatementToken("NEW"), cls = StatementToken("CLS"),
      exec = StatementToken("EXEC"), tab = StatementToken("TAB("), to = StatementToken("TO"),
      sub = StatementToken("SUB"), then = StatementToken("THEN"), not_ = StatementToken("NOT"),
      step = StatementToken("STEP"), plus = StatementToken("+"), minus = StatementToken("-"),
      times = StatementToken("*"), divide = StatementToken("/"), power = StatementToken("^"),
      and_ = StatementToken("AND"), or_ = StatementToken("OR"), greater = StatementToken(">"),
      equal = StatementToken("="), less = StatementToken("<"), let = StatementToken("LET");
  int sgn = FunctionToken("SGN"), int_ = FunctionToken("INT"), abs = FunctionToken("ABS"),
      peek = FunctionToken("PEEK"), len = FunctionToken("LEN"), str = FunctionToken("STR$"),
      val = FunctionToken("VAL"), asc = FunctionToken("ASC"), chr = FunctionToken("CHR$"),
      left = FunctionToken("LEFT$"), right = FunctionToken("RIGHT$"), mid = FunctionToken("MID$"),
      mem = FunctionToken("MEM"), hex = FunctionToken("HEX$"), instr = FunctionToken("INSTR"),
      string = FunctionToken("STRING$");
};
const Tokens& T() {
  static const Tokens tokens;
  return tokens;
}

bool IsLetter(int c) {
  return c >= 'A' && c <= 'Z';
}
bool IsDigit(int c) {
  return c >= '0' && c <= '9';
}

double Checked(double value) {
  // The isfinite test also catches NaN, which would slip past the size comparison because
  // comparing it gives false.
  if (!std::isfinite(value) || std::fabs(value) > kLargest) throw BasicError{kOV};
  return value;
}

double Num(const BasicInterpreter::Value& value) {
  if (value.text) throw BasicError{kTM};
  return value.number;
}
// The reference points into the given value, so that value has to outlive its use, as the local
// first does in Instr.
const std::string& Str(const BasicInterpreter::Value& value) {
  if (!value.text) throw BasicError{kTM};
  return value.string;
}
BasicInterpreter::Value Number(double number) {
  return {false, Checked(number), {}};
}
BasicInterpreter::Value Text(std::string text) {
  if (text.size() > kLongestString) throw BasicError{kLS};
  return {true, 0, std::move(text)};
}
// The fraction is cut towards zero before the range is tested, so 255.9 passes a limit of 255 as
// 255.
long Integer(double value, long low, long high) {
  const double whole = std::trunc(value);
  if (whole < low || whole > high) throw BasicError{kFC};
  return static_cast<long>(whole);
}

// The number at the start of `text` as VAL and READ read it (blanks
// skipped, as BASIC's character fetch skips them); `used` is how far it went.
double NumberOfText(const std::string& text, std::size_t& used) {
  std::string digits;
  std::size_t i = 0;
  const auto skip = [&] {
    while (i < text.size() && text[i] == ' ') ++i;
  };
  skip();
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) digits += text[i++];
  bool any = false;
  bool point = false;
  // With blanks skipped between digits, 1 2.5X gives 12.5 and leaves used at 5, the X. A second
  // point ends the number like any other foreign character.
  for (skip(); i < text.size(); skip()) {
    const char c = text[i];
    if (IsDigit(c)) {
      any = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    digits += c;
    ++i;
  }
  if (any && i < text.size() && text[i] == 'E') {
    std::size_t j = i + 1;
    std::string exponent = "E";
    if (j < text.size() && (text[j] == '-' || text[j] == '+')) exponent += text[j++];
    while (j < text.size() && IsDigit(text[j])) exponent += text[j++];
    // An E without digits after it is not part of the number: i stays on the E, so READ finds it
    // left over and gives ?SN, while VAL ignores it.
    if (exponent.size() > 1 && IsDigit(exponent.back())) {
      digits += exponent;
      i = j;
    }
  }
  used = i;
  if (!any) return 0;
  return Checked(std::strtod(digits.c_str(), nullptr));
}

// The same, with Extended BASIC's &H numbers (up to 4 hex digits).
double NumberOrHexOfText(const std::string& text, std::size_t& used) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos || text.compare(i, 2, "&H") != 0) return NumberOfText(text, used);
  long value = 0;
  for (i += 2; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])) &&
               !std::islower(static_cast<unsigned char>(text[i]));
       ++i) {
    value = value * 16 + (IsDigit(text[i]) ? text[i] - '0' : text[i] - 'A' + 10);
    // Tested after each digit, so value cannot grow out of range: &HFFFF is 65535, and &H10000
    // fails at its fifth digit.
    if (value > 0xFFFF) throw BasicError{kOV};
  }
  used = i;
  return static_cast<double>(value);
}

}  // namespace

std::string BasicNumberText(double value) {
  if (value == 0) return " 0";
  std::string text = value < 0 ? "-" : " ";
  char form[32];
  // The form is one digit, a point, eight digits, then e and the exponent: 1234.5 becomes
  // 1.23450000e+03. Index 2 skips the point and index 11 the e, which gives the digits 123450000
  // and exponent 3, printed as 1234.5 once the zeros at the end are gone.
  std::snprintf(form, sizeof form, "%.8e", std::fabs(value));
  std::string digits = std::string(1, form[0]) + std::string(form + 2, 8);
  const int exponent = std::atoi(form + 11);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The exponent is taken after rounding, so 999999999.9 is already 1E+09 here. At the small end
  // .01 is still written out and .001 becomes 1E-03.
  if (exponent >= 9 || exponent < -2) {
    text += digits.substr(0, 1);
    if (digits.size() > 1) text += "." + digits.substr(1);
    char tail[16];
    std::snprintf(tail, sizeof tail, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return text + tail;
  }
  if (exponent < 0) return text + "." + std::string(-exponent - 1, '0') + digits;
  if (digits.size() <= static_cast<std::size_t>(exponent)) {
    // Puts back zeros that were stripped but stand before the point: 100 is the digit 1 with
    // exponent 2, so two are added.
    digits += std::string(exponent + 1 - digits.size(), '0');
  }
  text += digits.substr(0, exponent + 1);
  if (digits.size() > static_cast<std::size_t>(exponent + 1))
    text += "." + digits.substr(exponent + 1);
  return text;
}

// ---- reading the crunched text

int BasicInterpreter::At() const {
  return host_.ram[pos_];
}

// Moves past blanks and looks at the next byte without taking it; a caller that uses the byte
// moves pos_ on itself.
int BasicInterpreter::Skip() {
  while (host_.ram[pos_] == ' ') ++pos_;
  return host_.ram[pos_];
}

// A byte that does not match stays for the next test, though the blanks before it are gone, so
// several Accepts can be tried in a row.
bool BasicInterpreter::Accept(int byte) {
  if (Skip() != byte) return false;
  ++pos_;
  return true;
}

void BasicInterpreter::Expect(int byte) {
  if (!Accept(byte)) Fail(kSN);
}

bool BasicInterpreter::AtStatementEnd() {
  const int c = Skip();
  return c == 0 || c == ':';
}

void BasicInterpreter::Fail(int code) const {
  throw BasicError{code};
}

// A token this machine's BASIC does not have is ?SN, as its ROM would say;
// one it has but the subset lacks ends the run.
void BasicInterpreter::CheckToken(int token, bool function) const {
  const Basic basic = host_.kind.basic;
  int last = function ? kLastColorFunction : kLastColorToken;
  if (basic == Basic::kExtended) last = function ? kLastExtendedFunction : kLastExtendedToken;
  if (basic == Basic::kDisk) last = function ? kLastDiskFunction : kLastDiskToken;
  // On this machine a token past the range is let through, so the caller reports it as outside the
  // subset and not as ?SN.
  if (host_.kind.coco3 && token > last) last = 0xFF;
  if (token > last) Fail(kSN);
}

void BasicInterpreter::Put(const std::string& text) {
  for (char c : text) ScreenPut(host_.ram, static_cast<std::uint8_t>(c));
}

int BasicInterpreter::Column() const {
  // Worked out from the cursor address in RAM and not counted here, so a cursor moved by POKE or
  // machine code is followed.
  return (Word(host_.ram, kCursorPointer) - kScreenStart) % kScreenColumns;
}

void BasicInterpreter::NewLineIfNeeded() {
  if (Column() != 0) Put("\r");
}

std::uint16_t BasicInterpreter::FramesBytes() const {
  int bytes = 0;
  for (const Frame& frame : frames_) bytes += frame.gosub ? kGosubFrameBytes : kForFrameBytes;
  return static_cast<std::uint16_t>(bytes);
}

// ---- the command line's entry points

Paused BasicInterpreter::Enter(const std::string& typed) {
  std::size_t first = typed.find_first_not_of(' ');
  if (first == std::string::npos) return Ready(false);
  coco::TokenizerSettings settings;
  settings.coco3 = host_.kind.coco3;
  settings.keep_lower_case = true;
  const bool numbered = IsDigit(typed[first]);
  // A direct line gets a 0 in front so that the tokenizer sees a numbered line either way; that
  // number is then ignored and just the bytes are used.
  const coco::LineOfText line = coco::TokenizeLine(numbered ? typed : "0 " + typed, settings);
  try {
    line_ = kDirectMode;
    if (line.kind == coco::LineOfText::Kind::kProblem) Fail(kSN);
    if (numbered) {
      const auto number = static_cast<std::uint16_t>(line.number);
      if (line.kind == coco::LineOfText::Kind::kBareNumber) {
        // FindLine can give a line with another number, hence the comparison; deleting a line that
        // is not there is ?UL.
        const auto found = FindLine(host_.ram, number);
        if (!found || found->number != number) Fail(kUL);
      }
      if (!StoreLine(host_.ram, number, line.bytes)) Fail(kOM);
      // A stored line can shift the program text, so loop, call and DATA positions that point into
      // it are dropped.
      ClearAll();
      return Ready(false);
    }
  } catch (const BasicError& error) {
    NewLineIfNeeded();
    Put(std::string("?") + kErrorNames[error.code] + " ERROR\r");
    return Ready(true);
  }
  // A direct line runs from RAM like a program line, so the same pos_ methods read both.
  const std::string text = line.bytes.substr(0, kInputBufferBytes - 1);
  std::copy(text.begin(), text.end(), host_.ram.begin() + kInputBuffer);
  host_.ram[kInputBuffer + text.size()] = 0;
  pos_ = kInputBuffer;
  line_ = kDirectMode;
  return Execute();
}

Paused BasicInterpreter::Resume(BackTo back_to) {
  // Machine code that put in a new program (VARTAB moved) cleared the
  // variables with it ($AD21); the FOR and GOSUB frames go too.
  if (Word(host_.ram, kVartab) != vartab_at_exec_) ClearAll();
  if (back_to != BackTo::kExecReturn) {
    frames_.clear();
    line_ = kDirectMode;
    return Ready(false);
  }
  return Execute();
}

// ---- running

Paused BasicInterpreter::Execute() {
  continued_ = false;
  try {
    // BREAK is looked for between statements, so the line that RUNs
    // starts before a BREAK typed after it.
    for (bool first = true;; first = false) {
      // Charged on each pass, also for a colon or a step to the next line, so 10 GOTO 10 still
      // runs into the time limit.
      if (!host_.spend(kStatementCycles)) throw TimeUp{};
      if (!first && host_.take_break()) {
        NewLineIfNeeded();
        Put(line_ == kDirectMode ? "BREAK\r" : "BREAK IN " + std::to_string(line_) + "\r");
        line_ = kDirectMode;
        return Ready(true);
      }
      const int c = Skip();
      if (c == ':') {
        ++pos_;
        continue;
      }
      if (c == 0) {
        if (!NextLine()) return Ready(true);
        continue;
      }
      Statement();
      // A statement that ends or interrupts the run sets pause_. It is cleared before returning,
      // or the first statement after Resume would stop at once.
      if (pause_) {
        Paused paused = *pause_;
        pause_.reset();
        return paused;
      }
      // A jump, RUN or THEN has put pos_ at the start of a statement, where the test for a
      // statement's end would give ?SN.
      if (continued_) {
        continued_ = false;
      } else if (!AtStatementEnd()) {
        Fail(kSN);
      }
    }
  } catch (const BasicError& error) {
    return ShowError(error.code);
  } catch (const Unsupported& unsupported) {
    return {Pause::kUnsupported, false, 0, "BASIC stand-in has no " + unsupported.keyword};
  } catch (const TimeUp&) {
    return Paused{Pause::kTimeLimit, false, 0, {}};
  }
}

Paused BasicInterpreter::ShowError(int number) {
  NewLineIfNeeded();
  std::string message = "?";
  message += number >= 0 && number < kErrorCount ? kErrorNames[number] : "??";
  message += " ERROR";
  if (line_ != kDirectMode) message += " IN " + std::to_string(line_);
  Put(message + "\r");
  line_ = kDirectMode;
  // With the loops and calls gone, a NEXT or RETURN typed after the error gives ?NF or ?RG.
  frames_.clear();
  return Ready(true);
}

Paused BasicInterpreter::ErrorFromMachine(int number) {
  return ShowError(number);
}

// At a line's 0: BASIC runs on with the bytes that follow it (a link of 0
// is the end), not through the line's own link.
bool BasicInterpreter::NextLine() {
  if (line_ == kDirectMode) return false;
  const auto line = LineAt(host_.ram, static_cast<std::uint16_t>(pos_ + 1));
  if (!line) {
    line_ = kDirectMode;
    return false;
  }
  line_ = line->number;
  pos_ = line->text;
  return true;
}

void BasicInterpreter::StartAt(std::uint16_t number) {
  const auto line = FindLine(host_.ram, number);
  // Tested before line_ changes, so ?UL names the line that holds the jump, not the missing
  // target.
  if (!line || line->number != number) Fail(kUL);
  line_ = line->number;
  pos_ = line->text;
  continued_ = true;
}

// Finds the handler by the first byte: a letter starts an assignment without LET, and a token is
// stepped over so that its handler begins at the operands.
void BasicInterpreter::Statement() {
  const Tokens& t = T();
  const int c = Skip();
  if (IsLetter(c)) return Assign();
  if (c < coco::kFirstToken) Fail(kSN);
  ++pos_;
  // A function, or a word that only goes inside a statement (TO, THEN, +).
  if (c == coco::kFunctionPrefix || (c >= t.tab && c <= t.less)) Fail(kSN);
  CheckToken(c, false);
  // ELSE is met as a statement when the THEN part before it has run, so the rest of the line is
  // passed over.
  if (c == t.rem || c == t.apostrophe || c == t.else_) return SkipToLineEnd();
  if (c == t.data) return SkipStatement();
  if (c == t.let) return Assign();
  if (c == t.for_) return For();
  if (c == t.next) return Next();
  if (c == t.go) return GoStatement();
  if (c == t.return_) return Return();
  if (c == t.if_) return If();
  if (c == t.on) return On();
  if (c == t.print) return Print();
  if (c == t.read) return Read();
  if (c == t.restore) return Restore();
  if (c == t.poke) return Poke();
  if (c == t.clear) return Clear();
  if (c == t.run) return Run();
  if (c == t.list) return List();
  if (c == t.dim) return Dim();
  if (c == t.exec) return Exec();
  if (c == t.cls) return Cls();
  if (c == t.new_) {
    NewProgram(host_.ram);
    ClearAll();
    // Without the pause Execute would go on reading the program that has just been erased.
    pause_ = Ready(true);
    line_ = kDirectMode;
    return;
  }
  if (c == t.end || c == t.stop) {
    if (c == t.stop && line_ != kDirectMode) {
      NewLineIfNeeded();
      Put("BREAK IN " + std::to_string(line_) + "\r");
    }
    pause_ = Ready(true);
    line_ = kDirectMode;
    return;
  }
  throw Unsupported{coco::BareKeyword(coco::StatementKeyword(c))};
}

// CLS n fills the screen with the colour's solid block (0 black), as
// Color BASIC does.
void BasicInterpreter::Cls() {
  // The screen is cleared before the colour is read, so a colour over 8 leaves a clear screen and
  // then gives ?FC.
  ScreenClear(host_.ram);
  if (AtStatementEnd()) return;
  const long colour = IntegerIn(0, 255);
  if (colour > 8) Fail(kFC);
  // Colours are 16 apart: 1 gives 0x8F, 2 gives 0x9F and 8 gives 0xFF.
  const auto block = static_cast<std::uint8_t>(colour == 0 ? 0x80 : 0x8F + ((colour - 1) << 4));
  std::fill(host_.ram.begin() + kScreenStart,
            host_.ram.begin() + kScreenStart + kScreenColumns * kScreenRows, block);
}

void BasicInterpreter::SkipToLineEnd() {
  while (At() != 0) ++pos_;
}

// Leaves pos_ on the colon or 0 that ends the statement; a colon between quotes does not count.
void BasicInterpreter::SkipStatement() {
  bool quoted = false;
  for (int c = At(); c != 0 && (quoted || c != ':'); c = At()) {
    if (c == '"') quoted = !quoted;
    ++pos_;
  }
}

// Forgets the loops, calls and DATA position but leaves the variables; ResetForRun clears those as
// well.
void BasicInterpreter::ClearAll() {
  frames_.clear();
  data_started_ = false;
  data_pos_ = static_cast<std::uint16_t>(Word(host_.ram, kTxttab) - 1);
}

void BasicInterpreter::ResetForRun() {
  ClearVariables(host_.ram);
  ClearAll();
}

void BasicInterpreter::Run() {
  std::optional<std::uint16_t> number;
  if (IsDigit(Skip())) number = LineNumber();
  ResetForRun();
  // The line is looked up after the clearing, so RUN of a missing line has already lost the
  // variables when ?UL comes.
  if (number) return StartAt(*number);
  const auto first = LineAt(host_.ram, Word(host_.ram, kTxttab));
  if (!first) {
    pause_ = Ready(true);
    line_ = kDirectMode;
    return;
  }
  line_ = first->number;
  pos_ = first->text;
  continued_ = true;
}

std::uint16_t BasicInterpreter::LineNumber() {
  long number = 0;
  Skip();
  while (IsDigit(At())) {
    number = number * 10 + (At() - '0');
    if (number > coco::kHighestLineNumber) Fail(kSN);
    ++pos_;
  }
  return static_cast<std::uint16_t>(number);
}

void BasicInterpreter::Goto() {
  StartAt(LineNumber());
}

// The way back for RETURN, counted against the memory left as BASIC's
// stack would be.
void BasicInterpreter::PushGosubFrame() {
  // Arrays grow up towards the strings, with the stack counted between them; the new frame and a
  // margin have to fit in what is left.
  if (Word(host_.ram, kAryend) + FramesBytes() + kGosubFrameBytes + kStackMargin >
      Word(host_.ram, kFretop)) {
    Fail(kOM);
  }
  Frame frame;
  frame.gosub = true;
  frame.pos = pos_;
  frame.line = line_;
  frames_.push_back(frame);
}

void BasicInterpreter::Gosub() {
  // Read before the frame is pushed, so that the saved pos_ is past the number and RETURN goes on
  // with the next statement.
  const std::uint16_t number = LineNumber();
  PushGosubFrame();
  StartAt(number);
}

void BasicInterpreter::GoStatement() {
  if (Accept(T().to)) return Goto();
  if (Accept(T().sub)) return Gosub();
  Fail(kSN);
}

// Loops opened since the last GOSUB are dropped with it, so a subroutine may leave a FOR
// unfinished.
void BasicInterpreter::Return() {
  while (!frames_.empty() && !frames_.back().gosub) frames_.pop_back();
  if (frames_.empty()) Fail(kRG);
  const Frame frame = frames_.back();
  frames_.pop_back();
  pos_ = frame.pos;
  line_ = frame.line;
}

void BasicInterpreter::For() {
  bool is_string = false;
  if (!IsLetter(Skip())) Fail(kSN);
  const VariableName name = Name(is_string);
  if (is_string) Fail(kTM);
  Expect(T().equal);
  const double start = NumberExpression();
  Expect(T().to);
  // The limit and step are kept as BASIC keeps them, in its 5-byte form.
  const double limit = UnpackNumber(*PackNumber(NumberExpression()));
  double step = 1;
  if (Accept(T().step)) step = UnpackNumber(*PackNumber(NumberExpression()));
  Store(Simple(name), Number(start));
  // A FOR of the same variable ends the old loop and the ones inside it.
  for (std::size_t i = frames_.size(); i-- > 0;) {
    if (!frames_[i].gosub && frames_[i].variable == name) {
      frames_.resize(i);
      break;
    }
  }
  // Counted after an old loop of the same variable has gone, so starting a loop again and again
  // does not use up memory.
  if (Word(host_.ram, kAryend) + FramesBytes() + kForFrameBytes + kStackMargin >
      Word(host_.ram, kFretop)) {
    Fail(kOM);
  }
  if (!AtStatementEnd()) Fail(kSN);
  Frame frame;
  frame.variable = name;
  frame.limit = limit;
  frame.step = step;
  // The saved place is the end of the FOR statement, where NEXT comes back to. The limit is not
  // tested here, so FOR I=5 TO 1 runs its body once.
  frame.pos = pos_;
  frame.line = line_;
  frames_.push_back(frame);
}

void BasicInterpreter::Next() {
  for (;;) {
    std::optional<VariableName> name;
    if (!AtStatementEnd()) {
      bool is_string = false;
      if (!IsLetter(Skip())) Fail(kSN);
      name = Name(is_string);
      if (is_string) Fail(kTM);
    }
    // A named NEXT leaves the loops inside the named one; a GOSUB frame stops the search, so a
    // subroutine cannot continue its caller's loop.
    while (!frames_.empty() && !frames_.back().gosub && name &&
           !(frames_.back().variable == *name)) {
      frames_.pop_back();
    }
    if (frames_.empty() || frames_.back().gosub) Fail(kNF);
    Frame& frame = frames_.back();
    const Place variable = Simple(frame.variable);
    Store(variable, Number(Num(Load(variable)) + frame.step));
    // Read back from RAM, so that the test uses the number as the variable holds it and not the
    // sum before it was stored.
    const double value = Num(Load(variable));
    const bool done = frame.step >= 0 ? value > frame.limit : value < frame.limit;
    if (!done) {
      pos_ = frame.pos;
      line_ = frame.line;
      return;
    }
    frames_.pop_back();
    if (!Accept(',')) return;
  }
}

void BasicInterpreter::If() {
  const Value condition = Expression();
  // IF A GOTO 10 needs no THEN; the GO is just looked at here, so it is still there to step over
  // when the condition holds.
  const bool go = Skip() == T().go;
  if (!go) Expect(T().then);
  if (Num(condition) != 0) {
    if (go) {
      ++pos_;
      return GoStatement();
    }
  } else {
    // On after the ELSE that belongs to this IF, or at the end of the line.
    int depth = 0;
    bool quoted = false;
    bool found = false;
    while (!found && At() != 0) {
      const int c = At();
      ++pos_;
      if (c == '"') quoted = !quoted;
      if (quoted) continue;
      if (c == T().if_) ++depth;
      // depth counts the IFs inside the skipped part. In IF A THEN IF B THEN 10 ELSE 20 ELSE 30
      // with A false, the first ELSE brings depth from 1 to 0 and the second is the one taken.
      if (c == T().else_) found = depth-- == 0;
    }
    // pos_ is at the closing 0, so a false condition without an ELSE also skips the statements
    // after later colons.
    if (!found) return;
  }
  if (IsDigit(Skip())) return Goto();
  continued_ = true;
}

void BasicInterpreter::On() {
  const long which = Integer(NumberExpression(), 0, 255);
  Expect(T().go);
  const bool gosub = Accept(T().sub);
  if (!gosub) Expect(T().to);
  // The whole list is read before the jump, so that a GOSUB saves the place after the last number
  // and a choice out of range just goes on with the next statement.
  std::vector<std::uint16_t> targets;
  do {
    targets.push_back(LineNumber());
  } while (Accept(','));
  if (which == 0 || which > static_cast<long>(targets.size())) return;
  const std::uint16_t target = targets[which - 1];
  if (gosub) PushGosubFrame();
  StartAt(target);
}

void BasicInterpreter::Print() {
  // True after a separator, so that a PRINT ending in one keeps the cursor where it is, while a
  // bare PRINT starts a new line.
  bool separated = false;
  for (;;) {
    if (AtStatementEnd()) break;
    const int c = Skip();
    if (c == ';') {
      ++pos_;
      separated = true;
    } else if (c == ',') {
      ++pos_;
      // In the last zone of a line the comma starts a new line; elsewhere it fills up to the next
      // multiple of 16, 11 blanks from column 5.
      if (Column() >= kScreenColumns - kZoneWidth) {
        Put("\r");
      } else {
        Put(std::string(kZoneWidth - Column() % kZoneWidth, ' '));
      }
      separated = true;
    } else if (c == T().tab) {
      ++pos_;
      const long column = Integer(NumberExpression(), 0, 255);
      // The opening bracket is part of the TAB( token, so just the closing one is read. A column
      // the cursor has already reached prints nothing.
      Expect(')');
      if (column > Column()) Put(std::string(column - Column(), ' '));
      separated = true;
    } else if (c == '@') {
      ++pos_;
      const long at = Integer(NumberExpression(), 0, kScreenColumns * kScreenRows - 1);
      SetWord(host_.ram, kCursorPointer, static_cast<std::uint16_t>(kScreenStart + at));
      Expect(',');
      separated = true;
    } else {
      const Value value = Expression();
      Put(value.text ? value.string : BasicNumberText(value.number) + " ");
      separated = false;
    }
  }
  if (!separated) Put("\r");
}

// ---- DATA and READ

// The next DATA statement from where the last READ stopped (a statement's
// end, or the 0 before the program after RESTORE); DATPTR in RAM follows.
bool BasicInterpreter::FindData() {
  Ram& ram = host_.ram;
  std::uint16_t at = data_started_ ? data_pos_ : static_cast<std::uint16_t>(Word(ram, kTxttab) - 1);
  data_started_ = true;
  // The count keeps a damaged program, whose lines never come to an end, from holding the search
  // for good.
  for (int lines = 0; lines < 0x10000;) {
    if (ram[at] == 0) {
      const auto line = LineAt(ram, static_cast<std::uint16_t>(at + 1));
      if (!line) return false;
      data_line_ = line->number;
      at = line->text;
      ++lines;
    } else {
      ++at;  // the colon
    }
    while (ram[at] == ' ') ++at;
    if (ram[at] == T().data) {
      data_pos_ = static_cast<std::uint16_t>(at + 1);
      return true;
    }
    // After REM or an apostrophe a colon is part of the remark, so a DATA behind it is not found.
    const bool rest_of_line = ram[at] == T().rem || ram[at] == T().apostrophe;
    bool quoted = false;
    while (ram[at] != 0 && (quoted || rest_of_line || ram[at] != ':')) {
      if (ram[at] == '"') quoted = !quoted;
      ++at;
    }
  }
  return false;
}

BasicInterpreter::Value BasicInterpreter::ReadItem(bool want_string) {
  Ram& ram = host_.ram;
  // A comma where the last READ stopped means that the same DATA statement has more items;
  // otherwise the next statement is looked for.
  const bool in_item_list = data_started_ && ram[data_pos_] == ',';
  if (in_item_list) {
    ++data_pos_;
  } else if (!FindData()) {
    Fail(kOD);
  }
  SetWord(ram, kDatptr, data_pos_);
  std::uint16_t at = data_pos_;
  while (ram[at] == ' ') ++at;
  std::string item;
  // Between quotes, commas and colons belong to the item. Without quotes it ends at either, and
  // blanks at its end are kept.
  if (ram[at] == '"') {
    for (++at; ram[at] != 0 && ram[at] != '"'; ++at) item += static_cast<char>(ram[at]);
    if (ram[at] == '"') ++at;
    while (ram[at] == ' ') ++at;
  } else {
    for (; ram[at] != 0 && ram[at] != ',' && ram[at] != ':'; ++at) {
      item += static_cast<char>(ram[at]);
    }
  }
  data_pos_ = at;
  SetWord(ram, kDatptr, data_pos_);
  if (ram[at] != 0 && ram[at] != ',' && ram[at] != ':') {
    line_ = data_line_;
    Fail(kSN);
  }
  if (want_string) return Text(item);
  std::size_t used = 0;
  const double number =
      host_.kind.basic == Basic::kColor ? NumberOfText(item, used) : NumberOrHexOfText(item, used);
  // An item such as 12X leaves the X unread and gives ?SN, while an empty item passes and reads as
  // 0.
  if (item.find_first_not_of(' ', used) != std::string::npos) {
    line_ = data_line_;  // BASIC names the DATA line
    Fail(kSN);
  }
  return Number(number);
}

void BasicInterpreter::Read() {
  do {
    // The target comes first, so a READ past the last item has already made its variable when ?OD
    // is raised.
    const Place target = Target();
    Store(target, ReadItem(target.text));
  } while (Accept(','));
}

void BasicInterpreter::Restore() {
  data_started_ = false;
  data_pos_ = static_cast<std::uint16_t>(Word(host_.ram, kTxttab) - 1);
  SetWord(host_.ram, kDatptr, data_pos_);
}

// ---- memory and the machine

void BasicInterpreter::Poke() {
  const auto address = static_cast<std::uint16_t>(IntegerIn(0, 0xFFFF));
  Expect(',');
  const auto value = static_cast<std::uint8_t>(IntegerIn(0, 255));
  // Goes through the host and not straight to ram, so an address that is not plain memory can be
  // acted on.
  host_.poke(address, value);
}

void BasicInterpreter::Clear() {
  Ram& ram = host_.ram;
  std::uint16_t memsiz = Word(ram, kMemsiz);
  long strings = Word(ram, kMemsiz) - Word(ram, kFretop);
  if (!AtStatementEnd()) {
    strings = IntegerIn(0, 0xFFFF);
    if (Accept(',')) {
      // CLEAR 200,16384 makes 16383 the new top and puts the bottom of the strings at 16383 - 200
      // = 16183.
      const long top = IntegerIn(0, 0xFFFF) - 1;
      if (top > Word(ram, kTopram)) Fail(kOM);
      memsiz = static_cast<std::uint16_t>(top);
    }
  }
  const long fretop = static_cast<long>(memsiz) - strings;
  // Tested before the pointers are written, so a CLEAR that does not fit leaves memory as it was.
  if (fretop - kStackMargin < Word(ram, kVartab)) Fail(kOM);
  SetWord(ram, kMemsiz, memsiz);
  SetWord(ram, kFretop, static_cast<std::uint16_t>(fretop));
  ResetForRun();
}

void BasicInterpreter::Exec() {
  Ram& ram = host_.ram;
  // The address is kept in RAM, so a later EXEC without one uses it again.
  if (!AtStatementEnd()) SetWord(ram, kExecjp, static_cast<std::uint16_t>(IntegerIn(0, 0xFFFF)));
  const std::uint16_t exec = Word(ram, kExecjp);
  // BASIC's EXEC address until a program sets one is its ?FC error routine.
  if (exec == kFcError) Fail(kFC);
  vartab_at_exec_ = Word(ram, kVartab);
  pause_ = Paused{Pause::kExec, false, exec, {}};
}

void BasicInterpreter::List() {
  std::uint16_t from = 0;
  std::uint16_t to = static_cast<std::uint16_t>(coco::kHighestLineNumber);
  if (IsDigit(Skip())) from = to = LineNumber();
  // LIST 20 shows one line, LIST 20- the lines from there on, LIST -50 those up to 50 and LIST
  // 20-50 the range.
  if (Accept(T().minus)) to = IsDigit(Skip()) ? LineNumber() : coco::kHighestLineNumber;
  auto line = FindLine(host_.ram, from);
  // The lines are followed by their links, and the count ends a listing whose links run in a
  // circle.
  for (int count = 0; line && line->number <= to && count < 0x10000; ++count) {
    coco::ProgramLine decoded;
    decoded.number = line->number;
    using Piece = coco::LinePiece;
    for (std::uint16_t at = line->text; host_.ram[at] != 0; ++at) {
      const int c = host_.ram[at];
      // A function is two bytes, the prefix and its number; a prefix right before the closing 0 is
      // kept as a single piece, or the loop would step over the end.
      if (c == coco::kFunctionPrefix && host_.ram[at + 1] != 0) {
        decoded.pieces.push_back({Piece::Kind::kFunctionToken, host_.ram[++at]});
      } else {
        decoded.pieces.push_back(
            {c >= coco::kFirstToken ? Piece::Kind::kStatementToken : Piece::Kind::kCharacter, c});
      }
    }
    const std::string text = coco::ListFormOfLine(decoded);
    if (!host_.spend(kListCharacterCycles * text.size())) throw TimeUp{};
    Put(text + "\r");
    line = LineAt(host_.ram, line->next);
  }
}

// ---- variables, in RAM (basic_variables.h)

VariableName BasicInterpreter::Name(bool& is_string) {
  // Two characters are kept and the rest skipped, so COUNT and COST are the same variable. pos_
  // must be on a letter; the callers test that first.
  const char first = static_cast<char>(At());
  char second = 0;
  ++pos_;
  if (IsLetter(At()) || IsDigit(At())) second = static_cast<char>(At());
  while (IsLetter(At()) || IsDigit(At())) ++pos_;
  is_string = At() == '$';
  if (is_string) ++pos_;
  return MakeVariableName(first, second, is_string);
}

// The limit for a new variable or array: the bottom of the strings less what the open loops and
// calls take.
std::uint16_t BasicInterpreter::StackTop() const {
  return static_cast<std::uint16_t>(Word(host_.ram, kFretop) - FramesBytes());
}

// The element that the subscripts at pos_ pick; an array used before DIM
// gets 10 in each of its dimensions, as BASIC gives it.
BasicInterpreter::Place BasicInterpreter::Cell(VariableName name, bool dimming) {
  std::vector<int> subscripts;
  do {
    subscripts.push_back(static_cast<int>(IntegerIn(0, 32767)));
  } while (Accept(','));
  Expect(')');
  std::optional<ArrayAt> array = FindArray(host_.ram, name);
  if (dimming && array) Fail(kDD);
  if (!array) {
    // DIM A(5) takes its subscripts as the bounds. Without DIM, A(3) makes the array with bound
    // 10, and A(11) makes it too before failing with ?BS.
    std::vector<int> bounds = subscripts;
    if (!dimming) bounds.assign(subscripts.size(), kDefaultBound);
    array = AddArray(host_.ram, name, bounds, StackTop());
    if (!array) Fail(kOM);
  }
  const auto element = Element(*array, subscripts);
  if (!element) Fail(kBS);
  return {*element, name.is_string()};
}

BasicInterpreter::Place BasicInterpreter::Simple(VariableName name) {
  auto place = FindSimple(host_.ram, name);
  if (!place) place = AddSimple(host_.ram, name, StackTop());
  if (!place) Fail(kOM);
  return {*place, name.is_string()};
}

BasicInterpreter::Place BasicInterpreter::Target() {
  if (!IsLetter(Skip())) Fail(kSN);
  bool is_string = false;
  const VariableName name = Name(is_string);
  if (Accept('(')) return Cell(name, false);
  return Simple(name);
}

void BasicInterpreter::Store(const Place& place, const Value& value) {
  // Tested before anything is written, so A$=5 is ?TM and leaves A$ alone.
  if (value.text != place.text) Fail(kTM);
  if (place.text) {
    if (!StoreString(host_.ram, place.address, value.string)) Fail(kOS);
  } else if (!StoreNumber(host_.ram, place.address, value.number)) {
    Fail(kOV);
  }
}

BasicInterpreter::Value BasicInterpreter::Load(const Place& place) const {
  if (place.text) return Text(LoadString(host_.ram, place.address));
  return Number(LoadNumber(host_.ram, place.address));
}

void BasicInterpreter::Assign() {
  const Place target = Target();
  Expect(T().equal);
  Store(target, Expression());
}

void BasicInterpreter::Dim() {
  do {
    bool is_string = false;
    if (!IsLetter(Skip())) Fail(kSN);
    const VariableName name = Name(is_string);
    Expect('(');
    Cell(name, true);
  } while (Accept(','));
}

// A simple variable never set reads as 0 or "" and is not made.
BasicInterpreter::Value BasicInterpreter::Variable() {
  bool is_string = false;
  const VariableName name = Name(is_string);
  // Unlike a simple variable, an array is made by just reading one of its elements.
  if (Accept('(')) return Load(Cell(name, false));
  if (const auto place = FindSimple(host_.ram, name)) return Load({*place, is_string});
  return is_string ? Text("") : Number(0);
}

// ---- expressions, by BASIC's precedence: OR, AND, NOT, relations, + -,
// * /, unary minus, ^

double BasicInterpreter::NumberExpression() {
  return Num(Expression());
}

std::string BasicInterpreter::StringExpression() {
  return Str(Expression());
}

long BasicInterpreter::IntegerIn(long low, long high) {
  return Integer(NumberExpression(), low, high);
}

BasicInterpreter::Value BasicInterpreter::Expression() {
  return Or();
}

BasicInterpreter::Value BasicInterpreter::Or() {
  Value left = And();
  while (Accept(T().or_)) {
    const long a = Integer(Num(left), -32768, 32767);
    const long b = Integer(Num(And()), -32768, 32767);
    // The operands are whole 16-bit numbers combined bit by bit: 5 OR 2 is 7. Both sides are
    // worked out even when the first is already true.
    left = Number(static_cast<double>(static_cast<std::int16_t>(a | b)));
  }
  return left;
}

BasicInterpreter::Value BasicInterpreter::And() {
  Value left = Relation();
  while (Accept(T().and_)) {
    const long a = Integer(Num(left), -32768, 32767);
    const long b = Integer(Num(Relation()), -32768, 32767);
    // 6 AND 3 is 2. With -1 for true, which has all bits set, the same operation serves as the
    // logical one.
    left = Number(static_cast<double>(static_cast<std::int16_t>(a & b)));
  }
  return left;
}

BasicInterpreter::Value BasicInterpreter::Relation() {
  Value left = Sum();
  for (;;) {
    int wanted = 0;  // 1 less, 2 equal, 4 greater
    for (;;) {
      // The signs are gathered in whatever order they come: <= and =< both give 3, and <> gives 5.
      const int c = Skip();
      if (c == T().less) {
        wanted |= 1;
      } else if (c == T().equal) {
        wanted |= 2;
      } else if (c == T().greater) {
        wanted |= 4;
      } else {
        break;
      }
      ++pos_;
    }
    if (wanted == 0) return left;
    const Value right = Sum();
    if (left.text != right.text) Fail(kTM);
    int order;
    if (left.text) {
      order = left.string.compare(right.string);
    } else {
      order = left.number < right.number ? -1 : left.number > right.number ? 1 : 0;
    }
    // seen is one bit, so 2<=5 has wanted 3 and seen 1 and gives -1. The result is the left side
    // of the next relation, so 1<2<3 goes on to compare -1 with 3.
    const int seen = order < 0 ? 1 : order == 0 ? 2 : 4;
    left = Number((wanted & seen) ? -1 : 0);
  }
}

BasicInterpreter::Value BasicInterpreter::Sum() {
  Value left = Product();
  for (;;) {
    if (Accept(T().plus)) {
      const Value right = Product();
      if (left.text != right.text) Fail(kTM);
      left = left.text ? Text(left.string + right.string) : Number(left.number + right.number);
    } else if (Accept(T().minus)) {
      left = Number(Num(left) - Num(Product()));
    } else {
      return left;
    }
  }
}

BasicInterpreter::Value BasicInterpreter::Product() {
  Value left = Negation();
  for (;;) {
    if (Accept(T().times)) {
      left = Number(Num(left) * Num(Negation()));
    } else if (Accept(T().divide)) {
      const double divisor = Num(Negation());
      // Tested before dividing, or the infinite quotient would be reported as ?OV.
      if (divisor == 0) Fail(kDivision);
      left = Number(Num(left) / divisor);
    } else {
      return left;
    }
  }
}

// The operand of a sign takes in a whole power, so -2^2 is -(2^2) = -4.
BasicInterpreter::Value BasicInterpreter::Negation() {
  if (Accept(T().minus)) return Number(-Num(Negation()));
  if (Accept(T().plus)) return Negation();
  return Power();
}

BasicInterpreter::Value BasicInterpreter::Power() {
  Value left = Primary();
  // Powers group from the left: 2^3^2 is 8^2 = 64.
  while (Accept(T().power)) {
    double exponent;
    if (Accept(T().minus)) {
      exponent = -Num(Primary());
    } else {
      Accept(T().plus);
      exponent = Num(Primary());
    }
    const double base = Num(left);
    if (base == 0 && exponent < 0) Fail(kDivision);
    // std::pow gives NaN for these operands, which Number would report as ?OV.
    if (base < 0 && exponent != std::trunc(exponent)) Fail(kFC);
    left = Number(std::pow(base, exponent));
  }
  return left;
}

double BasicInterpreter::ProgramNumber() {
  std::string text;
  bool point = false;
  // Skip drops blanks between digits, so 1 2 reads as 12.
  for (int c = Skip(); IsDigit(c) || (c == '.' && !point); c = Skip()) {
    point = point || c == '.';
    text += static_cast<char>(c);
    ++pos_;
  }
  if (Skip() == 'E') {
    const std::uint16_t before = pos_;
    ++pos_;
    std::string exponent = "E";
    const int sign = Skip();
    // The sign after E may be a token, since + and - have tokens of their own, or the plain
    // character.
    if (sign == T().minus || sign == '-') exponent += '-';
    if (sign == T().minus || sign == T().plus || sign == '-' || sign == '+') ++pos_;
    while (IsDigit(Skip())) exponent += static_cast<char>(host_.ram[pos_++]);
    if (IsDigit(exponent.back())) {
      text += exponent;
    } else {
      // No digits came, so the E is given back for the caller to read.
      pos_ = before;
    }
  }
  return Checked(std::strtod(text.c_str(), nullptr));
}

BasicInterpreter::Value BasicInterpreter::Primary() {
  const int c = Skip();
  if (IsDigit(c) || c == '.') return Number(ProgramNumber());
  if (c == '"') {
    std::string text;
    for (++pos_; At() != 0 && At() != '"'; ++pos_) text += static_cast<char>(At());
    // The closing quote may be missing at the end of a line; the 0 is then left in place.
    if (At() == '"') ++pos_;
    return Text(text);
  }
  if (IsLetter(c)) return Variable();
  if (c == '(') {
    ++pos_;
    const Value value = Expression();
    Expect(')');
    return value;
  }
  if (c == T().not_) {
    ++pos_;
    // NOT takes in a whole relation, so NOT A=B is NOT (A=B). The bits are inverted: NOT 0 is -1
    // and NOT 5 is -6.
    return Number(~Integer(Num(Relation()), -32768, 32767));
  }
  // Reached just from an exponent, since Negation takes the signs before a power: in 2^--3 Power
  // takes the first minus and this the second, which gives 8.
  if (c == T().minus) {
    ++pos_;
    return Number(-Num(Negation()));
  }
  if (c == coco::kFunctionPrefix) {
    ++pos_;
    return Function();
  }
  if (c == '&' && host_.kind.basic != Basic::kColor) {
    ++pos_;
    if (At() != 'H') throw Unsupported{"& octal numbers"};
    long value = 0;
    for (++pos_; IsDigit(At()) || (At() >= 'A' && At() <= 'F'); ++pos_) {
      value = value * 16 + (IsDigit(At()) ? At() - '0' : At() - 'A' + 10);
      if (value > 0xFFFF) Fail(kOV);
    }
    return Number(value);
  }
  // A keyword that is no value (TO, THEN, +) is ?SN; USING and its kind
  // are outside the subset.
  if (c >= coco::kFirstToken && !(c >= T().tab && c <= T().less)) {
    CheckToken(c, false);
    throw Unsupported{coco::BareKeyword(coco::StatementKeyword(c))};
  }
  Fail(kSN);
}

BasicInterpreter::Value BasicInterpreter::Function() {
  const Tokens& t = T();
  const int f = At();
  ++pos_;
  CheckToken(f, true);
  // MEM has no argument, so it is answered before a bracket is asked for.
  if (f == t.mem) {
    const long free =
        static_cast<long>(Word(host_.ram, kFretop)) - Word(host_.ram, kAryend) - FramesBytes();
    return Number(static_cast<double>(free));
  }
  const bool known = f == t.sgn || f == t.int_ || f == t.abs || f == t.peek || f == t.len ||
                     f == t.str || f == t.val || f == t.asc || f == t.chr || f == t.left ||
                     f == t.right || f == t.mid || f == t.hex || f == t.instr || f == t.string;
  // Tested before the bracket, so a function outside the subset is named as such whatever follows
  // it.
  if (!known) throw Unsupported{coco::BareKeyword(coco::FunctionKeyword(f))};
  Expect('(');
  Value result;
  if (f == t.instr) {
    result = Instr();
  } else if (f == t.string) {
    result = StringOf();
  } else if (f == t.left || f == t.right || f == t.mid) {
    result = Substring(f);
  } else {
    result = OfOneValue(f, Expression());
  }
  Expect(')');
  return result;
}

// INSTR([start,] text, sought): where sought is found, from 1; 0 if not.
BasicInterpreter::Value BasicInterpreter::Instr() {
  Value first = Expression();
  long start = 1;
  if (!first.text) {
    start = Integer(first.number, 1, 255);
    Expect(',');
    first = Expression();
  }
  const std::string& within = Str(first);
  Expect(',');
  const std::string sought = StringExpression();
  std::size_t found = std::string::npos;
  // find counts from 0 and BASIC from 1: INSTR(3,"ABCABC","B") searches from index 2, finds index
  // 4 and gives 5. A start past the end gives 0.
  if (static_cast<std::size_t>(start) <= within.size()) found = within.find(sought, start - 1);
  return Number(found == std::string::npos ? 0 : static_cast<double>(found + 1));
}

// STRING$(count, code or text).
BasicInterpreter::Value BasicInterpreter::StringOf() {
  const long count = IntegerIn(0, 255);
  Expect(',');
  const Value fill = Expression();
  char c;
  if (fill.text) {
    if (fill.string.empty()) Fail(kFC);
    // One character is repeated, so STRING$(3,"AB") is AAA.
    c = fill.string[0];
  } else {
    c = static_cast<char>(Integer(fill.number, 0, 255));
  }
  return Text(std::string(count, c));
}

// LEFT$, RIGHT$ and MID$.
BasicInterpreter::Value BasicInterpreter::Substring(int f) {
  const std::string text = StringExpression();
  Expect(',');
  if (f == T().mid) {
    const long start = IntegerIn(1, 255);
    long count = 255;
    if (Accept(',')) count = IntegerIn(0, 255);
    // MID$("HELLO",2,3) is ELL, and without a count 255 takes the rest. The test keeps substr from
    // throwing when the start is well past the end.
    return Text(static_cast<std::size_t>(start) > text.size() ? "" : text.substr(start - 1, count));
  }
  const auto count = static_cast<std::size_t>(IntegerIn(0, 255));
  // A count over the length gives the whole string; without this limit the subtraction for RIGHT$
  // would wrap below zero.
  const std::size_t kept = std::min(count, text.size());
  return Text(f == T().left ? text.substr(0, kept) : text.substr(text.size() - kept));
}

BasicInterpreter::Value BasicInterpreter::OfOneValue(int f, const Value& argument) {
  const Tokens& t = T();
  // The functions of a string come before the call of Num, which raises ?TM for a string argument.
  if (f == t.len) return Number(static_cast<double>(Str(argument).size()));
  if (f == t.asc) {
    if (Str(argument).empty()) Fail(kFC);
    // The cast keeps codes of 128 and above from turning negative.
    return Number(static_cast<std::uint8_t>(argument.string[0]));
  }
  if (f == t.val) {
    std::size_t used = 0;
    const std::string& text = Str(argument);
    return Number(host_.kind.basic == Basic::kColor ? NumberOfText(text, used)
                                                    : NumberOrHexOfText(text, used));
  }
  const double x = Num(argument);
  if (f == t.sgn) return Number(x > 0 ? 1 : x < 0 ? -1 : 0);
  // Rounds down, not towards zero: INT(-1.5) is -2.
  if (f == t.int_) return Number(std::floor(x));
  if (f == t.abs) return Number(std::fabs(x));
  if (f == t.peek) return Number(host_.peek(static_cast<std::uint16_t>(Integer(x, 0, 0xFFFF))));
  if (f == t.chr) return Text(std::string(1, static_cast<char>(Integer(x, 0, 255))));
  if (f == t.str) return Text(BasicNumberText(x));
  char digits[8];  // HEX$
  // The range keeps this to four digits, which fit with room to spare: HEX$(255) is FF.
  std::snprintf(digits, sizeof digits, "%lX", Integer(x, 0, 0xFFFF));
  return Text(digits);
}

}  // namespace cocosim::machine
