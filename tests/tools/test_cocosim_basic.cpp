// cocosim at BASIC's OK prompt (--at-ok): programs typed with --type into the
// real program, what the screen and memory show after them, errors as
// BASIC prints them, EXEC of machine code and the way back, and the subset's
// edges (a keyword it lacks, a BASIC without Extended BASIC's keywords).
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "basic/tokenizer.h"
#include "tests/support/child_process.h"
#include "tests/support/pc_port.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/machine_programs.h"
#include "tools/cocosim/machine/basic_interpreter.h"
#include "tools/cocosim/machine/basic_variables.h"

namespace coco {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::TempDir;

// Reads the program's path from the environment. EXPECT_NE records a failure without returning, so
// an unset variable still needs the fallback name: a null char pointer could not become a
// std::string.
std::string Cocosim() {
  const char* path = std::getenv("COCOSIM");
  EXPECT_NE(path, nullptr) << "COCOSIM names the program under test";
  return path ? path : "cocosim";
}

struct Session {
  // Stays at -1, which no normal exit gives, when the program had not ended within TypeAtOk's 20
  // seconds.
  int status = -1;
  std::string out;
  std::string err;
};

// cocosim --at-ok with the keys typed and the screen printed after the run.
Session TypeAtOk(const std::string& keys, const std::vector<std::string>& options = {},
                 const std::vector<std::pair<std::string, std::string>>& files = {}) {
  // Declared before the child process so that it is destroyed after it: the child runs in this
  // directory, and its out and err files lie here until they are read below.
  TempDir dir;
  for (const auto& [name, bytes] : files) dir.Write(name, bytes);
  // The keys go in as one argument, byte for byte. A "\r" in a test is already a carriage return
  // here, while "\\b" arrives as a backslash and a b, an escape that --type itself turns into
  // BREAK.
  std::vector<std::string> argv = {Cocosim(),  "--at-ok",       "--type", keys,
                                   "--screen", "--max-seconds", "20"};
  // The test's options come after the defaults, so a test that wants another time limit puts its
  // own --max-seconds behind the 20.
  argv.insert(argv.end(), options.begin(), options.end());
  ChildProcess cocosim(argv, dir.path().string(), {}, (dir.path() / "out").string(),
                       (dir.path() / "err").string());
  Session session;
  // Waits before reading: out and err are complete only once the program has ended.
  session.status = cocosim.WaitForExit(20s).value_or(-1);
  session.out = dir.Read("out");
  session.err = dir.Read("err");
  return session;
}

// The screen rows as they show `text`, its lines one under the other, each
// padded to the 32 columns.
std::string Row(const std::string& text) {
  // The leading newline ties a match to the start of a screen line, and the padding and newline
  // after the text tie it to the line's end. Row("OK") is a newline, OK, 30 spaces and a newline,
  // so it does not match inside "OK THEN".
  std::string rows = "\n";
  std::size_t start = 0;
  for (;;) {
    // The last line has no newline behind it: find gives npos, min makes that text.size(), and the
    // test below then ends the loop.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string row = text.substr(start, end - start);
    // The inner min keeps 32 - size from wrapping round for a longer line. Such a line is added
    // whole and unpadded, so text that runs past column 32 has to be split by the caller, as the
    // nine-digit case does after " ." in columns 31 and 32.
    rows += row + std::string(32 - std::min<std::size_t>(row.size(), 32), ' ') + "\n";
    if (end == text.size()) return rows;
    start = end + 1;
  }
}

// The `length` bytes of --dump lines "4000: 03 0A ...".
std::string Dumped(const std::string& out, const std::string& first_address, std::size_t length) {
  std::string bytes;
  // Looks for the address just after a newline, so the same digits inside a row of bytes are not
  // taken for it. An address that was not dumped gives an empty string, which then fails the
  // caller's comparison.
  std::size_t at = out.find("\n" + first_address + ":");
  if (at == std::string::npos) return bytes;
  ++at;
  // Goes on for as long as lines have a hex digit first and a colon in the fifth column. The
  // addresses are not compared, so lines of a second dump that follow directly are read as well.
  while (at + 5 < out.size() && std::isxdigit(static_cast<unsigned char>(out[at])) &&
         out[at + 4] == ':') {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at + 5, end - at - 5);
    // A byte takes three characters, a space and two digits. For " 03 0A", of length 6, i is 0 and
    // then 3; at 6 the test 8 < 7 ends the loop.
    for (std::size_t i = 0; i + 2 < line.size() + 1; i += 3) {
      bytes.push_back(static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16)));
    }
    at = end == std::string::npos ? end : end + 1;
  }
  // Cuts off what was read from a following dump. If fewer bytes were there the result is shorter
  // than asked, and a comparison with the expected bytes fails.
  return bytes.substr(0, length);
}

