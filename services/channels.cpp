// The channel table: disk files in output and binary mode, and the device
// channels that other modules open through their registered openers.
#include "services/channels.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "services/directories.h"
#include "services/dos_names.h"
#include "services/errors.h"
#include "services/images/image_directory.h"

namespace coco {
namespace {

constexpr long kFirstChannel = 1;
constexpr long kLastChannel = 65535;
constexpr char kDeviceMark = ':';
constexpr char kDevicePathStart = '/';
constexpr std::string_view kLineEnd = "\r\n";
constexpr char kBlankAfterNumber = ' ';
// The process's umask takes its bits away from this when a file is created.
constexpr mode_t kNewFilePermissions = 0666;
// Device words of the DOS name space that no program opens.
constexpr std::array<std::string_view, 7> kReservedDevices = {
    "NULL:", "KYBD:", "SCRN:", "CONS:", "LPT1:", "LPT2:", "LPT3:"};
// Open flags: no controlling terminal, never blocking on a special file
// before it is refused.
constexpr int kCommonFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr int kOutputFlags = O_WRONLY | O_CREAT | O_TRUNC | kCommonFlags;
// O_CREAT applies to reading too: opening a missing name in binary mode creates an empty file and
// does not fail.
constexpr int kBinaryFlags = O_RDONLY | O_CREAT | kCommonFlags;

// Takes the error as a value, so that later calls cannot change it before strerror reads it.
[[noreturn]] void FailWithErrno(int error, const std::string& what, bool missing_is_directory) {
  Fail(ErrorFromErrno(error, missing_is_directory), what + ": " + std::strerror(error));
}

// A disk file open in output or binary mode. Output goes to the file at
// once; nothing waits in a buffer.
class DiskFile : public Channel {
 public:
  DiskFile(int fd, Mode mode, std::string path) : fd_(fd), mode_(mode), path_(std::move(path)) {}
  // Closes without reporting errors, for opens that fail halfway and for stack unwinding. A
  // regular close goes through Finish, which leaves -1 here.
  ~DiskFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  Mode mode() const { return mode_; }
  std::int64_t position() const { return position_; }
  bool at_end() const { return at_end_; }

  // write may accept just part of the bytes, so the loop goes on with the rest. It appends at the
  // descriptor's own offset, while position_ counts along for Finish and CurrentBytePosition.
  void Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0 && errno == EFBIG)
        Fail(kDiskFull, "cannot write " + path_ + ": file too large");
      if (written < 0) FailWithErrno(errno, "cannot write " + path_, false);
      // Without this a write that accepts nothing would repeat forever.
      if (written == 0) Fail(kDiskFull, "cannot write " + path_);
      bytes.remove_prefix(written);
      position_ += written;
    }
  }

  // Reads at position_ with pread and ignores the descriptor's own offset, so Seek needs no system
  // call. The count must not be negative; ReadBinaryBytes checks that.
  Text Read(long count) {
    Text bytes(count, '\0');
    std::size_t have = 0;
    while (have < bytes.size()) {
      const ssize_t got = ::pread(fd_, bytes.data() + have, bytes.size() - have, position_ + have);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) FailWithErrno(errno, "cannot read " + path_, false);
      if (got == 0) break;
      have += got;
    }
    bytes.resize(have);
    position_ += static_cast<std::int64_t>(have);
    // The end is noticed only when a read comes up short. Reading 10 bytes of a 10-byte file
    // leaves this false; the next read returns nothing and sets it.
    at_end_ = static_cast<long>(have) < count;
    return bytes;
  }

  // A position beyond the end is accepted; a read of one byte or more there returns nothing and
  // sets the end mark.
  void Seek(std::int64_t position) {
    position_ = position;
    at_end_ = false;
  }

  std::int64_t Length() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) FailWithErrno(errno, "cannot read the length of " + path_, false);
    return info.st_size;
  }

  // Cuts an output file at its end and closes it, reporting what fails.
  void Finish() {
    // Giving up fd_ first keeps the destructor from closing the descriptor a second time when this
    // method throws.
    const int fd = std::exchange(fd_, -1);
    int error = 0;
    if (mode_ == Mode::kOutput && ::ftruncate(fd, position_) != 0) error = errno;
    // An error from ftruncate takes precedence over one from close. EINTR is ignored because Linux
    // has released the descriptor by then, and a retry could close somebody else's.
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error != 0) FailWithErrno(error, "cannot close " + path_, false);
  }

 private:
  int fd_;
  Mode mode_;
  std::string path_;
  std::int64_t position_ = 0;
  bool at_end_ = false;
};

