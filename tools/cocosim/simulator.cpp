// cocosim's engine: the CoCo side of DLOAD, as the CoCo's ROM plays it.
#include "tools/cocosim/simulator.h"

#include <cstdio>
#include <string_view>

#include "tools/cocosim/coco_line.h"

namespace cocosim {
namespace {

constexpr std::size_t kNameLength = 8;
constexpr std::size_t kBlockData = 128;
constexpr std::size_t kFileReplyRest = 3;           // type, format, checksum
constexpr std::size_t kBlockRest = kBlockData + 2;  // length, data, checksum
constexpr unsigned char kNotFoundType = 0xFF;
// Hosts differ in the first byte of the not-found reply: the file reply's
// 0xC8, or 0x00. Both are taken.
constexpr unsigned char kNotFoundLead = 0x00;
constexpr long kBlockNumberBase = 128;

// How one try of an exchange ended; line trouble throws LineGone instead.
enum class Try { kDone, kFailed, kNotFound, kAborted };

// Xors all bytes together, so "AB" gives 0x41 ^ 0x42 = 0x03 and an empty view gives 0. The cast
// keeps the result the same whether or not plain char is signed.
unsigned char XorChecksum(std::string_view bytes) {
  unsigned char sum = 0;
  for (char c : bytes) sum ^= static_cast<unsigned char>(c);
  return sum;
}

// The 8 name bytes, padded with blanks, and their checksum.
std::string NamePacket(const std::string& name) {
  // A longer name is cut without an error. The checksum covers the padding too: "A" goes out as
  // 0x41 and seven 0x20 bytes, with checksum 0x41 ^ 0x20 = 0x61.
  std::string packet = name.substr(0, kNameLength);
  packet.resize(kNameLength, ' ');
  packet.push_back(static_cast<char>(XorChecksum(packet)));
  return packet;
}

// Runs the exchanges of one DLOAD and fills the caller's Result as it goes, so the figures
// gathered so far survive when LineGone is thrown. It keeps references to the options and the
// result, so both must outlive it.
class Session {
 public:
  Session(int fd, const Options& options, Result& result)
      : line_(fd, options), options_(options), result_(result) {}

  Outcome Run();

 private:
  template <typename TryOnce>
  Try WithRetries(TryOnce try_once);
  Try RequestFile();
  Try RequestBlock(long block, std::string& data);
  // Sends the request byte and checks that its echo comes back.
  bool Request(unsigned char request);
  // The first byte of a reply, if one came; a NAK there is counted.
  std::optional<unsigned char> ReplyLead();
  bool ReadBytes(std::size_t count, std::string& bytes);
  std::optional<unsigned char> Next() { return line_.Receive(options_.byte_timeout); }