// An entry of rows may hold several lines joined by newlines, which must then stand directly under
// each other; between two entries other rows may lie. Entries of absent are searched for exactly
// as given, so a case wraps them in Row() when the typed program line contains the same words.
struct TypedCase {
  const char* what;
  std::string keys;
  std::vector<std::string> rows;  // whole screen rows, in this order
  std::vector<std::string> absent = {};
};

void ExpectRows(const Session& session, const TypedCase& typed) {
  EXPECT_EQ(session.status, 0) << session.err;
  // Exit status and ending are checked for each session that comes through here, so a BASIC error
  // such as ?SN ERROR still counts as a good run: it leads back to the OK prompt.
  EXPECT_NE(session.out.find("run=back-in-basic "), std::string::npos) << session.out;
  std::size_t from = 0;
  for (const std::string& row : typed.rows) {
    const std::size_t at = session.out.find(Row(row), from);
    EXPECT_NE(at, std::string::npos) << "no row '" << row << "' (in order) in\n" << session.out;
    // Moves on by one character, not by the length of the match: the newline that closes this row
    // is also the one that opens the next, and skipping it would miss a directly following row.
    // After a failed search the position stays, so the later rows are still looked for.
    if (at != std::string::npos) from = at + 1;
  }
  for (const std::string& text : typed.absent) {
    EXPECT_EQ(session.out.find(text), std::string::npos) << text << " in\n" << session.out;
  }
}

TEST(CocosimAtOk, TypedProgramsRunAsOnTheCoco) {
  // Two results worked out. In the loop case " 1  2  3 " fills 9 columns, E and "-2 " bring it to
  // 13, and the comma moves X to column 16. In the string case the loop makes 9 strings of 2
  // characters and 41 of 3, or 141 bytes in a space of 20, so dead strings must be cleared away
  // while S$(1) keeps its text.
  const TypedCase cases[] = {
      {"a loop prints numbers as BASIC spaces them",
       "10 FOR I=1 TO 3:PRINT I;:NEXT\r20 PRINT \"E\";-2,\"X\"\rRUN\r",
       {"RUN\n 1  2  3 E-2    X\nOK"}},
      {"a DATA checksum names the mistyped line, then passes once it is fixed",
       "10 A=12288\r"
       "20 FOR L=30 TO 40 STEP 10:S=0\r"
       "25 FOR I=1 TO 3:READ V:POKE A,V:A=A+1:S=S+V:NEXT I\r"
       "27 READ C:IF C<>S THEN PRINT \"TYPO IN LINE\";L:END\r"
       "28 NEXT L:PRINT \"ALL GOOD\"\r"
       "30 DATA 1,2,3,6\r"
       "40 DATA 10,20,30,61\r"
       "RUN\r40 DATA 10,20,30,60\rRUN\r",
       {"TYPO IN LINE 40", "OK", "ALL GOOD", "OK"}},
      {"GOSUB, RETURN, ON GOTO and IF with ELSE",
       "10 FOR K=1 TO 3:ON K GOTO 20,30,40\r20 GOSUB 70:GOTO 60\r30 PRINT \"B\";:GOTO 60\r"
       "40 IF K=3 THEN PRINT \"C\"; ELSE PRINT \"NO\";\r60 NEXT:END\r70 PRINT \"A\";:RETURN\r"
       "RUN\r",
       {"RUN\nABC\nOK"}},
      {"strings: functions, concatenation and comparison",
       "A$=\"CO\"+\"CO\":PRINT LEN(A$);MID$(A$,2,2);LEFT$(A$,1);RIGHT$(A$,3);ASC(A$)\r"
       "PRINT CHR$(65);STR$(12);VAL(\" 1 2.5\");\"AB\"<\"B\";INT(-2.5);ABS(-3);SGN(-9)\r",
       {" 4 OCCOCO 67", "A 12 12.5 -1 -3  3 -1"}},
      {"a string space kept small is packed when full",
       "10 CLEAR 20:DIM S$(2):S$(1)=\"KEPT\":FOR I=1 TO 50:A$=STR$(I):NEXT\r"
       "20 PRINT A$;S$(1);LEN(S$(2))\rRUN\r",
       {"RUN\n 50KEPT 0\nOK"}},
      {"&H numbers in a program, in DATA and in VAL with Extended BASIC",
       "10 READ A,B\r20 DATA &H1F, 7\r30 PRINT A;B;VAL(\"&HFF\");&H10\rRUN\r",
       {"RUN\n 31  7  255  16\nOK"}},
      {"numbers as BASIC prints its nine digits",
       "PRINT 1/3;1E9;123456789;.01;.001;2^10;-7/2\r",
       {" .333333333  1E+09  123456789  .\n01  1E-03  1024 -3.5"}},
      {"a line deleted by its number and LIST of a range",
       "10 REM ONE\r20 REM TWO\r30 REM THREE\r20\rLIST 15-\r",
       {"20\nLIST 15-\n30 REM THREE\nOK"}},
      {"BREAK as the next key stops a running program",
       "10 GOTO 10\rRUN\r\\b",
       {"RUN\nBREAK IN 10\nOK"}},
  };
  for (const TypedCase& typed : cases) {
    SCOPED_TRACE(typed.what);
    // Each case starts a program of its own, so no variables, program lines or screen rows carry
    // over from the case before.
    ExpectRows(TypeAtOk(typed.keys), typed);
  }
}

