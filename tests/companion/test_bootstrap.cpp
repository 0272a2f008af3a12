// The first stage against its listing and source, and the program that
// carries it: its size and dialect, and its DATA read back as BASIC reads
// and checks them, with typing errors that must be told by their line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "coco/coco_speeds.h"
#include "companion/bootstrap_program.h"
#include "m6809/assembler.h"
#include "m6809/listing.h"

namespace {

std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(COCO_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::uint8_t> ListingBytes() {
  const m6809::Listing listing = m6809::ParseListing(ReadSource("companion/bootstrap.lst"));
  EXPECT_EQ(listing.segments.size(), 1u);
  EXPECT_EQ(listing.segments.front().address, coco::kBootstrapLoadAddress);
  return listing.segments.front().bytes;
}

TEST(Bootstrap, ListingIsWhatTheSourceAssemblesToAndItsBytesAreTheStage) {
  const m6809::Assembly assembly = m6809::Assemble(ReadSource("companion/bootstrap.asm"));
  EXPECT_EQ(assembly.listing_text, ReadSource("companion/bootstrap.lst"))
      << "run: asm6809 companion/bootstrap.asm -o companion/bootstrap.lst";
  EXPECT_TRUE(m6809::CheckDisassembly(assembly.listing).empty());
  EXPECT_EQ(ListingBytes(),
            std::vector<std::uint8_t>(coco::kBootstrapBytes,
                                      coco::kBootstrapBytes + coco::kBootstrapSize));
  // The cassette buffer on into the line input buffer, below the stack at
  // its top (0x03D7 down); N in the name buffer's last byte.
  EXPECT_EQ(coco::kBootstrapLoadAddress, 0x01DA);
  EXPECT_LT(coco::kBootstrapLoadAddress + coco::kBootstrapSize, 0x0390u);
  EXPECT_EQ(assembly.symbols.at("NVAL"), coco::kBootstrapLoadAddress - 1);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The program as the CoCo holds it: line number to the text after it.
std::map<int, std::string> ProgramLines(const std::string& text) {
  std::map<int, std::string> lines;
  for (const std::string& line : Lines(text)) {
    const std::size_t blank = line.find(' ');
    lines[std::stoi(line.substr(0, blank))] = line.substr(blank + 1);
  }
  return lines;
}

// The keywords of a line outside its strings, REM and DATA text; names of
// one or two letters are variables.
std::vector<std::string> Keywords(const std::string& text) {
  std::string code;
  bool in_string = false;
  for (char c : text) {
    if (c == '"') in_string = !in_string;
    if (!in_string) code.push_back(c);
  }
  for (const char* tail : {"REM", "DATA"}) {
    if (const std::size_t at = code.find(tail); at != std::string::npos) code.resize(at + 4);
  }
  std::vector<std::string> words;
  const std::regex word("[A-Z]+\\$?");
  for (std::sregex_iterator it(code.begin(), code.end(), word), end; it != end; ++it) {
    const std::string w = it->str();
    if (w.size() > 2 && !(w.size() == 2 && w.back() == '$')) words.push_back(w);
  }
  return words;
}

struct DataItem {
  int line;
  std::string letters;
  std::string checksum;
};

// READ S$,C over the DATA statements in line order.
std::vector<DataItem> DataItems(const std::map<int, std::string>& program) {
  std::vector<DataItem> items;
  for (const auto& [number, text] : program) {
    if (text.rfind("DATA ", 0) != 0) continue;
    const std::size_t comma = text.find(',');
    items.push_back({number, text.substr(5, comma - 5), text.substr(comma + 1)});
  }
  return items;
}

// What lines 20 and 30 do, written from the BASIC: for J over the DATA
// lines, K = J*10 plus each character code times its place; K <> C prints
// the error and ends. Then each pair of letters is POKEd. The result is the
// error line printed, or the bytes poked.
struct Outcome {
  std::optional<int> error_line;
  std::vector<std::uint8_t> poked;
};

Outcome RunChecks(const std::vector<DataItem>& items, int first_j, int last_j) {
  Outcome outcome;
  std::size_t read = 0;
  for (int j = first_j; j <= last_j; ++j, ++read) {
    if (read == items.size()) return outcome;  // ?OD ERROR: no line named
    const DataItem& item = items[read];
    double k = j * 10;
    for (std::size_t i = 0; i < item.letters.size(); ++i) {
      k += static_cast<unsigned char>(item.letters[i]) * static_cast<double>(i + 1);
    }
    if (k != std::strtod(item.checksum.c_str(), nullptr)) {
      outcome.error_line = j * 10;
      return outcome;
    }
  }
  for (std::size_t r = 0; r < static_cast<std::size_t>(last_j - first_j + 1); ++r) {
    const std::string& s = items[r].letters;
    for (std::size_t i = 1; i <= s.size() / 2; ++i) {
      outcome.poked.push_back(
          static_cast<std::uint8_t>((s[2 * i - 2] - 65) * 16 + s[2 * i - 1] - 65));
    }
  }
  return outcome;
}

TEST(Bootstrap, ProgramIsShortColorBasicThatPokesTheStageAndNForTheSpeed) {
  for (const coco::CocoSpeed& speed : coco::kCocoSpeeds) {
    SCOPED_TRACE(speed.text);
    const std::string text = coco::BootstrapProgram(speed.dload_delay, speed.text);
    const std::vector<std::string> lines = Lines(text);
    EXPECT_LE(lines.size(), 12u);
    for (const std::string& line : lines) {
      EXPECT_LE(line.size(), 249u) << line;
      for (const char* outside : {"&H", "INSTR", "HEX$", "ELSE", "'"}) {
        EXPECT_EQ(line.find(outside), std::string::npos) << outside << " in " << line;
      }
    }
    EXPECT_EQ(text.back(), '\n');
    const std::map<int, std::string> program = ProgramLines(text);
    // The statements and functions cocosim's BASIC and Color BASIC 1.x share.
    const std::set<std::string> known = {
        "FOR",  "TO",   "STEP",  "NEXT",   "READ",  "DATA",   "RESTORE", "POKE", "PEEK", "IF",
        "THEN", "GOTO", "GOSUB", "RETURN", "ON",    "PRINT",  "END",     "STOP", "EXEC", "CLEAR",
        "LET",  "REM",  "ASC",   "MID$",   "LEFT$", "RIGHT$", "LEN",     "VAL",  "CHR$", "STR$",
        "INT",  "ABS",  "SGN",   "MEM",    "AND",   "OR",     "NOT"};
    for (const auto& [number, line] : program) {
      for (const std::string& keyword : Keywords(line)) {
        EXPECT_TRUE(known.count(keyword)) << keyword << " in line " << number;
      }
    }
    EXPECT_NE(program.at(40).find("POKE 473," + std::to_string(speed.dload_delay) + ":EXEC 474"),
              std::string::npos)
        << program.at(40);
    const Outcome outcome = RunChecks(DataItems(program), 5, 7);
    EXPECT_FALSE(outcome.error_line);
    EXPECT_EQ(outcome.poked, ListingBytes());
  }
}

// Typing errors, each in one DATA line, and the line the program names.
TEST(Bootstrap, ATypingErrorIsToldByItsLineBeforeAnythingIsPoked) {
  const std::map<int, std::string> program = ProgramLines(coco::BootstrapProgram(7, "4800"));
  const std::vector<DataItem> typed = DataItems(program);
  ASSERT_EQ(typed.size(), 3u);
  struct Case {
    const char* what;
    std::size_t item;
    void (*change)(DataItem&);
    int named;
  };
  const Case cases[] = {
      {"a letter one off", 1,
       [](DataItem& d) { d.letters[17] = static_cast<char>(d.letters[17] ^ 1); }, 60},
      {"two letters swapped", 0,
       [](DataItem& d) {
         for (std::size_t i = 0;; ++i) {
           if (d.letters[i] != d.letters[i + 1]) {
             std::swap(d.letters[i], d.letters[i + 1]);
             return;
           }
         }
       },
       50},
      {"a letter left out", 2, [](DataItem& d) { d.letters.erase(40, 1); }, 70},
      {"a letter typed twice", 2, [](DataItem& d) { d.letters.insert(3, 1, d.letters[3]); }, 70},
      {"the last letter a Q", 0, [](DataItem& d) { d.letters.back() = 'Q'; }, 50},
      {"a digit of the checksum", 1,
       [](DataItem& d) { d.checksum[2] = d.checksum[2] == '1' ? '2' : '1'; }, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<DataItem> items = typed;
    c.change(items[c.item]);
    const Outcome outcome = RunChecks(items, 5, 7);
    EXPECT_EQ(outcome.error_line, c.named);
    EXPECT_TRUE(outcome.poked.empty());
  }
  // A line left out, or typed twice in another's place: its neighbour's
  // checksum counts its own line number, so the missing place is named.
  std::vector<DataItem> without = typed;
  without.erase(without.begin());
  EXPECT_EQ(RunChecks(without, 5, 7).error_line, 50);
  std::vector<DataItem> twice = typed;
  twice[2] = twice[1];
  EXPECT_EQ(RunChecks(twice, 5, 7).error_line, 70);
}

}  // namespace