// A member of an image, open in binary mode: its host form, read and
// checked whole at the open, in an anonymous memory file that reads as any
// file does.
class ImageMemberFile : public DiskFile {
 public:
  ImageMemberFile(int fd, std::string path, CocoFileFacts facts)
      : DiskFile(fd, Mode::kBinary, std::move(path)), facts_(facts) {}
  const CocoFileFacts& facts() const { return facts_; }

 private:
  CocoFileFacts facts_;
};

// A number is open exactly while it has an entry here; OpenChannel adds one only after the open
// has succeeded.
std::map<long, std::unique_ptr<Channel>> g_channels;
// Searched in order of registration. Prefixes are compared with the upper-cased name, so they have
// to be upper case themselves.
std::vector<std::pair<Text, DeviceOpener>> g_openers;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// True for prefix, a digit and ":" at the start of `upper_name`.
bool NamesDevice(std::string_view upper_name, std::string_view prefix) {
  // Exactly one digit is allowed: with the prefix "COM", "COM1:" matches and "COM12:" does not.
  // The size test keeps both index operations in range.
  return StartsWith(upper_name, prefix) && upper_name.size() >= prefix.size() + 2 &&
         IsDigit(upper_name[prefix.size()]) && upper_name[prefix.size() + 1] == kDeviceMark;
}

// True for prefix, a host device path and ":" ("COM/dev/ttyUSB0:1200").
bool NamesDevicePath(std::string_view upper_name, std::string_view prefix) {
  return StartsWith(upper_name, prefix) && upper_name.size() > prefix.size() &&
         upper_name[prefix.size()] == kDevicePathStart &&
         upper_name.find(kDeviceMark, prefix.size()) != std::string_view::npos;
}

// The name as the opener gets it: upper-cased, but a host device path keeps
// its letter case, as the host's names are case-sensitive. The settings
// follow the path's last ":", since a path may hold colons itself.
Text OpenerNameOf(const Text& name, const Text& upper_name, std::string_view prefix) {
  if (!NamesDevicePath(upper_name, prefix)) return upper_name;
  // "com/dev/ttyUSB0:1200" becomes "COM", "/dev/ttyUSB0" and ":1200". The index is found in
  // upper_name and applied to name, so both must have the same length.
  const std::size_t settings = upper_name.rfind(kDeviceMark);
  return upper_name.substr(0, prefix.size()) +
         name.substr(prefix.size(), settings - prefix.size()) + upper_name.substr(settings);
}

// The pointer leads into g_openers and holds only until RegisterDeviceOpener changes the vector.
const std::pair<Text, DeviceOpener>* OpenerFor(std::string_view upper_name) {
  for (const auto& entry : g_openers) {
    if (NamesDevice(upper_name, entry.first) || NamesDevicePath(upper_name, entry.first)) {
      return &entry;
    }
  }
  return nullptr;
}

// Called after OpenerFor has found nothing, so a registered serial line does not get here. The
// names match as prefixes, so text after the colon does not help.
void RefuseReservedDevice(std::string_view upper_name) {
  for (std::string_view device : kReservedDevices) {
    if (StartsWith(upper_name, device))
      Fail(kBadFileName, "reserved device " + std::string(device));
  }
  // COM1: and its kind when no serial line is part of the program.
  if (NamesDevice(upper_name, "COM")) Fail(kDeviceUnavailable, "no serial line in this program");
}

