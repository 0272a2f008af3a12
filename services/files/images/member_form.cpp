// Tape members in the form of host files: the program header, LOADM segments.
#include "services/files/images/member_form.h"

#include "services/errors.h"
#include "services/files/images/record_fields.h"

namespace coco {
namespace {

// One past the highest address, 0xFFFF.
constexpr std::uint32_t kAddressSpace = 0x10000;
constexpr std::size_t kRecordHeader = 5;   // mark, length, address
constexpr std::size_t kProgramHeader = 3;  // marker, length
constexpr std::size_t kLinkSize = 2;
constexpr std::size_t kLineNumberSize = 2;

// High byte first: 0x1234 is appended as 0x12, 0x34. Bits above the low 16 are lost, so callers
// check their sizes before coming here.
void AppendWord(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value >> 8 & 0xFF));
  out.push_back(static_cast<char>(value & 0xFF));
}

}  // namespace

std::string TapeProgramFile(std::string_view program) {
  if (program.size() > kLargestSegment)
    Fail(kDiskMediaError, "a program of " + std::to_string(program.size()) + " bytes");
  std::string file(1, static_cast<char>(kProgramFileMarker));
  AppendWord(file, static_cast<std::uint32_t>(program.size()));
  file += program;
  return file;
}

std::string MachineCodeFile(std::string_view code, std::uint16_t load_address,
                            std::uint16_t exec_address) {
  if (code.size() > kLargestSegment)
    Fail(kDiskMediaError, "machine code of " + std::to_string(code.size()) + " bytes");
  // The sum is made in size_t and does not wrap at 16 bits. Code may end exactly at the top: 0x100
  // bytes at 0xFF00 reach 0x10000 and pass, 0x101 bytes fail.
  if (load_address + code.size() > kAddressSpace)
    Fail(kDiskMediaError, "machine code that runs past the end of memory");
  std::string file;
  if (!code.empty()) {
    file.push_back(static_cast<char>(kSegmentMark));
    AppendWord(file, static_cast<std::uint32_t>(code.size()));
    AppendWord(file, load_address);
    file += code;
  }
  file.push_back(static_cast<char>(kEndRecordMark));
  AppendWord(file, 0);
  AppendWord(file, exec_address);
  return file;
}

// Walks from record to record by their lengths. For 00 00 02 0E 00 AA BB FF 00 00 0E 00, at goes
// from 0 to 7, where five bytes starting with 0xFF remain: true.
bool IsSegmentForm(std::string_view bytes) {
  std::size_t at = 0;
  bool segments = false;
  while (at < bytes.size() && ByteAt(bytes, at) == kSegmentMark) {
    if (bytes.size() - at < kRecordHeader) return false;
    const std::size_t length = WordAt(bytes, at + 1);
    // Without the zero test, a run of zero bytes would pass as empty segments. The check above
    // keeps the subtraction from wrapping.
    if (length == 0 || bytes.size() - at - kRecordHeader < length) return false;
    at += kRecordHeader + length;
    segments = true;
  }
  // A lone end record does not count, nor does one with bytes after it.
  return segments && bytes.size() - at == kRecordHeader && ByteAt(bytes, at) == kEndRecordMark;
}

// For 26 08 00 0A 87 00 00 00 the first link is not zero, text starts at 4, its 0x00 is at 5, and
// the link at 6 is zero: true. Empty input is true as well.
bool IsProgramBody(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < kLinkSize) return false;
    if (WordAt(bytes, at) == 0) return true;  // the end link
    const std::size_t text = at + kLinkSize + kLineNumberSize;
    if (text > bytes.size()) return false;
    const std::size_t end = bytes.find('\0', text);
    if (end == std::string_view::npos) return false;
    at = end + 1;
  }
  return true;
}

// The order of the tests decides: tape machine code is wrapped before its bytes are looked at, and
// the ASCII flag settles a member before the binary forms are tried.
HostForm HostFormOfMember(ImageKind kind, const ImageMember& member, std::string bytes) {
  const bool tape = kind == ImageKind::kCassette;
  // The ML loader takes a tape's machine code whatever its ASCII flag says.
  if (tape && member.file_type == kMachineCodeFile) {
    return {kMachineCodeFile, false,
            MachineCodeFile(bytes, member.load_address, member.exec_address)};
  }
  if (member.ascii) {
    // Zeros that only pad the end do no harm: "AB" and two zeros keeps its type, while "AB", a
    // zero and "C" becomes kDataFile.
    const std::size_t zero = bytes.find('\0');
    const bool cut =
        zero != std::string::npos && bytes.find_first_not_of('\0', zero) != std::string::npos;
    return {cut ? static_cast<unsigned char>(kDataFile) : member.file_type, true, std::move(bytes)};
  }
  // Tried before the BASIC tests and whatever the file type, so machine code filed as type 0 is
  // caught here.
  if (IsSegmentForm(bytes)) return {kMachineCodeFile, false, std::move(bytes)};
  if (tape && member.file_type == kBasicFile && IsProgramBody(bytes))
    return {kBasicFile, false, TapeProgramFile(bytes)};
  // The size test must come first, since ByteAt does not check its index and substr throws past
  // the end.
  const bool program_file = !tape && bytes.size() >= kProgramHeader &&
                            ByteAt(bytes, 0) == kProgramFileMarker &&
                            IsProgramBody(std::string_view(bytes).substr(kProgramHeader));
  if (program_file) return {kBasicFile, false, std::move(bytes)};
  if (member.file_type == kBasicFile) return {kDataFile, false, std::move(bytes)};
  return {member.file_type, false, std::move(bytes)};
}

}  // namespace coco
