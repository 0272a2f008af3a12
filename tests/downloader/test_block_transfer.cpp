// The block phase against a CoCo played byte by byte on a real pty: block
// packets, repeats, NAKs, the ASCII rules, the ends of a transfer.
#include "downloader/block_transfer.h"

#include <gtest/gtest.h>

#include <vector>

#include "services/errors.h"
#include "tests/downloader/serving_fixture.h"
#include "tests/support/test_helpers.h"

namespace coco {
namespace {

using testing::LetterPattern;

using testing::Bytes;
using testing::CocoEnd;
using namespace std::chrono_literals;

constexpr TransferPlaces kPlaces{{16, 32}, {16, 65}, {23, 34}};

// The data of a transfer, held in memory.
class MemoryData : public BlockData {
 public:
  explicit MemoryData(std::string bytes) : bytes_(std::move(bytes)) {}
  std::int64_t Position() override { return position_; }
  std::int64_t Length() override { return static_cast<std::int64_t>(bytes_.size()); }
  Text Read(long count) override {
    Text piece = bytes_.substr(position_, count);
    position_ += static_cast<std::int64_t>(piece.size());
    return piece;
  }
  void SkipToEnd() override { position_ = Length(); }
  void Close() override { closed = true; }
  bool closed = false;

 private:
  std::string bytes_;
  std::int64_t position_ = 0;
};

// The block-number packet for `block`; `damaged` spoils its checksum.
std::string BlockNumberPacket(long block, bool damaged = false) {
  const int high = static_cast<int>(block / 128);
  const int low = static_cast<int>(block % 128);
  return Bytes({high, low, (high ^ low) ^ (damaged ? 1 : 0)});
}

// One block request as the CoCo makes it: the request byte alone, the
// packet after its echo; the answer of `answer_size` bytes (or less).
std::string RequestBlock(const CocoEnd& coco, long block, bool damaged = false,
                         std::size_t answer_size = kPacketSize) {
  coco.Send(Bytes({0x97}));
  EXPECT_EQ(coco.Receive(1), Bytes({0x97})) << "echo for block " << block;
  coco.Send(BlockNumberPacket(block, damaged));
  return coco.Receive(answer_size, answer_size == kPacketSize ? 5000ms : 400ms);
}

// Every block from 0 up to the end-of-file packet, that one included.
std::vector<std::string> LoadAll(const CocoEnd& coco) {
  std::vector<std::string> packets;
  for (long block = 0; block < 100; ++block) {
    packets.push_back(RequestBlock(coco, block));
    const std::string& packet = packets.back();
    if (packet.size() != kPacketSize) {
      ADD_FAILURE() << "block " << block << ": " << packet.size() << " bytes";
      break;
    }
    EXPECT_EQ(static_cast<unsigned char>(packet[0]), 0xC8);
    EXPECT_EQ(static_cast<unsigned char>(packet[130]), XorChecksum(packet.substr(1, 129)));
    if (packet[1] == 0) break;
  }
  return packets;
}

// The start of row 21: the progress bar's cells and its percentage.
std::string ProgressShown(long cells, const std::string& percent) {
  return std::string(cells, static_cast<char>(0xDB)) +
         std::string(50 - cells, static_cast<char>(0xB0)) + " " + percent;
}

// A block packet's meaningful bytes, as the CoCo keeps them.
std::string Payload(const std::string& packet) {
  return packet.substr(2, static_cast<unsigned char>(packet[1]));
}

TEST(BlockPacketTest, LengthDataBlanksAndChecksum) {
  const std::string cr_only = BlockPacket("\r", FileFormat::kAscii);
  ASSERT_EQ(cr_only.size(), 131u);
  EXPECT_EQ(cr_only.substr(0, 3), Bytes({0xC8, 0x01, 0x0D}));
  EXPECT_EQ(cr_only.substr(3, 127), std::string(127, ' '));
  EXPECT_EQ(static_cast<unsigned char>(cr_only[130]), 0x2C);

  struct Case {
    std::string data;
    FileFormat format;
    int length;
    std::string meaningful;
  };
  for (const Case& c : std::vector<Case>{
           {LetterPattern(128), FileFormat::kAscii, 128, LetterPattern(128)},
           {LetterPattern(128), FileFormat::kBinary, 128, LetterPattern(128)},
           {"10 END\n", FileFormat::kBinary, 7, "10 END\n"},
           // A short ASCII block always ends in CR; a binary one never gets one.
           {"10 END", FileFormat::kAscii, 7, "10 END\r"},
           {"10 END\r", FileFormat::kAscii, 7, "10 END\r"},
           {"", FileFormat::kAscii, 1, "\r"},
       }) {
    const std::string packet = BlockPacket(c.data, c.format);
    ASSERT_EQ(packet.size(), 131u);
    EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(packet[1])), c.length) << c.data;
    EXPECT_EQ(Payload(packet), c.meaningful);
    EXPECT_EQ(packet.substr(2 + c.length, 128 - c.length), std::string(128 - c.length, ' '));
    EXPECT_EQ(static_cast<unsigned char>(packet[130]), XorChecksum(packet.substr(1, 129)));
  }
}

