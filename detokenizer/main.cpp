// quillmarsh: lists a tokenized CoCo BASIC program as ASCII text, or with
// --tokenize makes one of BASIC text.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "detokenizer/tokenize_run.h"
#include "detokenizer/translation_run.h"
#include "services/command_line.h"
#include "services/console/plain_output.h"
#include "services/program.h"

namespace {

constexpr char kCocoOption[] = "--coco";
constexpr char kTokenizeOption[] = "--tokenize";
constexpr char kTokenizeUsage[] =
    "Usage: quillmarsh --tokenize [--coco3] [--keep-case] [--start ADDRESS] TEXT|- [PROGRAM]\n";

// quillmarsh --tokenize ...: no screen, no keys; bad arguments are status 2.
int Tokenize(int argc, char** argv) {
  const std::vector<std::string> words(argv + 2, argv + argc);
  const coco::TokenizeArgumentsOrReason read = coco::ReadTokenizeArguments(words);
  if (!read.arguments) {
    std::fprintf(stderr, "quillmarsh: %s\n%s", read.reason.c_str(), kTokenizeUsage);
    return coco::kUsageErrorStatus;
  }
  coco::ProgramOptions options;
  options.use_terminal = false;
  options.read_keys = false;
  return coco::RunProgram(
      argc, argv, [&] { coco::RunTokenize(*read.arguments); }, options);
}

}  // namespace

int main(int argc, char** argv) {
  if (auto status = coco::HandleInformationOptions(coco::ProgramName::kQuillmarsh, argc, argv)) {
    return *status;
  }
  if (argc > 1 && std::strcmp(argv[1], kTokenizeOption) == 0) return Tokenize(argc, argv);
  coco::TranslationSettings settings;
  // Like --help and --version, --coco and --tokenize count only as the first
  // argument; every other word is a file name.
  std::vector<char*> arguments(argv, argv + argc);
  if (argc > 1 && std::strcmp(argv[1], kCocoOption) == 0) {
    settings.form = coco::ListingForm::kCocoList;
    arguments.erase(arguments.begin() + 1);
  }
  arguments.push_back(nullptr);

  coco::ProgramOptions options;
  options.use_terminal = coco::StandardStreamsAreTerminals();
  if (!options.use_terminal) {
    settings.plain_lines = &coco::StandardOutput();
    settings.plain_messages = &coco::StandardError();
  }
  return coco::RunProgram(
      static_cast<int>(arguments.size()) - 1, arguments.data(),
      [&] { coco::RunTranslation(settings); }, options);
}
