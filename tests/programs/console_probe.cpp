// console_probe: a small program for the terminal's end-to-end test.
//
// It shows a title, code page 437 glyphs and a row-25 line, reads one
// answer, then reports every key it reads ("Key" and its byte codes) until
// Alt-E. With the argument "fail" it then fails with error 53 at location
// 4321 (no handler), so the error report shows; otherwise it ends with
// "Bye". With "headless" first, it runs without a terminal.
#include <cstring>
#include <iostream>
#include <string>

#include "services/console/console.h"
#include "services/console/screen.h"
#include "services/errors.h"
#include "services/program.h"

namespace {

constexpr long kFailingStep = 4321;
// A smiling face, light shade, a box corner, double line and corner, e
// acute, alpha, house.
constexpr char kGlyphs[] = "\x01\xb0\xc9\xcd\xbb\x82\xe0\x7f";

void ShowKeysUntilAltE() {
  const coco::Text alt_e{'\0', static_cast<char>(coco::kAltEScanCode)};
  for (;;) {
    coco::WaitForKey(std::nullopt);
    const coco::Text key = coco::ReadKey();
    coco::PrintText("Key");
    for (unsigned char code : key) coco::PrintNumber(code);
    coco::PrintLineEnd();
    if (key == alt_e) return;
  }
}

void Probe() {
  coco::ClearScreen();
  coco::MoveCursor(2, 5);
  coco::PrintText("Console probe");
  coco::MoveCursor(4, 1);
  coco::PrintText(kGlyphs);
  coco::MoveCursor(25, 1);
  coco::PrintText("row 25 stays");
  coco::MoveCursor(6, 1);
  coco::ReadAnswerLine("Answer", true, true);
  coco::PrintText("Field: [" + coco::NextAnswerField() + "]");
  coco::PrintLineEnd();
  ShowKeysUntilAltE();
  if (coco::CommandTail() == "fail") {
    coco::Step(kFailingStep, [] { coco::Fail(coco::kFileNotFound); });
  }
  coco::PrintText("Bye");
}

// "console_probe headless ...": keys from standard input, no terminal; the
// last screen goes to standard output at the end, rows without their
// trailing blanks.
int RunHeadless(int argc, char** argv) {
  coco::ProgramOptions options;
  options.use_terminal = false;
  const int status = coco::RunProgram(argc, argv, Probe, options);
  for (int row = 1; row <= coco::kScreenRows; ++row) {
    std::string text = coco::Screen().RowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    std::cout << text << '\n';
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "headless") == 0) return RunHeadless(argc - 1, argv + 1);
  return coco::RunProgram(argc, argv, Probe);
}
