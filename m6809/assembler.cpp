// The assembler: source lines split, expressions evaluated, operands matched
// to the opcode table's modes and encoded; sizes fixed on the first pass.
#include "m6809/assembler.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <functional>
#include <optional>

#include "m6809/disassembler.h"
#include "m6809/opcodes.h"

namespace m6809 {

namespace {

// Translates 6809 source text into a listing, a symbol table and a start address, and can pack the
// result as a loadable file. The source is split once into statements, and the same statement code
// then walks them twice. The first walk collects symbols and settles how long each operand is; the
// second has the symbols, checks ranges and writes the listing text. That text is parsed back to
// give the segments that the machine code file is made from. Both walks must advance the address
// identically, or labels would move.
constexpr std::size_t kDataBytesPerLine = 3;  // keeps the instruction column in line

// The opcode bytes for one mnemonic in one addressing mode. Page 0 means that no prefix byte is
// written.
struct Candidate {
  std::uint8_t page;
  std::uint8_t byte;
  const Opcode* opcode;
};

using Forms = std::map<Mode, Candidate>;

// An alias shares the forms of its second name, so both spellings give the same bytes and the same
// listed instruction.
constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
    {"LSL", "ASL"}, {"LSLA", "ASLA"}, {"LSLB", "ASLB"}, {"BHS", "BCC"},
    {"BLO", "BCS"}, {"LBHS", "LBCC"}, {"LBLO", "LBCS"},
};

// Built on the first call and kept for the life of the program. It turns the opcode table round:
// from mnemonic and mode to the bytes, instead of from bytes to the instruction.
const std::map<std::string, Forms, std::less<>>& Mnemonics() {
  static const auto* table = [] {
    auto* map = new std::map<std::string, Forms, std::less<>>;
    for (int page : {0, int{kPage2Prefix}, int{kPage3Prefix}}) {
      for (int byte = 0; byte < 256; ++byte) {
        const Opcode& opcode =
            Lookup(static_cast<std::uint8_t>(page), static_cast<std::uint8_t>(byte));
        // Undefined slots must not become mnemonics. If two opcodes share a mnemonic and a mode,
        // the later one in this walk replaces the earlier.
        if (opcode.mode == Mode::kUndefined) continue;
        (*map)[std::string(opcode.mnemonic)][opcode.mode] =
            Candidate{static_cast<std::uint8_t>(page), static_cast<std::uint8_t>(byte), &opcode};
      }
    }
    // This has to follow the loops: at() throws if the name an alias stands for is not in the map
    // yet.
    for (const auto& [alias, name] : kAliases)
      (*map)[std::string(alias)] = map->at(std::string(name));
    return map;
  }();
  return *table;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  // The cast to unsigned char matters, since toupper is undefined for a negative char such as a
  // byte above 0x7F.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// The result is a view into the same characters, not a copy. Split depends on this when it
// subtracts data pointers to find where FCC's text began.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

bool IsSymbolStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}
bool IsSymbolChar(char c) {
  return IsSymbolStart(c) || std::isdigit(static_cast<unsigned char>(c));
}

// Any digit count other than 2 gives four digits. The buffer suits values of up to 16 bits, so
// callers pass results of Byte or Word.
std::string Hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, digits == 2 ? "$%02X" : "$%04X", value);
  return text;
}

// One source line split into its fields.
struct Statement {
  // Counts from 1 and is carried into every AssemblyError raised for the statement.
  int number = 0;
  std::string label;     // upper case
  std::string mnemonic;  // upper case
  std::string operand;
  std::string comment;
  bool comment_only = false;
  bool blank = false;
};

// The ';' that starts a comment: outside quotes, and not a character constant.
std::size_t CommentStart(std::string_view text) {
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"') {
      quote = c;
    } else if (c == '\'') {
      // Skipping it keeps the ';' of #'; from being taken for the start of a comment.
      ++i;  // 'c: the next character is the constant
    } else if (c == ';') {
      return i;
    }
  }
  return std::string_view::npos;
}

