// The tokenizer against the CoCo's LIST: a program listed as the CoCo lists
// it (quillmarsh --coco) and tokenized again is the same program, for the
// programs of the test corpus and for programs the tests make.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "basic/keyword_tables.h"
#include "basic/line_decoder.h"
#include "basic/list_form.h"
#include "basic/tokenizer.h"
#include "tests/basic/program_bytes.h"

namespace coco {
namespace {

using namespace std::string_literals;

}  // namespace

void PrintTo(const StoredLine& line, std::ostream* out) {
  *out << line.number << " " << ::testing::PrintToString(line.bytes);
}

namespace {

struct Walked {
  std::vector<StoredLine> lines;  // text_line left 0
  std::string list_text;          // the LIST form, lines ended by LF
};

std::string StoredBytes(const ProgramLine& line) {
  std::string bytes;
  for (const LinePiece& piece : line.pieces) {
    if (piece.kind == LinePiece::Kind::kFunctionToken) bytes += static_cast<char>(kFunctionPrefix);
    bytes += static_cast<char>(piece.value);
  }
  return bytes;
}

// The program's lines as the line walk finds them, and their LIST form
// (one line at a time, so that long lines are listed too).
Walked Walk(const std::string& file) {
  MemoryByteSource source(file);
  EXPECT_EQ(source.ReadByte(), kProgramMarker);
  LineDecoder decoder(source);
  decoder.SetDeclaredLength(ReadDeclaredLength(source));
  Walked walked;
  while (!source.AtEnd()) {
    const WalkResult result = decoder.NextProgramLine();
    if (result.outcome != LineOutcome::kLine) break;
    walked.lines.push_back({result.line.number, StoredBytes(result.line)});
    walked.list_text += ListFormOfLine(result.line) + "\n";
  }
  return walked;
}

std::vector<StoredLine> WithoutTextLines(std::vector<StoredLine> lines) {
  for (StoredLine& line : lines) {
    line.text_line = 0;
    line.longer_than_input_line = false;
  }
  return lines;
}

// tokenize(list(P)) == P, line by line; the file too when P holds the
// links and the end marker that the CoCo writes.
void ExpectRoundTrip(const std::string& file, const TokenizerSettings& settings = {}) {
  const Walked walked = Walk(file);
  const TokenizedProgram again = TokenizeProgram(walked.list_text, settings);
  ASSERT_TRUE(again.ok) << ProblemText(again.problem);
  EXPECT_EQ(WithoutTextLines(again.lines), walked.lines) << walked.list_text;
  if (file.size() >= 5 && file.substr(file.size() - 2) == "\0\0"s) {
    EXPECT_EQ(again.file, file);
  }
}

// A file as the tests build them, with the end marker the CoCo saves.
std::string SavedFile(const std::vector<coco::testing::TokenizedLine>& lines) {
  const std::string body = coco::testing::ProgramBody(lines) + "\0\0"s;
  return coco::testing::ProgramFile(body, body.size());
}

TEST(TokenizerRoundTrip, ProgramsOfTheCorpus) {
  // Every seed of the line walk's fuzz targets. Some hold bytes the CoCo
  // never stores: a "+" as the character where the CoCo stores its token,
  // bytes that no keyword stands for (listed as "!"). Tokenized again, they
  // become what the CoCo makes of their LIST, which lists the same.
  struct Seed {
    bool coco_made;
    bool coco3;
  };
  const std::map<std::string, Seed> seeds = {
      {"big_length", {false, false}},      // 0xF9 0xFE: "!"
      {"falling_number", {true, false}},   // the walk stops before line 20
      {"filler", {false, false}},          // 0xFF 0x00: "!"
      {"functions_coco3", {false, true}},  // "+" as 0x2B
      {"lone_marker", {true, false}},      // no line at all
      {"print_goto", {true, false}},
      {"short_file", {true, false}},     // cut short inside its one line
      {"wrong_marker", {false, false}},  // no marker: no program
  };
  const std::filesystem::path source = COCO_SOURCE_DIR;
  int programs = 0;
  for (const char* target : {"fuzz_line_decoder", "fuzz_translation_run"}) {
    for (const auto& entry : std::filesystem::directory_iterator(source / "fuzz/corpus" / target)) {
      const std::string name = entry.path().filename().string();
      SCOPED_TRACE(std::string(target) + "/" + name);
      ASSERT_TRUE(seeds.count(name)) << "a new seed: say whether the CoCo could store it";
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string file{std::istreambuf_iterator<char>(in), {}};
      if (file.empty() || static_cast<unsigned char>(file[0]) != kProgramMarker) continue;
      const Walked walked = Walk(file);
      if (walked.list_text.empty()) continue;  // an empty text is refused: nothing to load
      ++programs;
      const Seed seed = seeds.at(name);
      TokenizerSettings settings;
      settings.coco3 = seed.coco3;
      if (seed.coco_made) {
        ExpectRoundTrip(file, settings);
        continue;
      }
      const TokenizedProgram again = TokenizeProgram(walked.list_text, settings);
      ASSERT_TRUE(again.ok) << ProblemText(again.problem);
      EXPECT_NE(WithoutTextLines(again.lines), walked.lines);
      EXPECT_EQ(Walk(again.file).list_text, walked.list_text);
    }
  }
  EXPECT_EQ(programs, 12);
}

TEST(TokenizerRoundTrip, ProgramsAsTheCoCoStoresThem) {
  TokenizerSettings coco3;
  coco3.coco3 = true;
  const std::vector<std::vector<coco::testing::TokenizedLine>> programs = {
      {{10, "\x87 A"}, {20, "\x8A"}},
      {{10, "\x81\xA5 20:\x81\xA6 30"},
       {20,
        "\xB9 \xCC"
        "A(X)\xB3X\xAD"
        "2"}},
      {{10, "\x85 X \xA7 Y :\x84 Z"},
       {20,
        "A\xB3"
        "1:\x83 NOTE"}},
      {{0, "\x86 1,FOR,\"A:B\":\x87"}, {63999, "\x82 PRINT \"?\""}},
      {{10, "A$\xB3\xFF\x88(1)\xAB\xFF\xA2(B$)"}, {20, "\x87\"lower case\";"}},
      {{10,
        "\x80 I\xB3"
        "1\xA5 10:\x87 \"HELLO\";I:\x8B I"},
       {20,
        "X\xB3\xFF\x81(\xFF\x84(0)\xAD"
        "100)\xAB"
        "1:\x87 \xFF\x88(X)"}},
      {{10, "::\x84::\x83"}},
      {{10,
        "SCORE\xB3SCORE\xAB"
        "1"},
       {20, "\x87\"" + std::string(400, 'A') + "\""}},
  };
  for (const auto& program : programs) {
    SCOPED_TRACE(program.front().text);
    ExpectRoundTrip(SavedFile(program));
  }
  ExpectRoundTrip(SavedFile({{10, "\xE2 40:\xFF\xA9(0):\xF1 1,2"}}), coco3);
  // The links of a program at $1E01 come back for Extended BASIC's start.
  TokenizerSettings extended;
  extended.start_address = kExtendedBasicStart;
  const TokenizedProgram made = TokenizeProgram("10 CLS\n20 GOTO10\n", extended);
  ASSERT_TRUE(made.ok);
  ExpectRoundTrip(made.file, extended);
}

TEST(TokenizerRoundTrip, TheExceptions) {
  // A line stored with no text lists as its bare number, which deletes it.
  const Walked bare = Walk(SavedFile({{10, ""}, {20, "A"}}));
  EXPECT_EQ(bare.list_text, "10 \n20 A\n");
  EXPECT_EQ(WithoutTextLines(TokenizeProgram(bare.list_text).lines),
            (std::vector<StoredLine>{{20, "A"}}));
  // A "?" right after a variable name (no valid BASIC: ?SN ERROR on the
  // CoCo) lists as PRINT joined to the name, and is read back as part of
  // it, on the CoCo as here.
  const TokenizedProgram typed = TokenizeProgram("10 A?\n");
  ASSERT_TRUE(typed.ok);
  EXPECT_EQ(typed.lines[0].bytes, "A\x87");
  const Walked listed = Walk(typed.file);
  EXPECT_EQ(listed.list_text, "10 APRINT\n");
  EXPECT_EQ(TokenizeProgram(listed.list_text).lines[0].bytes, "APRINT");
}

// Programs the tests make: random lines of keywords in any letter case,
// names, numbers, operators, strings, REM, the apostrophe and DATA,
// tokenized, then listed and tokenized again.
class ProgramMaker {
 public:
  ProgramMaker(unsigned seed, bool coco3) : random_(seed) {
    const int last_statement = coco3 ? kLastStatementToken : 0xE1;
    const int last_function = coco3 ? kLastFunctionToken : 0xA7;
    for (int b = kFirstToken; b <= last_statement; ++b) {
      if (HasStatementKeyword(b) && b != kApostropheToken) {
        keywords_.push_back(BareKeyword(StatementKeyword(b)));
      }
    }
    for (int b = kFirstToken; b <= last_function; ++b) {
      if (HasFunctionKeyword(b)) keywords_.push_back(BareKeyword(FunctionKeyword(b)));
    }
  }

