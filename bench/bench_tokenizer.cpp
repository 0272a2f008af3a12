// Tokenizer speed: lines per second for a 32 KiB BASIC text (typical lines:
// loops, prints, strings, functions, REM and DATA) made into its program
// file, the whole text at a time as quillmarsh --tokenize does it.
//
// usage: bench_tokenizer
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "basic/tokenizer.h"

namespace {

// Fills a text with numbered lines, turns it into a program file once untimed, then times repeated
// conversions of the same text. The untimed run settles whether the text is accepted and supplies
// the output size for the report. Each round yields one average time per text, and the median of
// those averages gives the reported speed.
constexpr double kTargetLinesPerSecond = 100000;
constexpr std::size_t kTextBytes = 32 * 1024;
constexpr int kRounds = 9;
constexpr int kRepetitionsPerRound = 20;

using Clock = std::chrono::steady_clock;

const std::vector<std::string> kLineTexts = {
    "FOR I=1 TO 10:PRINT \"HELLO\";I:NEXT I",
    "IF A$=\"Y\" THEN GOSUB 100 ELSE GOTO 200",
    "X=INT(RND(0)*100)+1:PRINT STR$(X);TAB(10);LEFT$(N$,3)",
    "REM THIS IS A REMARK WITH SOME WORDS IN IT",
    "DATA 1,2,3,4,5,6,7,8,9,10,\"TEN:ELEVEN\"",
    "SCORE=SCORE+LEN(A$)*2:IF SCORE>HI THEN HI=SCORE' NEW HIGH",
    "OPEN \"O\",#1,\"SCORES\":PRINT #1,HI:CLOSE #1",
    "pcls:pset(x,y,c):line(0,0)-(255,191),pset,b",
};

// Takes the sample lines in turn, numbered 10, 20, 30 and so on, and stops before the line that
// would pass kTextBytes, so the text ends on a whole line. `lines` is both the running index into
// the samples and the count handed back.
std::string MakeText(int& lines) {
  std::string text;
  lines = 0;
  for (int number = 10;; number += 10) {
    const std::string line =
        std::to_string(number) + " " + kLineTexts[lines % kLineTexts.size()] + "\r\n";
    if (text.size() + line.size() > kTextBytes) break;
    text += line;
    ++lines;
  }
  return text;
}

}  // namespace

int main() {
  int lines = 0;
  const std::string text = MakeText(lines);
  coco::TokenizerSettings settings;
  settings.start_address = coco::kColorBasicStart;  // the most room: 31,231 bytes
  // The timed loop does not look at `ok`, so a refused text has to stop the run here.
  const coco::TokenizedProgram program = coco::TokenizeProgram(text, settings);
  if (!program.ok) {
    std::fprintf(stderr, "bench_tokenizer: %s\n", coco::ProblemText(program.problem).c_str());
    return 1;
  }
  std::vector<double> seconds;
  std::size_t checksum = 0;
  for (int round = 0; round < kRounds; ++round) {
    const Clock::time_point start = Clock::now();
    for (int repetition = 0; repetition < kRepetitionsPerRound; ++repetition) {
      // Adding up the sizes and printing the sum keeps each result in use.
      checksum += coco::TokenizeProgram(text, settings).file.size();
    }
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count() /
                      kRepetitionsPerRound);
  }
  std::sort(seconds.begin(), seconds.end());
  // Nine sorted rounds put the middle one at index 4.
  const double median = seconds[seconds.size() / 2];
  const double lines_per_second = lines / median;
  std::printf("bench_tokenizer: %zu bytes of text, %d lines, into a %zu-byte program file\n",
              text.size(), lines, program.file.size());
  std::printf("  median %.3f ms per text (best %.3f ms): %.0f lines/s, %.1f MiB/s of text\n",
              median * 1e3, seconds.front() * 1e3, lines_per_second,
              text.size() / median / (1024.0 * 1024.0));
  std::printf("  target %.0f lines/s: ratio %.2f (checksum %zu)\n", kTargetLinesPerSecond,
              lines_per_second / kTargetLinesPerSecond, checksum);
  return 0;
}
