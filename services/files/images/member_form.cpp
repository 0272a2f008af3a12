// Tape members in the form of host files: the program header, LOADM segments.
#include "services/files/images/member_form.h"

#include "services/errors.h"

namespace coco {
namespace {

constexpr std::uint32_t kAddressSpace = 0x10000;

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

std::string HostFormOfMember(ImageKind kind, const ImageMember& member, std::string bytes) {
  if (kind != ImageKind::kCassette) return bytes;
  // The ML loader takes a tape's machine code whatever its ASCII flag says.
  if (member.file_type == kMachineCodeFile)
    return MachineCodeFile(bytes, member.load_address, member.exec_address);
  if (member.file_type == kBasicFile && !member.ascii) return TapeProgramFile(bytes);
  return bytes;
}

}  // namespace coco
