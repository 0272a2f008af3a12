// Detokenizer speed and memory: lines per second of the line walk alone, and
// of quillmarsh translating a 32 KiB program to a listing file, with the
// program's peak resident memory and its time beside plain_lister's (below)
// for the same program; then the time per file of quillmarsh over
// a set of small programs, its output not a terminal, beside the time of a
// minimal C program (plain_lister, built beside this one) that reads the
// same program file and writes the same listing bytes. For small files the
// start of the program is most of that time.
//
// usage: bench_detokenizer [QUILLMARSH]   (default: $QUILLMARSH, else
//        ../detokenizer/quillmarsh beside this program's directory)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "basic/line_decoder.h"

extern char** environ;

namespace {

constexpr double kTargetLinesPerSecond = 50000;  // whole program, to a file
constexpr double kTargetPeakMebibytes = 16;
constexpr std::size_t kProgramBytes = 32 * 1024;
constexpr int kWalkRepetitions = 200;
constexpr int kProgramRuns = 7;
constexpr int kSmallPrograms = 40;
constexpr int kSmallProgramRounds = 25;

using Clock = std::chrono::steady_clock;

// Typical lines: loops, prints, strings, functions and operators.
const std::vector<std::string> kLineTexts = {
    "\x80 I\xB3"
    "1\xA5 10:\x87 \"HELLO\";I:\x8B I",
    "\x85 A$\xB3\"Y\"\xA7 \x81\xA6 100\x84 \x81\xA5 200",
    "X\xB3\xFF\x81(\xFF\x84(0)\xAD"
    "100)+1:\x87 \xFF\x88(X)",
    "\x82 THIS IS A REMARK WITH SOME WORDS IN IT",
    "\x86 1,2,3,4,5,6,7,8,9,10",
};

struct Program {
  std::string file;
  int lines = 0;
};

// A program of up to `bytes` bytes, or of `line_limit` lines when that
// comes first.
Program MakeProgram(std::size_t bytes = kProgramBytes, int line_limit = 1 << 30,
                    std::size_t first_text = 0) {
  std::string body;
  int number = 10;
  int lines = 0;
  while (lines < line_limit) {
    const std::string& text = kLineTexts[(first_text + lines) % kLineTexts.size()];
    if (body.size() + 5 + text.size() > bytes - 3) break;
    const unsigned link = 0x2601 + body.size() + 5 + text.size();
    body += {static_cast<char>(link >> 8), static_cast<char>(link & 0xFF),
             static_cast<char>(number >> 8), static_cast<char>(number & 0xFF)};
    body += text;
    body += '\0';
    number += 10;
    ++lines;
  }
  std::string file = {'\xFF', static_cast<char>(body.size() >> 8),
                      static_cast<char>(body.size() & 0xFF)};
  return {file + body, lines};
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BenchLineWalk(const Program& program) {
  std::size_t characters = 0;
  const auto start = Clock::now();
  for (int repetition = 0; repetition < kWalkRepetitions; ++repetition) {
    coco::MemoryByteSource source(program.file);
    source.ReadByte();
    coco::LineDecoder decoder(source);
    decoder.SetDeclaredLength(coco::ReadDeclaredLength(source));
    for (;;) {
      const coco::DecodeResult result = decoder.DecodeNextLine();
      if (result.outcome != coco::LineOutcome::kLine) break;
      characters += result.line.size();
    }
  }
  const double seconds = Seconds(Clock::now() - start);
  const double lines_per_second = kWalkRepetitions * program.lines / seconds;
  std::printf("line walk in memory: %.0f lines/s (%zu characters listed)\n", lines_per_second,
              characters);
}

std::string QuillmarshPath(int argc, char** argv) {
  if (argc > 1) return argv[1];
  if (const char* path = std::getenv("QUILLMARSH")) return path;
  return (std::filesystem::absolute(argv[0]).parent_path().parent_path() / "detokenizer" /
          "quillmarsh")
      .string();
}

std::string BesideThisProgram(char** argv, const std::string& name) {
  return (std::filesystem::absolute(argv[0]).parent_path() / name).string();
}

// Runs `words` in `directory` with its output to /dev/null; false when it
// could not run or did not end with status 0.
bool RunInDirectory(std::vector<std::string> words, const std::filesystem::path& directory,
                    rusage& usage) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const std::string previous = std::filesystem::current_path();
  std::filesystem::current_path(directory);
  const std::string program = words.front();
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  std::filesystem::current_path(previous);
  if (spawned != 0) return false;
  int status = 0;
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool RunQuillmarsh(const std::string& quillmarsh, const std::filesystem::path& directory,
                   rusage& usage) {
  return RunInDirectory({quillmarsh, "PROG.BAS", "OUT.TRN"}, directory, usage);
}

int BenchProgram(const Program& program, const std::string& quillmarsh,
                 const std::string& plain_lister) {
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() / ("bench_detokenizer." + std::to_string(getpid()));
  std::filesystem::create_directories(directory);
  std::ofstream(directory / "PROG.BAS", std::ios::binary) << program.file;
  // The median of several runs, and the highest peak of them; plain_lister
  // takes turns with quillmarsh, writing the listing of the run before.
  std::vector<double> times;
  std::vector<double> plain_times;
  long peak_kibibytes = 0;
  rusage first{};
  bool ran = RunQuillmarsh(quillmarsh, directory, first);
  for (int run = 0; run < kProgramRuns && ran; ++run) {
    rusage usage{};
    auto start = Clock::now();
    ran = RunQuillmarsh(quillmarsh, directory, usage);
    times.push_back(Seconds(Clock::now() - start));
    peak_kibibytes = std::max(peak_kibibytes, usage.ru_maxrss);
    start = Clock::now();
    ran =
        ran && RunInDirectory({plain_lister, "PROG.BAS", "OUT.TRN", "PLAIN.OUT"}, directory, usage);
    plain_times.push_back(Seconds(Clock::now() - start));
  }
  const auto listing_size = ran ? std::filesystem::file_size(directory / "OUT.TRN") : 0;
  std::filesystem::remove_all(directory);
  if (!ran) {
    std::fprintf(stderr, "bench_detokenizer: %s or %s did not run to a normal end\n",
                 quillmarsh.c_str(), plain_lister.c_str());
    return 1;
  }
  std::sort(times.begin(), times.end());
  std::sort(plain_times.begin(), plain_times.end());
  const double seconds = times[times.size() / 2];
  const double plain_seconds = plain_times[plain_times.size() / 2];
  const double lines_per_second = program.lines / seconds;
  const double peak_mebibytes = peak_kibibytes / 1024.0;
  std::printf(
      "quillmarsh, %zu-byte program, %d lines to a %ju-byte listing file"
      " (median of %d runs, process start included):\n",
      program.file.size(), program.lines, static_cast<std::uintmax_t>(listing_size), kProgramRuns);
  std::printf("  %.3f s, %.0f lines/s (target %.0f, ratio %.2f)\n", seconds, lines_per_second,
              kTargetLinesPerSecond, lines_per_second / kTargetLinesPerSecond);
  std::printf("  peak resident memory %.1f MiB (target under %.0f, ratio %.2f)\n", peak_mebibytes,
              kTargetPeakMebibytes, peak_mebibytes / kTargetPeakMebibytes);
  std::printf("  plain_lister: %.4f s for the same program and listing bytes; quillmarsh %.4f s\n",
              plain_seconds, seconds);
  std::printf("  ratio to plain_lister %.2f (goal: at most 1.0)\n", seconds / plain_seconds);
  return 0;
}

std::filesystem::path ScratchDirectory(const std::string& purpose) {
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() /
      ("bench_detokenizer." + purpose + "." + std::to_string(getpid()));
  std::filesystem::create_directories(directory);
  return directory;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Small programs of 2 to 41 lines: quillmarsh lists each to a file and to
// standard output (/dev/null); plain_lister reads each and writes the
// listing bytes that quillmarsh wrote to the same two places. The two take
// turns, file by file, so a busy machine slows both alike. Medians per
// file, over all rounds.
int BenchSmallPrograms(const std::string& quillmarsh, const std::string& plain_lister) {
  const std::filesystem::path directory = ScratchDirectory("small");
  std::size_t bytes = 0;
  for (int i = 0; i < kSmallPrograms; ++i) {
    const Program program = MakeProgram(kProgramBytes, 2 + i, i);
    bytes += program.file.size();
    std::ofstream(directory / ("P" + std::to_string(i) + ".BAS"), std::ios::binary) << program.file;
  }
  std::vector<double> quillmarsh_times;
  std::vector<double> plain_times;
  bool ran = true;
  for (int round = 0; round < kSmallProgramRounds && ran; ++round) {
    for (int i = 0; i < kSmallPrograms && ran; ++i) {
      const std::string name = "P" + std::to_string(i);
      rusage usage{};
      auto start = Clock::now();
      ran = RunInDirectory({quillmarsh, name + ".BAS", name + ".TRN"}, directory, usage);
      quillmarsh_times.push_back(Seconds(Clock::now() - start));
      start = Clock::now();
      ran = ran && RunInDirectory({plain_lister, name + ".BAS", name + ".TRN", name + ".OUT"},
                                  directory, usage);
      plain_times.push_back(Seconds(Clock::now() - start));
    }
  }
  std::filesystem::remove_all(directory);
  if (!ran) {
    std::fprintf(stderr, "bench_detokenizer: %s or %s did not run to a normal end\n",
                 quillmarsh.c_str(), plain_lister.c_str());
    return 1;
  }
  const double quillmarsh_ms = Median(quillmarsh_times) * 1e3;
  const double plain_ms = Median(plain_times) * 1e3;
  std::printf(
      "%d small programs (2 to %d lines, %zu bytes on average), listed %d times each,"
      " output not a terminal:\n",
      kSmallPrograms, kSmallPrograms + 1, bytes / kSmallPrograms, kSmallProgramRounds);
  std::printf("  quillmarsh:   median %.3f ms per file\n", quillmarsh_ms);
  std::printf("  plain_lister: median %.3f ms per file (a minimal C program, same bytes)\n",
              plain_ms);
  // The C toolkit's own lister took about 0.92 of plain_lister's time per
  // small file in paired runs: matching it is a ratio of about 0.9.
  std::printf("  ratio to plain_lister %.2f (goal: about 0.9)\n", quillmarsh_ms / plain_ms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Program program = MakeProgram();
  BenchLineWalk(program);
  const std::string quillmarsh = QuillmarshPath(argc, argv);
  const std::string plain_lister = BesideThisProgram(argv, "plain_lister");
  if (BenchProgram(program, quillmarsh, plain_lister) != 0) return 1;
  return BenchSmallPrograms(quillmarsh, plain_lister);
}
