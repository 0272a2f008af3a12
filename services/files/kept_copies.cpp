// Kept copies: a hidden folder opened without links, a copy renamed into
// place without replacing anything.
#include "services/files/kept_copies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "services/errors.h"
#include "services/files/directories.h"

namespace coco {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kCopyMode = 0600;
constexpr int kMostNamesOfAStamp = 99;
constexpr std::size_t kCopyChunk = 65536;
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;

[[noreturn]] void FailWithErrno(int error, const std::string& what) {
  Fail(ErrorFromErrno(error), what + ": " + std::strerror(error));
}

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, so that a failing close is seen.
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

struct Split {
  std::string directory;
  std::string name;
};

Split SplitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The file to copy, opened only when it is an ordinary file itself.
int OpenOriginal(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | kOpenFlags | O_NONBLOCK);
  if (fd < 0 && errno == ELOOP) Fail(kPathAccessError, "will not keep " + path + ": it is a link");
  if (fd < 0) FailWithErrno(errno, "cannot read " + path);
  struct stat facts {};
  if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
    ::close(fd);
    Fail(kPathAccessError, "will not keep " + path + ": it is not an ordinary file");
  }
  return fd;
}

// The folder, made when missing; never a link, never anything but a folder.
int OpenFolder(int directory, const std::string& folder, const std::string& shown) {
  if (::mkdirat(directory, folder.c_str(), kFolderMode) != 0 && errno != EEXIST)
    FailWithErrno(errno, "cannot make " + shown);
  const int fd = ::openat(directory, folder.c_str(), O_RDONLY | O_DIRECTORY | kOpenFlags);
  if (fd < 0 && (errno == ELOOP || errno == ENOTDIR))
    Fail(kPathAccessError, "will not keep copies in " + shown + ": it is a link or not a folder");
  if (fd < 0) FailWithErrno(errno, "cannot open " + shown);
  return fd;
}

// The new file the copy is written to, hidden in the folder.
int CreateNewCopy(int folder, const std::string& name, const std::string& shown) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | kOpenFlags;
  int fd = ::openat(folder, name.c_str(), kFlags, kCopyMode);
  if (fd < 0 && errno == EEXIST) {
    // Left by a killed run under this process number: ours to replace.
    ::unlinkat(folder, name.c_str(), 0);
    fd = ::openat(folder, name.c_str(), kFlags, kCopyMode);
  }
  if (fd < 0) FailWithErrno(errno, "cannot write in " + shown);
  return fd;
}

void CopyBytes(int from, int to, const std::string& shown) {
  std::string buffer(kCopyChunk, '\0');
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) FailWithErrno(errno, "cannot read for " + shown);
    if (got == 0) return;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) FailWithErrno(errno, "cannot write " + shown);
      done += put;
    }
  }
}

// Gives the new file `from` the name `to` unless that name is taken: true
// when done, false when taken.
bool RenameWithoutReplacing(int folder, const std::string& from, const std::string& to,
                            const std::string& shown) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) FailWithErrno(errno, "cannot name " + shown);
  // A file system without that rename: a new link fails the same way.
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) {
    if (errno == EEXIST) return false;
    FailWithErrno(errno, "cannot name " + shown);
  }
  ::unlinkat(folder, from.c_str(), 0);
  return true;
}

std::string NameWithStamp(const std::string& name, const Text& stamp, int number) {
  std::string kept = name + "." + stamp;
  if (number > 1) kept += "-" + std::to_string(number);
  return kept;
}

}  // namespace

Text KeepCopyOf(const Text& name, const Text& folder, const Text& stamp) {
  const std::string path = HostPathOf(name);
  const Split split = SplitPath(path);
  const std::string shown = split.directory + "/" + folder;
  const Descriptor original(OpenOriginal(path));
  const Descriptor directory(
      ::open(split.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  if (directory.get() < 0) FailWithErrno(errno, "cannot open " + split.directory);
  const Descriptor kept_folder(OpenFolder(directory.get(), folder, shown));
  const std::string new_file = ".new-" + std::to_string(::getpid()) + "-" + split.name;
  Descriptor copy(CreateNewCopy(kept_folder.get(), new_file, shown));
  try {
    CopyBytes(original.get(), copy.get(), shown);
    if (::fsync(copy.get()) != 0) FailWithErrno(errno, "cannot write " + shown);
    if (copy.Close() != 0) FailWithErrno(errno, "cannot write " + shown);
    for (int number = 1; number <= kMostNamesOfAStamp; ++number) {
      const std::string kept = NameWithStamp(split.name, stamp, number);
      if (RenameWithoutReplacing(kept_folder.get(), new_file, kept, shown))
        return folder + "/" + kept;
    }
    Fail(kInternalError, "no free name in " + shown + " for " + split.name);
  } catch (const HostError&) {
    ::unlinkat(kept_folder.get(), new_file.c_str(), 0);
    throw;
  }
}

}  // namespace coco
