// The channel table: disk files in output and binary mode, and the device
// channels that other modules open through their registered openers.
#include "services/files/channels.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/errors.h"
#include "services/files/directories.h"
#include "services/files/dos_names.h"
#include "services/files/images/image_directory.h"
#include "services/wait.h"

namespace coco {
namespace {

constexpr long kFirstChannel = 1;
constexpr long kLastChannel = 65535;
constexpr char kDeviceMark = ':';
constexpr char kDevicePathStart = '/';
constexpr std::string_view kLineEnd = "\r\n";
constexpr char kBlankAfterNumber = ' ';
constexpr mode_t kNewFilePermissions = 0666;
// Device words of the DOS name space that no program opens.
constexpr std::array<std::string_view, 7> kReservedDevices = {
    "NULL:", "KYBD:", "SCRN:", "CONS:", "LPT1:", "LPT2:", "LPT3:"};
// Open flags: no controlling terminal, never blocking on a special file
// before it is refused. Reading never creates a file.
constexpr int kCommonFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr int kBinaryFlags = O_RDONLY | kCommonFlags;
// The new file that output mode writes: made here, never found.
constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// The old file's permissions, without set-id or sticky bits.
constexpr mode_t kPermissionBits = 0777;
constexpr int kNewFileAttempts = 100;
// Hidden, so no directory listing shows a file that is being written.
constexpr char kNewFileMark = '.';
constexpr std::size_t kNewFileNameKept = 40;

[[noreturn]] void FailWithErrno(int error, const std::string& what, bool missing_is_directory) {
  Fail(ErrorFromErrno(error, missing_is_directory), what + ": " + std::strerror(error));
}

// What a directory entry that is not an ordinary file is, for messages.
std::string KindWords(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "a special file";
}

[[noreturn]] void FailNotAFile(const std::string& path, mode_t mode) {
  Fail(kPathAccessError, "cannot open " + path + ": it is " + KindWords(mode) + ", not a file");
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LastNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// How the file that output mode writes is to replace the name: the old
// file's permissions, or those of any new file.
struct Replacement {
  bool keeps_old_mode = false;
  mode_t old_mode = 0;
  uid_t old_owner = 0;
  gid_t old_group = 0;
};

// The name may hold nothing, a regular file we may write, or a symbolic
// link (which is replaced, never followed); anything else is refused.
Replacement CheckReplaceable(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    FailWithErrno(errno, "cannot open " + path, true);
  }
  if (S_ISLNK(info.st_mode)) return {};
  if (!S_ISREG(info.st_mode)) FailNotAFile(path, info.st_mode);
  // A file that may not be written stays as it is, as it would have when
  // written in place.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    FailWithErrno(errno, "cannot open " + path, false);
  }
  return {true, info.st_mode & kPermissionBits, info.st_uid, info.st_gid};
}

// The old file's owner and group, where this process may give them (root
// may): a run as root then leaves its owner a file the owner can write
// again. Where it may not give the owner, the group alone when it is one of
// ours; where not even that, the new file stays ours, as any new file is.
// Returns 0, or the errno of a failure other than not being allowed.
int KeepOwner(int fd, const Replacement& replacement) {
  if (!replacement.keeps_old_mode) return 0;
  if (::fchown(fd, replacement.old_owner, replacement.old_group) == 0) return 0;
  if (errno != EPERM) return errno;
  if (::fchown(fd, static_cast<uid_t>(-1), replacement.old_group) == 0) return 0;
  return errno == EPERM ? 0 : errno;
}

// The start of the names that NewFileName gives the new files of `path`.
std::string NewFilePrefix(const std::string& path) {
  return std::string(1, kNewFileMark) + LastNameOf(path).substr(0, kNewFileNameKept) + ".new-";
}

// The PID of a new file's name after its prefix ("PID-N"), or 0 when the
// rest is not of that form.
pid_t PidOfNewFile(std::string_view rest) {
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) return 0;
  const auto all_digits = [](std::string_view digits) {
    return digits.size() <= 9 &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!all_digits(rest.substr(0, dash)) || !all_digits(rest.substr(dash + 1))) return 0;
  return static_cast<pid_t>(std::stol(std::string(rest.substr(0, dash))));
}

