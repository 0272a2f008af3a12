// What every listing of a fuzzed image must hold: served names that are
// unique and usable, members that read to exactly their listed size in
// pieces of any length, and damaged members that refuse to open with 72.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "services/errors.h"
#include "services/files/dos_names.h"
#include "services/files/images/image_member.h"
#include "services/files/images/member_form.h"
#include "services/files/images/member_names.h"

namespace coco::fuzz {

using MemberOpener = std::function<std::unique_ptr<MemberReader>(std::size_t)>;

inline void CheckNames(const std::vector<ImageMember>& members) {
  std::set<std::string> seen;
  for (const std::string& name : ServedNames(members)) {
    if (!UsableMemberName(name)) __builtin_trap();
    if (!seen.insert(FoldCase(name)).second) __builtin_trap();
  }
}

inline bool RefusesToOpen(const MemberOpener& open, std::size_t index) {
  try {
    open(index);
  } catch (const HostError& error) {
    return error.number() == kDiskMediaError;
  }
  return false;
}

// Reads the member in pieces of changing length; its bytes.
inline std::string ReadInPieces(MemberReader& reader, std::size_t first_piece) {
  std::string bytes;
  for (std::size_t piece = first_piece;; piece = piece * 3 % 997 + 1) {
    const std::string got = reader.Read(piece);
    if (got.size() > piece) __builtin_trap();
    if (got.empty()) return bytes;
    bytes += got;
  }
}

inline void CheckMembers(ImageKind kind, const std::vector<ImageMember>& members,
                         const MemberOpener& open) {
  CheckNames(members);
  for (std::size_t i = 0; i < members.size(); ++i) {
    const ImageMember& member = members[i];
    if (!member.readable()) {
      if (member.size != 0 || member.problem.empty() || !RefusesToOpen(open, i)) __builtin_trap();
      continue;
    }
    std::string bytes = ReadInPieces(*open(i), 1 + i % 300);
    if (bytes.size() != member.size) __builtin_trap();
    try {
      // A binary program is served only when its bytes are one.
      const HostForm form = HostFormOfMember(kind, member, std::move(bytes));
      const bool program = form.file_type == kBasicFile && !form.ascii;
      if (program && (form.bytes.size() < 3 || static_cast<unsigned char>(form.bytes[0]) != 0xFF ||
                      !IsProgramBody(std::string_view(form.bytes).substr(3))))
        __builtin_trap();
    } catch (const HostError&) {
    }
  }
}

}  // namespace coco::fuzz
