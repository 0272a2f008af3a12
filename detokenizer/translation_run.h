// The translation run: the whole run of quillmarsh, from its title screen to
// its exit.
//
// How this works: the run takes the input name from the command tail or from
// its one prompt, derives the listing file's name, checks that the input
// exists and starts with the marker byte 0xFF, and then feeds the program
// line by line through the line decoder, showing each line and writing it to
// the listing file. It installs no error handler: a host failure ends it with
// the host's error report. Every way out goes through EndProgram, with
// status 0 after a normal end or an empty reply and 1 after "Can't find ",
// the marker message, the unknown-bytes report, or a listing name that is
// the program file itself or the image that holds it (by any name or link:
// the program is never overwritten).
//
// On a terminal the run uses the screen: title, status and size lines, and
// a fresh screen with the status line again whenever the cursor row has
// passed 22 before a decode step (so also before the end of the program or
// the unknown-bytes report). With plain output (standard output not a
// terminal) it writes no screen at all: the listing lines go to one output
// and the messages to another, and the title, status and size lines are
// left out; an output that cannot be written is a host error. The listing
// file is the same either way. In the CoCo's form the listing file holds
// exactly what pendrake sends the CoCo for the program (coco_form.h): its
// LIST text, or the file from its second byte when a line could not be
// typed back; the screen shows the lines all the same.
//
//   InputNameWithDefault(name)  name + ".bas" when it holds no "."
//   DerivedOutputName(input)    input up to and including its first "." + "trn"
//   DerivedMemberOutputName(input)  for a program inside an image: the
//                               same rule on its last component (a name
//                               without a dot gets ".trn"), the path before
//                               it kept, so the listing would go beside the
//                               member, into the image
//   NamesFromCommandTail(tail)  input and output names of a non-empty tail
//   RunTranslation(settings)    the run; ends with EndProgram or the report
#pragma once

#include "services/console/plain_output.h"
#include "services/text.h"

namespace coco {

enum class ListingForm {
  kListing,   // " 10  PRINT  A", lines ended by CR LF
  kCocoList,  // "10 PRINT A", the CoCo's LIST form, lines ended by CR (or
              // binary, as pendrake sends it)
};

struct TranslationSettings {
  ListingForm form = ListingForm::kListing;
  // Both set: plain output, the listing lines to `plain_lines` and the
  // messages to `plain_messages`, one per line. Both null: the screen.
  PlainOutput* plain_lines = nullptr;
  PlainOutput* plain_messages = nullptr;
};

struct FileNames {
  Text input;
  Text output;
};

Text InputNameWithDefault(const Text& name);
Text DerivedOutputName(const Text& input_name);
Text DerivedMemberOutputName(const Text& input_name);
// The tail must not be empty: the input name is the text before the first
// blank, the output name everything after it, unchanged (derived without a
// blank).
FileNames NamesFromCommandTail(const Text& tail);

[[noreturn]] void RunTranslation(const TranslationSettings& settings);

}  // namespace coco
