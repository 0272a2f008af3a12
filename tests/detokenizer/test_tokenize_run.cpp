// quillmarsh --tokenize: its arguments, the name of the program file it
// writes, and the real program run on files and standard input in a real
// temporary directory.
#include "detokenizer/tokenize_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace coco {
namespace {

using coco::testing::ChildProcess;
using coco::testing::TempDir;
using namespace std::string_literals;

// With no options the start address is kDiskBasicStart and the output name stays unset; the reader
// does not derive one from the input here.
TEST(TokenizeArguments, OptionsAndNames) {
  const auto game = ReadTokenizeArguments({"GAME.txt"});
  ASSERT_TRUE(game.arguments);
  EXPECT_EQ(game.arguments->input, "GAME.txt");
  EXPECT_FALSE(game.arguments->output);
  EXPECT_FALSE(game.arguments->settings.coco3);
  EXPECT_EQ(game.arguments->settings.start_address, kDiskBasicStart);

  // "--start" takes its value from the next word, and a lone "-" is an input name, not an option.
  // &H, 0x and plain decimal are all read as numbers: 1537 is 6 * 256 + 1, so it equals 0x0601.
  const auto all =
      ReadTokenizeArguments({"--coco3", "--keep-case", "--start", "&H1E01", "-", "OUT.BAS"});
  ASSERT_TRUE(all.arguments);
  EXPECT_TRUE(all.arguments->settings.coco3);
  EXPECT_TRUE(all.arguments->settings.keep_lower_case);
  EXPECT_EQ(all.arguments->settings.start_address, 0x1E01u);
  EXPECT_EQ(all.arguments->input, "-");
  EXPECT_EQ(all.arguments->output, "OUT.BAS");

  EXPECT_EQ(ReadTokenizeArguments({"--start=0x0601", "A"}).arguments->settings.start_address,
            0x0601u);
  EXPECT_EQ(ReadTokenizeArguments({"--start=1537", "A"}).arguments->settings.start_address,
            0x0601u);
  // After "--" a word that looks like an option is taken as a name.
  EXPECT_EQ(ReadTokenizeArguments({"--", "--coco3"}).arguments->input, "--coco3");
}

// The rows cover no input name, "--start" without a value, addresses out of range or not a number,
// an unknown option, and a third name. A refusal must leave the arguments unset and give a reason.
TEST(TokenizeArguments, Refused) {
  const std::vector<std::vector<std::string>> refused = {
      {},
      {"--coco3"},
      {"--start"},
      {"--start", "0x8000", "A"},
      {"--start", "0", "A"},
      {"--start", "-1", "A"},
      {"--start", "12x", "A"},
      {"--fast", "A"},
      {"A", "B", "C"},
  };
  for (const auto& words : refused) {
    // The first row has no words, so front() may only be called after the check for empty.
    SCOPED_TRACE(words.empty() ? "(none)" : words.front());
    const auto read = ReadTokenizeArguments(words);
    EXPECT_FALSE(read.arguments);
    EXPECT_FALSE(read.reason.empty());
  }
}

// Only a dot in the last path component starts an extension, and the last such dot counts:
// "my.game.txt" loses just ".txt", while "dir.d/game" keeps its directory whole. Both slashes
// separate components, and a leading dot belongs to the name.
TEST(TokenizeArguments, OutputName) {
  EXPECT_EQ(TokenizedOutputName("GAME.txt"), "GAME.BAS");
  EXPECT_EQ(TokenizedOutputName("GAME"), "GAME.BAS");
  EXPECT_EQ(TokenizedOutputName("my.game.txt"), "my.game.BAS");
  EXPECT_EQ(TokenizedOutputName("dir.d/game"), "dir.d/game.BAS");
  EXPECT_EQ(TokenizedOutputName("A:\\GAMES.D\\PROG.ASC"), "A:\\GAMES.D\\PROG.BAS");
  EXPECT_EQ(TokenizedOutputName(".hidden"), ".hidden.BAS");
  EXPECT_EQ(TokenizedOutputName("GAME.BAS"), "GAME.BAS");  // refused when run: the input
}

// A bare name has no slash, so the shell's exec in RunIn searches PATH for it.
std::string Quillmarsh() {
  const char* path = std::getenv("QUILLMARSH");
  return path != nullptr ? path : "quillmarsh";
}

// A status of -1 means that the wait gave no exit status.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// The real quillmarsh in `dir`; with `input`, standard input is that file.
Outcome RunIn(const TempDir& dir, const std::vector<std::string>& arguments,
              const std::string& input = {}) {
  // The program is passed as $0 and its arguments as $1 onward, so the shell never parses their
  // text and they need no quoting. The braces matter from the tenth argument on, since "$10" would
  // mean $1 followed by a 0. With exec the program replaces the shell, and its exit status is the
  // one waited for.
  std::string command = "exec \"$0\"";
  for (std::size_t index = 1; index <= arguments.size(); ++index) {
    command += " \"${" + std::to_string(index) + "}\"";
  }
  // Unlike the arguments, this name becomes part of the shell's command text, so it must hold no
  // spaces or characters special to the shell.
  if (!input.empty()) command += " < " + input;
  std::vector<std::string> argv = {"/bin/sh", "-c", command, Quillmarsh()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const std::string out = (dir.path() / ".out").string();
  const std::string err = (dir.path() / ".err").string();
  int status = -1;
  {
    // The child lives in its own block, so it has been waited for and destroyed before its output
    // files are read.
    ChildProcess child(argv, dir.path().string(), {}, out, err);
    status = child.WaitForExit().value_or(-1);
  }
  return {status, dir.Read(".out"), dir.Read(".err")};
}

TEST(TokenizeRun, WritesTheProgramFile) {
  TempDir dir;
  dir.Write("GAME.txt", "10 CLS:print \"Hi\"\r\n20 GOTO10\r\n");
  const Outcome run = RunIn(dir, {"--tokenize", "GAME.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "quillmarsh: GAME.txt: 2 lines, 27 bytes, in GAME.BAS\n");
  EXPECT_EQ(run.err, "");
  // After 0xFF comes the length of the rest, 0x0018 = 24: lines of 13 and 9 bytes and two closing
  // zeros, which with the 3-byte header makes the 27 reported. A line begins with the address of
  // the next: 0x2601 + 13 = 0x260E, then + 9 = 0x2617. The literal is split before "10" because
  // those digits would extend the \xA5 escape, and the s suffix keeps the zero bytes.
  EXPECT_EQ(dir.Read("GAME.BAS"),
            "\xFF\x00\x18"
            "\x26\x0E\x00\x0A\x9E:\x87 \"Hi\"\x00"
            "\x26\x17\x00\x14\x81\xA5"
            "10\x00\x00\x00"s);

  // Into a name of one's choice, for Extended BASIC's start, the CoCo 3's
  // keywords known.
  dir.Write("W.txt", "10 WIDTH 80\n");
  const Outcome named =
      RunIn(dir, {"--tokenize", "--coco3", "--start", "0x1E01", "W.txt", "W3.BAS"});
  EXPECT_EQ(named.status, 0) << named.err;
  // The line takes 9 bytes, so its link is 0x1E01 + 9 = 0x1E0A, and the length is 9 + 2 = 0x0B.
  // WIDTH becomes the single byte 0xE2.
  EXPECT_EQ(dir.Read("W3.BAS"), "\xFF\x00\x0B\x1E\x0A\x00\x0A\xE2 80\x00\x00\x00"s);
}

TEST(TokenizeRun, StandardInputToStandardOutputOrAFile) {
  TempDir dir;
  // The lines come in falling order; the program must hold 10 before 20.
  dir.Write("in.txt", "20 B\n10 A\n");
  const Outcome piped = RunIn(dir, {"--tokenize", "-"}, "in.txt");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out,
            "\xFF\x00\x0E\x26\x07\x00\x0A"
            "A\x00\x26\x0D\x00\x14"
            "B\x00\x00\x00"s);
  // Standard output carries the program here, so the report goes to standard error; when a file is
  // written it goes to standard output.
  EXPECT_EQ(piped.err, "quillmarsh: standard input: 2 lines, 17 bytes, in standard output\n");

  const Outcome into_file = RunIn(dir, {"--tokenize", "-", "AB.BAS"}, "in.txt");
  EXPECT_EQ(into_file.status, 0) << into_file.err;
  EXPECT_EQ(dir.Read("AB.BAS"), piped.out);
}

TEST(TokenizeRun, LongLinesAreWrittenAndNamed) {
  TempDir dir;
  // The second text line has 7 + 300 + 1 = 308 characters, past the 249 allowed. That gives a
  // warning, not a failure: the status stays 0 and the file is written.
  dir.Write("LONG.txt", "10 A\n20 A$=\"" + std::string(300, 'X') + "\"\n");
  const Outcome run = RunIn(dir, {"--tokenize", "LONG.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "quillmarsh: LONG.txt: line 2 (program line 20) is longer than the 249 characters "
            "the CoCo's input line holds: load the tokenized file, not the text\n");
  EXPECT_EQ(dir.Read("LONG.BAS").size(), 3u + 6u + 4u + 305u + 1u + 2u);
}

TEST(TokenizeRun, BadInputWritesNothing) {
  struct Row {
    const char* what;
    std::string text;
    const char* message;
  };
  std::string huge;
  while (huge.size() < (10u << 20)) huge += "10 PRINT\"" + std::string(80, 'A') + "\"\n";
  // Lines and columns count from 1, and CR, LF and CR LF each end one line. In the first row, 12
  // characters come before the byte 0xC3, hence column 13.
  const Row rows[] = {
      {"non-ASCII", "10 A\n20 PRINT\"caf\xC3\xA9\"\n",
       "line 2: byte 0xC3 in column 13 is not ASCII (the CoCo has no such character)"},
      {"control character", "10 A\n20 PRINT\tA\n",
       "line 2: a tab in column 9 is not a character of BASIC text"},
      {"number out of range", "10 A\r\n64000 B\r\n", "line 2: line number 64000 is above 63999"},
      {"no number", "10 A\rPRINT B\r", "line 2: no line number: every BASIC line starts with one"},
      {"empty file", "", "the text holds no BASIC line"},
      {"ten megabytes", huge,
       "line 2881: the text goes on past 262144 bytes, more than any program the CoCo holds"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new directory for each row keeps files of an earlier row from deciding the check that
    // GAME.BAS does not exist.
    TempDir dir;
    dir.Write("GAME.txt", row.text);
    dir.Write("OLD.BAS", "old");
    const Outcome run = RunIn(dir, {"--tokenize", "GAME.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("quillmarsh: GAME.txt: ") + row.message + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "GAME.BAS"));
    // An old program of the output's name stays as it was.
    const Outcome over_old = RunIn(dir, {"--tokenize", "GAME.txt", "OLD.BAS"});
    EXPECT_EQ(over_old.status, 1);
    EXPECT_EQ(dir.Read("OLD.BAS"), "old");
    // Standard input the same.
    const Outcome piped = RunIn(dir, {"--tokenize", "-"}, "GAME.txt");
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(piped.err, std::string("quillmarsh: standard input: ") + row.message + "\n");
  }
}

TEST(TokenizeRun, RefusedNames) {
  TempDir dir;
  dir.Write("PROG.BAS", "10 A\n");
  // The name derived from PROG.BAS is PROG.BAS again, so the run must stop before it replaces its
  // own input.
  const Outcome itself = RunIn(dir, {"--tokenize", "PROG.BAS"});
  EXPECT_EQ(itself.status, 1);
  EXPECT_EQ(itself.err,
            "quillmarsh: 'PROG.BAS' is the text file itself: name another output file\n");
  EXPECT_EQ(dir.Read("PROG.BAS"), "10 A\n");

  const Outcome missing = RunIn(dir, {"--tokenize", "NONE.txt"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "quillmarsh: Can't find NONE.txt\n");

  // PROG.BAS exists, so the start address alone is at fault. Bad arguments end with status 2 and
  // the usage text, while failures with files or their text end with 1.
  const Outcome usage = RunIn(dir, {"--tokenize", "--start", "0x9000", "PROG.BAS", "X.BAS"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("Usage: quillmarsh --tokenize"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "X.BAS"));
}

}  // namespace
}  // namespace coco
