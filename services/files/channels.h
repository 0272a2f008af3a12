// The channel table: numbered channels through which files and the serial
// line are opened, written, read, positioned and closed.
//
// A channel is a disk file (modes output and binary) or a device such as the
// serial line (random mode), which registers its own opener. Names are DOS
// names (drive, "\" or "/" separators, any letter case); see dos_names.h for
// how they map onto the host. Every failure is a numbered error; a failed
// open leaves the channel number free.
//
//   OpenChannel(n, name, mode, record_length)
//       64 empty name or wildcard; 5 record length < 1 in random mode;
//       5 channel number outside 1..65535; 55 channel already open;
//       54 binary mode on a device, random mode on a disk file; 64 the
//       reserved devices (NULL:, KYBD:, SCRN:, CONS:, LPT1: to LPT3:);
//       68 COMn: without a serial line; 75 a directory, a named pipe, a
//       device or anything else that is not an ordinary file (for output:
//       a symbolic link is no obstacle, see below); file system errors by
//       errno (53, 76, 75, 70, 67, 61 ...)
//       Binary reads the file where it is and never creates one (53 when
//       it is missing). Output writes a new, hidden file in the same
//       directory, which takes the name's place when the channel is closed:
//       a link of that name is replaced, never followed (the other names
//       of a hard link keep the old file), the old file stays whole until
//       the new one is complete, and the new file keeps the old one's
//       permissions without set-id bits (else 0666 less the umask) and
//       its owner and group where the process may give them (root may;
//       others keep the group when it is one of theirs). A read-only file
//       is 75, as when written in place. A new file gets the letter case
//       the caller gave; an existing file of the name in another case is
//       replaced.
//   CloseChannel(n)          52 when not open; an output file takes its
//                            name's place (a failure removes it and keeps
//                            the old file; so does a write that failed
//                            before, whose file is cut short); the number
//                            is free even when closing fails
//   CloseAllChannels()       nothing open is fine; every channel is closed
//                            even when one fails, then the first failure
//                            is raised
//   AbandonAllChannels()     closes every channel without completing any
//                            output file: each one's new file is removed and
//                            the old file kept (the way out after an error
//                            or a signal); a destroyed channel does the same
//   NamesImageOfChannel(name, n)  true when `name` (through links, in any
//                            letter case) is the image file that holds the
//                            member open on channel n; false for a host
//                            file's channel
//   RemoveStaleNewFiles(name)  removes the new files of `name` that runs
//                            killed before their close left beside it
//                            (".NAME.new-PID-N"): only regular files of
//                            exactly that form, owned by this user, whose
//                            PID no process runs under; never fails (a
//                            name that leads nowhere has none, an image
//                            never has any)
//   NamesFileOfChannel(name, n)  true when `name` (through links, in any
//                            letter case) is the very file open on disk
//                            channel n; false when it names no file, or a
//                            member of an image
//   WriteText(n, t), WriteNumber(n, v), WriteLineEnd(n)    output mode only
//       (54 otherwise, 52 not open, 61 disk full); bytes go out at once;
//       a terminating signal that has arrived ends the program here (wait.h)
//       WriteNumber writes the number text form and one blank; WriteLineEnd
//       writes 13, 10
//   ReadBinaryBytes(n, count)  binary mode only (54); up to count bytes
//                            (5 below 0, 15 above 32,750); fewer set the end
//                            flag, a full read clears it
//   SetBytePosition(n, p)    binary mode; 63 for p < 0; clears the end flag;
//                            beyond the end is allowed
//   CurrentBytePosition(n), FileLength(n)   any disk file (54 for a device)
//   AtEndOfFile(n)           binary mode: true only after a short read
//   ChannelAt(n)             the channel itself, for a device's own
//                            operations (dynamic_cast to its class)
//   CocoFileOfChannel(n)     for a member of a disk or cassette image, its
//                            CoCo file type and ASCII flag; nothing for a
//                            host file, a device or a closed channel
//
// A name inside an image (directories.h) opens a member of it: binary mode
// reads the member's bytes in the form a host file of it holds (what the
// CoCo is owed: images/image.h HostFileOf), read and checked whole before
// the open succeeds, so a damaged member is 72 at its open (53 for a name
// the image does not hold); output mode is 70, an image being
// write-protected. Nothing is ever written into an image.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "services/text.h"

namespace coco {

enum class Mode { kOutput, kBinary, kRandom };

// What a member of an image is to the CoCo.
struct CocoFileFacts {
  unsigned char file_type = 0;  // 0 BASIC, 1 data, 2 machine code, 3 text
  bool ascii = false;           // the ASCII flag
};

// One open channel. Devices derive from it; disk files are internal.
class Channel {
 public:
  virtual ~Channel() = default;
};

// Opens a device channel for an upper-cased name such as "COM1:1200,N,8,1,CD"
// or "COM/dev/ttyUSB0:1200,N,8,1,CD" (a host device path keeps its case).
using DeviceOpener =
    std::function<std::unique_ptr<Channel>(const Text& upper_name, Mode mode, long record_length)>;
// `prefix` such as "COM"; a name of that prefix, a digit and ":" goes to it,
// and so does the prefix followed by an absolute host device path and ":".
// Registering a prefix again replaces its opener; an empty opener removes it.
void RegisterDeviceOpener(const Text& prefix, DeviceOpener opener);

void OpenChannel(long number, const Text& name, Mode mode, long record_length);
void CloseChannel(long number);
void CloseAllChannels();
void AbandonAllChannels() noexcept;
void RemoveStaleNewFiles(const Text& name);
bool NamesFileOfChannel(const Text& name, long number);
bool NamesImageOfChannel(const Text& name, long number);
bool ChannelIsOpen(long number);
std::optional<CocoFileFacts> CocoFileOfChannel(long number);
// The open channel `number` (error 52 when it is not open).
Channel& ChannelAt(long number);

void WriteText(long number, const Text& text);
void WriteNumber(long number, double value);
void WriteLineEnd(long number);

Text ReadBinaryBytes(long number, long count);
void SetBytePosition(long number, std::int64_t position);
std::int64_t CurrentBytePosition(long number);
std::int64_t FileLength(long number);
bool AtEndOfFile(long number);

}  // namespace coco