// A label is recognised by position alone: text in the first column is a label, and a mnemonic
// without one must be indented. Labels and mnemonics are folded to upper case here, while the
// operand keeps its case for FCC text and character constants.
Statement Split(std::string_view raw, int number) {
  Statement statement;
  statement.number = number;
  // Lines are cut at LF, so a file with CR LF endings leaves a CR here.
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  if (Trim(raw).empty()) {
    statement.blank = true;
    return statement;
  }
  const std::string_view first = Trim(raw);
  // A ';' may follow blanks, but '*' makes a comment only in the first column. Further right, it
  // can be the current address in an expression.
  if (first.front() == ';' || raw.front() == '*') {
    statement.comment_only = true;
    statement.comment = std::string(Trim(first.substr(1)));
    return statement;
  }
  // FCC's text may hold ';': its delimited text is no comment.
  std::string_view body = raw;
  std::size_t at = 0;
  if (!std::isspace(static_cast<unsigned char>(body.front()))) {
    while (at < body.size() && IsSymbolChar(body[at])) ++at;
    if (at == 0) throw AssemblyError(number, "a label must start with a letter, '_' or '.'");
    statement.label = Upper(body.substr(0, at));
    // The colon after a label is optional and is not part of the name.
    if (at < body.size() && body[at] == ':') ++at;
  }
  while (at < body.size() && std::isspace(static_cast<unsigned char>(body[at]))) ++at;
  const std::size_t mnemonic_start = at;
  // Stopping at ';' as well as at a blank lets RTS;done split into a mnemonic and a comment.
  while (at < body.size() && !std::isspace(static_cast<unsigned char>(body[at])) && body[at] != ';')
    ++at;
  statement.mnemonic = Upper(body.substr(mnemonic_start, at - mnemonic_start));
  std::string_view rest = body.substr(at);
  std::size_t comment = std::string_view::npos;
  if (statement.mnemonic == "FCC") {
    const std::string_view text = Trim(rest);
    // FCC's first character is its delimiter. If it never comes back, no comment is looked for,
    // the whole rest becomes the operand, and Data rejects it.
    const std::size_t close = text.empty() ? std::string_view::npos : text.find(text.front(), 1);
    if (close != std::string_view::npos) {
      // Counts from the start of rest, leading blanks included. For " /A;B/ ;x" that is 1 + 4 + 1
      // = 6; the search from there finds ';' one further on, so the comment starts at 7 and the
      // inner ';' stays text.
      const std::size_t offset = static_cast<std::size_t>(text.data() - rest.data()) + close + 1;
      const std::size_t tail = CommentStart(rest.substr(offset));
      if (tail != std::string_view::npos) comment = offset + tail;
    }
  } else {
    comment = CommentStart(rest);
  }
  if (comment != std::string_view::npos) {
    statement.comment = std::string(Trim(rest.substr(comment + 1)));
    rest = rest.substr(0, comment);
  }
  statement.operand = std::string(Trim(rest));
  return statement;
}

using Symbols = std::map<std::string, std::uint16_t>;

// The result of an expression. It is wider than 16 bits so that negative and oversized results
// survive until Byte or Word checks them. When known is false, the number was worked out with 0
// for a missing symbol.
struct Value {
  std::int32_t value = 0;
  bool known = true;
};

// + and - over terms: numbers, 'c, symbols and *.
class Evaluator {
 public:
  // Made afresh for each expression. It refers to the caller's symbol table, and here is the
  // address that '*' stands for.
  Evaluator(const Symbols& symbols, std::uint16_t here, int line, bool final_pass)
      : symbols_(symbols), here_(here), line_(line), final_pass_(final_pass) {}

  // Works strictly from left to right, so 10-3+2 is 9. There are no brackets and no other
  // operators.
  Value Evaluate(std::string_view text) {
    text_ = Trim(text);
    at_ = 0;
    if (text_.empty()) Fail("an expression is missing");
    Value total = Term();
    for (SkipBlanks(); at_ < text_.size(); SkipBlanks()) {
      const char op = text_[at_++];
      if (op != '+' && op != '-') Fail("unexpected '" + std::string(1, op) + "' in an expression");
      const Value term = Term();
      total.value = op == '+' ? total.value + term.value : total.value - term.value;
      // One undefined symbol makes the whole result unknown, whatever the other terms are.
      total.known = total.known && term.known;
    }
    return total;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const { throw AssemblyError(line_, what); }

  void SkipBlanks() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }

  Value Number(int base) {
    const std::size_t start = at_;
    std::int64_t value = 0;
    while (at_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[at_]))) {
      const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text_[at_])));
      const int digit = c <= '9' ? c - '0' : c - 'A' + 10;
      // A hexadecimal digit too large for the base ends the number and is left for Evaluate to
      // reject: %102 reads as 2, then fails on the last '2'.
      if (digit >= base) break;
      value = value * base + digit;
      // Testing after every digit keeps a long run of digits from overflowing the running value.
      if (value > 0xFFFFFF) Fail("a number is too large");
      ++at_;
    }
    if (at_ == start) Fail("a number is missing its digits");
    return Value{static_cast<std::int32_t>(value), true};
  }

  // Reads one operand of + or -. A sign calls Term again, so it binds to a single term: -1+3 is 2,
  // and --5 is 5.
  Value Term() {
    SkipBlanks();
    if (at_ >= text_.size()) Fail("an expression ends too early");
    const char c = text_[at_];
    if (c == '-') {
      ++at_;
      Value value = Term();
      value.value = -value.value;
      return value;
    }
    if (c == '+') {
      ++at_;
      return Term();
    }
    if (c == '$') {
      ++at_;
      return Number(16);
    }
    if (c == '%') {
      ++at_;
      return Number(2);
    }
    if (c == '\'') {  // 'c, or 'c'
      if (at_ + 1 >= text_.size()) Fail("a character constant is missing its character");
      const auto character = static_cast<unsigned char>(text_[at_ + 1]);
      at_ += 2;
      if (at_ < text_.size() && text_[at_] == '\'') ++at_;
      return Value{character, true};
    }
    // In this position '*' is an operand, the current address. After a term it would be read as an
    // operator and refused.
    if (c == '*') {
      ++at_;
      return Value{here_, true};
    }
    if (std::isdigit(static_cast<unsigned char>(c))) return Number(10);
    if (IsSymbolStart(c)) {
      const std::size_t start = at_;
      while (at_ < text_.size() && IsSymbolChar(text_[at_])) ++at_;
      const std::string name = Upper(text_.substr(start, at_ - start));
      const auto found = symbols_.find(name);
      if (found != symbols_.end()) return Value{found->second, true};
      // During the first pass the symbol may still be defined further down, so it counts as
      // unknown. On the second there is nothing left to wait for.
      if (final_pass_) Fail("undefined symbol " + name);
      return Value{0, false};
    }
    Fail("unexpected '" + std::string(1, c) + "' in an expression");
  }

  const Symbols& symbols_;
  std::uint16_t here_;
  int line_;
  bool final_pass_;
  std::string_view text_;
  std::size_t at_ = 0;
};

// How an operand's size was settled on the first pass, so that the second
// pass gives the same lengths.
enum class Size : std::uint8_t { kUnset, kBits5, kBits8, kBits16, kDirect, kExtended };

// The index is the four-bit register code that TFR and EXG use, so the order must not change.
// Empty entries are codes without a register.
constexpr std::string_view kTransferNames[16] = {"D", "X", "Y",  "U",  "S", "PC", "", "",
                                                 "A", "B", "CC", "DP", "",  "",   "", ""};

class Assembler {
 public:
  // The statements own copies of their text, so the source need not outlive the constructor. A
  // last line without LF still counts, and a final LF adds no blank statement.
  explicit Assembler(std::string_view source) {
    int number = 0;
    while (!source.empty()) {
      const std::size_t end = source.find('\n');
      statements_.push_back(Split(source.substr(0, end), ++number));
      source = end == std::string_view::npos ? std::string_view{} : source.substr(end + 1);
    }
    // One slot per statement is enough, as an instruction has at most one operand whose length can
    // vary.
    sizes_.assign(statements_.size(), Size::kUnset);
  }