  CocoLine line_;
  const Options& options_;
  Result& result_;
};

// Runs try_once until it returns something other than kFailed. With tries = 5, five failures count
// four repeats and then send one abort byte; even tries = 0 makes one try.
template <typename TryOnce>
Try Session::WithRetries(TryOnce try_once) {
  for (int attempt = 1;; ++attempt) {
    const Try outcome = try_once();
    if (outcome != Try::kFailed) return outcome;
    // Whatever is left of a damaged reply must not pass for the next echo.
    line_.Settle();
    if (attempt >= options_.tries) break;
    ++result_.repeats;
  }
  line_.Send(kAbort);
  return Try::kFailed;
}

bool Session::Request(unsigned char request) {
  line_.Send(request);
  const auto echo = Next();
  if (echo == kNak) ++result_.naks;
  // A time-out leaves echo empty, and an empty optional never equals a byte, so silence fails the
  // try just as a wrong echo does.
  return echo == request;
}

std::optional<unsigned char> Session::ReplyLead() {
  const auto lead = Next();
  if (lead == kNak) ++result_.naks;
  return lead;
}

bool Session::ReadBytes(std::size_t count, std::string& bytes) {
  // The buffer starts afresh on each call. The time-out applies to each byte rather than to the
  // whole packet, so a slow but steady reply still gets through.
  bytes.clear();
  while (bytes.size() < count) {
    const auto byte = Next();
    if (!byte) return false;
    bytes.push_back(static_cast<char>(*byte));
  }
  return true;
}

Try Session::RequestFile() {
  if (!Request(kFileRequest)) return Try::kFailed;
  const std::string packet = NamePacket(result_.name);
  for (std::size_t i = 0; i < packet.size(); ++i) {
    // Index 8 replaces the checksum byte. kAborted passes straight through WithRetries, so the
    // abort byte isn't sent a second time.
    if (options_.abort_in_name && static_cast<std::size_t>(*options_.abort_in_name) == i) {
      line_.Send(kAbort);
      return Try::kAborted;
    }
    line_.Send(static_cast<unsigned char>(packet[i]));
  }
  const auto lead = ReplyLead();
  if (lead != kReply && lead != kNotFoundLead) return Try::kFailed;
  std::string reply;
  if (!ReadBytes(kFileReplyRest, reply)) return Try::kFailed;
  // The lead byte is outside the checksum: type 0x01 and format 0xFF need 0xFE.
  if (XorChecksum(reply.substr(0, 2)) != static_cast<unsigned char>(reply[2])) {
    return Try::kFailed;
  }
  const int type = static_cast<unsigned char>(reply[0]);
  // A lead of 0x00 is accepted only together with type 0xFF; with any other type the reply counts
  // as damaged.
  if (lead != kReply && type != kNotFoundType) return Try::kFailed;
  result_.file_type = type;
  result_.file_format = static_cast<unsigned char>(reply[1]);
  return type == kNotFoundType ? Try::kNotFound : Try::kDone;
}

Try Session::RequestBlock(long block, std::string& data) {
  if (!Request(kBlockRequest)) return Try::kFailed;
  // The block number travels as quotient and remainder of 128, not 256: block 300 goes out as 2
  // and 44, then their xor, 38.
  const auto high = static_cast<unsigned char>(block / kBlockNumberBase);
  const auto low = static_cast<unsigned char>(block % kBlockNumberBase);
  line_.Send(high);
  line_.Send(low);
  line_.Send(high ^ low);
  if (ReplyLead() != kReply) return Try::kFailed;
  std::string packet;
  // The full 130 bytes are read even for a short or empty block, because the checksum always comes
  // after all 128 data bytes.
  if (!ReadBytes(kBlockRest, packet)) return Try::kFailed;
  const std::string_view body(packet.data(), kBlockData + 1);
  if (XorChecksum(body) != static_cast<unsigned char>(packet.back())) return Try::kFailed;
  const std::size_t length = static_cast<unsigned char>(packet[0]);
  if (length > kBlockData) return Try::kFailed;
  // The caller's data is written only once every check has passed, so a failed try leaves it
  // untouched.
  data = packet.substr(1, length);
  ++result_.blocks;
  return Try::kDone;
}

Outcome Session::Run() {
  line_.DiscardWaiting();
  switch (WithRetries([&] { return RequestFile(); })) {
    case Try::kDone:
      break;
    case Try::kNotFound:
      return Outcome::kNotFound;
    case Try::kAborted:
      return Outcome::kAborted;
    case Try::kFailed:
      return Outcome::kIoError;
  }
  for (long block = 0;; ++block) {
    // An unset option never equals a block number. If both options name the same block, silence
    // wins and no abort byte goes out.
    if (options_.silent_at_block == block) return Outcome::kSilent;
    if (options_.abort_at_block == block) {
      line_.Send(kAbort);
      return Outcome::kAborted;
    }
    std::string data;
    if (WithRetries([&] { return RequestBlock(block, data); }) != Try::kDone) {
      return Outcome::kIoError;
    }
    // Blocks may be short anywhere; only an empty one ends the file.
    if (data.empty()) return Outcome::kLoaded;
    result_.data += data;
  }
}

}  // namespace

// Hang-ups become an outcome here, and the blocks already received stay in the result. The time is
// taken on both paths.
Result Dload(int fd, const std::string& name, const Options& options) {
  Result result;
  result.name = name;
  const auto start = std::chrono::steady_clock::now();
  try {
    Session session(fd, options, result);
    result.outcome = session.Run();
  } catch (const LineGone&) {
    result.outcome = Outcome::kLineGone;
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kLoaded:
      return "loaded";
    case Outcome::kNotFound:
      return "not-found";
    case Outcome::kIoError:
      return "io-error";
    case Outcome::kAborted:
      return "aborted";
    case Outcome::kSilent:
      return "silent";
    case Outcome::kLineGone:
      return "line-gone";
  }
  return "unknown";
}

namespace {

// Bytes that would split the line or confuse a reader go out as %XX.
std::string EscapedName(const std::string& name) {
  // For example, "A B%" becomes "A%20B%25". The unsigned cast keeps each escape to two hex digits,
  // which with the percent sign and the terminator just fill the four-byte buffer.
  std::string text;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte >= 0x7F || byte == '%') {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      text += escape;
    } else {
      text.push_back(c);
    }
  }
  return text;
}

std::string HexOrNone(int value) {
  // Negative means no valid file reply arrived, which keeps it distinct from a real 0x00.
  if (value < 0) return "none";
  char text[16];
  std::snprintf(text, sizeof text, "0x%02x", value);
  return text;
}

}  // namespace

// Prints the name as the caller gave it, not the eight bytes sent, and adds no newline. Escaping
// blanks in the name keeps the fields separable at spaces.
std::string ReportLine(const Result& result) {
  char figures[160];
  std::snprintf(figures, sizeof figures, " blocks=%ld repeats=%ld naks=%ld seconds=%.2f bytes=%zu",
                result.blocks, result.repeats, result.naks, result.seconds, result.data.size());
  return "name=" + EscapedName(result.name) + " outcome=" + OutcomeName(result.outcome) +
         " type=" + HexOrNone(result.file_type) + " format=" + HexOrNone(result.file_format) +
         figures;
}

}  // namespace cocosim