TEST(BlockPacketTest, EndOfFilePacketIsReplyByteAndZeros) {
  EXPECT_EQ(EndOfFilePacket(), Bytes({0xC8}) + std::string(130, '\0'));
}

TEST(LineEndsForCocoTest, LoneLineFeedsBecomeCarriageReturns) {
  struct Case {
    std::vector<std::string> pieces;
    std::vector<std::string> sent;
  };
  for (const Case& c : std::vector<Case>{
           {{"10 PRINT\n20 END\n"}, {"10 PRINT\r20 END\r"}},
           {{"10 PRINT\r\n20 END\r\n"}, {"10 PRINT\r\n20 END\r\n"}},
           {{"\n\n"}, {"\r\r"}},
           {{"\n\r\n\r"}, {"\r\r\n\r"}},
           // Across a block boundary: the LF after a CR stays.
           {{"A\r", "\nB\n"}, {"A\r", "\nB\r"}},
           {{"A\n", "\nB"}, {"A\r", "\rB"}},
       }) {
    LineEndsForCoco line_ends;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      std::string piece = c.pieces[i];
      line_ends.Convert(piece);
      EXPECT_EQ(piece, c.sent[i]) << i;
    }
  }
}

class BlockTransferTest : public testing::ServingTest {};

TEST_F(BlockTransferTest, MachineLanguageFileWithRepeatsNaksAndStrayNumbers) {
  const std::string file = LetterPattern(300);
  MemoryData data(file);
  TransferResult result;
  WithCoco(
      [&](const CocoEnd& coco) {
        // Nothing has been sent yet: a stray number gets no answer at all.
        EXPECT_EQ(RequestBlock(coco, 5, false, 1), "");
        const std::string block0 = RequestBlock(coco, 0);
        EXPECT_EQ(block0, BlockPacket(file.substr(0, 128), FileFormat::kBinary));
        // The CoCo's way to have a damaged block sent again.
        EXPECT_EQ(RequestBlock(coco, 0), block0);
        EXPECT_EQ(RequestBlock(coco, 7), block0);
        EXPECT_EQ(RequestBlock(coco, 1, true, 1), Bytes({0xDE}));
        EXPECT_EQ(RequestBlock(coco, 1), BlockPacket(file.substr(128, 128), FileFormat::kBinary));
        const std::string block2 = RequestBlock(coco, 2);
        EXPECT_EQ(static_cast<unsigned char>(block2[1]), 44);
        EXPECT_EQ(Payload(block2), file.substr(256));
        EXPECT_EQ(block2.substr(46, 84), std::string(84, ' '));
        EXPECT_EQ(RequestBlock(coco, 3), EndOfFilePacket());
      },
      [&] { result = SendBlocks(data, FileFormat::kBinary, kPlaces); });
  EXPECT_EQ(result.end, TransferEnd::kCompleted);
  EXPECT_EQ(result.end_block, 3);
  EXPECT_TRUE(TransferSucceeded());
  EXPECT_EQ(LineMark(), 299);
  EXPECT_FALSE(data.closed);
  EXPECT_EQ(Row(18), "file req = 97      bytes = 300");
  EXPECT_EQ(Screen().RowText(16).substr(31, 3), " 3 ");
  EXPECT_EQ(Screen().RowText(16).substr(64, 3), " 3 ");
  EXPECT_EQ(Screen().RowText(23).substr(33, 8).find(':'), 2u);  // the end time
  EXPECT_EQ(Screen().RowText(21).substr(0, 55), ProgressShown(50, "100%"));
}

TEST_F(BlockTransferTest, BlockNumberIsHighTimes128PlusLow) {
  MemoryData data(LetterPattern(10));
  WithCoco(
      [&](const CocoEnd& coco) {
        coco.Send(Bytes({0x97}));
        EXPECT_EQ(coco.Receive(1), Bytes({0x97}));
        coco.Send(Bytes({0x01, 0x05, 0x04}));
        EXPECT_EQ(coco.Receive(1, 400ms), "");  // not the expected block 0
        coco.Send(Bytes({0xBC}));
      },
      [&] { SendBlocks(data, FileFormat::kBinary, kPlaces); });
  EXPECT_EQ(Screen().RowText(16).substr(31, 5), " 133 ");
  EXPECT_EQ(Screen().RowText(16).substr(64, 3), "   ");  // nothing was sent
}

