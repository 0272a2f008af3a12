// Images as directories: listed once per version of their host file.
#include "services/files/images/image_directory.h"

#include <sys/stat.h>

#include <map>
#include <optional>
#include <utility>

#include "services/errors.h"
#include "services/files/dos_names.h"

namespace coco {
namespace {

// What tells one version of a host file from another.
struct FileVersion {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modified_ns = 0;
  bool operator==(const FileVersion&) const = default;
};

// The kind is settled when the entry is made, but image stays null until ListedImage fills it, so
// IsImageFile never pays for a listing.
struct KnownFile {
  FileVersion version;
  ImageKind kind = ImageKind::kNone;
  std::shared_ptr<const Image> image;  // listed when first asked for
};

// Keyed by the path as given, so two spellings of one file get an entry each. Known hands out
// pointers into the map, which stay good when other paths are added.
std::map<std::string, KnownFile> g_known;

std::optional<FileVersion> VersionOf(const std::string& host_path) {
  struct stat info {};
  if (::stat(host_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // Seconds and nanoseconds become one number, 2 s and 5 ns giving 2000000005, so changes within
  // one second can still be told apart.
  return FileVersion{
      info.st_dev, info.st_ino, info.st_size,
      static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The entry of a host file as it is now; nothing for a file that is not
// an ordinary file or cannot be read.
KnownFile* Known(const std::string& host_path) {
  const std::optional<FileVersion> version = VersionOf(host_path);
  if (!version) return nullptr;
  auto found = g_known.find(host_path);
  // All four fields must agree; otherwise the kind is found again below, as a changed file may
  // have become another kind or no image.
  if (found != g_known.end() && found->second.version == *version) return &found->second;
  KnownFile known{*version, ImageKind::kNone, nullptr};
  try {
    known.kind = KindOfImageFile(host_path);
  } catch (const HostError&) {
    // Nothing is stored on a failed read, so the next call tries again.
    return nullptr;
  }
  // Overwriting an old entry also drops its listing, so members of the former contents are not
  // served under the new version.
  return &(g_known[host_path] = std::move(known));
}

bool MatchesMember(std::string_view mask, const std::string& served, const ImageMember& member) {
  return MatchesMask(mask, served) || (member.needs_alias && MatchesMask(mask, member.name));
}

// Own names may repeat within an image; the first in the image's order wins.
std::size_t MemberByOwnName(const Image& image, std::string_view name) {
  const std::string folded = FoldCase(name);
  for (std::size_t i = 0; i < image.members().size(); ++i) {
    if (FoldCase(image.members()[i].name) == folded) return i;
  }
  return kNoMember;
}

}  // namespace

bool IsImageFile(const std::string& host_path) {
  const KnownFile* known = Known(host_path);
  return known != nullptr && known->kind != ImageKind::kNone;
}

std::shared_ptr<const Image> ListedImage(const std::string& host_path) {
  KnownFile* known = Known(host_path);
  if (known == nullptr || known->kind == ImageKind::kNone) {
    // Opening says why (53, 75 ...); a plain file is no directory.
    Image::Open(host_path);
    // Reached only when the open above raised nothing.
    Fail(kPathNotFound, host_path + " is no image");
  }
  if (!known->image) {
    try {
      known->image = std::make_shared<const Image>(Image::Open(host_path));
    } catch (const HostError& error) {
      // Only damage gets the image's name put before its detail; other errors pass unchanged.
      // Either way known->image stays null, so a later call lists again.
      if (error.number() != kDiskMediaError) throw;
      Fail(kDiskMediaError, "image " + BaseName(host_path) + ": " + error.detail());
    }
  }
  // The caller shares ownership, so its listing outlives a replacement of the entry in g_known.
  return known->image;
}

std::vector<std::string> MatchingMembers(const std::string& host_path, std::string_view mask) {
  const std::shared_ptr<const Image> image = ListedImage(host_path);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < image->members().size(); ++i) {
    // names() and members() run in parallel: index i is the same member in both.
    if (MatchesMember(mask, image->names()[i], image->members()[i])) {
      names.push_back(image->names()[i]);
    }
  }
  return names;
}

MemberFile ReadMemberFile(const std::string& host_path, std::string_view name) {
  const std::shared_ptr<const Image> image = ListedImage(host_path);
  std::size_t index = image->Find(name);
  // Own names come second, so a served name always wins over another member's equal own name.
  if (index == kNoMember) index = MemberByOwnName(*image, name);
  // "GAME." is GAME without an extension, as a tape's names are.
  if (index == kNoMember && name.size() > 1 && name.back() == '.') {
    // One dot is cut and only served names are searched. The size test above keeps a lone "." from
    // turning into an empty name.
    index = image->Find(name.substr(0, name.size() - 1));
  }
  if (index == kNoMember)
    Fail(kFileNotFound, "no " + std::string(name) + " in image " + BaseName(host_path));
  HostForm form = image->HostFileOf(index);
  // The served name is returned whichever spelling found the member. Braces evaluate left to
  // right, and only bytes is moved from.
  return {image->names()[index], form.file_type, form.ascii, std::move(form.bytes)};
}

}  // namespace coco