TEST(CocosimAtOk, ErrorsShowAsBasicShowsThemWithTheLineOnlyWhenRunning) {
  // Since rows are compared whole, "?FC ERROR" matches only when no " IN 10" follows, which is
  // what the direct mode case checks. There CLEAR 200,32768 asks for an address beyond BASIC's
  // top, and CLEAR 30000 for more string space than lies between the program and that top; both
  // are ?OM.
  const TypedCase cases[] = {
      {"SN", "10 PRINT (1\rRUN\r", {"RUN\n?SN ERROR IN 10\nOK"}},
      {"OD", "10 READ A\rRUN\r", {"?OD ERROR IN 10"}},
      {"UL", "10 GOTO 20\rRUN\r", {"?UL ERROR IN 10"}},
      {"RG", "10 X=1\r20 RETURN\rRUN\r", {"?RG ERROR IN 20"}},
      {"NF", "10 NEXT\rRUN\r", {"?NF ERROR IN 10"}},
      {"/0", "10 A=1/0\rRUN\r", {"?/0 ERROR IN 10"}},
      {"TM", "10 A$=1\rRUN\r", {"?TM ERROR IN 10"}},
      {"FC", "10 POKE 0,256\rRUN\r", {"?FC ERROR IN 10"}},
      {"OV", "10 A=1E38*10\rRUN\r", {"?OV ERROR IN 10"}},
      {"BS", "10 DIM A(5)\r20 A(6)=1\rRUN\r", {"?BS ERROR IN 20"}},
      {"DD", "10 DIM A(5)\r20 DIM A(2)\rRUN\r", {"?DD ERROR IN 20"}},
      {"OS", "10 CLEAR 5:A$=\"TOOLONG\"\rRUN\r", {"?OS ERROR IN 10"}},
      {"OM: GOSUB without end", "10 GOSUB 10\rRUN\r", {"?OM ERROR IN 10"}},
      {"a bad number in DATA is the DATA line's",
       "10 READ A\r20 DATA 1X\rRUN\r",
       {"?SN ERROR IN 20"}},
      {"direct mode: no IN",
       "PRINT ASC(\"\")\rCLEAR 200,32768\rCLEAR 30000\r",
       {"?FC ERROR\nOK", "?OM ERROR\nOK", "CLEAR 30000\n?OM ERROR\nOK"}},
      {"deleting a line that is not there", "10 END\r20\r", {"?UL ERROR", "OK"}},
      {"EXEC before any program set its address", "EXEC\r", {"?FC ERROR"}},
  };
  for (const TypedCase& typed : cases) {
    SCOPED_TRACE(typed.what);
    ExpectRows(TypeAtOk(typed.keys), typed);
  }
}

