// Arbitrary bytes as a cassette image through the kind test, the listing,
// the names and every member's bytes (member_checks.h). Numbered errors are
// the answer to a damaged tape; any other exception escapes and is a
// finding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "fuzz/member_checks.h"
#include "services/errors.h"
#include "services/files/images/cassette_image.h"
#include "services/files/images/image_kind.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = std::make_shared<coco::MemoryBytes>(
      std::string_view(reinterpret_cast<const char*>(data), size));
  coco::KindOfImage(*bytes, "fuzz.cas");
  try {
    const coco::CassetteListing listing = coco::ListCassette(*bytes);
    coco::fuzz::CheckMembers(coco::ImageKind::kCassette, listing.members, [&](std::size_t i) {
      return coco::OpenCassetteMember(bytes, listing, i);
    });
  } catch (const coco::HostError&) {
  }
  return 0;
}
