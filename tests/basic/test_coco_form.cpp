// The form a tokenized program goes to the CoCo in: the choice between its
// LIST text and its binary form, the bytes of each, and how little of the
// file the choice reads.
#include "basic/coco_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "basic/list_form.h"
#include "tests/basic/program_bytes.h"

namespace coco {
namespace {

using coco::testing::ProgramBody;
using coco::testing::ProgramFile;

// A file of `bytes` followed by zeros up to `length`, with the bytes that
// were read counted.
class CountedFile : public ProgramFile {
 public:
  explicit CountedFile(std::string bytes, std::int64_t length = -1)
      : bytes_(std::move(bytes)),
        length_(length < 0 ? static_cast<std::int64_t>(bytes_.size()) : length) {}
  std::string Read(std::int64_t position, long count) override {
    const std::int64_t end = std::min(length_, position + count);
    std::string piece;
    for (std::int64_t at = position; at < end; ++at) {
      piece.push_back(at < static_cast<std::int64_t>(bytes_.size()) ? bytes_[at] : '\0');
    }
    read += static_cast<std::int64_t>(piece.size());
    return piece;
  }
  std::int64_t Length() override { return length_; }
  std::int64_t read = 0;

 private:
  std::string bytes_;
  std::int64_t length_;
};

std::string AllOf(CocoForm& form, long piece) {
  std::string bytes;
  for (std::string next; !(next = form.Next(piece)).empty();) bytes += next;
  return bytes;
}

TEST(CocoForm, ListTextWhenEveryLineCanBeTypedBackElseTheFileFromItsSecondByte) {
  const std::string body = ProgramBody({{10, "\x87 A"}, {20, "\x8A"}});
  struct Row {
    const char* what;
    std::string file;
    bool list_text;
    std::string sent;
  };
  const std::string lf = ProgramFile({{10, "\x87\"A\n5 \x8A\""}, {20, "B"}});
  const std::string cr = ProgramFile({{10, "A\rB"}});
  const std::string long_line = ProgramFile({{10, std::string(300, 'A')}});
  const Row rows[] = {
      {"LIST text", ProgramFile(body, body.size()), true, "10 PRINT A\r20 END\r"},
      {"filler after the declared length", ProgramFile(body + "junk", body.size()), true,
       "10 PRINT A\r20 END\r"},
      {"LF in a line", lf, false, lf.substr(1)},
      {"CR in a line", cr, false, cr.substr(1)},
      {"line too long to type", long_line, false, long_line.substr(1)},
      {"binary keeps what follows the declared length", long_line + "tail", false,
       long_line.substr(1) + "tail"},
      {"a lone marker", "\xFF", true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CountedFile file(row.file);
    CocoForm form(file);
    EXPECT_EQ(form.AsListText(), row.list_text);
    EXPECT_EQ(form.Length(), static_cast<std::int64_t>(row.sent.size()));
    EXPECT_EQ(AllOf(form, 128), row.sent);
    EXPECT_EQ(form.Position(), form.Length());
    EXPECT_EQ(form.Next(128), "");
    if (row.list_text) {
      EXPECT_EQ(row.sent, ListTextOfProgram(row.file));
    }
  }
}

TEST(CocoForm, TheChoiceReadsOnlyAsFarAsTheDeclaredLength) {
  const std::int64_t two_gigabytes = std::int64_t{2} << 30;
  const std::string small = ProgramFile({{10, "A\rB"}});  // binary
  // The largest declared length, 65,535 bytes of body, and a LIST text.
  std::vector<coco::testing::TokenizedLine> lines;
  for (int number = 1; number <= 400; ++number) lines.push_back({number, std::string(200, 'A')});
  const std::string body = ProgramBody(lines).substr(0, 0xFFFF);
  const std::string large = ProgramFile(body, 0xFFFF);
  for (const std::string& start : {small, large}) {
    CountedFile file(start, two_gigabytes);
    CocoForm form(file);
    EXPECT_LE(file.read, kLongestProgramStart);
    EXPECT_EQ(file.read, static_cast<std::int64_t>(start.size()));
    if (form.AsListText()) continue;
    // The binary form comes from the file as it is taken, piece by piece.
    file.read = 0;
    EXPECT_EQ(form.Length(), two_gigabytes - 1);
    std::string first_block = start.substr(1);
    first_block.resize(128, '\0');
    EXPECT_EQ(form.Next(128), first_block);
    EXPECT_EQ(file.read, 128);
  }
}

TEST(CocoForm, ProgramStartStopsAtTheEndOfAShortFile) {
  for (const std::string& file_bytes :
       {std::string("\xFF"), std::string("\xFF\x01\x00", 3), ProgramFile(std::string("ABC"), 10)}) {
    CountedFile file(file_bytes);
    EXPECT_EQ(ReadProgramStart(file), file_bytes);
  }
}

}  // namespace
}  // namespace coco
