// asm6809: assembles 6809 source into a listing (and the CoCo's machine-code
// file), for the machine code of our own that cocosim runs.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "m6809/assembler.h"

namespace {

// Turns one source file into a listing and, on request, a machine-code file, each step passing its
// whole result to the next. main parses the options, reads the source into a string, has
// m6809::Assemble turn it into an Assembly, then writes the listing and after it the binary, so a
// failed listing means no binary. Usage mistakes travel as a thrown UsageError, file trouble as an
// empty optional or false once the message is printed, and main maps them to the exit status.
constexpr int kAssembled = 0;
constexpr int kSourceErrors = 1;
constexpr int kBadUsage = 2;
// The limit is 1,048,576 bytes, and a file of just that size still passes. The message in
// ReadSource says 1 MiB in words, so the two have to change together.
constexpr std::uintmax_t kLargestSource = 1 << 20;

constexpr const char* kHelp =
    "usage: asm6809 SOURCE [-o LISTING] [--bin FILE.BIN]\n"
    "\n"
    "Assembles MC6809 source into a listing (ADDR: BYTES  INSTRUCTION ; comment),\n"
    "on standard output unless -o names a file. --bin also writes the CoCo's\n"
    "machine-code file (segments, then the exec address of END, or of the first\n"
    "byte) for cocosim --run or LOADM.\n"
    "\n"
    "Source: [LABEL[:]] MNEMONIC [OPERAND] [; comment]; ORG, EQU, SETDP, END,\n"
    "FCB, FDB, FCC, RMB; expressions of decimal, $hex, %binary, 'c, labels and *\n"
    "with + and -; <expr direct and >expr extended; indexed n,X <n,X >n,X A,X\n"
    ",X+ ,--X [..] and n,PCR with n the offset from the next instruction.\n"
    "\n"
    "  -o LISTING      write the listing there\n"
    "  --bin FILE      write the machine-code file there\n"
    "  --help          this text\n"
    "\n"
    "Exit status: 0 assembled, 1 an error in the source (named by line),\n"
    "2 bad usage or a file that cannot be read or written.\n";

struct Options {
  std::string source;
  std::optional<std::string> listing;
  std::optional<std::string> binary;
};

struct UsageError {
  std::string what;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Taking the value moves i on, so the loop does not meet the file name again as the source.
    // The next argument is taken as it stands, even if it begins with a dash.
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError{arg + " needs a file name"};
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::cout << kHelp;
      std::exit(kAssembled);
    } else if (arg == "-o") {
      options.listing = value();
    } else if (arg == "--bin") {
      options.binary = value();
    } else if (!arg.empty() && arg[0] == '-') {
      throw UsageError{"unknown option " + arg + " (see --help)"};
    } else if (options.source.empty()) {
      options.source = arg;
    } else {
      throw UsageError{"one source file only (see --help)"};
    }
  }
  if (options.source.empty()) throw UsageError{"no source file (see --help)"};
  return options;
}

// The source is read whole, so its size is bounded first.
std::optional<std::string> ReadSource(const std::string& path) {
  // The error_code form reports a missing file here; the throwing form would get past main, whose
  // outer catch takes UsageError alone.
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) {
    std::cerr << "asm6809: cannot read " << path << ": " << error.message() << "\n";
    return std::nullopt;
  }
  if (size > kLargestSource) {
    std::cerr << "asm6809: " << path << " is larger than 1 MiB\n";
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  std::string text(static_cast<std::size_t>(size), '\0');
  file.read(text.data(), static_cast<std::streamsize>(size));
  // If the file got shorter after its size was taken, the read stops early, and this cuts off the
  // zero bytes that would otherwise be assembled as text.
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (file.bad()) {
    std::cerr << "asm6809: cannot read " << path << "\n";
    return std::nullopt;
  }
  return text;
}

// A new file beside the old one takes its name when complete: a link of that
// name is replaced, never written through, and the old file stays whole if
// writing fails.
bool WriteFile(const std::string& path, const std::string& data) {
  const std::filesystem::path target(path);
  std::filesystem::path temporary;
  std::mt19937_64 random(std::random_device{}());
  // The temporary name is in the target's own directory, so the rename stays within one file
  // system. symlink_status looks at the name itself, so even a link that points nowhere counts as
  // taken and another number is drawn.
  do {
    temporary = target.parent_path() / ("." + target.filename().string() + ".new-" +
                                        std::to_string(random() % 1000000000));
  } while (std::filesystem::exists(std::filesystem::symlink_status(temporary)));
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(data.data(), static_cast<std::streamsize>(data.size()));
    // Closing flushes what is still buffered, so a full disk shows in the stream's state before
    // the old file is replaced.
    file.close();
    if (!file) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      std::cerr << "asm6809: cannot write " << path << "\n";
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, target, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    std::cerr << "asm6809: cannot write " << path << ": " << error.message() << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = ParseOptions(argc, argv);
    const std::optional<std::string> source = ReadSource(options.source);
    if (!source) return kBadUsage;
    m6809::Assembly assembly;
    try {
      assembly = m6809::Assemble(*source);
    } catch (const m6809::AssemblyError& error) {
      // The part of what() up to its first colon and blank is cut, since the file name and line
      // number are already printed in front.
      std::cerr << "asm6809: " << options.source << ":" << error.line_number << ": "
                << std::string(error.what()).substr(std::string(error.what()).find(": ") + 2)
                << "\n";
      return kSourceErrors;
    }
    if (options.listing) {
      if (!WriteFile(*options.listing, assembly.listing_text)) return kBadUsage;
    } else {
      std::cout << assembly.listing_text << std::flush;
    }
    if (options.binary) {
      const std::vector<std::uint8_t> file = m6809::MachineCodeFile(assembly);
      if (!WriteFile(*options.binary, std::string(file.begin(), file.end()))) return kBadUsage;
    }
    return kAssembled;
  } catch (const UsageError& error) {
    std::cerr << "asm6809: " << error.what << "\n";
    return kBadUsage;
  }
}