  // The listing is parsed only after the second pass has completed the text. That text is then
  // moved out, so an Assembler is good for one run.
  Assembly Run() {
    Pass(false);
    Pass(true);
    Assembly assembly;
    assembly.listing_text = std::move(text_);
    assembly.listing = ParseListing(assembly.listing_text);
    assembly.symbols = symbols_;
    // The start address is END's operand if it has one, otherwise the address of the first byte
    // put out, otherwise 0.
    assembly.exec = exec_.value_or(first_byte_.value_or(0));
    return assembly;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const { throw AssemblyError(line_, what); }

  Value Evaluate(std::string_view text) {
    return Evaluator(symbols_, here_, line_, final_).Evaluate(text);
  }

  // A value the first pass must know: ORG, RMB, SETDP.
  std::int32_t EvaluateNow(std::string_view text, const char* directive) {
    const Value value = Evaluate(text);
    // Later addresses or lengths hang on these values, so a forward reference cannot be put off to
    // the second pass as it can in an instruction.
    if (!value.known) Fail(std::string(directive) + " needs a value defined above it");
    return value.value;
  }

  // Accepts signed and unsigned spellings: -1 and 255 both give $FF. The range is tested only on
  // the final pass, since an earlier value may rest on an unknown symbol.
  std::uint8_t Byte(std::int32_t value, const char* what) const {
    if (final_ && (value < -128 || value > 255))
      Fail(std::string(what) + " does not fit in a byte");
    return static_cast<std::uint8_t>(value);
  }

  // The same rule for 16 bits: -1 and 65535 both give $FFFF.
  std::uint16_t Word(std::int32_t value) const {
    if (final_ && (value < -32768 || value > 65535)) Fail("the value does not fit in 16 bits");
    return static_cast<std::uint16_t>(value);
  }

  // Starts again at address 0 with no direct page set, so each statement meets the same state in
  // both passes. Symbols and sizes are deliberately not cleared: they are what the first pass
  // hands to the second.
  void Pass(bool final) {
    final_ = final;
    here_ = 0;
    setdp_.reset();
    for (std::size_t i = 0; i < statements_.size(); ++i) {
      index_ = i;
      const Statement& statement = statements_[i];
      line_ = statement.number;
      if (!Process(statement)) break;
    }
  }

  void DefineLabel(const std::string& label, std::uint16_t value) {
    if (label.empty()) return;
    // emplace leaves an existing symbol alone. On the first pass that means a duplicate; on the
    // second it is expected, and the value must match. A mismatch means that some statement
    // changed length between the passes.
    const auto [found, added] = symbols_.emplace(label, value);
    if (!added && !final_) Fail("label " + label + " is defined twice");
    if (!added && found->second != value) Fail("label " + label + " moved between the passes");
  }

  // False after END.
  bool Process(const Statement& statement) {
    if (statement.blank) {
      Emit("");
      return true;
    }
    if (statement.comment_only) {
      Emit("; " + statement.comment);
      return true;
    }
    const std::string& mnemonic = statement.mnemonic;
    if (mnemonic == "EQU") {
      if (statement.label.empty()) Fail("EQU needs a label");
      const Value value = Evaluate(statement.operand);
      // An EQU that refers to a later symbol defines nothing on the first pass and gets its value
      // on the second. Lines below it can then use the label, while lines above it fail as
      // undefined.
      if (value.known) {
        DefineLabel(statement.label, Word(value.value));
        Emit("; " + statement.label + " EQU " + Hex(Word(value.value), 4) +
             (statement.comment.empty() ? "" : " " + statement.comment));
      }
      return true;
    }
    if (mnemonic == "ORG") {
      // The address moves before the label is defined, so a label on ORG names the new address.
      here_ = Word(EvaluateNow(statement.operand, "ORG"));
      DefineLabel(statement.label, here_);
      return true;
    }
    DefineLabel(statement.label, here_);
    if (mnemonic.empty()) {
      if (!statement.comment.empty() || !statement.label.empty()) {
        Emit("; " + LabelledComment(statement));
      }
      return true;
    }
    if (mnemonic == "SETDP") {
      if (statement.operand.empty()) {
        setdp_.reset();
      } else {
        setdp_ = Byte(EvaluateNow(statement.operand, "SETDP"), "SETDP's page");
      }
      return true;
    }
    if (mnemonic == "END") {
      // The operand may be a forward reference: the first pass can store a wrong address, which
      // the second replaces.
      if (!statement.operand.empty()) exec_ = Word(Evaluate(statement.operand).value);
      // Statements below END are not processed, though the constructor has already split them and
      // reported their label errors.
      return false;
    }
    if (mnemonic == "RMB") {
      const std::int32_t count = EvaluateNow(statement.operand, "RMB");
      // Ending exactly at $10000 is allowed: RMB 16 at $FFF0 fills memory to its last byte, after
      // which the address wraps to 0.
      if (count < 0 || here_ + count > 0x10000) Fail("RMB runs past $FFFF");
      Line({}, "RMB " + std::to_string(count), LabelledComment(statement));
      // Line advances only by the bytes it is given, and RMB gives none, so the reserved space is
      // added here.
      here_ = static_cast<std::uint16_t>(here_ + count);
      return true;
    }
    if (mnemonic == "FCB" || mnemonic == "FDB" || mnemonic == "FCC") {
      Data(statement);
      return true;
    }
    const auto found = Mnemonics().find(mnemonic);
    if (found == Mnemonics().end()) Fail("unknown mnemonic " + mnemonic);
    const std::vector<std::uint8_t> bytes = Instruction(found->second, statement.operand);
    std::string text;
    if (final_) {
      // The listed instruction is read back from the encoded bytes rather than copied from the
      // source. peek serves those bytes by distance from here_, wrapped to 16 bits, and gives 0
      // outside them. It must run before Line moves here_.
      const auto peek = [&](std::uint16_t address) -> std::uint8_t {
        const std::size_t at = static_cast<std::uint16_t>(address - here_);
        return at < bytes.size() ? bytes[at] : 0;
      };
      text = Disassemble(peek, here_).text;
    }
    Line(bytes, text, LabelledComment(statement));
    return true;
  }

  // The label travels in the listing's comment: LOOP with the comment wait becomes "LOOP: wait".
  static std::string LabelledComment(const Statement& statement) {
    if (statement.label.empty()) return statement.comment;
    return statement.comment.empty() ? statement.label : statement.label + ": " + statement.comment;
  }

  // Collects all the bytes before listing any. here_ therefore stays at the start of the
  // statement, and '*' means that same address in every item of a list.
  void Data(const Statement& statement) {
    std::vector<std::uint8_t> bytes;
    std::string text = statement.mnemonic + " ";
    if (statement.mnemonic == "FCC") {
      const std::string_view operand = statement.operand;
      if (operand.size() < 2 || operand.back() != operand.front()) {
        Fail("FCC needs its text between two equal delimiters");
      }
      const std::string_view inside = operand.substr(1, operand.size() - 2);
      if (inside.find(operand.front()) != std::string_view::npos) Fail("FCC's text ends early");
      bytes.assign(inside.begin(), inside.end());
      // The listing prefers double quotes, but text that contains one keeps its own delimiter:
      // /SAY "HI"/ stays as written.
      const char quote = inside.find('"') == std::string_view::npos ? '"' : operand.front();
      text += quote + std::string(inside) + quote;
    } else {
      const bool words = statement.mnemonic == "FDB";
      std::string_view items = statement.operand;
      if (Trim(items).empty()) Fail(statement.mnemonic + " needs a value");
      while (true) {
        const std::size_t comma = FindItemEnd(items);
        // An empty item, as in 1,,2 or after a trailing comma, fails here as a missing expression.
        const std::int32_t value = Evaluate(items.substr(0, comma)).value;
        // The text ends in a blank only before the first item, so this puts commas between items
        // and none in front.
        if (text.back() != ' ') text += ',';
        if (words) {
          const std::uint16_t word = Word(value);
          bytes.push_back(static_cast<std::uint8_t>(word >> 8));
          bytes.push_back(static_cast<std::uint8_t>(word));
          text += Hex(word, 4);
        } else {
          const std::uint8_t byte = Byte(value, "an FCB value");
          bytes.push_back(byte);
          text += Hex(byte, 2);
        }
        if (comma == std::string_view::npos) break;
        items = items.substr(comma + 1);
      }
    }
    // Catches FCC with nothing between its delimiters, which passes the checks above.
    if (bytes.empty()) Fail("no bytes");
    // The first line carries the directive, the others the rest of the bytes.
    for (std::size_t at = 0; at < bytes.size(); at += kDataBytesPerLine) {
      // Seven bytes become lines of 3, 3 and 1. Line moves the address on after each, so every
      // piece is listed at its own address.
      const std::size_t end = std::min(bytes.size(), at + kDataBytesPerLine);
      Line(std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(end)),
           at == 0 ? text : "", at == 0 ? LabelledComment(statement) : "");
    }
  }

