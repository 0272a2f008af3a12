// The start-up answers given before the start.
#include "downloader/given_answers.h"

namespace coco {
namespace {

StartupAnswers g_answers;

// The answer given, or in the unattended mode the empty one.
std::optional<Text> AnswerOrDefault(const std::optional<std::string>& given, bool unattended) {
  if (given) return Text(*given);
  if (unattended) return Text();
  return std::nullopt;
}

}  // namespace

StartupAnswers& GivenAnswers() {
  return g_answers;
}

void GiveAnswers(const PendrakeArguments& arguments, bool unattended) {
  const bool directory_given = arguments.directory.has_value();
  g_answers = StartupAnswers{
      directory_given || unattended ? std::optional<Text>(Text()) : std::nullopt,
      AnswerOrDefault(arguments.directory, unattended),
      AnswerOrDefault(arguments.port, unattended),
      AnswerOrDefault(arguments.speed_answer, unattended),
  };
  // "A:\GAMES" answers both: the drive with its colon (so that Q: is no
  // quit), then the path on it.
  if (directory_given) {
    if (const std::optional<DriveDirectory> drive = DriveOfDirectory(*arguments.directory)) {
      g_answers.drive = Text(drive->drive);
      g_answers.directory = Text(drive->path);
    }
  }
}

}  // namespace coco
