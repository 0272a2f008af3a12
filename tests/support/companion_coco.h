// The CoCo's half of the companion's exchange, byte for byte over the pty,
// without the 6809: for what the real companion never sends (names outside
// its characters, commands pendrake does not take, pointers and stacks no
// program fits, saves cut off or short).
//
// How this works: a pty carries bytes at any rate, so the test writes the
// frames and reads the answers as they are laid out in
// docs/companion-protocol.md, and waits as the CoCo would where pendrake
// changes its rate (60 ms after the accept byte). As the CoCo, it hears
// nothing between commands, and an answer only from its lead-in on (FF
// bytes before it, a start bit each, are no lead-in).
//
//   CompanionCoco(fd)              the CoCo's end of the pty (not owned)
//   Command(letter, name, memory, page)  the packet (the line as typed:
//                                  the letter, a blank before a name, the
//                                  name padded with 00 bytes to 8) with the
//                                  memory's pointers; true
//                                  when pendrake accepted it
//   Save(name, length)             an S command for a program of `length`
//                                  bytes from the usual TXTTAB (a length
//                                  below 0 puts VARTAB below it)
//   Frame(letter, block)           a get, put head, end or abort frame
//   Answer(block, length)          an answer of `length` data bytes, its
//                                  check right; nothing when none came in
//                                  time or its check is wrong
//   Put(block, data)               a put frame, the data and its check, and
//                                  true when pendrake took it
//   Message(block)                 a 256-byte answer read as block 0 or the
//                                  save's result: what the CoCo does (F),
//                                  the text, and the whole block
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace coco::testing {

// What the packet says of the CoCo's memory: by default an Extended BASIC
// CoCo with an empty program, its stack below a 32K machine's companion.
struct CocoPointers {
  unsigned txttab = 0x1E01;
  unsigned vartab = 0x1E03;
  unsigned stack = 0x7900;
};

class CompanionCoco {
 public:
  explicit CompanionCoco(int fd) : fd_(fd) {}

  bool Command(char letter, std::string name, const CocoPointers& memory = {}, unsigned page = 0) {
    const char blank = name.empty() ? '\0' : ' ';
    name.resize(8, '\0');
    std::string body = std::string(1, letter) + std::string(1, blank) + name + Word(page) +
                       Word(memory.txttab) + Word(memory.vartab) + Word(memory.stack) +
                       std::string(1, '\x01');
    unsigned check = 0;
    for (char c : body) check ^= static_cast<unsigned char>(c);
    Drop();
    if (!Send("\xA5" + body + std::string(1, static_cast<char>(check)))) return false;
    const std::optional<std::string> accepted = Read(1, std::chrono::milliseconds(1500));
    // The CoCo gives pendrake 60 ms to change its rate.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    return accepted && *accepted == "\xC5";
  }

  bool Save(const std::string& name, long length) {
    CocoPointers memory;
    memory.vartab = static_cast<unsigned>(static_cast<long>(memory.txttab) + length) & 0xFFFF;
    return Command('S', name, memory);
  }

  bool Frame(char letter, std::uint16_t block) {
    const std::string head = std::string(1, letter) + Word(block);
    unsigned check = 0;
    for (char c : head) check ^= static_cast<unsigned char>(c);
    return Send(head + std::string(1, static_cast<char>(check)));
  }

  std::optional<std::string> Answer(std::uint16_t block, std::size_t length) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1250);
    std::optional<std::string> lead_in;
    do {
      lead_in = Read(1, std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()));
    } while (lead_in && *lead_in == "\xFF");
    if (!lead_in || *lead_in != std::string(1, '\0')) return std::nullopt;
    const std::optional<std::string> rest = Read(length + 4, std::chrono::milliseconds(1250));
    if (!rest) return std::nullopt;
    const std::optional<std::string> answer = *lead_in + *rest;
    const std::string data = answer->substr(1, length);
    const std::string check = Word(Check(block, data));
    if (answer->substr(1 + length, 2) != std::string{check[1], check[0]}) return std::nullopt;
    return data;
  }

  bool Put(std::uint16_t block, const std::string& data) {
    if (!Frame('P', block) || !Send(data + Word(Check(block, data)))) return false;
    const std::optional<std::string> taken = Answer(block, 1);
    return taken && *taken == "K";
  }

  struct Shown {
    int does = -1;      // F; -1 when no answer came
    std::string text;   // from byte 6 to its 00, when there are no segments,
                        // without the return that ends its row
    std::string block;  // all 256 bytes
  };
  Shown Message(std::uint16_t block) {
    if (!Frame('G', block)) return {};
    const std::optional<std::string> data = Answer(block, 256);
    if (!data) return {};
    Shown shown{static_cast<unsigned char>((*data)[0]), "", *data};
    if ((*data)[1] == 0) shown.text = data->substr(6, data->find('\0', 6) - 6);
    if (!shown.text.empty() && shown.text.back() == '\r') shown.text.pop_back();
    return shown;
  }

 private:
  static std::string Word(unsigned value) {
    return std::string{static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)};
  }
  static unsigned Check(std::uint16_t block, const std::string& data) {
    unsigned sum = block;
    for (char c : data) sum += static_cast<unsigned char>(c);
    return sum & 0xFFFF;
  }

  bool Send(const std::string& bytes) {
    return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  // Whatever waits, unheard.
  void Drop() {
    pollfd polled{fd_, POLLIN, 0};
    char buffer[512];
    while (::poll(&polled, 1, 0) == 1 && ::read(fd_, buffer, sizeof buffer) > 0) {
    }
  }

  std::optional<std::string> Read(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string bytes;
    while (bytes.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd polled{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&polled, 1, static_cast<int>(left.count())) != 1)
        return std::nullopt;
      char buffer[512];
      const ssize_t got = ::read(fd_, buffer, std::min(sizeof buffer, count - bytes.size()));
      if (got <= 0) return std::nullopt;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }

  int fd_;
};

}  // namespace coco::testing