  std::string Text(int lines) {
    std::string text;
    for (int line = 0; line < lines; ++line) {
      // A first piece of letters, so that no digit joins the line number.
      text += std::to_string(Below(64000)) + std::string(1 + Below(3), ' ');
      text += Below(2) ? AnyCase(kNames[Below(2)]) : Keyword();
      for (int piece = Below(12); piece > 0; --piece) text += Piece(text);
      text += kLineEnds[Below(3)];
    }
    return text;
  }

 private:
  static constexpr const char* kLineEnds[] = {"\n", "\r\n", "\r"};
  static constexpr const char* kNames[] = {"A", "B1", "SCORE", "X$", "I", "ZZ9"};
  static constexpr const char* kOthers[] = {"=",  "+", "(", ")", ",",    ";", ":",  " ",
                                            "  ", "#", ".", "@", "&H1F", "1", "25", "1.5E3"};

  int Below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  // Any character but "?", which a piece of text that turns out to be
  // crunched (after an unclosed string, say) could put right after a name.
  std::string Printable(int most) {
    std::string text;
    for (int count = Below(most); count > 0; --count) {
      const char c = static_cast<char>(0x20 + Below(95));
      text += c == '?' ? '!' : c;
    }
    return text;
  }

  std::string AnyCase(std::string word) {
    for (char& c : word) {
      if (c >= 'A' && c <= 'Z' && Below(3) == 0) c = static_cast<char>(c - 'A' + 'a');
    }
    return word;
  }