std::unique_ptr<Channel> OpenImageMember(const FileLocation& location, Mode mode) {
  const std::string path = location.host_path + ":" + *location.member;
  if (mode == Mode::kOutput) Fail(kPermissionDenied, path + ": an image is write-protected");
  // An empty member name stands for the image as a whole, which is treated as a directory.
  if (location.member->empty()) Fail(kPathAccessError, location.host_path + " is a directory");
  const MemberFile member = ReadMemberFile(location.host_path, *location.member);
  const int fd = ::memfd_create("image member", MFD_CLOEXEC);
  if (fd < 0) FailWithErrno(errno, "cannot open " + path, false);
  auto file =
      std::make_unique<ImageMemberFile>(fd, path, CocoFileFacts{member.file_type, member.ascii});
  file->Write(member.bytes);
  // Write has moved position_ to the end of the copied bytes; reading has to start at the first
  // one.
  file->Seek(0);
  return file;
}

std::unique_ptr<Channel> OpenDiskFile(const Text& name, Mode mode) {
  if (mode == Mode::kRandom) Fail(kBadChannelMode, "random mode is for devices only");
  const FileLocation location = LocateFile(name);
  if (location.member) return OpenImageMember(location, mode);
  const std::string path = location.host_path;
  const int fd = ::open(path.c_str(), mode == Mode::kOutput ? kOutputFlags : kBinaryFlags,
                        kNewFilePermissions);
  // The directories were all found, so a missing name is a directory that went.
  if (fd < 0) FailWithErrno(errno, "cannot open " + path, true);
  // The object owns the descriptor from here on, so the failures below close it.
  auto file = std::make_unique<DiskFile>(fd, mode, path);
  struct stat info {};
  if (::fstat(fd, &info) != 0) FailWithErrno(errno, "cannot open " + path, false);
  if (!S_ISREG(info.st_mode)) Fail(kPathAccessError, path + " is not an ordinary file");
  // O_NONBLOCK was needed just for the open, so that a FIFO could not stall it. F_SETFL replaces
  // the flags as a set, hence the read first.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    FailWithErrno(errno, "cannot open " + path, false);
  }
  return file;
}

DiskFile& DiskFileAt(long number) {
  auto* file = dynamic_cast<DiskFile*>(&ChannelAt(number));
  if (file == nullptr) Fail(kBadChannelMode, "channel " + std::to_string(number) + " is a device");
  return *file;
}

DiskFile& DiskFileIn(long number, Mode mode) {
  DiskFile& file = DiskFileAt(number);
  if (file.mode() != mode) Fail(kBadChannelMode, "not allowed in the channel's mode");
  return file;
}

}  // namespace

// Registering a prefix again replaces its opener and moves it to the end of the search order; an
// empty opener just removes it.
void RegisterDeviceOpener(const Text& prefix, DeviceOpener opener) {
  std::erase_if(g_openers, [&](const auto& entry) { return entry.first == prefix; });
  if (opener) g_openers.emplace_back(prefix, std::move(opener));
}

// The checks run before anything is opened, and their order decides which error is reported when
// several apply. The record length matters in random mode only, but is passed to device openers in
// other modes too.
void OpenChannel(long number, const Text& name, Mode mode, long record_length) {
  const Text upper_name = UpperCase(name);
  if (name.empty() || HasWildcard(name) || name.size() > kMaxDosNameLength) {
    Fail(kBadFileName, "bad file name " + name);
  }
  if (mode == Mode::kRandom && record_length < 1) Fail(kIllegalArgument, "record length below 1");
  if (number < kFirstChannel || number > kLastChannel) Fail(kIllegalArgument, "bad channel number");
  if (ChannelIsOpen(number)) Fail(kAlreadyOpen, "channel " + std::to_string(number) + " is open");
  std::unique_ptr<Channel> channel;
  if (const auto* opener = OpenerFor(upper_name)) {
    if (mode == Mode::kBinary) Fail(kBadChannelMode, "a device has no binary mode");
    channel = opener->second(OpenerNameOf(name, upper_name, opener->first), mode, record_length);
    if (!channel) Fail(kDeviceUnavailable, "no device for " + upper_name);
  } else {
    RefuseReservedDevice(upper_name);
    // Disk files get the name as it was given, not the upper-cased one used to recognize devices.
    channel = OpenDiskFile(name, mode);
  }
  g_channels[number] = std::move(channel);
}

