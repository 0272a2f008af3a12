// Arbitrary bytes as DOS paths, masks, names and host directories. The
// input is split at line feeds: the first line is a mask, the second a name,
// every line a host name of one directory. Numbered errors are the answer to
// a bad name; any other exception escapes and is a finding. The short names
// of a directory must be unique, fit 8.3, match "*.*" and be found again;
// an alias must be typeable on a CoCo.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/errors.h"
#include "services/files/dos_names.h"

namespace {

std::vector<std::string> Lines(std::string_view input) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = input.find('\n', at);
    lines.emplace_back(input.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) return lines;
    at = end + 1;
  }
}

// Names a Linux directory can hold, in byte order, each once.
std::vector<std::string> HostNames(std::vector<std::string> lines) {
  std::erase_if(lines, [](const std::string& name) {
    return name.empty() || name == "." || name == ".." ||
           name.find_first_of(std::string_view("/\0", 2)) != std::string::npos;
  });
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  return lines;
}

bool IsAliasCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

void CheckPath(std::string_view input) {
  try {
    const coco::DosPath path = coco::ParseDosPath(input);
    if (path.drive != 0 && (path.drive < 'A' || path.drive > 'Z')) __builtin_trap();
    for (const std::string& component : path.components) {
      if (component.empty()) __builtin_trap();
    }
  } catch (const coco::HostError&) {
  }
}

void CheckDirectory(const std::vector<std::string>& hosts) {
  const std::vector<std::string> shorts = coco::ShortNames(hosts);
  if (shorts.size() != hosts.size()) __builtin_trap();
  std::vector<coco::NameEntry> entries;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    const std::string& name = shorts[i];
    if (!coco::FitsShortName(name) || !coco::MatchesMask("*.*", name)) __builtin_trap();
    if (coco::FoldCase(name) != name) __builtin_trap();
    if (name != coco::FoldCase(hosts[i]) &&
        !std::all_of(name.begin(), name.end(), IsAliasCharacter)) {
      __builtin_trap();
    }
    entries.push_back({hosts[i], name});
  }
  std::vector<std::string> sorted = shorts;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) __builtin_trap();
  for (const std::string& name : shorts) {
    if (coco::FindName(entries, name) == coco::kNoName) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = Lines(input);
  const std::string& mask = lines[0];
  const std::string& name = lines.size() > 1 ? lines[1] : lines[0];
  CheckPath(input);
  CheckPath(mask);
  coco::MatchesMask(mask, name);
  coco::HasWildcard(mask);
  if (coco::FitsShortName(name)) {
    if (!coco::MatchesMask("*.*", name)) __builtin_trap();
    if (!coco::HasWildcard(name) && !coco::MatchesMask(name, name)) __builtin_trap();
  }
  CheckDirectory(HostNames(lines));
  return 0;
}