  std::string Keyword() { return AnyCase(keywords_[Below(static_cast<int>(keywords_.size()))]); }

  std::string Piece(const std::string& text) {
    switch (Below(9)) {
      case 0:
      case 1:
        return Keyword();
      case 2:
        return AnyCase(kNames[Below(6)]);
      case 3:
        return kOthers[Below(16)];
      case 4: {
        std::string body = Printable(12);
        for (char& c : body) {
          if (c == '"') c = 'Q';
        }
        // Now and then unclosed: it runs to the end of the line.
        return "\"" + body + (Below(4) ? "\"" : "");
      }
      case 5:
        return Below(2) ? ":REM" + Printable(20) : "'" + Printable(20);
      case 6:
        return ":DATA" + Printable(20);
      case 7:
        return "ELSE";
      default:
        // A "?" right after a name is the one exception (see above), and
        // a letter or digit may end a name.
        return std::isalnum(static_cast<unsigned char>(text.back())) ? ":?" : "?";
    }
  }

  std::mt19937 random_;
  std::vector<std::string> keywords_;
};

TEST(TokenizerRoundTrip, ProgramsTheTestsMake) {
  for (int settings_case = 0; settings_case < 4; ++settings_case) {
    TokenizerSettings settings;
    settings.coco3 = (settings_case & 1) != 0;
    settings.keep_lower_case = (settings_case & 2) != 0;
    ProgramMaker maker(1234u + settings_case, settings.coco3);
    for (int program = 0; program < 200; ++program) {
      const std::string text = maker.Text(30);
      SCOPED_TRACE(text);
      const TokenizedProgram made = TokenizeProgram(text, settings);
      ASSERT_TRUE(made.ok) << ProblemText(made.problem);
      ExpectRoundTrip(made.file, settings);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace coco
