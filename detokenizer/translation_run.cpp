// The translation run's steps, one function each.
#include "detokenizer/translation_run.h"

#include <string_view>

#include "basic/coco_form.h"
#include "basic/line_decoder.h"
#include "basic/list_form.h"
#include "services/console/console.h"
#include "services/errors.h"
#include "services/files/channels.h"
#include "services/files/directories.h"

namespace coco {
namespace {

// Call-site numbers of the steps that can fail.
namespace location {
constexpr long kShowTitle = 3010;
constexpr long kReadFileName = 3020;
constexpr long kFindInput = 3030;
constexpr long kLocateInput = 3035;
constexpr long kOpenInput = 3040;
constexpr long kReadMarker = 3050;
constexpr long kShowStatus = 3060;
constexpr long kOpenListing = 3070;
constexpr long kShowSize = 3080;
constexpr long kReadInput = 3090;
constexpr long kChooseCocoForm = 3092;
constexpr long kReadCocoForm = 3093;
constexpr long kRewindInput = 3094;
constexpr long kShowLine = 3110;
constexpr long kWriteLine = 3120;
constexpr long kWriteCocoForm = 3125;
constexpr long kShowReport = 3130;
constexpr long kCloseFiles = 3140;
constexpr long kFreshScreen = 3100;
constexpr long kFlushLines = 3150;
}  // namespace location

constexpr long kInputChannel = 1;
constexpr long kListingChannel = 2;
constexpr int kLastRowBeforeClearing = 22;
constexpr int kOrdinaryFiles = 0;
constexpr char kDefaultExtension[] = ".bas";
constexpr char kListingExtension[] = "trn";
constexpr long kAfterMarker = 1;
constexpr long kCocoFormPiece = 4096;
// Listing lines go to the file in pieces of about this size, not a write for
// every line and its line end: for a small program the whole listing is one
// write.
constexpr std::size_t kListingPiece = 16384;
constexpr char kListingLineEnd[] = "\r\n";

constexpr char kTitle[] = "Quillmarsh";
constexpr char kFirstCredit[] = "Tokenized Color Computer BASIC to ASCII";
constexpr char kSecondCredit[] = "Version " COCO_VERSION;
constexpr char kPrompt[] = "File to translate: ";

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

// The body bytes of the open input, one counted read at a time. The bytes
// are fetched in blocks, which gives the same bytes and the same end as
// reading one at a time, without a host read for every byte.
class InputChannelSource : public ByteSource {
 public:
  // As for a one-byte read: true once a read has found nothing left.
  bool AtEnd() const override { return at_end_; }

 private:
  static constexpr long kBlockBytes = 4096;
  int ReadPastWindow() override {
    if (at_end_) return kMissingByte;
    block_ = Step(location::kReadInput, [] { return ReadBinaryBytes(kInputChannel, kBlockBytes); });
    at_end_ = block_.empty();
    if (at_end_) return kMissingByte;
    SetWindow(std::string_view(block_).substr(1));
    return static_cast<unsigned char>(block_[0]);
  }

  Text block_;
  bool at_end_ = false;
};

// The input on channel 1, read at a position.
class InputProgramFile : public ProgramFile {
 public:
  std::string Read(std::int64_t position, long count) override {
    SetBytePosition(kInputChannel, position);
    return ReadBinaryBytes(kInputChannel, count);
  }
  std::int64_t Length() override { return FileLength(kInputChannel); }
};

class Run {
 public:
  explicit Run(const TranslationSettings& settings) : settings_(settings) {}
  [[noreturn]] void Perform();

 private:
  bool Plain() const { return settings_.plain_lines != nullptr; }
  void ShowTitle();
  // False on an empty reply at the prompt.
  bool ChooseNames();
  void CheckInputExists();
  void LocateInput();
  void CheckMarker();
  void ShowStatus();
  void WriteCocoForm();
  // False when the listing name is the program file itself.
  bool OpenListing();
  void FreshScreenPastRow22();
  void TranslateLines();
  void ShowAndWriteLine(const ProgramLine& line);
  void ShowUnknownBytes(std::int64_t location);
  void ShowMessage(const Text& message);
  void FlushListing();
  [[noreturn]] void End(int status);