  // The end of one comma-separated item, a ',' constant kept whole.
  static std::size_t FindItemEnd(std::string_view items) {
    // A quote hides the character after it: in ',,5 the first comma is the constant and the second
    // ends the item. npos means that this is the last item.
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i] == '\'')
        ++i;
      else if (items[i] == ',')
        return i;
    }
    return std::string_view::npos;
  }

  // Every byte of code or data goes through here in both passes, and this is what keeps their
  // addresses equal. Only the final pass makes a listing line.
  void Line(const std::vector<std::uint8_t>& bytes, const std::string& instruction,
            const std::string& comment) {
    if (here_ + bytes.size() > 0x10000) Fail("the code runs past $FFFF");
    if (final_) {
      ListingLine line;
      line.address = here_;
      line.bytes = bytes;
      line.instruction = instruction;
      line.comment = comment;
      // RMB lines carry no bytes, so reserved space at the front does not become the default start
      // address.
      if (!bytes.empty() && !first_byte_) first_byte_ = here_;
      Emit(FormatListingLine(line));
    }
    here_ = static_cast<std::uint16_t>(here_ + bytes.size());
  }

  void Emit(const std::string& text) {
    if (final_) text_ += text + "\n";
  }

  // Picks the form by what the mnemonic offers, then by the look of the operand. Immediate must be
  // tested before indexed, because a constant such as #'A may hold a comma, and the plain address
  // forms are what remains.
  std::vector<std::uint8_t> Instruction(const Forms& forms, std::string_view operand) {
    const auto has = [&](Mode mode) { return forms.count(mode) != 0; };
    // Begins the encoding with the prefix, if any, and the opcode. The mode must exist for this
    // mnemonic, or at() throws, so callers test with has first.
    const auto start = [&](Mode mode) {
      const Candidate& candidate = forms.at(mode);
      std::vector<std::uint8_t> bytes;
      if (candidate.page != 0) bytes.push_back(candidate.page);
      bytes.push_back(candidate.byte);
      return bytes;
    };
    if (has(Mode::kInherent)) {
      if (!operand.empty()) Fail("this instruction takes no operand");
      return start(Mode::kInherent);
    }
    if (has(Mode::kRelative8) || has(Mode::kRelative16)) {
      const bool long_branch = has(Mode::kRelative16);
      std::vector<std::uint8_t> bytes = start(long_branch ? Mode::kRelative16 : Mode::kRelative8);
      // A branch counts from the instruction after it, so the length includes the offset still to
      // be added. BRA to its own address is 2 bytes long and gets offset -2, or $FE.
      const std::size_t length = bytes.size() + (long_branch ? 2 : 1);
      const std::int32_t offset =
          Evaluate(operand).value - static_cast<std::int32_t>(here_ + length);
      if (long_branch) {
        // No range test is needed for distance: 16-bit addresses wrap round, so a long branch
        // reaches all of them.
        const auto word = static_cast<std::uint16_t>(offset);
        bytes.push_back(static_cast<std::uint8_t>(word >> 8));
        bytes.push_back(static_cast<std::uint8_t>(word));
      } else {
        // On the first pass a forward label counts as 0 and could look far away, so only the final
        // distance is judged.
        if (final_ && (offset < -128 || offset > 127)) Fail("branch out of range");
        bytes.push_back(static_cast<std::uint8_t>(offset));
      }
      return bytes;
    }
    if (has(Mode::kRegisterPair)) {
      std::vector<std::uint8_t> bytes = start(Mode::kRegisterPair);
      const std::size_t comma = operand.find(',');
      if (comma == std::string_view::npos) Fail("TFR and EXG need two registers");
      // The first register goes in the high four bits: TFR A,B gives 8 and 9, so $89. A third name
      // stays attached to the second and is refused as no register.
      bytes.push_back(static_cast<std::uint8_t>(TransferCode(operand.substr(0, comma)) << 4 |
                                                TransferCode(operand.substr(comma + 1))));
      return bytes;
    }
    if (has(Mode::kStackS) || has(Mode::kStackU)) {
      const Mode mode = has(Mode::kStackS) ? Mode::kStackS : Mode::kStackU;
      std::vector<std::uint8_t> bytes = start(mode);
      bytes.push_back(RegisterList(operand, mode));
      return bytes;
    }
    if (operand.empty()) Fail("an operand is missing");
    if (operand.front() == '#') {
      if (has(Mode::kImmediate8)) {
        std::vector<std::uint8_t> bytes = start(Mode::kImmediate8);
        bytes.push_back(Byte(Evaluate(operand.substr(1)).value, "the immediate value"));
        return bytes;
      }
      if (!has(Mode::kImmediate16)) Fail("this instruction has no immediate form");
      std::vector<std::uint8_t> bytes = start(Mode::kImmediate16);
      AppendWord(bytes, Word(Evaluate(operand.substr(1)).value));
      return bytes;
    }
    if (operand.front() == '[' || FindItemEnd(operand) != std::string_view::npos) {
      if (!has(Mode::kIndexed)) Fail("this instruction has no indexed form");
      std::vector<std::uint8_t> bytes = start(Mode::kIndexed);
      Indexed(operand, bytes);
      return bytes;
    }
    Size& size = sizes_[index_];
    std::string_view address_text = operand;
    if (operand.front() == '<' || operand.front() == '>') {
      // An explicit '<' or '>' overrides the automatic choice, and sets the same size in both
      // passes.
      size = operand.front() == '<' ? Size::kDirect : Size::kExtended;
      address_text = operand.substr(1);
    }
    const Value address = Evaluate(address_text);
    if (size == Size::kUnset) {
      // The short form is chosen only after SETDP has named a page. With SETDP $0E, address $0E10
      // becomes direct with the byte $10. A forward reference gets the extended form and keeps it,
      // even if it turns out to lie in the page.
      const bool in_page = setdp_ && address.known && ((address.value >> 8) & 0xFF) == *setdp_;
      size = in_page && has(Mode::kDirect) ? Size::kDirect : Size::kExtended;
    }
    if (size == Size::kDirect) {
      if (!has(Mode::kDirect)) Fail("this instruction has no direct form");
      std::vector<std::uint8_t> bytes = start(Mode::kDirect);
      // A forced direct operand may be a bare offset from 0 to $FF, or a full address in the SETDP
      // page. Only its low byte is stored.
      const bool in_page = (address.value >= 0 && address.value <= 0xFF) ||
                           (setdp_ && address.value >= 0 && address.value <= 0xFFFF &&
                            (address.value >> 8) == *setdp_);
      if (final_ && !in_page) Fail("the address is outside the direct page");
      bytes.push_back(static_cast<std::uint8_t>(address.value));
      return bytes;
    }
    if (!has(Mode::kExtended)) Fail("this instruction has no extended form");
    std::vector<std::uint8_t> bytes = start(Mode::kExtended);
    AppendWord(bytes, Word(address.value));
    return bytes;
  }

  static void AppendWord(std::vector<std::uint8_t>& bytes, std::uint16_t word) {
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    bytes.push_back(static_cast<std::uint8_t>(word));
  }

  int TransferCode(std::string_view name) const {
    const std::string upper = Upper(Trim(name));
    for (int code = 0; code < 16; ++code) {
      // Empty entries must be skipped, or a missing name, as in TFR ,A, would match one of them.
      if (!kTransferNames[code].empty() && kTransferNames[code] == upper) return code;
    }
    Fail("no register " + upper + " for TFR or EXG");
  }

  // Builds the byte that tells a push or pull which registers to move, one bit each. The order in
  // the source makes no difference: D,X and X,D both give $16.
  std::uint8_t RegisterList(std::string_view operand, Mode mode) const {
    std::uint8_t list = 0;
    std::string_view rest = Trim(operand);
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      const std::string name = Upper(Trim(rest.substr(0, comma)));
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      const std::string_view other = mode == Mode::kStackS ? "U" : "S";
      int bits = 0;
      // D is A and B together, so it sets two bits and the search below is passed over.
      if (name == "D") bits = 0x06;
      for (int bit = 0; bit < 8 && bits == 0; ++bit) {
        if (bit != 6 && kStackRegisterNames[bit] == name) bits = 1 << bit;
      }
      // Bit 6 stands for the other stack pointer: U in a list for S, and S in a list for U. A
      // stack's own pointer is therefore refused.
      if (bits == 0 && name == other) bits = 0x40;
      if (bits == 0) Fail("no register " + name + " in this register list");
      // This also catches overlap: in A,D the A bit is already set when D arrives.
      if (list & bits) Fail("register " + name + " is listed twice");
      list = static_cast<std::uint8_t>(list | bits);
    }
    return list;
  }

  // Appends the postbyte, which holds the register and the kind of offset, and then up to two
  // offset bytes. The opcode must already be in bytes.
  void Indexed(std::string_view operand, std::vector<std::uint8_t>& bytes) {
    bool indirect = false;
    if (operand.front() == '[') {
      if (operand.back() != ']') Fail("an indirect operand needs its ']'");
      indirect = true;
      operand = Trim(operand.substr(1, operand.size() - 2));
    }
    // The last comma is the one before the register, as the offset may itself hold a comma
    // constant. The second test rules out an operand whose only comma is such a constant.
    const std::size_t comma = operand.rfind(',');
    if (comma == std::string_view::npos || FindItemEnd(operand) == std::string_view::npos) {
      if (!indirect) Fail("an indexed operand needs a register");
      // The address follows in two bytes: [$FFFE] gives $9F $FF $FE.
      bytes.push_back(0x9F);  // [address]
      AppendWord(bytes, Word(Evaluate(operand).value));
      return;
    }
    const std::string_view offset = Trim(operand.substr(0, comma));
    std::string reg = Upper(Trim(operand.substr(comma + 1)));
    const std::uint8_t indirect_bit = indirect ? 0x10 : 0x00;
    if (reg == "PCR" || reg == "PC") {
      PcRelative(offset, indirect_bit, bytes);
      return;
    }
    int mode = -1;  // the low nibble of the autoincrement/decrement forms
    if (reg.size() > 1 && reg.back() == '+') {
      // Two signs set the low bit and step by 2, one sign steps by 1. The signs are then cut off
      // to leave the bare register name.
      mode = reg.size() > 2 && reg[reg.size() - 2] == '+' ? 0x1 : 0x0;
      reg = reg.substr(0, reg.size() - (mode == 0x1 ? 2 : 1));
    } else if (reg.size() > 1 && reg.front() == '-') {
      mode = reg[1] == '-' ? 0x3 : 0x2;
      reg = reg.substr(mode == 0x3 ? 2 : 1);
    }
    const auto rr = std::find(std::begin(kIndexRegisterNames), std::end(kIndexRegisterNames), reg);
    if (rr == std::end(kIndexRegisterNames)) Fail("no index register " + reg);
    // The register's place in the table goes to bits 5 and 6, so the table's order is part of the
    // encoding.
    const auto bits = static_cast<std::uint8_t>((rr - std::begin(kIndexRegisterNames)) << 5);
    if (mode >= 0) {
      if (!offset.empty()) Fail("auto increment and decrement take no offset");
      if (indirect && (mode == 0x0 || mode == 0x2)) Fail("no indirect form of ,R+ and ,-R");
      // For ,Y++ this is $80 + $20 + 1 = $A1, and with brackets $B1.
      bytes.push_back(static_cast<std::uint8_t>(0x80 | bits | indirect_bit | mode));
      return;
    }
    const std::string upper_offset = Upper(offset);
    // These names mean accumulators before symbols are consulted, so a symbol called A, B or D
    // cannot stand alone as an offset.
    if (offset.empty() || upper_offset == "A" || upper_offset == "B" || upper_offset == "D") {
      const std::uint8_t low = offset.empty()        ? 0x4
                               : upper_offset == "A" ? 0x6
                               : upper_offset == "B" ? 0x5
                                                     : 0xB;
      bytes.push_back(static_cast<std::uint8_t>(0x80 | bits | indirect_bit | low));
      return;
    }
    Size& size = sizes_[index_];
    std::string_view value_text = offset;
    if (offset.front() == '<' || offset.front() == '>') {
      size = offset.front() == '<' ? Size::kBits8 : Size::kBits16;
      value_text = offset.substr(1);
    }
    Value value = Evaluate(value_text);
    // A symbol holds 16 bits, so a negative offset defined by EQU comes back
    // as $8000-$FFFF: the same offset, modulo 65,536, as the negative one.
    if (value.known && value.value >= 0x8000 && value.value <= 0xFFFF) value.value -= 0x10000;
    if (size == Size::kUnset) {
      if (!value.known) {
        // With the value still unknown, the widest form is reserved, since it holds whatever the
        // second pass finds.
        size = Size::kBits16;
      } else if (!indirect && value.value >= -16 && value.value <= 15) {
        size = Size::kBits5;
      } else {
        size = value.value >= -128 && value.value <= 127 ? Size::kBits8 : Size::kBits16;
      }
    }
    if (size == Size::kBits5) {
      // Bit 7 stays clear and the offset sits in the postbyte itself: 5,X is $05, and -1,Y is $20
      // + $1F = $3F.
      bytes.push_back(static_cast<std::uint8_t>(bits | (value.value & 0x1F)));
    } else if (size == Size::kBits8) {
      // Only a forced '<' can fail here, because the automatic choice has already tested the
      // range.
      if (final_ && (value.value < -128 || value.value > 127))
        Fail("the offset does not fit in 8 bits");
      bytes.push_back(static_cast<std::uint8_t>(0x88 | bits | indirect_bit));
      bytes.push_back(static_cast<std::uint8_t>(value.value));
    } else {
      bytes.push_back(static_cast<std::uint8_t>(0x89 | bits | indirect_bit));
      // High byte first: 300,X gives $89 $01 $2C.
      AppendWord(bytes, Word(value.value));
    }
  }

  // The expression is stored as the offset itself, not turned into a distance from here_: 5,PCR
  // gives $8C $05. There is no five-bit form with PC, so the choice is between one and two bytes.
  void PcRelative(std::string_view offset, std::uint8_t indirect_bit,
                  std::vector<std::uint8_t>& bytes) {
    if (offset.empty()) Fail("PCR needs an offset");
    Size& size = sizes_[index_];
    std::string_view value_text = offset;
    if (offset.front() == '<' || offset.front() == '>') {
      size = offset.front() == '<' ? Size::kBits8 : Size::kBits16;
      value_text = offset.substr(1);
    }
    const Value value = Evaluate(value_text);
    if (size == Size::kUnset) {
      size =
          value.known && value.value >= -128 && value.value <= 127 ? Size::kBits8 : Size::kBits16;
    }
    if (size == Size::kBits8) {
      if (final_ && (value.value < -128 || value.value > 127))
        Fail("the offset does not fit in 8 bits");
      bytes.push_back(static_cast<std::uint8_t>(0x8C | indirect_bit));
      bytes.push_back(static_cast<std::uint8_t>(value.value));
    } else {
      bytes.push_back(static_cast<std::uint8_t>(0x8D | indirect_bit));
      AppendWord(bytes, Word(value.value));
    }
  }

  std::vector<Statement> statements_;
  // Runs parallel to statements_ and is filled as operands are met. A slot left at kUnset belongs
  // to a statement that had no choice to make.
  std::vector<Size> sizes_;
  Symbols symbols_;
  std::size_t index_ = 0;
  int line_ = 0;
  bool final_ = false;
  // The address of the current statement. It holds still while operands are evaluated and moves
  // when Line or RMB accounts for the space.
  std::uint16_t here_ = 0;
  // Empty means that no page is assumed, which is not the same as page 0.
  std::optional<std::uint8_t> setdp_;
  std::optional<std::uint16_t> exec_;
  std::optional<std::uint16_t> first_byte_;
  std::string text_;
};

}  // namespace

