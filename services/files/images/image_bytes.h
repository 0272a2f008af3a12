// The bytes of an image file, read where they are needed and never whole.
//
// How this works: the image readers see an image as ImageBytes, a run of
// bytes of a size fixed when it was opened, which answers ReadAt with at most
// the bytes asked for. The readers ask for a sector or a block at a time, so
// a hostile image never makes them hold more than they use. MemoryBytes keeps
// a buffer (tests, fuzz targets, images built in memory) and is pure;
// OpenImageFile reads a host file with pread, read-only.
//
//   Size()                   the byte count, as it was when opened
//   ReadAt(offset, count)    up to count bytes from offset; fewer only at the
//                            end of the bytes ("" at or past it); a host read
//                            fault is 72 (EIO) or its errno's number
//   ReadExactly(b, o, n, w)  exactly n bytes, else 72 with "w" in the detail
//   OpenImageFile(path)      a host path (HostPathOf has found its
//                            directories): 53 missing, 75 no access or not an
//                            ordinary file, others by errno; opens read-only
//                            and never writes, truncates or creates
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace coco {

class ImageBytes {
 public:
  virtual ~ImageBytes() = default;
  virtual std::uint64_t Size() const = 0;
  virtual std::string ReadAt(std::uint64_t offset, std::size_t count) const = 0;
};

// A buffer as an image; the buffer is copied.
class MemoryBytes : public ImageBytes {
 public:
  explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::string ReadAt(std::uint64_t offset, std::size_t count) const override;

 private:
  std::string bytes_;
};

std::string ReadExactly(const ImageBytes& bytes, std::uint64_t offset, std::size_t count,
                        std::string_view what);

std::shared_ptr<const ImageBytes> OpenImageFile(const std::string& host_path);

}  // namespace coco