TEST_F(BlockTransferTest, RequestByteInsideTheBlockNumberStartsThePacketAgain) {
  const std::string file = LetterPattern(10);
  MemoryData data(file);
  WithCoco(
      [&](const CocoEnd& coco) {
        // The CoCo lost the echo, or a byte of its packet, and tries again.
        coco.Send(Bytes({0x97}));
        EXPECT_EQ(coco.Receive(1), Bytes({0x97}));
        coco.Send(Bytes({0x00}));
        coco.Send(Bytes({0x97}));
        EXPECT_EQ(coco.Receive(1), Bytes({0x97}));
        coco.Send(BlockNumberPacket(0));
        EXPECT_EQ(coco.Receive(kPacketSize), BlockPacket(file, FileFormat::kBinary));
        EXPECT_EQ(RequestBlock(coco, 1), EndOfFilePacket());
      },
      [&] {
        EXPECT_EQ(SendBlocks(data, FileFormat::kBinary, kPlaces).end, TransferEnd::kCompleted);
      });
}

TEST_F(BlockTransferTest, BlocksCarryTheDataByTheAsciiAndBinaryRules) {
  std::string with_zero = LetterPattern(300);
  with_zero[50] = '\0';
  std::string cr_then_lf = LetterPattern(200);
  cr_then_lf[127] = '\r';
  cr_then_lf[128] = '\n';
  cr_then_lf[150] = '\n';
  std::string cr_lf_sent = cr_then_lf;
  cr_lf_sent[150] = '\r';
  struct Case {
    const char* what;
    std::string file;
    FileFormat format;
    std::vector<std::string> payloads;  // the end-of-file packet's empty one last
    long bytes_shown;
  };
  for (const Case& c : std::vector<Case>{
           {"exactly one block",
            LetterPattern(128),
            FileFormat::kBinary,
            {LetterPattern(128), ""},
            128},
           {"empty", "", FileFormat::kAscii, {""}, 0},
           {"ends in CR",
            LetterPattern(19) + "\r",
            FileFormat::kAscii,
            {LetterPattern(19) + "\r", ""},
            20},
           // The lone LF goes out as CR, so no CR is added.
           {"ends in LF",
            LetterPattern(19) + "\n",
            FileFormat::kAscii,
            {LetterPattern(19) + "\r", ""},
            20},
           {"0x00 at 50", with_zero, FileFormat::kAscii, {LetterPattern(50) + "\r", ""}, 51},
           {"0x00 first", Bytes({0, 'A'}), FileFormat::kAscii, {"\r", ""}, 1},
           {"CR LF over a block boundary",
            cr_then_lf,
            FileFormat::kAscii,
            {cr_lf_sent.substr(0, 128), cr_lf_sent.substr(128) + "\r", ""},
            200},
           {"binary keeps LF",
            std::string("\n\n\0\n", 4) + LetterPattern(3),
            FileFormat::kBinary,
            {std::string("\n\n\0\n", 4) + LetterPattern(3), ""},
            7},
       }) {
    SCOPED_TRACE(c.what);
    ClearScreen();
    MemoryData data(c.file);
    std::vector<std::string> packets;
    WithCoco([&](const CocoEnd& coco) { packets = LoadAll(coco); },
             [&] { EXPECT_EQ(SendBlocks(data, c.format, kPlaces).end, TransferEnd::kCompleted); });
    std::vector<std::string> payloads;
    for (const std::string& packet : packets) payloads.push_back(Payload(packet));
    EXPECT_EQ(payloads, c.payloads);
    if (c.bytes_shown > 0) {
      EXPECT_EQ(Row(18).substr(19), "bytes = " + std::to_string(c.bytes_shown));
    } else {
      EXPECT_EQ(Row(18).find("bytes"), std::string::npos);
    }
  }
}

TEST_F(BlockTransferTest, AbortInPlaceOfARequestIsAnIoError) {
  MemoryData data(LetterPattern(300));
  TransferResult result;
  TransferSucceeded() = true;
  WithCoco(
      [&](const CocoEnd& coco) {
        RequestBlock(coco, 0);
        coco.Send(Bytes({0xBC}));
        EXPECT_EQ(coco.ReceiveUntilQuiet(), "");
      },
      [&] { result = SendBlocks(data, FileFormat::kBinary, kPlaces); });
  EXPECT_EQ(result.end, TransferEnd::kAborted);
  EXPECT_FALSE(TransferSucceeded());
  EXPECT_TRUE(data.closed);
  EXPECT_EQ(Row(20), "         I/O Error");
  EXPECT_EQ(Row(18).substr(0, 13), "file req = BC");
  // How far it got: 128 of 300 bytes.
  EXPECT_EQ(Screen().RowText(21).substr(0, 55), ProgressShown(21, " 42%"));
}