// A process of that PID runs (or may: one we may not signal runs too).
bool ProcessRuns(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// A name for the new file beside `path`, hidden, unique to this process
// and this attempt.
std::string NewFileName(const std::string& path) {
  static unsigned serial = 0;
  std::string directory = DirectoryOf(path);
  if (directory.back() != '/') directory += '/';
  return directory + NewFilePrefix(path) + std::to_string(::getpid()) + "-" +
         std::to_string(++serial);
}

// Creates the new file beside `path`: open for writing, under a name of its
// own. The permissions are 0666 less the umask, or the old file's.
std::pair<int, std::string> CreateNewFile(const std::string& path, const Replacement& replacement) {
  for (int attempt = 0; attempt < kNewFileAttempts; ++attempt) {
    std::string name = NewFileName(path);
    const int fd = ::open(name.c_str(), kNewFileFlags, kNewFilePermissions);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) FailWithErrno(errno, "cannot open " + path, true);
    // The mode after the owner, since a change of owner may clear mode bits.
    int error = KeepOwner(fd, replacement);
    if (error == 0 && replacement.keeps_old_mode && ::fchmod(fd, replacement.old_mode) != 0) {
      error = errno;
    }
    if (error != 0) {
      ::close(fd);
      ::unlink(name.c_str());
      FailWithErrno(error, "cannot open " + path, false);
    }
    return {fd, std::move(name)};
  }
  Fail(kInternalError, "cannot open " + path + ": no free name for the new file");
}

// A disk file open in output or binary mode. Output goes to a new file
// beside the name at once (nothing waits in a buffer); closing renames it
// over the name, so the old file stays whole until the new one is complete
// and a link in the way is replaced rather than followed. A new file that is
// never closed is removed.
class DiskFile : public Channel {
 public:
  DiskFile(int fd, Mode mode, std::string path, std::string new_file = {})
      : fd_(fd), mode_(mode), path_(std::move(path)), new_file_(std::move(new_file)) {}
  ~DiskFile() override { Abandon(); }
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  Mode mode() const { return mode_; }
  std::int64_t position() const { return position_; }
  bool at_end() const { return at_end_; }
  int descriptor() const { return fd_; }

  void Write(std::string_view bytes) {
    // A long write ends at once on Ctrl-C, and its new file goes with it.
    ThrowIfSignalled();
    // A write that fails part-way leaves the file cut short for good.
    const bool whole_before = whole_;
    whole_ = false;
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0 && errno == EFBIG)
        Fail(kDiskFull, "cannot write " + path_ + ": file too large");
      if (written < 0) FailWithErrno(errno, "cannot write " + path_, false);
      if (written == 0) Fail(kDiskFull, "cannot write " + path_);
      bytes.remove_prefix(written);
      position_ += written;
    }
    whole_ = whole_before;
  }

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
    at_end_ = static_cast<long>(have) < count;
    return bytes;
  }

  void Seek(std::int64_t position) {
    position_ = position;
    at_end_ = false;
  }

  std::int64_t Length() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) FailWithErrno(errno, "cannot read the length of " + path_, false);
    return info.st_size;
  }

  // Closes the file; an output file then takes the place of its name. On a
  // failure the new file is removed and the old one kept.
  void Finish() {
    const int fd = std::exchange(fd_, -1);
    if (fd < 0) return;
    if (::close(fd) != 0 && errno != EINTR) FailAndRemove(errno, "cannot close " + path_);
    if (new_file_.empty()) return;
    if (!whole_) return Abandon();  // the write already failed; the old file stays
    if (::rename(new_file_.c_str(), path_.c_str()) != 0) {
      FailAndRemove(errno, "cannot write " + path_);
    }
    new_file_.clear();
  }

  // Closes the file without completing it: the new file of an output file
  // is removed and the old one kept.
  void Abandon() noexcept {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!new_file_.empty()) ::unlink(std::exchange(new_file_, {}).c_str());
  }

 private:
  [[noreturn]] void FailAndRemove(int error, const std::string& what) {
    Abandon();
    FailWithErrno(error, what, false);
  }

  int fd_;
  Mode mode_;
  std::string path_;
  std::string new_file_;  // output mode: the file being written, until renamed
  std::int64_t position_ = 0;
  bool at_end_ = false;
  bool whole_ = true;  // no write has failed
};