// Puts the high byte first, as the 6809 stores its words: 0x1E01 becomes 1E 01. The result can be
// compared directly with the bytes that Dumped returns.
std::string Words(std::initializer_list<unsigned> words) {
  std::string bytes;
  for (unsigned word : words) {
    bytes.push_back(static_cast<char>(word >> 8));
    bytes.push_back(static_cast<char>(word & 0xFF));
  }
  return bytes;
}

TEST(CocosimAtOk, TheProgramAndItsVariablesLieInRamAsBasicKeepsThem) {
  // Typed out of order, one line replaced and one deleted; then run, and its
  // string read back through BASIC's own pointers: VARTAB, A$'s descriptor
  // (the second entry: name, length, 0, address).
  const std::string keys =
      "20 PRINT \"B\"\r10 FOR I=1 TO 2:A$=\"X\"+A$:NEXT\r30 X=1\r20 PRINT A$;\"C\"\r30\rRUN\r"
      "V=PEEK(27)*256+PEEK(28):A=PEEK(V+11)*256+PEEK(V+12)\r"
      "PRINT PEEK(V+9);CHR$(PEEK(A));CHR$(PEEK(A+1))\r";
  // What the typed lines must leave: 10 before 20, the second version of 20, and no 30. The
  // project's own tokenizer turns this text into the bytes expected in RAM.
  const std::string text = "10 FOR I=1 TO 2:A$=\"X\"+A$:NEXT\n20 PRINT A$;\"C\"\n";
  // The program starts at another address under each BASIC, and the links inside it are absolute,
  // so the expected image has to be made anew for each start.
  for (const auto& [basic, start] :
       {std::pair{"color", 0x0601u}, std::pair{"extended", 0x1E01u}, std::pair{"disk", 0x2601u}}) {
    SCOPED_TRACE(basic);
    TokenizerSettings settings;
    settings.start_address = start;
    const std::string image = TokenizeProgram(text, settings).file.substr(3);
    const unsigned vartab = start + static_cast<unsigned>(image.size());
    char program[32];
    // The address is printed in hex and the length in decimal, as --dump reads them. The 9 bytes
    // more are the 7 of I's entry and the 2 of A$'s name; the rest of A$'s entry holds an address
    // and is checked through the PEEKs.
    std::snprintf(program, sizeof program, "%04X:%zu", start, image.size() + 9);
    const Session session =
        TypeAtOk(keys, {"--basic", basic, "--dump", "0019:8", "--dump", program});
    // Ends the test when the run failed, as the dumps would then be missing and the substr at
    // image.size() below could throw.
    ASSERT_EQ(session.status, 0) << session.err;
    const std::string memory =
        Dumped(session.out, std::string(program).substr(0, 4), image.size() + 9);
    // Checked apart from the variables behind it. In those, 3 is 0.75 * 4: the exponent byte is
    // 0x82, and the mantissa's top byte 0xC0 becomes 0x40 because the sign, 0 here, takes the
    // place of its top bit.
    EXPECT_EQ(memory.substr(0, image.size()), image);
    // I after its loop: 3 in BASIC's 5-byte form; then A$'s name.
    EXPECT_EQ(memory.substr(image.size()), std::string("I\0\x82\x40\0\0\0A\x80", 9));
    // I, A$, V and A: four entries of 7 bytes, no arrays.
    EXPECT_EQ(Dumped(session.out, "0019", 8), Words({start, vartab, vartab + 28, vartab + 28}))
        << "TXTTAB, VARTAB, ARYTAB, ARYEND";
    // ExpectRows uses only the rows and absent, so what and keys stay empty. With VARTAB in V,
    // A$'s entry starts at V+7: PEEK(V+9) is its length, 2, and V+11 and V+12 hold the address of
    // the two letters.
    ExpectRows(session, {"", "", {"RUN\nXXC\nOK", " 2 XX"}});
  }
}