  const TranslationSettings& settings_;
  FileNames names_;
  bool output_derived_ = false;  // no listing name given
  bool input_in_image_ = false;  // the program is a member of an image
  InputChannelSource input_;
  Text listing_;  // lines not yet written to the listing file
};

void Run::ShowTitle() {
  if (Plain()) return;
  Step(location::kShowTitle, [] {
    ClearScreen();
    MoveCursor(1, 20);
    PrintText(kTitle);
    PrintLineEnd();
    MoveCursor(2, 30);
    PrintText(kFirstCredit);
    PrintLineEnd();
    MoveCursor(3, 30);
    PrintText(kSecondCredit);
    PrintLineEnd();
    PrintLineEnd();
  });
}

bool Run::ChooseNames() {
  const Text tail = TrimLeft(CommandTail());
  if (!tail.empty()) {
    names_ = NamesFromCommandTail(tail);
    output_derived_ = tail.find(' ') == Text::npos;
    return true;
  }
  const Text reply = Step(location::kReadFileName, [&] {
    if (Plain()) {
      settings_.plain_messages->Write(Concatenate(kPrompt, "? "));
      settings_.plain_messages->Flush();
    }
    ReadAnswerLine(kPrompt, true, true);
    return NextAnswerField();
  });
  if (reply.empty()) return false;
  names_.input = InputNameWithDefault(reply);
  names_.output = DerivedOutputName(names_.input);
  output_derived_ = true;
  return true;
}

void Run::ShowMessage(const Text& message) {
  Step(location::kShowReport, [&] {
    if (Plain()) {
      settings_.plain_messages->WriteLine(message);
      settings_.plain_messages->Flush();
      return;
    }
    PrintText(message);
    PrintLineEnd();
  });
}

void Run::FlushListing() {
  if (listing_.empty()) return;
  Step(location::kWriteLine, [&] { WriteText(kListingChannel, listing_); });
  listing_.clear();
}

void Run::End(int status) {
  FlushListing();
  if (Plain()) Step(location::kFlushLines, [&] { settings_.plain_lines->Flush(); });
  Step(location::kCloseFiles, [] { CloseAllChannels(); });
  EndProgram(status);
}

void Run::CheckInputExists() {
  const Text match =
      Step(location::kFindInput, [&] { return FirstDirectoryMatch(names_.input, kOrdinaryFiles); });
  if (!match.empty()) return;
  ShowMessage("Can't find " + names_.input);
  EndProgram(kFailure);
}

// A program inside an image gets the default listing name from its own
// name, beside it in the image (which is error 70 when it is written),
// never from a dot of the image's name.
void Run::LocateInput() {
  const FileLocation where = Step(location::kLocateInput, [&] { return LocateFile(names_.input); });
  input_in_image_ = where.member.has_value();
  if (input_in_image_ && output_derived_) names_.output = DerivedMemberOutputName(names_.input);
}

void Run::CheckMarker() {
  Step(location::kOpenInput, [&] { OpenChannel(kInputChannel, names_.input, Mode::kBinary, 1); });
  const Text marker = Step(location::kReadMarker, [] { return ReadBinaryBytes(kInputChannel, 1); });
  if (!marker.empty() && static_cast<unsigned char>(marker[0]) == kProgramMarker) return;
  ShowMessage("'" + names_.input + "' is not a binary Color Computer BASIC file");
  End(kFailure);
}

void Run::ShowStatus() {
  if (Plain()) return;
  Step(location::kShowStatus, [&] {
    PrintText("Translating '" + names_.input + "' to ASCII.  Output will be in '" + names_.output +
              "'");
    PrintLineEnd();
  });
}

bool Run::OpenListing() {
  return Step(location::kOpenListing, [&] {
    if (NamesFileOfChannel(names_.output, kInputChannel)) return false;
    if (NamesImageOfChannel(names_.output, kInputChannel)) return false;
    RemoveStaleNewFiles(names_.output);
    OpenChannel(kListingChannel, names_.output, Mode::kOutput, 1);
    return true;
  });
}

void Run::FreshScreenPastRow22() {
  if (Plain()) return;
  Step(location::kFreshScreen, [&] {
    if (CursorRow() <= kLastRowBeforeClearing) return;
    ClearScreen();
    ShowStatus();
  });
}

void Run::ShowAndWriteLine(const ProgramLine& line) {
  const bool coco_form = settings_.form == ListingForm::kCocoList;
  const Text text = coco_form ? ListFormOfLine(line) : ListingTextOfLine(line);
  Step(location::kShowLine, [&] {
    if (Plain()) {
      settings_.plain_lines->WriteLine(text);
      return;
    }
    PrintText(text);
    PrintLineEnd();
  });
  if (coco_form) return;  // the listing holds the CoCo's bytes already
  listing_ += text;
  listing_ += kListingLineEnd;
  if (listing_.size() >= kListingPiece) FlushListing();
}

// The CoCo's form is made as pendrake makes it, so the listing holds exactly
// the bytes that pendrake sends for this program; the screen shows the lines
// of the walk as ever.
void Run::WriteCocoForm() {
  InputProgramFile file;
  CocoForm form = Step(location::kChooseCocoForm, [&] { return CocoForm(file); });
  for (;;) {
    const Text piece = Step(location::kReadCocoForm, [&] { return form.Next(kCocoFormPiece); });
    if (piece.empty()) break;
    Step(location::kWriteCocoForm, [&] { WriteText(kListingChannel, piece); });
  }
  Step(location::kRewindInput, [] { SetBytePosition(kInputChannel, kAfterMarker); });
}

void Run::ShowUnknownBytes(std::int64_t location) {
  const Text report = "Found unknown bytes in '" + names_.input + "' at location";
  Step(location::kShowReport, [&] {
    if (Plain()) {
      settings_.plain_lines->Flush();
      settings_.plain_messages->WriteLine(report + NumberText(location));
      settings_.plain_messages->Flush();
      return;
    }
    PrintLineEnd();
    PrintText(report);
    PrintNumber(location);
    PrintLineEnd();
    PrintLineEnd();
  });
}

void Run::TranslateLines() {
  LineDecoder decoder(input_);
  const std::int32_t length = ReadDeclaredLength(input_);
  decoder.SetDeclaredLength(length);
  if (!Plain()) {
    Step(location::kShowSize, [&] {
      PrintText("Approximate source file size is");
      PrintNumber(length);
      PrintText("bytes.");
      PrintLineEnd();
    });
  }
  while (!input_.AtEnd()) {
    FreshScreenPastRow22();
    const WalkResult walked = decoder.NextProgramLine();
    if (walked.outcome == LineOutcome::kEndOfProgram) return;
    if (walked.outcome == LineOutcome::kUnknownBytes) {
      ShowUnknownBytes(walked.location);
      End(kFailure);
    }
    ShowAndWriteLine(walked.line);
  }
}

void Run::Perform() {
  ShowTitle();
  if (!ChooseNames()) EndProgram(kSuccess);
  CheckInputExists();
  LocateInput();
  CheckMarker();
  if (!Plain()) Step(location::kShowStatus, [] { ClearScreen(); });
  ShowStatus();
  if (!OpenListing()) {
    const Text what =
        input_in_image_ ? "the image that holds the program" : "the program file itself";
    ShowMessage("'" + names_.output + "' is " + what + ": name another listing file");
    End(kFailure);
  }
  if (settings_.form == ListingForm::kCocoList) WriteCocoForm();
  TranslateLines();
  End(kSuccess);
}

}  // namespace

Text InputNameWithDefault(const Text& name) {
  return name.find('.') == Text::npos ? name + kDefaultExtension : name;
}

Text DerivedOutputName(const Text& input_name) {
  return input_name.substr(0, input_name.find('.') + 1) + kListingExtension;
}

Text DerivedMemberOutputName(const Text& input_name) {
  const std::size_t separator = input_name.find_last_of("\\/");
  std::size_t start = separator == Text::npos ? 0 : separator + 1;
  if (start == 0 && input_name.size() >= 2 && input_name[1] == ':') start = 2;
  const Text member = input_name.substr(start);
  const std::size_t dot = member.find('.');
  const Text stem = dot == Text::npos ? member + "." : member.substr(0, dot + 1);
  return input_name.substr(0, start) + stem + kListingExtension;
}

FileNames NamesFromCommandTail(const Text& tail) {
  const std::size_t blank = tail.find(' ');
  if (blank == Text::npos) {
    const Text input = InputNameWithDefault(tail);
    return {input, DerivedOutputName(input)};
  }
  return {InputNameWithDefault(tail.substr(0, blank)), tail.substr(blank + 1)};
}

void RunTranslation(const TranslationSettings& settings) {
  Run run(settings);
  run.Perform();
}

}  // namespace coco