AssemblyError::AssemblyError(int line_number, const std::string& what)
    : std::runtime_error("line " + std::to_string(line_number) + ": " + what),
      line_number(line_number) {}

// Throws AssemblyError at the first error found, so a returned Assembly is complete. It owns its
// text and does not refer to source.
Assembly Assemble(std::string_view source) {
  return Assembler(source).Run();
}

// Writes each segment as a 0x00 byte, its length and its load address, then its bytes. Three bytes
// at $0E00 start with 00 00 03 0E 00.
std::vector<std::uint8_t> MachineCodeFile(const Assembly& assembly) {
  std::vector<std::uint8_t> file;
  for (const Segment& segment : assembly.listing.segments) {
    const auto length = static_cast<std::uint16_t>(segment.bytes.size());
    file.insert(file.end(),
                {0x00, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
                 static_cast<std::uint8_t>(segment.address >> 8),
                 static_cast<std::uint8_t>(segment.address)});
    file.insert(file.end(), segment.bytes.begin(), segment.bytes.end());
  }
  // The closing record has 0xFF, a zero length and the start address. It is written even when
  // there are no segments.
  file.insert(file.end(), {0xFF, 0x00, 0x00, static_cast<std::uint8_t>(assembly.exec >> 8),
                           static_cast<std::uint8_t>(assembly.exec)});
  return file;
}

}  // namespace m6809
