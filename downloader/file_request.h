// One file request of the CoCo: the name packet, the catalogue lookup, the
// file reply and the transfer screen, then the block phase.
//
// How this works: ReceiveFileName echoes the file-request byte and reads the
// 9-byte name packet (8 name bytes padded with blanks, then their checksum)
// within the response time-out counted from the echo; the abort byte ends it
// at any of the nine places. ServeFile finds the name, byte for byte, among
// the catalogue's host files and opens it as channel 2; for DLOADDIR and for
// a name without a file it reads the directory again first
// (catalogue_refresh.h). A "BIN" extension makes a machine-language file
// sent as it is; any other file whose first byte is 0xFF is a tokenized
// BASIC program, sent as the text the CoCo's LIST shows (which the CoCo
// tokenizes back as it loads it: its ROM refuses a binary BASIC reply), or
// from its second byte as binary when the CoCo could not take a line of it
// back (coco_form.h, which quillmarsh --coco shares); every other file is
// ASCII. Only a program's start is read to decide; all data is streamed from
// the file. A member of a disk or cassette image goes by its own file type
// instead, whatever its name: machine code (type 2) as ML, a tokenized
// program (type 0, binary) as its LIST text like a host file, anything with
// the ASCII flag (types 0, 1, 3) as text; binary data (type 1 or 3 without
// the flag) is no program the CoCo could load, and is refused with "File
// NAME holds data, not a program". A member the image cannot give whole gets
// "File NAME is damaged in the image"; it is read and checked whole at its
// open, before the file reply, so no transfer of it can stop half-way. For
// an image, DLOADDIR is the program kept in memory (state.h). A name that is
// not catalogued even then, whose file has gone, or whose directory can no
// longer be read, gets the not-found reply 0xC8 0xFF 0xFF 0x00, which the
// CoCo reports at once; so do the refusals and a file whose data would need
// more blocks than the CoCo can number ("File NAME is too large for the
// CoCo"), before any transfer screen.
// PENDRAKE with no file of that name is the companion program built in
// (companion/companion_code.h), served as machine code from every drive and
// image; a served file of that name wins, and the first time it is served
// row 14 says so.
//
//   ReceiveFileName()           valid (with the name), bad checksum, aborted
//                               or timed out; shows the last two
//   ServeFile(name)             the whole transfer, its end reported, then
//                               the beeps; nothing when not found
//   ClassifyFile(ext, first)    file type, format and where the data starts
//   ShowFileFacts(len, class, rate)  rows 18 to 20 of the transfer screen:
//                               "of  len", the time it should take at rate
//                               bytes a second, the file's type and format
//                               (the companion's transfers share them)
//   ShowStartTime()             row 23's start time and "End: ", where the
//                               end time goes
//   TransferSeconds(len, rate)  len / rate, an exact half to the even one
//   TransferTimeText(seconds)   "1:5" for 65 seconds
//   FileReply(type, format)     0xC8, type, format, checksum
//   NotFoundReply()             0xC8 0xFF 0xFF 0x00
//   BuiltInCompanionFile()      the built-in PENDRAKE as DLOADM takes it,
//                               its byte 2 the delay of the speed in use
#pragma once

#include <cstdint>
#include <optional>

#include "downloader/block_transfer.h"
#include "downloader/screen_places.h"
#include "services/text.h"

namespace coco {

constexpr long kNamePacketSize = 9;
constexpr long kNameSize = 8;
// The companion program, served by this name when no file has it.
constexpr char kCompanionName[] = "PENDRAKE";

enum class NameOutcome { kValid, kBadChecksum, kAborted, kTimedOut };

struct NameRequest {
  NameOutcome outcome = NameOutcome::kTimedOut;
  Text name;  // the 8 name bytes without trailing blanks, for kValid
};

enum class FileType : unsigned char { kBasic = 0x00, kMachineLanguage = 0x02 };

enum class DataStart {
  kFirstByte,   // the file as it is
  kSecondByte,  // a binary BASIC program without its marker byte
  kListText,    // a tokenized program as the CoCo's LIST shows it
};

struct FileClass {
  FileType type;
  FileFormat format;
  DataStart start;
  bool operator==(const FileClass&) const = default;
};

NameRequest ReceiveFileName();
// The transfer's result, or nothing for a name that is not served.
std::optional<TransferResult> ServeFile(const Text& name);

// `first_byte` is nothing for an empty file; `list_text_fits` tells whether
// a 0xFF file's LIST text can be taken back by the CoCo.
FileClass ClassifyFile(const Text& extension, std::optional<unsigned char> first_byte,
                       bool list_text_fits);
void ShowFileFacts(std::int64_t length, const FileClass& file_class, int bytes_per_second);
ScreenPlace ShowStartTime();
long TransferSeconds(std::int64_t length, int bytes_per_second);
Text TransferTimeText(long seconds);
Text FileReply(FileType type, FileFormat format);
Text NotFoundReply();
Text BuiltInCompanionFile();

}  // namespace coco
