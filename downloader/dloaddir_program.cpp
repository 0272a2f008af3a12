// dloaddir.bas: the CoCo program that lists the served files.
#include "downloader/dloaddir_program.h"

#include "downloader/locations.h"
#include "downloader/state.h"
#include "services/errors.h"
#include "services/files/channels.h"
#include "services/files/directories.h"

namespace coco {
namespace {

constexpr long kProgramRecordLength = 128;
constexpr long kFirstNameLineNumber = 11;  // 10 + entry 1

constexpr char kFirstLine[] = "1 CLS";
constexpr char kPrintStatement[] = " ? ";
constexpr char kQuote[] = "\"";
constexpr char kNextZone[] = ",";
constexpr char kPageEnd[] = ": INPUT \"PRESS ENTER FOR MORE \";QQ$:CLS";
constexpr char kLastStatement[] = " ?";
constexpr char kLineEnd[] = "\r\n";
constexpr char kBlankAfterNumber[] = " ";

bool HoldsNonBlank(const Text& text) {
  return !TrimRight(text).empty();
}

// A line number as WriteNumber writes it: the number text form and a blank.
Text LineNumberText(long number) {
  // This must give the same bytes as WriteNumber, or the program held in memory would differ from
  // the one written to disk.
  return Concatenate(NumberText(static_cast<double>(number)), kBlankAfterNumber);
}

}  // namespace

Text NameLineText(long i, const Text& name, const Text& extension) {
  Text line = Concatenate(kPrintStatement, kQuote);
  line = Concatenate(line, name);
  if (HoldsNonBlank(extension)) line = Concatenate(Concatenate(line, "."), extension);
  // The trailing comma moves BASIC to the next print zone instead of a new row, which puts two
  // names on a row.
  line = Concatenate(Concatenate(line, kQuote), kNextZone);
  // Entries count from 1, so the pause follows entries 30, 60 and so on.
  if (i % kNamesPerPage == 0) line = Concatenate(line, kPageEnd);
  return line;
}

void WriteDloaddirProgram(long file_count, long channel) {
  Step(location::kOpenDloaddirProgram,
       [&] { OpenChannel(channel, kDloaddirFileName, Mode::kOutput, kProgramRecordLength); });
  Step(location::kWriteFirstProgramLine, [&] {
    WriteText(channel, kFirstLine);
    WriteLineEnd(channel);
  });
  const FileCatalogue& catalogue = Catalogue();
  for (long i = 1; i <= file_count; ++i) {
    const Text line = NameLineText(i, catalogue.names.At(i), catalogue.extensions.At(i));
    Step(location::kWriteNameLine, [&] {
      WriteNumber(channel, static_cast<double>(kFirstNameLineNumber + i - 1));
      WriteText(channel, line);
      WriteLineEnd(channel);
    });
  }
  Step(location::kWriteLastProgramLine, [&] {
    WriteNumber(channel, static_cast<double>(kFirstNameLineNumber + file_count));
    WriteText(channel, kLastStatement);
    WriteLineEnd(channel);
  });
  Step(location::kCloseDloaddirProgram, [&] { CloseChannel(channel); });
}

// Builds in one text what WriteDloaddirProgram sends through the channel; a change to the layout
// of either must be made in both.
Text DloaddirProgramText(long file_count) {
  const FileCatalogue& catalogue = Catalogue();
  Text program = Concatenate(kFirstLine, kLineEnd);
  for (long i = 1; i <= file_count; ++i) {
    const Text line = NameLineText(i, catalogue.names.At(i), catalogue.extensions.At(i));
    program += LineNumberText(kFirstNameLineNumber + i - 1) + line + kLineEnd;
  }
  return program + LineNumberText(kFirstNameLineNumber + file_count) + kLastStatement + kLineEnd;
}

void StoreDloaddirProgram(long file_count, long channel) {
  const bool in_image = Step(location::kAskWhetherImage, [] { return IsImageDirectory(Text{}); });
  if (in_image) {
    DloaddirInMemory() = DloaddirProgramText(file_count);
    return;
  }
  // Dropping the in-memory program first keeps a listing from an earlier image directory from
  // outliving the move to an ordinary one.
  DloaddirInMemory().reset();
  WriteDloaddirProgram(file_count, channel);
}

}  // namespace coco