// A member of an image, open in binary mode: its host form, read and
// checked whole at the open, in an anonymous memory file that reads as any
// file does.
class ImageMemberFile : public DiskFile {
 public:
  ImageMemberFile(int fd, std::string path, CocoFileFacts facts, dev_t image_device,
                  ino_t image_inode)
      : DiskFile(fd, Mode::kBinary, std::move(path)),
        facts_(facts),
        image_device_(image_device),
        image_inode_(image_inode) {}
  const CocoFileFacts& facts() const { return facts_; }
  bool HeldBy(const struct stat& file) const {
    return file.st_dev == image_device_ && file.st_ino == image_inode_;
  }

 private:
  CocoFileFacts facts_;
  dev_t image_device_;  // the image file that holds the member
  ino_t image_inode_;
};

std::map<long, std::unique_ptr<Channel>> g_channels;
std::vector<std::pair<Text, DeviceOpener>> g_openers;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// True for prefix, a digit and ":" at the start of `upper_name`.
bool NamesDevice(std::string_view upper_name, std::string_view prefix) {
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
  const std::size_t settings = upper_name.rfind(kDeviceMark);
  return upper_name.substr(0, prefix.size()) +
         name.substr(prefix.size(), settings - prefix.size()) + upper_name.substr(settings);
}

const std::pair<Text, DeviceOpener>* OpenerFor(std::string_view upper_name) {
  for (const auto& entry : g_openers) {
    if (NamesDevice(upper_name, entry.first) || NamesDevicePath(upper_name, entry.first)) {
      return &entry;
    }
  }
  return nullptr;
}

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
  if (location.member->empty()) Fail(kPathAccessError, location.host_path + " is a directory");
  const MemberFile member = ReadMemberFile(location.host_path, *location.member);
  struct stat image {};
  if (::stat(location.host_path.c_str(), &image) != 0) {
    FailWithErrno(errno, "cannot open " + path, false);
  }
  const int fd = ::memfd_create("image member", MFD_CLOEXEC);
  if (fd < 0) FailWithErrno(errno, "cannot open " + path, false);
  auto file = std::make_unique<ImageMemberFile>(
      fd, path, CocoFileFacts{member.file_type, member.ascii}, image.st_dev, image.st_ino);
  file->Write(member.bytes);
  file->Seek(0);
  return file;
}

// Binary mode: an existing ordinary file, read where it is.
std::unique_ptr<DiskFile> OpenForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), kBinaryFlags);
  if (fd < 0) FailWithErrno(errno, "cannot open " + path, false);
  auto file = std::make_unique<DiskFile>(fd, Mode::kBinary, path);
  struct stat info {};
  if (::fstat(fd, &info) != 0) FailWithErrno(errno, "cannot open " + path, false);
  if (!S_ISREG(info.st_mode)) FailNotAFile(path, info.st_mode);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    FailWithErrno(errno, "cannot open " + path, false);
  }
  return file;
}