TEST(CocosimAtOk, APokeIntoTheProgramBreaksItAsOnACoco) {
  // The line's first text byte, PRINT's token at $1E05, made a letter: the
  // line reads Z "A", an assignment with no =.
  const Session session = TypeAtOk("10 PRINT \"A\"\rPOKE 7685,90\rRUN\rLIST\r");
  // 7685 is $1E05: the link takes $1E01 and $1E02, the line number $1E03 and $1E04. 90 is the
  // letter Z, so LIST shows it where PRINT stood and leaves the rest of the line as typed.
  ExpectRows(session, {"", "", {"RUN\n?SN ERROR IN 10\nOK\nLIST\n10 Z \"A\"\nOK"}});
}

TEST(CocosimAtOk, ARunGoesOnPastEachLinesEndWhileGotoAndListFollowTheLinks) {
  // Line 10's link at $1E01 made to skip line 20 (at $1E0B) for line 30 ($1E15).
  const Session session = TypeAtOk(
      "10 PRINT \"A\"\r20 PRINT \"B\"\r30 PRINT \"C\"\rPOKE 7681,30:POKE 7682,21\rRUN\r"
      "GOTO 20\rLIST\r");
  ExpectRows(session, {"",
                       "",
                       {"RUN\nA\nB\nC\nOK\nGOTO 20\n?UL ERROR\nOK\nLIST\n10 PRINT \"A\"\n"
                        "30 PRINT \"C\"\nOK"}});
}

TEST(CocosimAtOk, ClearMovesTheTopOfBasicsMemory) {
  // $7000 as the first address not BASIC's makes MEMSIZ $6FFF. The 100 bytes of string space below
  // it put FRETOP at $6FFF - $64 = $6F9B, and STRTAB equals MEMSIZ because no string is stored
  // yet.
  const Session session = TypeAtOk("CLEAR 100,&H7000\r", {"--dump", "0021:8"});
  EXPECT_EQ(session.status, 0) << session.err;
  // FRETOP, STRTAB, FRESPC, MEMSIZ.
  EXPECT_NE(session.out.find("\n0021: 6F 9B 6F FF 00 00 6F FF\n"), std::string::npos)
      << session.out;
}

TEST(CocosimAtOk, ExecRunsPokedCodeAndBasicGoesOnByItsWayBack) {
  // The loop READs eight values, so the six bytes of code are followed by two zeros; without them
  // READ would run out of DATA. 12288 is $3000 and 16128 is $3F00, where the code leaves its 89.
  const std::string poke =
      "10 FOR I=0 TO 7:READ V:POKE 12288+I,V:NEXT\r"
      "20 DATA 134,89,183,63,0,57,0,0\r";  // LDA #$59; STA $3F00; RTS
  // The same with JMP $AC73 (OK) in place of the RTS.
  const std::string poke_jump_to_ok =
      "10 FOR I=0 TO 7:READ V:POKE 12288+I,V:NEXT\r"
      "20 DATA 134,89,183,63,0,126,172,115\r";
  // Two cases need their numbers. B holds twice the error's number, so 14 is error 7, ?UL. In the
  // letter pairs K starts at the DATA line's number, 50, and adds each letter's code times its
  // place, which gives 5579; a pair is decoded as (first - 65) * 16 + second - 65, so IG is 8 * 16
  // + 6 = 134.
  const TypedCase cases[] = {
      {"RTS: on after the EXEC",
       poke + "30 EXEC 12288:PRINT \"BACK\";PEEK(16128)\rRUN\r",
       {"RUN\nBACK 89\nOK"}},
      {"JMP $AC73: the program ends at OK, the next line is read",
       poke_jump_to_ok + "30 EXEC 12288:PRINT \"NOT HERE\"\rRUN\rPRINT PEEK(16128)\r",
       {"RUN\nOK\nPRINT PEEK(16128)\n 89\nOK"},
       {Row("NOT HERE")}},
      {"JMP $AC46 with B=14: BASIC's error 7 in the line that EXECed",
       "10 FOR I=0 TO 4:READ V:POKE 12288+I,V:NEXT\r20 DATA 198,14,126,172,70\r"
       "30 EXEC 12288:PRINT \"NOT HERE\"\rRUN\r",
       {"RUN\n?UL ERROR IN 30\nOK"},
       {Row("NOT HERE")}},
      {"letter pairs read as strings, checked, decoded, POKEd and EXECed",
       "10 CLEAR 300:READ S$,C:K=50:FOR I=1 TO LEN(S$):K=K+ASC(MID$(S$,I,1))*I:NEXT I\r"
       "15 IF K<>C THEN PRINT \"DATA ERROR IN\";50:END\r"
       "20 A=12288:FOR I=1 TO LEN(S$)/2:POKE A,(ASC(MID$(S$,2*I-1,1))-65)*16+ASC(MID$(S$,2*I,1))"
       "-65:A=A+1:NEXT I:EXEC 12288:PRINT PEEK(16128)\r"
       "50 DATA IGIJLHDPAADJ,5579\rRUN\r",  // LDA #$89; STA $3F00; RTS
       {"RUN\n 137\nOK"}},
      {"EXEC with no address takes the last one",
       poke + "RUN\rEXEC 12288\rPOKE 16128,0\rEXEC\r"
              "PRINT PEEK(16128)\r",
       {"EXEC\nOK\nPRINT PEEK(16128)\n 89"}},
  };
  for (const TypedCase& typed : cases) {
    SCOPED_TRACE(typed.what);
    ExpectRows(TypeAtOk(typed.keys), typed);
  }
}

