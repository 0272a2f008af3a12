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
//       55 channel already open; 54 binary mode on a device; 68 no device;
//       file system errors by errno (53, 76, 75, 70, 67, 61, 72, 71, 51 ...)
//   CloseChannel(n)          52 when not open; output files cut at their end
//   CloseAllChannels()       nothing open is fine
//   WriteText(n, t), WriteNumber(n, v), WriteLineEnd(n)    output mode only
//       (54 otherwise, 52 not open, 61 disk full); bytes go out at once
//   ReadBinaryBytes(n, count)  up to count bytes; fewer set the end flag
//   SetBytePosition(n, p)    63 for p < 0; clears the end flag
//   CurrentBytePosition(n), FileLength(n), AtEndOfFile(n)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "services/text.h"

namespace coco {

enum class Mode { kOutput, kBinary, kRandom };

// One open channel. Devices derive from it; disk files are internal.
class Channel {
 public:
  virtual ~Channel() = default;
};

// Opens a device channel for an upper-cased name such as "COM1:1200,N,8,1,CD".
using DeviceOpener =
    std::function<std::unique_ptr<Channel>(const Text& upper_name, Mode mode, long record_length)>;
// `prefix` such as "COM"; a name of that prefix, a digit and ":" goes to it.
void RegisterDeviceOpener(const Text& prefix, DeviceOpener opener);

void OpenChannel(long number, const Text& name, Mode mode, long record_length);
void CloseChannel(long number);
void CloseAllChannels();
bool ChannelIsOpen(long number);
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