// Output mode: a new file beside the name, which takes its place on close.
std::unique_ptr<DiskFile> OpenForWriting(const std::string& path) {
  const Replacement replacement = CheckReplaceable(path);
  auto [fd, new_file] = CreateNewFile(path, replacement);
  return std::make_unique<DiskFile>(fd, Mode::kOutput, path, std::move(new_file));
}

std::unique_ptr<Channel> OpenDiskFile(const Text& name, Mode mode) {
  if (mode == Mode::kRandom) Fail(kBadChannelMode, "random mode is for devices only");
  const FileLocation location = LocateFile(name);
  if (location.member) return OpenImageMember(location, mode);
  if (mode == Mode::kOutput) return OpenForWriting(location.host_path);
  return OpenForReading(location.host_path);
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

void RegisterDeviceOpener(const Text& prefix, DeviceOpener opener) {
  std::erase_if(g_openers, [&](const auto& entry) { return entry.first == prefix; });
  if (opener) g_openers.emplace_back(prefix, std::move(opener));
}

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

void CloseAllChannels() {
  std::map<long, std::unique_ptr<Channel>> channels = std::move(g_channels);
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

std::optional<CocoFileFacts> CocoFileOfChannel(long number) {
  const auto found = g_channels.find(number);
  if (found == g_channels.end()) return std::nullopt;
  if (const auto* member = dynamic_cast<const ImageMemberFile*>(found->second.get())) {
    return member->facts();
  }
  return std::nullopt;
}

void AbandonAllChannels() noexcept {
  std::map<long, std::unique_ptr<Channel>> channels = std::move(g_channels);
  g_channels.clear();
  for (auto& [number, channel] : channels) {
    if (auto* file = dynamic_cast<DiskFile*>(channel.get())) file->Abandon();
    channel.reset();
  }
}

void RemoveStaleNewFiles(const Text& name) {
  std::string path;
  try {
    const FileLocation location = LocateFile(name);
    if (location.member) return;  // nothing is ever written into an image
    path = location.host_path;
  } catch (const HostError&) {
    return;  // a name that leads nowhere has nothing beside it
  }
  const std::string directory = DirectoryOf(path);
  const std::string prefix = NewFilePrefix(path);
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory.c_str()), &::closedir);
  if (!listing) return;  // writing there will say why
  const int directory_fd = ::dirfd(listing.get());
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name.substr(0, prefix.size()) != prefix) continue;
    const pid_t pid = PidOfNewFile(entry_name.substr(prefix.size()));
    if (pid <= 0 || pid == ::getpid() || ProcessRuns(pid)) continue;
    struct stat info {};
    if (::fstatat(directory_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
    if (::unlinkat(directory_fd, entry->d_name, 0) != 0) {
      continue;  // gone already, or not ours to remove: the write says so
    }
  }
}

bool NamesFileOfChannel(const Text& name, long number) {
  const DiskFile& file = DiskFileAt(number);
  struct stat open_file {};
  if (::fstat(file.descriptor(), &open_file) != 0) {
    FailWithErrno(errno, "cannot read the file of channel " + std::to_string(number), false);
  }
  // A member of an image is read into a file of its own at every open.
  const FileLocation location = LocateFile(name);
  if (location.member) return false;
  struct stat named {};
  // Through links: a link to the open file is the open file.
  if (::stat(location.host_path.c_str(), &named) != 0) return false;
  return named.st_dev == open_file.st_dev && named.st_ino == open_file.st_ino;
}

bool NamesImageOfChannel(const Text& name, long number) {
  const auto* member = dynamic_cast<const ImageMemberFile*>(&ChannelAt(number));
  if (member == nullptr) return false;
  const FileLocation location = LocateFile(name);
  if (location.member && !location.member->empty()) return false;
  struct stat named {};
  // Through links, as for the file of a channel.
  if (::stat(location.host_path.c_str(), &named) != 0) return false;
  return member->HeldBy(named);
}

bool ChannelIsOpen(long number) {
  return g_channels.count(number) != 0;
}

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