void CloseChannel(long number) {
  auto found = g_channels.find(number);
  if (found == g_channels.end()) Fail(kChannelNotOpen, "channel " + std::to_string(number));
  std::unique_ptr<Channel> channel = std::move(found->second);
  g_channels.erase(found);  // the number is free even when closing fails
  if (auto* file = dynamic_cast<DiskFile*>(channel.get())) file->Finish();
}

// Closes in ascending channel number and goes on after a HostError, so that one bad file does not
// keep the others open. The first such failure is thrown at the end.
void CloseAllChannels() {
  std::map<long, std::unique_ptr<Channel>> channels = std::move(g_channels);
  // A moved-from map is valid but its content is unspecified, so it is emptied explicitly.
  g_channels.clear();
  std::optional<HostError> first_failure;
  for (auto& [number, channel] : channels) {
    try {
      if (auto* file = dynamic_cast<DiskFile*>(channel.get())) file->Finish();
    } catch (const HostError& error) {
      if (!first_failure) first_failure = error;
    }
    channel.reset();
  }
  if (first_failure) throw *first_failure;
}

// Gives nothing for a closed number, a device or an ordinary disk file, and does not fail for
// them.
std::optional<CocoFileFacts> CocoFileOfChannel(long number) {
  const auto found = g_channels.find(number);
  if (found == g_channels.end()) return std::nullopt;
  if (const auto* member = dynamic_cast<const ImageMemberFile*>(found->second.get())) {
    return member->facts();
  }
  return std::nullopt;
}

bool ChannelIsOpen(long number) {
  return g_channels.count(number) != 0;
}

// The reference is good until the channel is closed.
Channel& ChannelAt(long number) {
  auto found = g_channels.find(number);
  if (found == g_channels.end()) Fail(kChannelNotOpen, "channel " + std::to_string(number));
  return *found->second;
}

void WriteText(long number, const Text& text) {
  DiskFileIn(number, Mode::kOutput).Write(text);
}

void WriteNumber(long number, double value) {
  DiskFile& file = DiskFileIn(number, Mode::kOutput);
  file.Write(NumberText(value) + kBlankAfterNumber);
}

void WriteLineEnd(long number) {
  DiskFileIn(number, Mode::kOutput).Write(kLineEnd);
}

// The channel is checked before the count, so a closed channel is reported first. Fewer bytes than
// asked for is no error: the text is shorter and AtEndOfFile turns true.
Text ReadBinaryBytes(long number, long count) {
  DiskFile& file = DiskFileIn(number, Mode::kBinary);
  if (count < 0) Fail(kIllegalArgument, "negative byte count");
  if (count > kMaxTextLength) Fail(kTextTooLong, "byte count above the text length");
  return file.Read(count);
}

void SetBytePosition(long number, std::int64_t position) {
  DiskFile& file = DiskFileIn(number, Mode::kBinary);
  if (position < 0) Fail(kNegativePosition, "negative file position");
  file.Seek(position);
}

// Allowed in both disk modes; for an output file it is the number of bytes written so far.
std::int64_t CurrentBytePosition(long number) {
  return DiskFileAt(number).position();
}

std::int64_t FileLength(long number) {
  return DiskFileAt(number).Length();
}

bool AtEndOfFile(long number) {
  return DiskFileIn(number, Mode::kBinary).at_end();
}

}  // namespace coco
