// quillmarsh: lists a tokenized CoCo BASIC program as ASCII text.
#include <cstring>
#include <iostream>
#include <vector>

#include "detokenizer/translation_run.h"
#include "services/program.h"

namespace {

constexpr char kUsage[] =
    "usage: quillmarsh [--coco] [PROGRAM [LISTING]]\n"
    "       quillmarsh --help | --version\n"
    "Lists a tokenized Color Computer BASIC program: on the screen and in LISTING\n"
    "(default: PROGRAM up to its first dot, then \"trn\"; PROGRAM gets \".bas\" when\n"
    "it has no dot). Without PROGRAM it asks for one.\n"
    "  --coco     write the program as the CoCo's LIST command shows it\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

bool IsOption(const char* argument, const char* option) {
  return std::strcmp(argument, option) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  coco::TranslationSettings settings;
  // The options come first; whatever follows is the command tail.
  std::vector<char*> arguments{argv[0]};
  int index = 1;
  for (; index < argc && argv[index][0] == '-' && argv[index][1] == '-'; ++index) {
    if (IsOption(argv[index], "--help")) {
      std::cout << kUsage;
      return 0;
    }
    if (IsOption(argv[index], "--version")) {
      std::cout << "quillmarsh " COCO_VERSION "\n";
      return 0;
    }
    if (!IsOption(argv[index], "--coco")) {
      std::cerr << "quillmarsh: unknown option " << argv[index] << "\n" << kUsage;
      return 1;
    }
    settings.form = coco::ListingForm::kCocoList;
  }
  arguments.insert(arguments.end(), argv + index, argv + argc);
  arguments.push_back(nullptr);

  coco::ProgramOptions options;
  options.use_terminal = coco::StandardStreamsAreTerminals();
  if (!options.use_terminal) {
    settings.plain_lines = &std::cout;
    settings.plain_messages = &std::cerr;
  }
  return coco::RunProgram(
      static_cast<int>(arguments.size()) - 1, arguments.data(),
      [&] { coco::RunTranslation(settings); }, options);
}
