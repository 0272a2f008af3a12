// Standard input read with a bound, every failed read a numbered error.
#include "services/console/plain_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "services/errors.h"

namespace coco {

std::string ReadStandardInput(std::size_t most) {
  constexpr std::size_t kPiece = 16384;
  std::string bytes;
  // Going on at exactly `most` bytes lets one more read tell a text that fits from a longer one.
  while (bytes.size() <= most) {
    const std::size_t have = bytes.size();
    bytes.resize(have + kPiece);
    const ssize_t got = ::read(STDIN_FILENO, bytes.data() + have, kPiece);
    if (got < 0 && errno == EINTR) {
      // Drops the unfilled piece, so the retry reads at the same offset.
      bytes.resize(have);
      continue;
    }
    if (got < 0) {
      const int error = errno;
      Fail(ErrorFromErrno(error),
           std::string("cannot read standard input: ") + std::strerror(error));
    }
    bytes.resize(have + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  // The last piece can overshoot: with most = 100, a first read of 16384 bytes is cut to 101.
  if (bytes.size() > most + 1) bytes.resize(most + 1);
  return bytes;
}

bool StandardOutputIsTerminal() {
  return ::isatty(STDOUT_FILENO) != 0;
}

}  // namespace coco
