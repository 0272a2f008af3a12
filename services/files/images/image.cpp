// An image file as a listed, read-only directory of members.
#include "services/files/images/image.h"

#include <utility>

#include "services/errors.h"
#include "services/files/dos_names.h"
#include "services/files/images/image_kind.h"
#include "services/files/images/member_form.h"
#include "services/files/images/member_names.h"
#include "services/files/images/tape_decoder.h"
#include "services/files/images/wav_samples.h"

namespace coco {
namespace {

// The piece a whole member is gathered in: a disk granule.
constexpr std::size_t kReadPiece = kGranuleSize;
constexpr std::size_t kWavHead = 12;
constexpr std::string_view kRecordingExtension = ".WAV";

// The result is a view into path, so it lasts only as long as the caller's string. Only '/'
// separates; a path without one comes back whole.
std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

ImageKind KindOfImageFile(const std::string& host_path) {
  return KindOfImage(*OpenImageFile(host_path), BaseName(host_path));
}

Image Image::Open(const std::string& host_path) {
  return Image(OpenImageFile(host_path), BaseName(host_path));
}

Image Image::FromBytes(std::shared_ptr<const ImageBytes> bytes, std::string_view file_name) {
  return Image(std::move(bytes), file_name);
}

// bytes_ is declared before kind_, so it is already set when kind_ is worked out from it. The
// parameter has been moved from by then and must not be used.
Image::Image(std::shared_ptr<const ImageBytes> bytes, std::string_view file_name)
    : bytes_(std::move(bytes)), kind_(KindOfImage(*bytes_, file_name)) {
  switch (kind_) {
    case ImageKind::kDisk:
      disk_ = ListDisk(*bytes_);
      break;
    case ImageKind::kCassette:
      ListTape(file_name);
      break;
    case ImageKind::kNone:
      Fail(kPathNotFound, std::string(file_name) + " is no disk or cassette image");
  }
  // Comes after the listing, as it names the members just found; index i in names_ is member i.
  names_ = ServedNames(members());
}

// A recording is decoded once into the tape bytes it holds, which are
// listed and read from then on.
void Image::ListTape(std::string_view file_name) {
  tape_ = bytes_;
  const bool recording = LooksLikeWav(bytes_->ReadAt(0, kWavHead)) ||
                         FoldCase(BaseName(file_name)).ends_with(kRecordingExtension);
  if (!recording) {
    cassette_ = ListCassette(*tape_);
    return;
  }
  // The lambda below holds its own share of the decoded recording, so the place function still
  // works after this method returns.
  auto decoded = std::make_shared<const DecodedTape>(DecodeRecording(*bytes_));
  tape_ = std::make_shared<MemoryBytes>(decoded->tape);
  cassette_ =
      ListCassette(*tape_, [decoded](std::uint64_t offset) { return decoded->PlaceOf(offset); });
}

// Only the listing of the image's own kind is filled; the other keeps its empty default.
const std::vector<ImageMember>& Image::members() const {
  return kind_ == ImageKind::kDisk ? disk_.members : cassette_.members;
}

// Folds both sides and returns the first match; the position found serves as the member index for
// OpenMember.
std::size_t Image::Find(std::string_view name) const {
  const std::string folded = FoldCase(name);
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (FoldCase(names_[i]) == folded) return i;
  }
  return kNoMember;
}

std::unique_ptr<MemberReader> Image::OpenMember(std::size_t index) const {
  if (kind_ == ImageKind::kDisk) return OpenDiskMember(bytes_, disk_, index);
  // Reads from tape_, not bytes_: for a recording the listed offsets are positions in the decoded
  // tape.
  return OpenCassetteMember(tape_, cassette_, index);
}

std::string Image::ReadMember(std::size_t index) const {
  const std::unique_ptr<MemberReader> reader = OpenMember(index);
  std::string bytes;
  bytes.reserve(reader->size());
  for (;;) {
    const std::string piece = reader->Read(kReadPiece);
    // An empty piece is taken as the end of the member; a short one is not.
    if (piece.empty()) break;
    bytes += piece;
  }
  // Catches a reader that stops early without raising an error itself.
  if (bytes.size() != reader->size())
    Fail(kDiskMediaError, members()[index].name + ": fewer bytes than listed");
  return bytes;
}

HostForm Image::HostFileOf(std::size_t index) const {
  std::string bytes = ReadMember(index);  // checks the index first
  return HostFormOfMember(kind_, members()[index], std::move(bytes));
}

}  // namespace coco
