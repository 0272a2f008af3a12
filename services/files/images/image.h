// A disk or cassette image as a read-only directory of CoCo files.
//
// How this works: an Image holds an image file open, finds its kind
// (image_kind.h), lists it once (disk_image.h, cassette_image.h) and reads
// every member from that same open file, so that what is read is what was
// listed. A WAV recording of a tape (one whose contents say so, or any
// file named .WAV) is decoded once (tape_decoder.h) into the tape bytes it
// holds, which are listed and read instead, problems placed by their byte
// in the recording. Members keep the image's own order, under the names of
// member_names.h. A member is read sector by sector or block by block;
// ReadMember gathers one whole (a disk member is at most 192 granules,
// 442,368 bytes; a tape at most 16 MiB) and hands it out only when every
// byte of it was read. Nothing here writes to an image or beside it: a
// write to an image drive is the caller's error 70.
//
//   KindOfImageFile(host_path)  kDisk, kCassette, or kNone for a plain file;
//                               the errors of opening it (53, 75 ...)
//   Image::Open(host_path)      the listed image; 76 for a plain file (it is
//                               no directory), 72 for an image that cannot
//                               be listed (a disk too short or of another
//                               layout, a tape over 16 MiB or of more than
//                               1000 files, a file with no tape in it, a
//                               recording that cannot be decoded), the
//                               errors of opening
//   Image::FromBytes(b, name)   the same for bytes in memory (pure)
//   kind(), members()           the kind and the listed members
//   names()                     ServedNames of the members: unique, own
//                               names kept, aliases where marked
//   Find(name)                  the member served under `name` (letter case
//                               aside), or kNoMember
//   OpenMember(i)               a MemberReader of member i; 72 (the member's
//                               problem as the detail) when it is not
//                               readable, 5 for i out of range
//   ReadMember(i)               member i's bytes whole; 72 when they cannot
//                               all be read
//   HostFileOf(i)               ReadMember in the form a host file holds
//                               and the type its bytes make it
//                               (member_form.h): what the CoCo is owed;
//                               also 72 for a tape program or machine code
//                               that no length field or segment can hold
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/files/images/cassette_image.h"
#include "services/files/images/disk_image.h"
#include "services/files/images/image_bytes.h"
#include "services/files/images/image_member.h"
#include "services/files/images/member_form.h"

namespace coco {

constexpr std::size_t kNoMember = static_cast<std::size_t>(-1);

ImageKind KindOfImageFile(const std::string& host_path);

class Image {
 public:
  static Image Open(const std::string& host_path);
  static Image FromBytes(std::shared_ptr<const ImageBytes> bytes, std::string_view file_name);

  ImageKind kind() const { return kind_; }
  const std::vector<ImageMember>& members() const;
  const std::vector<std::string>& names() const { return names_; }
  std::size_t Find(std::string_view name) const;

  std::unique_ptr<MemberReader> OpenMember(std::size_t index) const;
  std::string ReadMember(std::size_t index) const;
  HostForm HostFileOf(std::size_t index) const;

 private:
  Image(std::shared_ptr<const ImageBytes> bytes, std::string_view file_name);
  void ListTape(std::string_view file_name);

  std::shared_ptr<const ImageBytes> bytes_;
  std::shared_ptr<const ImageBytes> tape_;  // bytes_, or a recording's tape
  ImageKind kind_ = ImageKind::kNone;
  DiskListing disk_;
  CassetteListing cassette_;
  std::vector<std::string> names_;
};

}  // namespace coco
