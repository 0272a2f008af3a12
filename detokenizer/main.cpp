// quillmarsh: lists a tokenized CoCo BASIC program as ASCII text.
#include <cstring>
#include <vector>

#include "detokenizer/translation_run.h"
#include "services/command_line.h"
#include "services/console/plain_output.h"
#include "services/program.h"

namespace {

constexpr char kCocoOption[] = "--coco";

}  // namespace

int main(int argc, char** argv) {
  if (auto status = coco::HandleInformationOptions(coco::ProgramName::kQuillmarsh, argc, argv)) {
    return *status;
  }
  coco::TranslationSettings settings;
  // Like --help and --version, --coco counts only as the first argument;
  // every other word is a file name.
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
