// File requests: the name packet, the lookup, the classification, the file
// reply and the transfer screen, with a CoCo played on a real pty and real
// files in a served directory.
#include "downloader/file_request.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

#include "basic/list_form.h"
#include "downloader/serving_events.h"
#include "services/clock.h"
#include "tests/basic/program_bytes.h"
#include "tests/downloader/serving_fixture.h"
#include "tests/support/test_helpers.h"

namespace coco {
namespace {

using testing::LetterPattern;

using testing::Bytes;
using testing::CocoEnd;
using testing::LoadedData;
using namespace std::chrono_literals;

// Builds the nine bytes a CoCo sends for a name: the name padded with spaces to eight characters,
// then the XOR checksum of those eight, padding included. The name may have at most eight
// characters: with nine, 8 - name.size() wraps round to a huge unsigned count and the string
// constructor throws.
std::string NamePacket(const std::string& name) {
  std::string packet = name + std::string(8 - name.size(), ' ');
  return packet + static_cast<char>(XorChecksum(packet));
}

TEST(ClassifyFileTest, TypeFormatAndStartFromExtensionAndFirstByte) {
  struct Case {
    std::string extension;
    // With no first byte, as for an empty file, a BASIC file counts as ASCII. A BIN file is
    // machine language with or without one.
    std::optional<unsigned char> first;
    // Decides how a BASIC file that starts with 0xFF goes out: as LIST text when true, as tokens
    // from the second byte on when false. The BIN rows give the same class either way.
    bool fits;
    FileClass expected;
  };
  const FileClass ml{FileType::kMachineLanguage, FileFormat::kBinary, DataStart::kFirstByte};
  const FileClass ascii{FileType::kBasic, FileFormat::kAscii, DataStart::kFirstByte};
  const FileClass listed{FileType::kBasic, FileFormat::kAscii, DataStart::kListText};
  const FileClass tokenized{FileType::kBasic, FileFormat::kBinary, DataStart::kSecondByte};
  // Letter case matters, since "bin" falls through to BASIC, but extra characters in front do not:
  // "XBIN" still counts as machine language.
  for (const Case& c : std::vector<Case>{
           {"BIN", 0xFF, true, ml},
           {"BIN", std::nullopt, false, ml},
           {"BAS", 0xFF, true, listed},
           {"BAS", 0xFF, false, tokenized},
           {"BAS", 'A', false, ascii},
           {"BAS", std::nullopt, false, ascii},
           {"   ", 0x00, false, ascii},
           // "BIN" is compared exactly.
           {"bin", 'A', false, ascii},
           {"XBIN", 'A', false, ml},
       }) {
    EXPECT_EQ(ClassifyFile(c.extension, c.first, c.fits), c.expected) << c.extension;
  }
}

TEST(TransferTimeTest, RoundedHalfToEvenAndShownAsMinutesAndSeconds) {
  struct Case {
    std::int64_t length;
    int rate;
    std::string shown;
  };
  // The time is length / rate, and an exact half goes to the even neighbour: 40 / 80 = 0.5 gives
  // 0, while 1.5 and 2.5 both give 2. The seconds are not padded, so 1620 / 27 = 60 shows as "1:0"
  // and 5200 / 80 = 65 as "1:5".
  for (const Case& c : std::vector<Case>{
           {1620, 27, "1:0"},
           {1593, 27, "0:59"},
           {0, 27, "0:0"},
           {40, 80, "0:0"},    // 0.5
           {120, 80, "0:2"},   // 1.5
           {200, 80, "0:2"},   // 2.5
           {5200, 80, "1:5"},  // 65
           {100000, 80, "20:50"},
       }) {
    EXPECT_EQ(TransferTimeText(TransferSeconds(c.length, c.rate)), c.shown) << c.length;
  }
}

// The last byte is the XOR of the two before it and leaves out the leading 0xC8: 0x02 ^ 0x00 =
// 0x02, 0x00 ^ 0xFF = 0xFF, and for a missing file 0xFF ^ 0xFF = 0x00.
TEST(FileReplyTest, ReplyBytesAndChecksums) {
  EXPECT_EQ(FileReply(FileType::kMachineLanguage, FileFormat::kBinary),
            Bytes({0xC8, 0x02, 0x00, 0x02}));
  EXPECT_EQ(FileReply(FileType::kBasic, FileFormat::kAscii), Bytes({0xC8, 0x00, 0xFF, 0xFF}));
  EXPECT_EQ(FileReply(FileType::kBasic, FileFormat::kBinary), Bytes({0xC8, 0x00, 0x00, 0x00}));
  // With 0xC8 first the CoCo reports a missing file at once instead of
  // retrying five times and ending in an I/O error.
  EXPECT_EQ(NotFoundReply(), Bytes({0xC8, 0xFF, 0xFF, 0x00}));
}

class FileRequestTest : public testing::ServingTest {};

TEST_F(FileRequestTest, NamePacketIsEchoedTrimmedCheckedAndAbortable) {
  // A name whose checksum is 0xBC: the abort byte counts there too.
  const std::string abort_checksum = "A" + Bytes({0xBC ^ 'A'}) + std::string(6, ' ');
  // The six spaces cancel out in pairs, which leaves 'A' ^ (0xBC ^ 'A') = 0xBC. The packet sent
  // below is thus correct in its checksum and still has to end as an abort.
  ASSERT_EQ(XorChecksum(abort_checksum), 0xBC);
  std::string bad = NamePacket("GAME");
  // Index 8 is the checksum byte. Flipping its lowest bit leaves the name intact, so the checksum
  // alone makes this packet bad.
  bad[8] ^= 1;
  struct Case {
    std::string sent;
    NameOutcome outcome;
    std::string name;
    std::string row16;
  };
  for (const Case& c : std::vector<Case>{
           {NamePacket("GAME"), NameOutcome::kValid, "GAME", ""},
           {NamePacket("MY GAME"), NameOutcome::kValid, "MY GAME", ""},
           {NamePacket("game"), NameOutcome::kValid, "game", ""},
           {NamePacket(""), NameOutcome::kValid, "", ""},
           {NamePacket(std::string("\x8A\x8A", 2)), NameOutcome::kValid, "\x8A\x8A", ""},
           {bad, NameOutcome::kBadChecksum, "", ""},
           {"GA" + Bytes({0xBC}), NameOutcome::kAborted, "", "         Aborted by receiver"},
           {abort_checksum + Bytes({0xBC}), NameOutcome::kAborted, "",
            "         Aborted by receiver"},
       }) {
    // Row 16 must show what this case wrote, not the abort message of the case before.
    ClearScreen();
    NameRequest request;
    WithCoco(
        [&](const CocoEnd& coco) {
          // The request byte has to arrive before the CoCo answers, so this also checks that
          // ReceiveFileName asks first and reads afterwards.
          EXPECT_EQ(coco.Receive(1), Bytes({0x8A}));
          coco.Send(c.sent);
        },
        [&] { request = ReceiveFileName(); });
    EXPECT_EQ(request.outcome, c.outcome) << c.sent;
    EXPECT_EQ(request.name, c.name);
    EXPECT_EQ(Row(16), c.row16);
    // Nothing more: a reply or a NAK is not this step's.
    EXPECT_EQ(coco_.ReceiveUntilQuiet(100ms), "");
  }
}

TEST_F(FileRequestTest, NamePacketThatNeverComesTimesOut) {
  FakeClock clock;
  UseClock(&clock);
  coco_.Send("GAME");
  // The wait below runs on fake time, which does not depend on how fast the pty delivers. The four
  // letters must have arrived first, so that the timeout is that of a packet cut short and not of
  // a silent line.
  AwaitBytesWaiting(4);
  const NameRequest request = ReceiveFileName();
  EXPECT_EQ(request.outcome, NameOutcome::kTimedOut);
  EXPECT_EQ(Row(16), "         Timed out waiting for response");
  // The fake clock's reading is taken as the time waited, about ten seconds, with some slack on
  // both sides for the steps in which the wait advances.
  const double waited = std::chrono::duration<double>(clock.Now() - MonoTime{}).count();
  EXPECT_GT(waited, 9.4);
  EXPECT_LT(waited, 10.6);
  // A single request byte and then silence: the timeout does not make ReceiveFileName ask again.
  EXPECT_EQ(coco_.Receive(1), Bytes({0x8A}));
  EXPECT_EQ(coco_.ReceiveUntilQuiet(100ms), "");
}

// Both ends of one request: what the CoCo received, and what ServeFile returned. The result stays
// empty when the file was refused.
struct Served {
  std::string reply;
  std::string data;
  std::optional<TransferResult> result;
};

class ServeFileTest : public testing::ServingTest {
 protected:
  // Plays one request from both ends. Pass false for expect_blocks when a refusal is expected: no
  // blocks follow the not-found reply, so LoadedData would wait for data that does not come. The
  // two functions write different fields of served.
  Served Request(const std::string& name, bool expect_blocks = true) {
    Served served;
    WithCoco(
        [&](const CocoEnd& coco) {
          served.reply = coco.Receive(4);
          if (expect_blocks) served.data = LoadedData(coco);
        },
        [&] { served.result = ServeFile(name); });
    return served;
  }
};

TEST_F(ServeFileTest, MachineLanguageFileAndItsTransferScreen) {
  std::string file = LetterPattern(300);
  file[0] = static_cast<char>(0xFF);  // not read: the extension decides
  Serve({{"GAME.BIN", file}});
  Settings().speed = "300";
  // Fixes the estimate that row 19 shows: 300 / 27 = 11.1, rounded to 11 seconds.
  Settings().estimated_throughput = 27;
  const Served served = Request("GAME");
  EXPECT_EQ(served.reply, Bytes({0xC8, 0x02, 0x00, 0x02}));
  EXPECT_EQ(served.data, file);
  ASSERT_TRUE(served.result.has_value());
  EXPECT_EQ(served.result->end, TransferEnd::kCompleted);
  EXPECT_EQ(Row(13), "         CoCo requested GAME.  Sending GAME.BIN");
  EXPECT_EQ(Row(16).substr(0, 31), "         CoCo requested block: ");
  EXPECT_EQ(Row(16).substr(49, 15), "Sending block: ");
  EXPECT_EQ(Row(18).substr(0, 30), "file req = 97      bytes = 300");
  EXPECT_EQ(Row(18).substr(39), "of  300");
  EXPECT_EQ(Row(19), "Transfer time: 0:11");
  EXPECT_EQ(Row(20), "File type: ml    File format: binary");
  const std::string times = Row(23);
  EXPECT_EQ(times.substr(0, 7), "Start: ");
  EXPECT_EQ(times.substr(28, 5), "End: ");
  EXPECT_EQ(times[9], ':');
  EXPECT_EQ(times[35], ':');  // SendBlocks wrote the end time after "End: "
}

// The end of a transfer is reported when the data is out, with the
// transfer's own time; the two beeps (most of a second) come after it, so a
// SIGTERM meanwhile cannot lose the record.
TEST_F(ServeFileTest, TheEndIsReportedBeforeTheBeeps) {
  // Notes when the report arrives and what it says. The starting values, -1 seconds and kTimedOut,
  // would fail the checks below if the report did not set them.
  struct Recorder : ServingEvents {
    void TransferEnded(const TransferFacts& transfer) override {
      at = Now();
      seconds = transfer.seconds;
      end = transfer.result.end;
    }
    std::optional<MonoTime> at;
    double seconds = -1;
    TransferEnd end = TransferEnd::kTimedOut;
  } recorder;
  Serve({{"GAME.BIN", LetterPattern(300)}});
  ReportEventsTo(&recorder);
  const MonoTime start = Now();
  const Served served = Request("GAME");
  const MonoTime returned = Now();
  // The recorder is a local object, so it is unhooked before the assertions, which can leave the
  // test early.
  ReportEventsTo(nullptr);
  EXPECT_EQ(served.data, LetterPattern(300));
  ASSERT_TRUE(recorder.at.has_value());
  EXPECT_EQ(recorder.end, TransferEnd::kCompleted);
  // Each beep waits 8 ticks: at least 7 whole ones.
  EXPECT_GE(std::chrono::duration<double>(returned - *recorder.at).count(), 2 * 7 * kTickSeconds);
  EXPECT_GE(recorder.seconds, 0);
  // The transfer lies between start and the report, so its own time cannot exceed that span. A
  // time that took in the beeps would.
  EXPECT_LE(recorder.seconds, std::chrono::duration<double>(*recorder.at - start).count());
}

TEST_F(ServeFileTest, TokenizedProgramIsSentAsItsListText) {
  using testing::ProgramFile;
  const std::string program = ProgramFile({{10, "\x87\"HI\""}, {20, "A=1:\x84"}});
  const std::optional<std::string> list_text = ListTextOfProgram(program);
  ASSERT_TRUE(list_text.has_value());
  // Makes sure that the token was spelled out as PRINT, so that comparing the served data with
  // this text proves a conversion and not a plain copy.
  ASSERT_EQ(list_text->substr(0, 12), "10 PRINT\"HI\"");
  Serve({{"HELLO.BAS", program}});
  const Served served = Request("HELLO");
  EXPECT_EQ(served.reply, Bytes({0xC8, 0x00, 0xFF, 0xFF}));
  EXPECT_EQ(served.data, *list_text);
  EXPECT_EQ(Row(20), "File type: basic    File format: ascii");
  // The progress counts the text that goes out.
  EXPECT_EQ(Row(18).substr(39), "of  " + std::to_string(list_text->size()));
  // The eleven characters are "bytes = ", two digits and a space, so this check holds while the
  // list text is 10 to 99 bytes long.
  EXPECT_EQ(Row(18).substr(19, 11), "bytes = " + std::to_string(list_text->size()) + " ");
}

TEST_F(ServeFileTest, ProgramTheCocoCouldNotRetypeKeepsTheBinaryReply) {
  using testing::ProgramFile;
  struct Case {
    const char* what;
    std::string program;
  };
  for (const Case& c : std::vector<Case>{
           {"too long to type", ProgramFile({{10, std::string(300, 'A')}})},
           {"CR in a line", ProgramFile({{10, "\x87\"A\r5 \x8A\""}})},
           // As LIST text the LF would have become a CR: a cut line 10 and
           // an extra line 5 on the CoCo.
           {"LF in a line", ProgramFile({{10, "\x87\"A\n5 \x8A\""}})},
       }) {
    SCOPED_TRACE(c.what);
    // Confirms that the case does what its label says: without LIST text, ServeFile has to fall
    // back on the tokenized form.
    ASSERT_FALSE(ListTextOfProgram(c.program).has_value());
    Serve({{"LONG.BAS", c.program}});
    const Served served = Request("LONG");
    EXPECT_EQ(served.reply, Bytes({0xC8, 0x00, 0x00, 0x00}));
    // The leading 0xFF is left out of the data, because the binary form starts at the second byte.
    EXPECT_EQ(served.data, c.program.substr(1));
    EXPECT_EQ(Row(20), "File type: basic    File format: binary");
    // The total on the screen is the length of the file, one more than the number of bytes that
    // the CoCo receives.
    EXPECT_EQ(Row(18).substr(39), "of  " + std::to_string(c.program.size()));
  }
}

// What quillmarsh --coco writes is what the CoCo gets, whatever the program.
TEST_F(ServeFileTest, QuillmarshCocoWritesExactlyTheServedBytes) {
  using testing::ProgramBody;
  using testing::ProgramFile;
  // The path of the program under test comes from the environment, and the test fails if it is not
  // set.
  const char* quillmarsh = std::getenv("QUILLMARSH");
  ASSERT_NE(quillmarsh, nullptr);
  const std::string body = ProgramBody({{10, "\x87 A"}, {20, "\x8A"}});
  // The list mixes programs that have LIST text with ones that do not, such as the 300-letter
  // line, so both forms of output are compared.
  for (const std::string& program : {
           ProgramFile({{10, "\x87\"HI\""}, {20, "A=1:\x84"}}),
           ProgramFile(body + "filler", body.size()),
           ProgramFile({{10, "A"}, {5, "B"}}),  // the walk stops at line 5
           ProgramFile({{10, "\x87\"A\n5 \x8A\""}}),
           ProgramFile({{10, "A\rB"}}) + "tail",
           ProgramFile({{10, std::string(300, 'A')}}),
       }) {
    Serve({{"PROG.BAS", program}});
    // The command runs inside the served directory, so the relative names reach the files that
    // Serve wrote. Input from /dev/null keeps it from waiting for a key.
    const std::string command = "cd '" + dir_.path().string() + "' && '" + quillmarsh +
                                "' --coco PROG.BAS PROG.TRN </dev/null >/dev/null 2>&1";
    // The value -1 means that no process could be started. Whether the conversion worked is
    // decided by comparing the bytes below.
    ASSERT_NE(std::system(command.c_str()), -1);
    EXPECT_EQ(dir_.Read("PROG.TRN"), Request("PROG").data);
  }
}

// A served directory of huge sparse files: only a program's start is read.
TEST_F(ServeFileTest, HugeFilesAreNeverReadWhole) {
  using testing::ProgramFile;
  // The shift is done in a wide type, since 2 << 30 does not fit in a 32-bit int.
  const std::uintmax_t two_gigabytes = std::uintmax_t{2} << 30;
  const std::string listed = ProgramFile({{10, "\x87 A"}});
  Serve({{"LISTED.BAS", listed}, {"BINARY.BAS", ProgramFile({{10, "A\rB"}})}});
  // Growing the file keeps the program at its start and adds a hole that reads as zeros and takes
  // up hardly any disk space.
  std::filesystem::resize_file(dir_.path() / "LISTED.BAS", two_gigabytes);
  std::filesystem::resize_file(dir_.path() / "BINARY.BAS", two_gigabytes);

  Served served = Request("LISTED");
  EXPECT_EQ(served.reply, Bytes({0xC8, 0x00, 0xFF, 0xFF}));
  EXPECT_EQ(served.data, *ListTextOfProgram(listed));
  // The CR inside the line rules out LIST text, so the whole file would have to be sent, and two
  // gigabytes are too many.
  served = Request("BINARY", false);
  EXPECT_EQ(served.reply, NotFoundReply());
  EXPECT_EQ(Row(16), "         File BINARY is too large for the CoCo");

  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
  // On Linux ru_maxrss is in KiB and is the peak of the whole process, earlier tests included. The
  // limit is 512 MiB, a quarter of one of these files, so loading either one whole would exceed
  // it.
  EXPECT_LT(usage.ru_maxrss, 512L * 1024) << "KiB resident at most";
}

// Block numbers are two 7-bit halves: 16,384 blocks, the end-of-file
// packet's one among them. Measured by the bytes that the blocks carry.
// The requests that the log would record.
struct RequestRecorder : ServingEvents {
  // Keeps a copy, so that the facts can be checked after ServeFile has returned.
  void Requested(const RequestFacts& request) override { requests.push_back(request); }
  std::vector<RequestFacts> requests;
};

TEST_F(ServeFileTest, FilesTooLargeForTheCocoGetTheNotFoundReplyAtOnce) {
  using testing::ProgramFile;
  RequestRecorder recorder;
  ReportEventsTo(&recorder);
  const std::int64_t most = kMostDataBytes;
  // One of the 16,384 block numbers goes to the end-of-file packet, which leaves 16,383 blocks of
  // 128 bytes: 2,097,024 bytes.
  ASSERT_EQ(most, 16383 * 128);
  struct Case {
    const char* name;
    std::string start;    // the file's first bytes; zeros after them
    std::int64_t length;  // the file's length
    std::string reply;    // nothing: too large
  };
  const std::string text(most, 'A');
  const std::string binary_program = ProgramFile({{10, "A\rB"}});
  // The cases come in pairs around the limit. PROG is one byte over it as a file, but without its
  // 0xFF it fits exactly; PROGOVER has one byte more and is refused.
  for (const Case& c : std::vector<Case>{
           {"ML", "", most, FileReply(FileType::kMachineLanguage, FileFormat::kBinary)},
           {"MLOVER", "", most + 1, ""},
           {"TEXT", text, most, FileReply(FileType::kBasic, FileFormat::kAscii)},
           {"TEXTOVER", text + "A", most + 1, ""},
           // The data ends at the first 0x00, however long the file.
           {"CUT", "10 PRINT\r", most * 2, FileReply(FileType::kBasic, FileFormat::kAscii)},
           // A 0x00 at the last byte that fits gives way to the CR.
           {"CUTLAST", text.substr(1), most + 5, FileReply(FileType::kBasic, FileFormat::kAscii)},
           {"CUTOVER", text, most + 1, ""},
           // The leading 0xFF is not sent.
           {"PROG", binary_program, most + 1, FileReply(FileType::kBasic, FileFormat::kBinary)},
           {"PROGOVER", binary_program, most + 2, ""},
       }) {
    SCOPED_TRACE(c.name);
    // The first letter of the name picks the type: M makes a BIN file, anything else a BAS file. A
    // new case has to be named accordingly.
    const std::string file_name = std::string(c.name) + (c.name[0] == 'M' ? ".BIN" : ".BAS");
    Serve({{file_name, c.start}});
    std::filesystem::resize_file(dir_.path() / file_name, static_cast<std::uintmax_t>(c.length));
    ClearScreen();
    std::string reply;
    std::optional<TransferResult> result;
    WithCoco(
        [&](const CocoEnd& coco) {
          reply = coco.Receive(4);
          // The reply is what matters here, so the abort byte saves sending two megabytes in
          // blocks. A refused case sends nothing, as ServeFile is not waiting for a block request.
          if (!c.reply.empty()) coco.Send(Bytes({0xBC}));  // the CoCo gives up at once
        },
        [&] { result = ServeFile(c.name); });
    if (c.reply.empty()) {
      EXPECT_EQ(reply, NotFoundReply());
      EXPECT_FALSE(result.has_value());
      EXPECT_EQ(Row(16), "         File " + std::string(c.name) + " is too large for the CoCo");
      EXPECT_EQ(Row(13), "");
      EXPECT_FALSE(ChannelIsOpen(kServedFileChannel));
      // Calling back() on an empty vector is undefined, so this has to stop the test first.
      ASSERT_FALSE(recorder.requests.empty());
      EXPECT_STREQ(recorder.requests.back().refusal, "too-large");
    } else {
      EXPECT_EQ(reply, c.reply);
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(result->end, TransferEnd::kAborted);
    }
    std::filesystem::remove(dir_.path() / file_name);
  }
  ReportEventsTo(nullptr);
}

TEST_F(ServeFileTest, DloaddirIsServedWhenTwoHundredFilesFillTheCatalogue) {
  // As an earlier start wrote it (channel 1 is the line here).
  std::map<std::string, std::string> files{{"dloaddir.bas", "1 CLS\r\n 11  ?\r\n"}};
  // Counting from 1001 gives names of equal length, F1001 to F1200: 200 files besides
  // dloaddir.bas.
  for (int i = 1; i <= 200; ++i) files["F" + std::to_string(1000 + i) + ".BIN"] = "x";
  Serve(files);
  // Without this the test could pass with the file in the table like the others, and the special
  // case would go untested.
  ASSERT_TRUE(Catalogue().dloaddir_beyond_table);
  const Served served = Request("DLOADDIR");
  EXPECT_EQ(served.reply, Bytes({0xC8, 0x00, 0xFF, 0xFF}));
  // Its last line end is CR LF: a CR goes after the data.
  EXPECT_EQ(served.data, dir_.Read("dloaddir.bas") + "\r");
  // The screen shows the name in capitals, although the file on disk is in lower case.
  EXPECT_EQ(Row(13), "         CoCo requested DLOADDIR.  Sending DLOADDIR.BAS");
}

TEST_F(ServeFileTest, AsciiFilesEmptyFilesAndNamesWithoutExtension) {
  Serve({{"README", "10 PRINT\n"}, {"EMPTY.BAS", ""}});
  Served served = Request("README");
  EXPECT_EQ(served.reply, Bytes({0xC8, 0x00, 0xFF, 0xFF}));
  EXPECT_EQ(served.data, "10 PRINT\r");
  // The dot is printed even when there is no extension after it.
  EXPECT_EQ(Row(13), "         CoCo requested README.  Sending README.");

  ClearScreen();
  served = Request("EMPTY");
  // An empty file is still served: it gets the normal ASCII reply, and no CR is added to its data.
  EXPECT_EQ(served.reply, Bytes({0xC8, 0x00, 0xFF, 0xFF}));
  EXPECT_EQ(served.data, "");
  EXPECT_EQ(Row(19), "Transfer time: 0:0");
  EXPECT_EQ(Row(18).substr(39), "of  0");
}

TEST_F(ServeFileTest, NamesThatAreNotServedGetTheNotFoundReply) {
  Serve({{"GAME.BAS", "10 END\r"}, {"GONE.BAS", "10 END\r"}});
  // The file goes after Serve has set up the directory, so GONE is a name that was there at the
  // start and can no longer be opened.
  std::filesystem::remove(dir_.path() / "GONE.BAS");
  for (const std::string name : {"game", "NOPE", "", "zzzzzzzz", "GONE"}) {
    ClearScreen();
    MoveCursor(23, 1);
    // Leaves traces of an earlier, successful transfer: the times on row 23 and the success flag.
    // The refusal has to clear both, or the old transfer would seem to belong to this request.
    PrintText("Start: 10:00:00              End: 10:00:05");
    TransferSucceeded() = true;
    const Served served = Request(name, false);
    EXPECT_FALSE(served.result.has_value()) << name;
    EXPECT_EQ(served.reply, Bytes({0xC8, 0xFF, 0xFF, 0x00}));
    EXPECT_EQ(Row(16), "         File " + name + " not found");
    EXPECT_EQ(Row(13), "");
    EXPECT_EQ(Row(23), "");
    EXPECT_FALSE(TransferSucceeded());
    EXPECT_FALSE(ChannelIsOpen(kServedFileChannel));
  }
}

TEST_F(ServeFileTest, FileLeftOpenByTheLastTransferIsClosedFirst) {
  Serve({{"ONE.BIN", LetterPattern(10)}, {"TWO.BIN", LetterPattern(20, 'a')}});
  EXPECT_EQ(Request("ONE").data, LetterPattern(10));
  // The file stays open after a completed transfer, which is the state that the second request has
  // to cope with. TWO has a different pattern, so data left over from ONE could not pass for it.
  EXPECT_TRUE(ChannelIsOpen(kServedFileChannel));
  EXPECT_EQ(Request("TWO").data, LetterPattern(20, 'a'));
}

}  // namespace
}  // namespace coco
