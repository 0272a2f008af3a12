// The tokenize run's steps, one function each.
#include "detokenizer/tokenize_run.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "services/console/plain_input.h"
#include "services/console/plain_output.h"
#include "services/errors.h"
#include "services/files/channels.h"
#include "services/files/directories.h"

namespace coco {
namespace {

// Call-site numbers of the steps that can fail.
namespace location {
// The parsed arguments go to a Run, whose Perform takes the text through reading, tokenizing and
// writing in turn. Calls that can fail on the host are wrapped in Step under one of these numbers.
// Run's failure branches leave through End, which closes the channels and does not return, so the
// code after such a branch can count on success. A text file's channel stays open until End,
// because WriteProgram compares the output name with it.
constexpr long kFindText = 3210;
constexpr long kOpenText = 3220;
constexpr long kReadText = 3230;
constexpr long kReadStandardInput = 3240;
constexpr long kOpenProgram = 3250;
constexpr long kWriteProgram = 3260;
constexpr long kCloseProgram = 3270;
constexpr long kWriteStandardOutput = 3280;
constexpr long kShowMessage = 3290;
constexpr long kCloseText = 3295;
}  // namespace location

constexpr long kTextChannel = 1;
constexpr long kProgramChannel = 2;
constexpr int kOrdinaryFiles = 0;
constexpr char kProgramExtension[] = ".BAS";
constexpr char kStandardInputName[] = "standard input";
constexpr char kStandardOutputName[] = "standard output";
constexpr int kSuccess = 0;
constexpr int kFailure = 1;

constexpr char kCoco3Option[] = "--coco3";
constexpr char kKeepCaseOption[] = "--keep-case";
constexpr char kStartOption[] = "--start";
constexpr char kEndOfOptions[] = "--";

// Accepts plain decimal or a two-character hex prefix: "&H0E00" loses its prefix and is read in
// base 16 as 3584. Nullopt covers both malformed text and a value out of range.
std::optional<unsigned> AddressOf(const std::string& text) {
  std::string digits = text;
  int base = 10;
  for (const char* prefix : {"0x", "0X", "&H", "&h"}) {
    if (digits.rfind(prefix, 0) == 0) {
      digits = digits.substr(2);
      base = 16;
      break;
    }
  }
  // Five characters are enough for 32767 and keep strtoul far from overflow. The limit counts
  // leading zeros too, so "000100" is refused.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(digits.c_str(), &end, base);
  // strtoul alone would take leading blanks or a sign and stop quietly at a stray character.
  // Testing the first character rules out the former, and testing *end the latter, as in "12K".
  if (*end != '\0' || !std::isxdigit(static_cast<unsigned char>(digits[0]))) return std::nullopt;
  if (value < 1 || value > kLastProgramAddress) return std::nullopt;
  return static_cast<unsigned>(value);
}

class Run {
 public:
  explicit Run(const TokenizeArguments& arguments) : arguments_(arguments) {}
  [[noreturn]] void Perform();

 private:
  bool FromStandardInput() const { return arguments_.input == kStandardStream; }
  // An explicit output decides by itself, so "-" as input with a named output still writes a file.
  // Only without one does the output follow the input.
  bool ToStandardOutput() const {
    return arguments_.output ? *arguments_.output == kStandardStream : FromStandardInput();
  }
  std::string InputName() const {
    return FromStandardInput() ? kStandardInputName : arguments_.input;
  }
  std::string OutputName() const {
    if (ToStandardOutput()) return kStandardOutputName;
    return arguments_.output ? *arguments_.output : TokenizedOutputName(arguments_.input);
  }
  void Message(PlainOutput& out, const std::string& text);
  std::string ReadText();
  std::string ReadTextFile();
  void NoteLongLines(const TokenizedProgram& program);
  void WriteProgram(const std::string& file);
  [[noreturn]] void End(int status);

