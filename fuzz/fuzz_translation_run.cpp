// Arbitrary files through the whole translation run, with the real file
// services in a scratch directory and the headless console. Whatever the
// file holds, the run must end by itself, and the listing file must hold
// exactly the lines that the line walk gives for the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "basic/line_decoder.h"
#include "detokenizer/translation_run.h"
#include "services/console/console.h"
#include "services/errors.h"
#include "services/files/channels.h"
#include "services/files/directories.h"

namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The listing that the line walk gives for `file`, as the run writes it.
std::string ExpectedListing(const std::string& file) {
  coco::MemoryByteSource source(file);
  source.ReadByte();
  coco::LineDecoder decoder(source);
  decoder.SetDeclaredLength(coco::ReadDeclaredLength(source));
  std::string listing;
  while (!source.AtEnd()) {
    const coco::DecodeResult result = decoder.DecodeNextLine();
    if (result.outcome != coco::LineOutcome::kLine) break;
    listing += result.line + "\r\n";
  }
  return listing;
}

std::string g_directory;

void RemoveDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(g_directory, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_directory = (std::filesystem::temp_directory_path() / "fuzz-run-XXXXXX").string();
  if (!mkdtemp(g_directory.data())) std::abort();
  std::atexit(RemoveDirectory);
  std::filesystem::current_path(g_directory);
  coco::ResetDrivesForTesting();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  std::filesystem::remove("PROG.trn");
  std::ofstream("PROG.bas", std::ios::binary) << file;
  coco::UseHeadlessConsole();
  coco::ResetErrorStateForTesting();
  coco::SetCommandTail("PROG");
  try {
    coco::RunTranslation({});
  } catch (const coco::ProgramEnd&) {
  }
  coco::CloseAllChannels();
  const bool is_program = !file.empty() && static_cast<unsigned char>(file[0]) == 0xFF;
  if (is_program != std::filesystem::exists("PROG.trn")) __builtin_trap();
  if (is_program && ReadFile("PROG.trn") != ExpectedListing(file)) __builtin_trap();
  return 0;
}
