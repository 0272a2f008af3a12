// Image bytes from a buffer or from a host file read in place.
#include "services/files/images/image_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "services/descriptor.h"
#include "services/errors.h"

namespace coco {
namespace {

// No controlling terminal, and no wait on a fifo before it is refused.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

[[noreturn]] void FailWithErrno(int error, const std::string& what) {
  Fail(ErrorFromErrno(error), what + ": " + std::strerror(error));
}

class FileBytes : public ImageBytes {
 public:
  FileBytes(Descriptor fd, std::uint64_t size, std::string path)
      : fd_(std::move(fd)), size_(size), path_(std::move(path)) {}
  std::uint64_t Size() const override { return size_; }

  // The end is judged by size_ as taken at opening, so bytes added to the host file later are not
  // served.
  std::string ReadAt(std::uint64_t offset, std::size_t count) const override {
    if (offset >= size_) return {};
    // A subtraction, since offset + count could overflow; offset < size_ holds here, so it cannot
    // wrap. With size_ 1000, offset 900 and count 256, count becomes 100.
    if (count > size_ - offset) count = static_cast<std::size_t>(size_ - offset);
    std::string bytes(count, '\0');
    std::size_t have = 0;
    // pread may give fewer bytes than asked, so each round goes on from offset + have until count
    // is reached.
    while (have < count) {
      const ssize_t got =
          ::pread(fd_.get(), bytes.data() + have, count - have, static_cast<off_t>(offset + have));
      // A signal that came before any byte is no fault; the same read is tried again.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) FailWithErrno(errno, "cannot read " + path_);
      if (got == 0) break;  // the file was cut since it was opened
      have += static_cast<std::size_t>(got);
    }
    // Drops the zero filler that no read reached, so ReadExactly can see the short length.
    bytes.resize(have);
    return bytes;
  }

 private:
  Descriptor fd_;
  std::uint64_t size_;
  std::string path_;
};

}  // namespace

std::string MemoryBytes::ReadAt(std::uint64_t offset, std::size_t count) const {
  // substr throws for a start past the end, but cuts a count that is too long by itself.
  if (offset >= bytes_.size()) return {};
  return bytes_.substr(static_cast<std::size_t>(offset), count);
}

std::string ReadExactly(const ImageBytes& bytes, std::uint64_t offset, std::size_t count,
                        std::string_view what) {
  std::string read = bytes.ReadAt(offset, count);
  if (read.size() != count) {
    Fail(kDiskMediaError,
         "the image ends inside " + std::string(what) + " at byte " + std::to_string(offset));
  }
  return read;
}

std::shared_ptr<const ImageBytes> OpenImageFile(const std::string& host_path) {
  Descriptor fd(::open(host_path.c_str(), kOpenFlags));
  if (fd.get() < 0) FailWithErrno(errno, "cannot open " + host_path);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) FailWithErrno(errno, "cannot open " + host_path);
  // Tested on the open descriptor and not on the path, so the file checked is the one later read.
  if (!S_ISREG(info.st_mode)) Fail(kPathAccessError, host_path + " is not an ordinary file");
  return std::make_shared<FileBytes>(std::move(fd), static_cast<std::uint64_t>(info.st_size),
                                     host_path);
}

}  // namespace coco