  // Held by reference, so the caller's arguments must outlive the run.
  const TokenizeArguments& arguments_;
};

void Run::Message(PlainOutput& out, const std::string& text) {
  Step(location::kShowMessage, [&] {
    out.WriteLine("quillmarsh: " + text);
    out.Flush();
  });
}

// The channels must be closed first, since EndProgram does not come back.
void Run::End(int status) {
  Step(location::kCloseText, [] { CloseAllChannels(); });
  EndProgram(status);
}

std::string Run::ReadTextFile() {
  // Looking the name up before opening it lets a missing file end with a plain message and status
  // 1.
  const Text match = Step(location::kFindText,
                          [&] { return FirstDirectoryMatch(arguments_.input, kOrdinaryFiles); });
  if (match.empty()) {
    Message(StandardError(), "Can't find " + arguments_.input);
    End(kFailure);
  }
  Step(location::kOpenText, [&] { OpenChannel(kTextChannel, arguments_.input, Mode::kBinary, 1); });
  std::string text;
  // One byte past the longest text tells a text too long from one that fits.
  while (text.size() <= kLongestProgramText) {
    // The request never passes the one-byte excess: if the limit were 10 and 4 bytes were already
    // read, at most 7 more would be asked for. The loop condition keeps it at 1 or more.
    const long wanted = static_cast<long>(
        std::min<std::size_t>(kMaxTextLength, kLongestProgramText + 1 - text.size()));
    const Text piece =
        Step(location::kReadText, [&] { return ReadBinaryBytes(kTextChannel, wanted); });
    text += piece;
    // A piece shorter than requested marks the end of the file. When the file ends exactly on a
    // piece boundary, the next read comes back empty and stops the loop here.
    if (static_cast<long>(piece.size()) < wanted) break;
  }
  return text;
}

std::string Run::ReadText() {
  if (!FromStandardInput()) return ReadTextFile();
  return Step(location::kReadStandardInput, [] { return ReadStandardInput(kLongestProgramText); });
}

// These lines are only warnings, and the program is still written. They go to standard error
// because standard output may be about to carry the program's bytes.
void Run::NoteLongLines(const TokenizedProgram& program) {
  for (const StoredLine& line : program.lines) {
    if (!line.longer_than_input_line) continue;
    Message(StandardError(), InputName() + ": line " + std::to_string(line.text_line) +
                                 " (program line " + std::to_string(line.number) +
                                 ") is longer than the 249 characters the CoCo's input line "
                                 "holds: load the tokenized file, not the text");
  }
}

void Run::WriteProgram(const std::string& file) {
  if (ToStandardOutput()) {
    // Checked before the first byte is written, so a refusal leaves nothing of the binary program
    // on the screen.
    if (StandardOutputIsTerminal()) {
      Message(StandardError(), "standard output is a terminal: name an output file");
      End(kFailure);
    }
    Step(location::kWriteStandardOutput, [&] {
      StandardOutput().Write(file);
      StandardOutput().Flush();
    });
    return;
  }
  const std::string output = OutputName();
  // The comparison must precede OpenChannel, so that the text file is never opened for output.
  // With standard input no text channel was opened, so there is nothing to compare. The lambda
  // returns the answer so that the message and End run outside this step.
  const bool is_input = Step(location::kOpenProgram, [&] {
    if (!FromStandardInput() && NamesFileOfChannel(output, kTextChannel)) return true;
    OpenChannel(kProgramChannel, output, Mode::kOutput, 1);
    return false;
  });
  if (is_input) {
    Message(StandardError(), "'" + output + "' is the text file itself: name another output file");
    End(kFailure);
  }
  Step(location::kWriteProgram, [&] { WriteText(kProgramChannel, file); });
  // Closed here and not left to End, so the close is done under its own number before Perform
  // reports the finished file.
  Step(location::kCloseProgram, [] { CloseChannel(kProgramChannel); });
}

void Run::Perform() {
  const std::string text = ReadText();
  const TokenizedProgram program = TokenizeProgram(text, arguments_.settings);
  if (!program.ok) {
    Message(StandardError(), InputName() + ": " + ProblemText(program.problem));
    End(kFailure);
  }
  NoteLongLines(program);
  WriteProgram(program.file);
  // When the program itself went to standard output, a summary there would be mixed into its
  // bytes.
  PlainOutput& summary = ToStandardOutput() ? StandardError() : StandardOutput();
  const std::size_t lines = program.lines.size();
  Message(summary, InputName() + ": " + std::to_string(lines) +
                       (lines == 1 ? " line, " : " lines, ") + std::to_string(program.file.size()) +
                       " bytes, in " + OutputName());
  End(kSuccess);
}

}  // namespace

// One pass over the words, stopping at the first bad one. Options may stand before, between or
// after the names, and a repeated --start overrides the earlier one.
TokenizeArgumentsOrReason ReadTokenizeArguments(const std::vector<std::string>& words) {
  TokenizeArguments arguments;
  std::vector<std::string> names;
  bool options = true;
  for (std::size_t index = 0; index < words.size(); ++index) {
    const std::string& word = words[index];
    if (options && word == kEndOfOptions) {
      options = false;
    } else if (options && word == kCoco3Option) {
      arguments.settings.coco3 = true;
    } else if (options && word == kKeepCaseOption) {
      arguments.settings.keep_lower_case = true;
    } else if (options &&
               (word == kStartOption || word.rfind(std::string(kStartOption) + "=", 0) == 0)) {
      std::string value;
      if (word == kStartOption) {
        // Takes the next word as the value whatever it looks like, so "--start --coco3" is refused
        // as a bad address and not as a missing one.
        if (++index == words.size()) return {std::nullopt, "--start needs an address"};
        value = words[index];
      } else {
        // sizeof counts the terminating null, so it is 8 for the 7 characters of "--start"; the
        // extra one skips the "=". "--start=0x2601" leaves "0x2601".
        value = word.substr(sizeof kStartOption);
      }
      const std::optional<unsigned> address = AddressOf(value);
      if (!address) {
        return {std::nullopt, "--start takes an address from 1 to 0x7FFF, not '" + value + "'"};
      }
      arguments.settings.start_address = *address;
    } else if (options && word.size() > 1 && word[0] == '-') {
      // A lone "-" is too short to get here and is kept as a name, meaning a standard stream.
      // After "--" even "-x" is a name.
      return {std::nullopt, "unknown option '" + word + "'"};
    } else {
      names.push_back(word);
    }
  }
  if (names.empty()) return {std::nullopt, "--tokenize needs a text file, or - for standard input"};
  if (names.size() > 2) return {std::nullopt, "too many names: '" + names[2] + "'"};
  arguments.input = names[0];
  if (names.size() == 2) arguments.output = names[1];
  return {arguments, {}};
}

std::string TokenizedOutputName(const std::string& input) {
  const std::size_t name_start =
      input.find_last_of("/\\") == std::string::npos ? 0 : input.find_last_of("/\\") + 1;
  const std::size_t dot = input.rfind('.');
  // A dot counts only inside the last name and not as its first character: "a.b/GAME" gives
  // "a.b/GAME.BAS", and ".txt" gives ".txt.BAS".
  if (dot == std::string::npos || dot <= name_start) return input + kProgramExtension;
  return input.substr(0, dot) + kProgramExtension;
}

void RunTokenize(const TokenizeArguments& arguments) {
  Run run(arguments);
  run.Perform();
}

}  // namespace coco
