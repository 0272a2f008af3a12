// The program line walk of tokenized CoCo BASIC.
//
// A tokenized program file is the marker byte 0xFF, the declared program
// length (two bytes, high first) and the program body. Each line of the body
// is a two-byte link (read and not used), a two-byte line number, its text
// (characters 0x01-0x7F, statement tokens 0x80-0xFE, the function prefix
// 0xFF and one function token) and a terminator 0x00.
//
// The end of the body is found only by counting body bytes against the
// declared length, never by a link value: every body byte asked for is one
// counted read, a read beyond the physical end counts too and yields -1.
// The walk stops with "end of program" when the length runs out inside a
// line's link or line number, and with "unknown bytes" when a line number
// is lower than the highest one before it (equal numbers are fine).
//
//   ByteSource               where the bytes come from: ReadByte() gives
//                            0..255, or -1 at the physical end; AtEnd() is
//                            true once a read has found that end
//   MemoryByteSource(bytes)  an in-memory file
//   ReadDeclaredLength(src)  the two header bytes as 256 x high + low
//                            (0..65535), each missing byte counting as -1
//   LineDecoder(src)         the decoder state over a source, positioned at
//                            the first body byte
//     SetDeclaredLength(n)   once, after the header
//     NextProgramLine()      the next line as pieces, or a stop
//     DecodeNextLine()       the next line as listing text, or a stop
//   ListingTextOfLine(line)  " 10  PRINT  A": blank, number, blank, texts
//
// Raises no numbered error of its own; a source may (a host read failure).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace coco {

// The walk reads a program byte by byte: the bytes at hand (a window the
// source sets) come without a call through the source, which is asked only
// when they are used up.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next byte, 0 to 255, or -1 when the source is at its physical end.
  int ReadByte() {
    if (next_ != end_) return static_cast<unsigned char>(*next_++);
    return ReadPastWindow();
  }
  // True once a read has found the physical end.
  virtual bool AtEnd() const = 0;

 protected:
  // The bytes that ReadByte hands out next; they must outlive their use.
  void SetWindow(std::string_view bytes) {
    next_ = bytes.data();
    end_ = next_ + bytes.size();
  }

 private:
  // The window is used up: the next byte (and a new window), or -1.
  virtual int ReadPastWindow() = 0;

  const char* next_ = nullptr;
  const char* end_ = nullptr;
};

constexpr int kMissingByte = -1;
// The first byte of a tokenized program file.
constexpr int kProgramMarker = 0xFF;

class MemoryByteSource : public ByteSource {
 public:
  // `bytes` must outlive the source.
  explicit MemoryByteSource(std::string_view bytes) { SetWindow(bytes); }
  bool AtEnd() const override { return at_end_; }

 private:
  int ReadPastWindow() override;

  bool at_end_ = false;
};

std::int32_t ReadDeclaredLength(ByteSource& source);

// One element of a line's text.
struct LinePiece {
  enum class Kind { kCharacter, kStatementToken, kFunctionToken };
  Kind kind;
  int value;  // the character or the token byte (after the prefix)
  bool operator==(const LinePiece&) const = default;
};

struct ProgramLine {
  std::int32_t number = 0;
  std::vector<LinePiece> pieces;
};

enum class LineOutcome { kLine, kEndOfProgram, kUnknownBytes };

struct WalkResult {
  LineOutcome outcome;
  ProgramLine line;           // for kLine
  std::int64_t location = 0;  // for kUnknownBytes
};

struct DecodeResult {
  LineOutcome outcome;
  std::string line;           // for kLine, without a line end
  std::int64_t location = 0;  // for kUnknownBytes
};

std::string ListingTextOfLine(const ProgramLine& line);

class LineDecoder {
 public:
  explicit LineDecoder(ByteSource& source) : source_(source) {}
  void SetDeclaredLength(std::int32_t length) { declared_length_ = length; }
  WalkResult NextProgramLine();
  DecodeResult DecodeNextLine();

 private:
  struct CountedByte {
    int value;
    bool overrun;
  };
  CountedByte CountedRead();
  // Reads the link and the line number; false when the length ran out.
  bool ReadLineHeader();
  void ReadLineText(ProgramLine& line);

  ByteSource& source_;
  std::int64_t byte_counter_ = 0;
  std::int32_t declared_length_ = 0;
  std::int32_t current_line_number_ = 0;
  std::int32_t previous_line_number_ = 0;
};

}  // namespace coco
