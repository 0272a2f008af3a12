// Listing files: parse, format, and check against the disassembler.
#include "m6809/listing.h"

#include <cctype>
#include <cstdio>

#include "m6809/disassembler.h"

namespace m6809 {

namespace {

// Counts from the blank before the first byte. FormatListingLine adds one, so instructions start
// 13 characters after the colon: two bytes take 6 characters and get 7 blanks.
constexpr std::size_t kBytesColumnWidth = 12;        // "86 55" and its blanks
constexpr std::size_t kInstructionColumnWidth = 15;  // before the comment
constexpr std::string_view kDataDirectives[] = {"FCB", "FDB", "FCC", "RMB"};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The blank or end of text required after the digits keeps a mnemonic from being read as a byte:
// in "ADDA" the "AD" is followed by "D" and is refused. The length is tested first, so the
// indexing stays in range.
bool IsHexByte(std::string_view text, std::size_t at) {
  return at + 2 <= text.size() && HexDigit(text[at]) >= 0 && HexDigit(text[at + 1]) >= 0 &&
         (at + 2 == text.size() || text[at + 2] == ' ' || text[at + 2] == '\t');
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// The ';' that starts the comment: the first one outside a quoted string.
std::size_t CommentStart(std::string_view text) {
  // In FCC "A;B" ; text the first ';' lies between quotes and is skipped. With an unclosed quote
  // no comment is found and the rest counts as instruction.
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (text[i] == ';' && !quoted) return i;
  }
  return std::string_view::npos;
}

std::size_t Blanks(std::string_view text, std::size_t at) {
  std::size_t n = 0;
  while (at + n < text.size() && (text[at + n] == ' ' || text[at + n] == '\t')) ++n;
  return n;
}

ListingLine ParseLine(std::string_view text, int number) {
  ListingLine line;
  line.line_number = number;
  // The length test comes first, as it covers text[4] here and the four digits read below. The
  // address must start in the first column.
  if (text.size() < 5 || text[4] != ':')
    throw ListingError(number, "expected an address, as 3F00:");
  unsigned address = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0) throw ListingError(number, "the address is not four hex digits");
    address = address << 4 | static_cast<unsigned>(digit);
  }
  line.address = static_cast<std::uint16_t>(address);
  std::size_t at = 5;
  // Bytes: two hex digits each, one blank apart; two blanks end them.
  for (std::size_t gap = Blanks(text, at); gap > 0 && IsHexByte(text, at + gap);
       gap = Blanks(text, at)) {
    // The first byte may follow a gap of any width, but later ones must be one blank apart. This
    // stops an instruction column that happens to begin with two hex digits from joining the
    // bytes.
    if (!line.bytes.empty() && gap > 1) break;
    at += gap;
    line.bytes.push_back(
        static_cast<std::uint8_t>(HexDigit(text[at]) << 4 | HexDigit(text[at + 1])));
    at += 2;
  }
  std::string_view rest = text.substr(at);
  const std::size_t comment = CommentStart(rest);
  if (comment != std::string_view::npos) {
    line.comment = std::string(Trim(rest.substr(comment + 1)));
    rest = rest.substr(0, comment);
  }
  line.instruction = std::string(Trim(rest));
  if (line.bytes.empty() && line.instruction.empty()) {
    throw ListingError(number, "a line with an address needs bytes or an instruction");
  }
  // The sum is wider than 16 bits, so it does not wrap: one byte at $FFFF gives 0x10000 and
  // passes, two give 0x10001 and fail.
  if (line.address + line.bytes.size() > 0x10000) {
    throw ListingError(number, "the bytes run past $FFFF");
  }
  return line;
}

// The comparison is case-sensitive. An instruction without operands has no blank, so find returns
// npos and the whole text is the mnemonic.
bool IsData(const ListingLine& line) {
  if (line.instruction.empty()) return true;
  const std::string_view mnemonic =
      std::string_view(line.instruction).substr(0, line.instruction.find(' '));
  for (std::string_view directive : kDataDirectives) {
    if (mnemonic == directive) return true;
  }
  return false;
}

}  // namespace

ListingError::ListingError(int line_number, const std::string& what)
    : std::runtime_error("line " + std::to_string(line_number) + ": " + what),
      line_number(line_number) {}

Listing ParseListing(std::string_view text) {
  Listing listing;
  int number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string_view trimmed = Trim(raw);
    if (trimmed.empty() || trimmed.front() == ';') continue;
    // Gets the untrimmed line, as the address is found by column; the number counts blank and
    // comment lines too.
    ListingLine line = ParseLine(raw, number);
    if (!line.bytes.empty()) {
      // Bytes join the last segment only if they start right where it ends: after two bytes at
      // $3F00, a line at $3F02 extends it and one at $3F10 opens another. A line without bytes
      // opens none, so the space it reserves shows up as a gap.
      if (listing.segments.empty() ||
          listing.segments.back().address + listing.segments.back().bytes.size() != line.address) {
        listing.segments.push_back(Segment{line.address, {}});
      }
      auto& bytes = listing.segments.back().bytes;
      bytes.insert(bytes.end(), line.bytes.begin(), line.bytes.end());
    }
    listing.lines.push_back(std::move(line));
  }
  return listing;
}

std::string FormatListingLine(const ListingLine& line) {
  char address[8];
  std::snprintf(address, sizeof address, "%04X:", line.address);
  std::string text = address;
  std::string bytes;
  for (std::uint8_t byte : line.bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", byte);
    bytes += hex;
  }
  text += bytes;
  if (line.instruction.empty() && line.comment.empty()) return text;
  // Bytes end with two blanks at least, so that the parser sees where.
  const std::size_t width = kBytesColumnWidth + 1;
  // The test also prevents an unsigned underflow: five bytes take 15 characters, more than the
  // width of 13.
  text.append(bytes.size() + 2 > width ? 2 : width - bytes.size(), ' ');
  text += line.instruction;
  if (!line.comment.empty()) {
    if (line.instruction.size() < kInstructionColumnWidth) {
      text.append(kInstructionColumnWidth - line.instruction.size(), ' ');
    } else {
      text += ' ';
    }
    text += "; " + line.comment;
  }
  return text;
}

std::vector<std::string> CheckDisassembly(const Listing& listing) {
  std::vector<std::string> problems;
  for (const ListingLine& line : listing.lines) {
    if (IsData(line)) continue;
    const auto peek = [&](std::uint16_t address) -> std::uint8_t {
      // The 16-bit cast makes the distance wrap as addresses do. Reads beyond the line's own bytes
      // give 0, so a line with too few bytes is still disassembled, and the length comparison
      // below then reports it.
      const std::size_t index = static_cast<std::uint16_t>(address - line.address);
      return index < line.bytes.size() ? line.bytes[index] : 0;
    };
    const Disassembly shown = Disassemble(peek, line.address);
    if (shown.text != line.instruction || shown.length != static_cast<int>(line.bytes.size())) {
      problems.push_back("line " + std::to_string(line.line_number) + ": the bytes are \"" +
                         shown.text + "\", the listing says \"" + line.instruction + "\"");
    }
  }
  return problems;
}

}  // namespace m6809
