// Listed names the CoCo can DLOAD, and aliases for the others.
#include "downloader/dload_names.h"

#include <algorithm>
#include <string_view>

#include "downloader/catalogue.h"
#include "services/files/dos_names.h"

namespace coco {
namespace {

constexpr std::size_t kMostNameBytes = 8;  // what the name packet carries
constexpr char kDot = '.';
constexpr char kBlank = ' ';
constexpr char kQuote = '"';
constexpr char kFirstTyped = 0x20;
constexpr char kLastTyped = 0x7E;

bool TypedInAString(char c) {
  return c >= kFirstTyped && c <= kLastTyped && c != kQuote;
}

}  // namespace

bool FitsDloadName(const Text& listed) {
  // The extension is tested too, because DLOADDIR prints the whole name between quotes. An empty
  // name passes here, since all_of holds for no bytes, and is refused below.
  if (!std::all_of(listed.begin(), listed.end(), TypedInAString)) return false;
  const std::size_t dot = listed.find(kDot);
  const std::string_view name = std::string_view(listed).substr(0, dot);
  // The empty test must come first, as back() on an empty view is undefined. ".BAS" stops here.
  if (name.empty() || name.size() > kMostNameBytes || name.back() == kBlank) return false;
  if (name == kCatalogueFiller) return false;
  if (dot == Text::npos) return true;
  // For "C." the view starts at the end of the name and is empty, so the non-blank search fails
  // and the name is refused.
  const std::string_view extension = std::string_view(listed).substr(dot + 1);
  return extension.find(kDot) == std::string_view::npos &&
         extension.find_first_not_of(kBlank) != std::string_view::npos;
}

Text DloadAliasOf(const Text& listed, const std::function<bool(const Text&)>& taken) {
  // The loop has no upper bound: it ends only when `taken` returns false for some number.
  for (int number = 1;; ++number) {
    Text alias = AliasOf(listed, number);
    if (!taken(alias.substr(0, alias.find(kDot)))) return alias;
  }
}

}  // namespace coco