// EXEC without an address starts the loaded file. The Y behind it goes to the machine program, the
// characters after the Y to BASIC once the program has returned, and PEEK shows 89, the code of Y.
TEST(CocosimAtOk, MachineCodeLoadedFirstSharesTheKeysWithBasic) {
  // greet waits at POLCAT for a key, keeps it at $3F00 and returns.
  const Session session = TypeAtOk("EXEC\rYPRINT PEEK(16128)\r", {"--run", "GREET.BIN"},
                                   {{"GREET.BIN", testing::ProgramFile("greet.lst")}});
  ExpectRows(session, {"", "", {"OK\nEXEC\nHELLO FROM 6809\nY\nOK\nPRINT PEEK(16128)\n 89\nOK"}});
}

TEST(CocosimAtOk, WhatTheSubsetOrTheBasicLacksIsNeverAWrongResult) {
  for (const auto& [keys, keyword] :
       {std::pair{"INPUT A\r", "INPUT"}, std::pair{"10 PRINT RND(5)\rRUN\r", "RND"},
        std::pair{"PRINT USING \"##\";5\r", "USING"}}) {
    SCOPED_TRACE(keys);
    const Session session = TypeAtOk(keys);
    EXPECT_EQ(session.status, 1);
    EXPECT_NE(session.out.find("run=stopped "), std::string::npos) << session.out;
    EXPECT_NE(session.err.find(std::string("cocosim: BASIC stand-in has no ") + keyword + "\n"),
              std::string::npos)
        << session.err;
  }
  // The same line is run under both BASICs: Extended BASIC has these keywords, while Color BASIC
  // answers with its own ?SN ERROR and the session still ends well.
  const std::string keys = "PRINT HEX$(255);&H10;INSTR(\"ABC\",\"C\");STRING$(3,\"*\")\r";
  ExpectRows(TypeAtOk(keys), {"", "", {"FF 16  3 ***"}});
  ExpectRows(TypeAtOk(keys, {"--basic", "color"}), {"", "", {"?SN ERROR\nOK"}});
}

TEST(CocosimAtOk, AProgramThatNeverEndsStopsAtTheTimeLimit) {
  // The limit of 1 second lies far below the 20 that TypeAtOk waits, so the program reports the
  // ending itself and is not taken for one that hangs.
  const Session session = TypeAtOk("10 GOTO 10\rRUN\r", {"--max-seconds", "1"});
  EXPECT_EQ(session.status, 1);
  EXPECT_NE(session.out.find("run=time-limit "), std::string::npos) << session.out;
}