TEST_F(BlockTransferTest, OtherBytesAreShownAndAFileRequestEndsTheTransfer) {
  MemoryData data(LetterPattern(300));
  TransferResult result;
  std::string first_shown;
  WithCoco(
      [&](const CocoEnd& coco) {
        coco.Send(Bytes({0x05}));
        EXPECT_EQ(coco.Receive(1, 400ms), "");
        coco.Send(Bytes({0x8A}));
        // No echo here: the request loop answers the new request.
        EXPECT_EQ(coco.ReceiveUntilQuiet(), "");
      },
      [&] { result = SendBlocks(data, FileFormat::kBinary, kPlaces); });
  EXPECT_EQ(result.end, TransferEnd::kNewFileRequest);
  EXPECT_FALSE(TransferSucceeded());
  EXPECT_TRUE(data.closed);
  EXPECT_EQ(Row(18), "file req = 8A");
  EXPECT_EQ(Row(16), "");  // no time-out message
}

class BlockTimeOutTest : public testing::ServingTest {
 protected:
  void SetUp() override {
    ServingTest::SetUp();
    UseClock(&clock_);
  }
  double Elapsed(MonoTime since) {
    return std::chrono::duration<double>(clock_.Now() - since).count();
  }
  FakeClock clock_;
};

TEST_F(BlockTimeOutTest, SilenceForAMinuteEndsTheTransfer) {
  MemoryData data(LetterPattern(10));
  TransferSucceeded() = true;
  const MonoTime start = clock_.Now();
  const TransferResult result = SendBlocks(data, FileFormat::kAscii, kPlaces);
  EXPECT_EQ(result.end, TransferEnd::kTimedOut);
  // Long enough for the CoCo's five tries of 11 seconds each.
  EXPECT_GT(Elapsed(start), 59.4);
  EXPECT_LT(Elapsed(start), 60.6);
  EXPECT_FALSE(TransferSucceeded());
  EXPECT_TRUE(data.closed);
  EXPECT_EQ(LineMark(), 206);
  EXPECT_EQ(Row(16), "         Timed out waiting for response");
  EXPECT_EQ(CursorRow(), 17);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(BlockTimeOutTest, MissingBlockNumberEndsLikeSilence) {
  MemoryData data(LetterPattern(10));
  coco_.Send(Bytes({0x97}));
  AwaitBytesWaiting(1);
  const TransferResult result = SendBlocks(data, FileFormat::kAscii, kPlaces);
  EXPECT_EQ(coco_.Receive(1), Bytes({0x97}));
  EXPECT_EQ(coco_.ReceiveUntilQuiet(100ms), "");
  EXPECT_EQ(result.end, TransferEnd::kTimedOut);
  EXPECT_TRUE(data.closed);
  EXPECT_EQ(LineMark(), 207);
  EXPECT_EQ(Row(16), "         Timed out waiting for response");
}

TEST_F(BlockTransferTest, LateRequestForTheEndBlockGetsTheEndOfFilePacketAgain) {
  struct Case {
    std::string sent;  // after the echo
    std::string answer;
    LateRequestEnd end;
  };
  for (const Case& c : std::vector<Case>{
           {BlockNumberPacket(3), EndOfFilePacket(), LateRequestEnd::kAnswered},
           {BlockNumberPacket(3, true), Bytes({0xDE}), LateRequestEnd::kAnswered},
           {BlockNumberPacket(2), "", LateRequestEnd::kAnswered},
           // A new DLOAD: its request byte goes to the request loop, unechoed.
           {Bytes({0x8A}), "", LateRequestEnd::kNewFileRequest},
           {Bytes({0x00, 0x8A}), "", LateRequestEnd::kNewFileRequest},
       }) {
    std::string answer;
    LateRequestEnd end = LateRequestEnd::kAnswered;
    WithCoco(
        [&](const CocoEnd& coco) {
          EXPECT_EQ(coco.Receive(1), Bytes({0x97}));
          coco.Send(c.sent);
          answer = coco.ReceiveUntilQuiet();
        },
        [&] { end = AnswerRepeatedEndRequest(3); });
    EXPECT_EQ(answer, c.answer) << c.sent.size();
    EXPECT_EQ(end, c.end);
  }
}

// The CoCo sends the block number at once after the echo: a lone stray 0x97
// keeps the request loop for a moment only, not for the block phase's minute.
TEST_F(BlockTimeOutTest, LateRequestWaitsOnlyBrieflyForItsBlockNumber) {
  const MonoTime start = clock_.Now();
  EXPECT_EQ(AnswerRepeatedEndRequest(3), LateRequestEnd::kAnswered);
  EXPECT_GT(Elapsed(start), 1.4);
  EXPECT_LT(Elapsed(start), 2.6);
  EXPECT_EQ(coco_.Receive(1), Bytes({0x97}));
  EXPECT_EQ(coco_.ReceiveUntilQuiet(100ms), "");
}

}  // namespace
}  // namespace coco
