// WAV recordings of tapes: made here from tape bytes in the forms owners
// keep them (sample rates, sample sizes, channels) and with what a real
// recording suffers (noise, a speed error, DC offset, inverted polarity),
// decoded back to the same files; recordings that cannot be decoded say
// why; a long recording is read in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "services/errors.h"
#include "services/files/images/image.h"
#include "services/files/images/tape_decoder.h"
#include "services/files/images/wav_samples.h"
#include "tests/basic/program_bytes.h"
#include "tests/support/image_writer.h"
#include "tests/support/test_helpers.h"
#include "tests/support/wav_writer.h"

namespace coco {
namespace {

using testing::CassetteImageWriter;
using testing::RecordingForm;
using testing::TapeFile;

// Lays files out as tape bytes, turns those bytes into sound with the WAV writer, and has Image
// decode the sound back to members. Files() is the shared reference: Tape() records it, and
// ExpectTheTapesFiles() compares names, contents and addresses with it in the same order.
// Recordings that must fail go through DetailOf(), which returns the error text. The long
// recording replaces the in-memory bytes with a source that computes its samples on request and
// notes how much was asked for at once.
const std::vector<TapeFile>& Files() {
  static const std::vector<TapeFile> files = {
      {"GAME", 0, false,
       testing::ProgramBody({{10, testing::LetterPattern(200)}, {20, "\x87\"HI\""}})},
      {"LOADER", 2, false, testing::BytePattern(300), 0x0E00, 0x0E10},
      {"NOTES", 1, true, "LINE ONE\rLINE TWO\r"},
  };
  return files;
}

// Three files; a gap of zeros after the first name block, as some tools
// write it.
std::string Tape() {
  CassetteImageWriter tape;
  tape.Leader(128);
  tape.NameBlock(Files()[0]);
  tape.Raw(std::string(20, '\0'));
  // After the gap of zeros the decoder has to find its place again, which this second leader and
  // the next sync byte let it do.
  tape.Leader(64);
  // Written as a single data block, which works because the program stays under the 255 bytes that
  // a block's one-byte length can state.
  tape.Block(0x01, Files()[0].bytes);
  tape.Leader(1);
  // An empty block of type 0xFF marks the end of the file.
  tape.Block(0xFF, "");
  tape.File(Files()[1]);
  tape.File(Files()[2]);
  return tape.Bytes();
}

// Nothing is written to disk. The name is passed along because the extension has a say in the kind
// of an image.
Image RecordingImage(const std::string& wav, const char* name = "TAPE.WAV") {
  return Image::FromBytes(std::make_shared<MemoryBytes>(wav), name);
}

void ExpectTheTapesFiles(const Image& image) {
  ASSERT_EQ(image.kind(), ImageKind::kCassette);
  // The names are asserted, not just expected, so that a short listing ends the function before
  // members are indexed. An ASSERT leaves this function alone; the calling loop goes on with its
  // next row.
  ASSERT_EQ(image.names(), (std::vector<std::string>{"GAME", "LOADER", "NOTES"}));
  for (std::size_t i = 0; i < Files().size(); ++i) {
    SCOPED_TRACE(Files()[i].name);
    EXPECT_TRUE(image.members()[i].readable()) << image.members()[i].problem;
    EXPECT_EQ(image.ReadMember(i), Files()[i].bytes);
  }
  EXPECT_EQ(image.members()[1].load_address, 0x0E00);
  EXPECT_EQ(image.members()[1].exec_address, 0x0E10);
}

TEST(TapeRecordingTest, RecordingsInEveryFormDecodeToTheTapesFiles) {
  struct Row {
    const char* what;
    RecordingForm form;
    const char* name;
  };
  const auto form = [](std::uint32_t rate, int bits) {
    RecordingForm made;
    made.rate = rate;
    made.bits = bits;
    return made;
  };
  // Starts from a plain form and lets a small function change what the row is about, so each row
  // shows just its difference.
  const auto with = [&](std::uint32_t rate, int bits, auto change) {
    RecordingForm made = form(rate, bits);
    change(made);
    return made;
  };
  // The names vary as well: a recording called .CAS, or with no extension, must still be
  // recognised by its contents. At 11,025 Hz one cycle of the 2400 Hz tone spans fewer than five
  // samples, which makes those rows among the hardest.
  const Row rows[] = {
      {"11,025 Hz, 8 bits", form(11025, 8), "TAPE.WAV"},
      {"11,025 Hz, 16 bits", form(11025, 16), "TAPE.WAV"},
      {"22,050 Hz, 8 bits", form(22050, 8), "TAPE.WAV"},
      {"22,050 Hz, 16 bits", form(22050, 16), "tape.wav"},
      {"44,100 Hz, 8 bits", form(44100, 8), "TAPE.WAV"},
      {"44,100 Hz, 16 bits, named .CAS", form(44100, 16), "TAPE.CAS"},
      {"44,100 Hz stereo, any name", with(44100, 16, [](auto& f) { f.channels = 2; }), "TAPE"},
      {"8,000 Hz", form(8000, 16), "TAPE.WAV"},
      {"48,000 Hz", form(48000, 16), "TAPE.WAV"},
      {"3 % fast", with(22050, 16, [](auto& f) { f.speed = 1.03; }), "TAPE.WAV"},
      {"3 % slow", with(22050, 16, [](auto& f) { f.speed = 0.97; }), "TAPE.WAV"},
      {"noise", with(22050, 16, [](auto& f) { f.noise = 0.15; }), "TAPE.WAV"},
      {"noise at 11,025 Hz, 8 bits", with(11025, 8, [](auto& f) { f.noise = 0.1; }), "TAPE.WAV"},
      {"inverted polarity", with(22050, 16, [](auto& f) { f.inverted = true; }), "TAPE.WAV"},
      {"DC offset", with(22050, 8, [](auto& f) { f.dc = 0.25; }), "TAPE.WAV"},
      {"quiet", with(44100, 16, [](auto& f) { f.amplitude = 0.05; }), "TAPE.WAV"},
      {"all at once, 3 % fast",
       with(44100, 16,
            [](auto& f) {
              f.speed = 1.03;
              // Less noise than the 0.15 of the row that has noise alone, since here it adds to
              // the speed error, offset and inversion.
              f.noise = 0.1;
              f.inverted = true;
              f.dc = -0.1;
            }),
       "TAPE.WAV"},
      {"all at once, 3 % slow, 11,025 Hz, 8 bits",
       with(11025, 8,
            [](auto& f) {
              f.speed = 0.97;
              f.noise = 0.08;
              f.inverted = true;
              f.dc = 0.1;
            }),
       "TAPE.WAV"},
  };
  // The tape bytes are the same for each row; what differs is the sound made from them.
  const std::string tape = Tape();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ExpectTheTapesFiles(RecordingImage(testing::RecordingOf(tape, row.form), row.name));
  }
}

// Returns the reason a recording is refused. If nothing is thrown it returns a word that no row
// looks for, so the comparison fails and its message shows that decoding succeeded.
std::string DetailOf(const std::string& wav, const char* name = "TAPE.WAV") {
  try {
    RecordingImage(wav, name);
  } catch (const HostError& error) {
    EXPECT_EQ(error.number(), kDiskMediaError);
    return error.detail();
  }
  return "decoded";
}

// The form's header with its format fields changed.
std::string WithFormat(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits) {
  RecordingForm form;
  std::string wav = testing::WavFile(std::vector<float>(100, 0.0F), form);
  // Writes a number low byte first, as WAV headers hold it: 44100 is 0xAC44 and is stored as 44 AC
  // 00 00.
  const auto put = [&](std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) wav[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
  };
  // Format tag, channels, sample rate and bits per sample, at their places in the 44-byte header.
  // The byte rate and block size between them keep their old values, so each refusal has to come
  // from the four fields set here.
  put(20, tag, 2);
  put(22, channels, 2);
  put(24, rate, 4);
  put(34, bits, 2);
  return wav;
}

TEST(TapeRecordingTest, ARecordingThatCannotBeDecodedSaysWhy) {
  RecordingForm form;
  form.rate = 22050;
  std::string damaged_tape;
  {
    CassetteImageWriter tape;
    tape.File(Files()[2]);
    damaged_tape = tape.Bytes();
    damaged_tape[tape.Blocks()[0] + 3 + 15] ^= 0x01;  // the name block's checksum
  }
  RecordingForm noisy = form;
  noisy.noise = 0.5;
  // The sound of an empty tape with noise added: hiss with no leader anywhere in it.
  const std::vector<float> hiss = testing::TapeSound("", noisy);
  struct Row {
    const char* what;
    std::string wav;
    const char* name;
    const char* detail;
  };
  // The 200 bytes of 0x55 are all leader, so the decoder finds its place but never meets a name
  // block. Cutting the last WAV at 36 bytes keeps the RIFF header and the format chunk and drops
  // the data chunk's header.
  const Row rows[] = {
      {"silence", testing::RecordingOf("", form), "TAPE.WAV", "no leader found"},
      {"noise", testing::WavFile(hiss, noisy), "TAPE.WAV", "no leader found"},
      {"checksum errors", testing::RecordingOf(damaged_tape, form), "TAPE.WAV",
       "checksum errors from byte "},
      {"no name block", testing::RecordingOf(std::string(200, '\x55'), form), "TAPE.WAV",
       "no name block"},
      {"not a RIFF file", "10 PRINT\r", "NOTES.WAV", "no RIFF WAVE recording"},
      {"not PCM", WithFormat(3, 1, 44100, 32), "TAPE.WAV", "not PCM"},
      {"24-bit", WithFormat(1, 1, 44100, 24), "TAPE.WAV", "24-bit"},
      {"3 channels", WithFormat(1, 3, 44100, 16), "TAPE.WAV", "3 channels"},
      {"96,000 Hz", WithFormat(1, 1, 96000, 16), "TAPE.WAV", "96000 samples a second"},
      {"7,999 Hz", WithFormat(1, 1, 7999, 16), "TAPE.WAV", "7999 samples a second"},
      {"no data chunk", testing::WavFile({}, form).substr(0, 36), "TAPE.WAV", "without a data"},
  };
  for (const Row& row : rows) {
    // The detail is searched for the given words instead of being compared whole, as it can also
    // hold positions.
    EXPECT_NE(DetailOf(row.wav, row.name).find(row.detail), std::string::npos)
        << row.what << ": " << DetailOf(row.wav, row.name);
  }
  // The byte named is where the damaged block's sound begins.
  const std::string detail = DetailOf(testing::RecordingOf(damaged_tape, form));
  const std::uint64_t byte = std::stoull(detail.substr(detail.find("byte ") + 5));
  // Turns the byte position into seconds: 44 bytes of header, then 2 bytes a sample at 22050
  // samples a second.
  const double second = static_cast<double>(byte - 44) / 2 / 22050;
  // A leader byte 0x55 alternates 1200 Hz and 2400 Hz cycles, which averages 1600 bits a second,
  // so 128 bytes last 0.64 s. With 0.2 s of silence the block begins near 0.84 s, about byte
  // 37088; the bounds allow 0.776 s to 0.915 s.
  EXPECT_GT(second, 0.2 + 128 * 8 / 1600.0 * 0.9) << detail;  // after silence and leader
  EXPECT_LT(second, 0.2 + 130 * 8 / 1600.0 * 1.1) << detail;
}

TEST(TapeRecordingTest, ADamagedBlockMakesItsFileUnreadableAndSaysWhereInTheRecording) {
  CassetteImageWriter tape;
  tape.File(Files()[2]);
  // The number of blocks so far is the index that GAME's name block will get, so two further on is
  // its second data block.
  const std::size_t first_of_game = tape.Blocks().size();
  tape.File({"GAME", 1, false, testing::BytePattern(600)});
  std::string bytes = tape.Bytes();
  // Ten bytes in is past the sync byte, type and length, so a data byte changes and the checksum
  // no longer matches.
  bytes[tape.Blocks()[first_of_game + 2] + 10] ^= 0x08;
  tape.File(Files()[1]);
  // The writer still holds the undamaged tape, so only the part beyond the damaged copy is
  // appended. That works because flipping a bit did not change the length.
  bytes += tape.Bytes().substr(bytes.size());
  const Image image = RecordingImage(testing::RecordingOf(bytes));
  ASSERT_EQ(image.names(), (std::vector<std::string>{"NOTES", "GAME", "LOADER"}));
  EXPECT_EQ(image.ReadMember(0), Files()[2].bytes);
  // The damaged file stays in the listing with its error, and the file after it must decode as
  // usual.
  EXPECT_EQ(image.members()[1].error, kDiskMediaError);
  EXPECT_NE(image.members()[1].problem.find("of the recording"), std::string::npos)
      << image.members()[1].problem;
  EXPECT_EQ(image.ReadMember(2), Files()[1].bytes);
}

// Minutes of hiss before the tape, made as they are read: the recording is
// never held, and the decoder asks for it a piece at a time.
class LongRecording : public ImageBytes {
 public:
  LongRecording(double seconds, const std::string& tape) {
    form_.rate = 44100;
    form_.noise = 0.1;
    form_.silence = 0.5;
    std::vector<float> sound = testing::TapeSound(tape, form_);
    // The 44-byte header is dropped because hiss goes in front of the samples and a new header has
    // to state the joint length.
    tape_sound_ = testing::WavFile(sound, form_).substr(44);
    // Rounded to whole samples before doubling, so the tape's two-byte samples stay aligned. 120
    // seconds at 44100 give 10,584,000 bytes.
    hiss_bytes_ = static_cast<std::uint64_t>(seconds * form_.rate) * 2;
    header_ =
        testing::WavHeader(form_, static_cast<std::uint32_t>(hiss_bytes_ + tape_sound_.size()));
  }
  std::uint64_t Size() const override { return header_.size() + hiss_bytes_ + tape_sound_.size(); }
  // Each byte depends on its offset alone, so overlapping or repeated reads agree. Reads past the
  // end come back short or empty.
  std::string ReadAt(std::uint64_t offset, std::size_t count) const override {
    // Records the count asked for, not the bytes returned, so a request for everything would show
    // even near the end.
    largest_read_ = std::max(largest_read_, count);
    std::string out;
    for (std::uint64_t at = offset; at < offset + count && at < Size(); ++at) {
      if (at < header_.size()) {
        out += header_[at];
      } else if (at < header_.size() + hiss_bytes_) {
        // Hiss: a byte of a hash of the sample's place, as loud as the noise.
        const std::uint64_t sample = (at - header_.size()) / 2;
        // The remainder runs from 0 to 19660, so the level lies between -9830 and 9830 and fits a
        // signed 16-bit sample.
        const auto level = static_cast<std::int16_t>((sample * 2654435761u >> 7) % 19661) - 9830;
        // Even offsets give the low byte and odd ones the high byte: -9830 is 0xD99A, sent as 9A
        // and then D9.
        out += static_cast<char>((at - header_.size()) % 2 == 0 ? level & 0xFF : level >> 8 & 0xFF);
      } else {
        out += tape_sound_[at - header_.size() - hiss_bytes_];
      }
    }
    return out;
  }
  std::size_t largest_read() const { return largest_read_; }

 private:
  RecordingForm form_;
  std::string header_;
  std::uint64_t hiss_bytes_ = 0;
  std::string tape_sound_;
  // Mutable because ReadAt is const in the interface and still has to keep this record.
  mutable std::size_t largest_read_ = 0;
};

TEST(TapeRecordingTest, ALongRecordingIsReadInPiecesNeverWhole) {
  CassetteImageWriter tape;
  tape.File(Files()[2]);
  // The test keeps its own pointer to the source, so it can ask for the largest read after the
  // image is open.
  const auto recording = std::make_shared<LongRecording>(120, tape.Bytes());
  const Image image = Image::FromBytes(recording, "LONG.WAV");
  ASSERT_EQ(image.names(), std::vector<std::string>{"NOTES"});
  EXPECT_EQ(image.ReadMember(0), Files()[2].bytes);
  EXPECT_GT(recording->Size(), 10'000'000u);
  // kSamplePiece counts samples, and each takes two bytes here.
  EXPECT_LE(recording->largest_read(), kSamplePiece * 2);
}

}  // namespace
}  // namespace coco
