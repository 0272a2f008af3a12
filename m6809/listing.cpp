// The implementation follows; this first version only lets the machine build.
#include "m6809/listing.h"

namespace m6809 {

ListingError::ListingError(int line_number, const std::string& what)
    : std::runtime_error("line " + std::to_string(line_number) + ": " + what),
      line_number(line_number) {}

Listing ParseListing(std::string_view) {
  return Listing{};
}

std::string FormatListingLine(const ListingLine&) {
  return {};
}

}  // namespace m6809