TEST(CocosimAtOk, CodeExecedFromTheCommandLineTalksOverTheWire) {
  // bitbang57600 sends a text at 57,600 baud, then keeps the 256 bytes it
  // receives at $4000 and returns; BASIC then PEEKs the first of them.
  TempDir dir;
  const std::string link = (dir.path() / "coco-line").string();
  dir.Write("BITBANG.BIN", testing::ProgramFile("bitbang57600.lst"));
  ChildProcess cocosim(
      {Cocosim(), "--pty", link, "--run", "BITBANG.BIN", "--at-ok", "--type",
       "X=1\rEXEC\rPRINT PEEK(16384);X\r", "--screen", "--dump", "4000:256", "--max-seconds", "5"},
      dir.path().string(), {}, (dir.path() / "out").string(), (dir.path() / "err").string());
  std::string pattern;
  // 7 is odd, so i * 7 + 3 modulo 256 takes each of the 256 byte values exactly once. A lost,
  // doubled or changed byte therefore shows in the comparison, and the first byte is the 3 that
  // BASIC PEEKs.
  for (int i = 0; i < 256; ++i) pattern.push_back(static_cast<char>(i * 7 + 3));
  {
    testing::PcPort pc(link, B57600);  // raw at 57,600 baud
    // The text is exactly 30 bytes with its line end. It is read to the end before the pattern is
    // sent, because the program on the CoCo listens only after it has finished sending.
    const std::string text = pc.Read(30, 2000ms);
    pc.Write(pattern);
    // Waits inside the block, so the port stays open on this side until the program has ended.
    EXPECT_EQ(cocosim.WaitForExit(15s), 0) << dir.Read("err");
    EXPECT_EQ(text, "HELLO FROM THE COCO AT 57600\r\n");
  }
  const std::string out = dir.Read("out");
  EXPECT_NE(out.find(" framing-errors=0 "), std::string::npos) << out;
  EXPECT_EQ(Dumped(out, "4000", 256), pattern);
  EXPECT_NE(out.find(Row(" 3  1")), std::string::npos) << "variables kept across EXEC\n" << out;
}

TEST(BasicPackedNumber, ColorBasicsFiveByteForm) {
  using cocosim::machine::PackedNumber;
  // 10 is 0.625 * 16: the exponent byte is 0x80 + 4, and the mantissa 0xA0 without its top bit is
  // 0x20. -1 differs from 1 only in that bit, which holds the sign, and 0 is marked by an exponent
  // byte of 0.
  const std::pair<double, PackedNumber> cases[] = {
      {0, {0, 0, 0, 0, 0}},        {1, {0x81, 0, 0, 0, 0}},     {0.5, {0x80, 0, 0, 0, 0}},
      {-1, {0x81, 0x80, 0, 0, 0}}, {10, {0x84, 0x20, 0, 0, 0}}, {65535, {0x90, 0x7F, 0xFF, 0, 0}},
  };
  for (const auto& [value, packed] : cases) {
    EXPECT_EQ(cocosim::machine::PackNumber(value), packed) << value;
    EXPECT_EQ(cocosim::machine::UnpackNumber(packed), value) << value;
  }
  // A number too large gives an empty result, not a clamped one, so a caller has to test it before
  // using the value, as the ?OV ERROR case of BASIC needs.
  EXPECT_FALSE(cocosim::machine::PackNumber(1e39)) << "beyond the largest, 1.7E+38";
  // A third keeps BASIC's 32-bit mantissa.
  const double third = cocosim::machine::UnpackNumber(*cocosim::machine::PackNumber(1.0 / 3));
  EXPECT_NEAR(third, 1.0 / 3, 1e-10);
  // A double has 53 bits of mantissa, the packed form 32, so the round trip must come close to a
  // third but cannot return the same double.
  EXPECT_NE(third, 1.0 / 3);
}

TEST(BasicNumberText, NineDigitsAsBasicPrintsThem) {
  // The place before the number is a space or the minus sign. 123456789 still fits nine digits
  // while 1e9 needs ten and turns to the E form; at the small end .01 is written out and .001 is
  // not.
  const std::pair<double, const char*> cases[] = {
      {0, " 0"},
      {5, " 5"},
      {-5, "-5"},
      {0.5, " .5"},
      {-2.5, "-2.5"},
      {1.0 / 3, " .333333333"},
      {123456789, " 123456789"},
      {1e9, " 1E+09"},
      {-1.5e10, "-1.5E+10"},
      {0.01, " .01"},
      {0.001, " 1E-03"},
      {65535, " 65535"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(cocosim::machine::BasicNumberText(value), text) << value;
  }
}

}  // namespace
}  // namespace coco
