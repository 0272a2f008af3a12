// cocosim's command line.
#include "tools/cocosim/program_options.h"

#include <charconv>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>

namespace cocosim {
namespace {

// Turns cocosim's argument list into a ProgramOptions, or throws UsageError with the reason.
// ParseCommandLine first walks the arguments, where table handlers store each value or collect it
// in locals, and only then settles what depends on several options: the pace, the mode, the faults
// and the operands. Options may therefore come in any order, but the steps after the walk may not
// be reordered, since each relies on what the earlier ones fixed. ParseByteTarget and
// ParseWireTarget turn a WHERE text into a direction and byte index, for a DLOAD and for the
// machine's wire respectively.
constexpr int kNameBytes = 8;
// The constants ending in Last are highest permitted indexes, not counts: 8 here admits name:0 to
// name:8, nine bytes, the last being the checksum. The same limit bounds --abort-name.
constexpr int kNamePacketLast = 8;
constexpr int kFileReplyLast = 3;
constexpr int kBlockNumberLast = 2;
constexpr int kBlockPacketLast = 130;

// The result has at least one element, even for empty text, so callers may read parts[0] without a
// check. Empty fields are kept: "sent:" gives "sent" and "", and the empty one is then refused by
// ParseNumber.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    // For the last field end is npos, so end - start is a huge count, which substr cuts down to
    // the rest of the text.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Both bounds are inclusive, and the whole text must be used up by the number. "12ms" parses as 12
// but stops at the m, so it is refused. std::from_chars takes no leading blank or plus sign and
// ignores the locale, so a decimal point is a point everywhere.
template <typename Number>
Number ParseNumber(const std::string& text, const std::string& what, Number low, Number high) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
      value > high) {
    throw UsageError(what + ": not a number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ": '" + text + "'");
  }
  return value;
}

long Count(const std::string& text, const std::string& what) {
  // The cap, 1073741824, fits even where long has 32 bits.
  return ParseNumber<long>(text, what, 0, 1L << 30);
}

double Rate(const std::string& text, const std::string& what) {
  return ParseNumber<double>(text, what, 0.0, 1.0);
}

std::chrono::milliseconds Millis(const std::string& text, const std::string& what) {
  // The longest time accepted is one hour, 3600000 ms. This limit covers --byte-timeout and the MS
  // part of both delay options.
  return std::chrono::milliseconds(ParseNumber<long>(text, what, 0, 3600L * 1000));
}

// A fault option as given; it is aimed once the mode is known, since DLOAD
// and the machine count their bytes differently.
struct FaultOption {
  // The option handlers fill this struct by position, so changing the order of the fields means
  // changing each push_back in ParseCommandLine.
  FaultKind kind;
  std::optional<std::string> where;  // else at `rate`
  // Read only when `where` is empty; --delay-byte passes 0 here just to reach the delay field.
  double rate = 0;
  std::chrono::milliseconds delay{0};
};

// One fault at its byte, or one at its rate in each direction.
void AddDloadFault(Options& options, const FaultOption& given) {
  Fault fault;
  fault.kind = given.kind;
  fault.delay = given.delay;
  if (given.where) {
    // WHERE is parsed only here, so a misspelt byte name throws UsageError from this call, after
    // the whole command line has been walked, and not from the option's handler.
    std::tie(fault.direction, fault.byte_index) = ParseByteTarget(*given.where);
    options.faults.push_back(fault);
    return;
  }
  fault.rate = given.rate;
  // A rate option becomes two entries that differ only in direction: --drop 0.01 adds one for sent
  // bytes and one for received bytes, both at 0.01.
  for (Direction direction : {Direction::kSent, Direction::kReceived}) {
    fault.direction = direction;
    options.faults.push_back(fault);
  }
}

// The switch has no default, so compilers can warn when FaultKind gains a value that is not
// listed. Such a value would otherwise leave the switch and be treated as a delay, like kDelay
// itself.
machine::WireFaultKind WireKind(FaultKind kind) {
  switch (kind) {
    case FaultKind::kCorrupt:
      return machine::WireFaultKind::kCorrupt;
    case FaultKind::kDrop:
      return machine::WireFaultKind::kDrop;
    case FaultKind::kDelay:
      break;
  }
  return machine::WireFaultKind::kDelay;
}

void AddWireFault(machine::WireFaultPlan& plan, const FaultOption& given) {
  machine::WireFault fault;
  fault.kind = WireKind(given.kind);
  // The wire plan counts in seconds as a double, unlike the DLOAD faults, which keep milliseconds:
  // 250 ms becomes 0.25.
  fault.delay_seconds = std::chrono::duration<double>(given.delay).count();
  if (given.where) {
    const WireTarget target = ParseWireTarget(*given.where);
    fault.direction = target.direction;
    fault.byte_index = target.index;
    // Only a fault aimed at one byte can be limited to the fast rate. The rate faults below leave
    // fast_only at its default.
    fault.fast_only = target.fast_only;
    plan.faults.push_back(fault);
    return;
  }
  fault.rate = given.rate;
  for (machine::WireDirection direction :
       {machine::WireDirection::kToPc, machine::WireDirection::kFromPc}) {
    fault.direction = direction;
    plan.faults.push_back(fault);
  }
}

// "WHERE:MS", where WHERE itself may hold colons.
std::pair<std::string, std::chrono::milliseconds> SplitDelay(const std::string& text,
                                                             const std::string& what) {
  // Splitting at the last colon keeps the colons of WHERE: "block:3:0:250" gives "block:3:0" and
  // 250 ms. If the MS is forgotten, "sent:5" becomes "sent" with 5 ms, and the missing byte number
  // is reported later, when the fault is aimed.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) throw UsageError(what + ": expected ...:MS, got '" + text + "'");
  return {text.substr(0, colon), Millis(text.substr(colon + 1), what)};
}

// The speeds --baud knows, with the DLOAD delay the CoCo runs each at.
struct BaudDelay {
  int baud;
  int delay;
};
constexpr BaudDelay kBaudDelays[] = {
    {300, kDelay300}, {1200, kDelay1200}, {2400, kDelay2400}, {4800, kDelay4800}};

// Texts are compared, not numbers, so "01200" is refused. The --baud handler relies on this: once
// this returns, the text is one of the four speeds and std::stoi cannot fail on it.
int DelayForBaud(const std::string& text) {
  for (const BaudDelay& known : kBaudDelays) {
    if (text == std::to_string(known.baud)) return known.delay;
  }
  throw UsageError("--baud: 300, 1200, 2400 or 4800, not '" + text + "'");
}

// The bits per second of the line: a rate given outright, the nominal rate
// with --exact, else what the CoCo's software bit loop runs at for its delay.
double Pace(std::optional<double> rate, bool exact, std::optional<int> baud,
            std::optional<int> poke, std::optional<int> baud_delay) {
  // The order of these tests is the order of precedence, so --rate wins over --exact and over
  // --baud.
  if (rate) return *rate;
  // Dereferencing baud is valid only because ParseCommandLine refuses --exact without --baud
  // before it calls this.
  if (exact) return *baud;
  // This must come before baud_delay, since --poke may be combined with --baud. With --baud 1200
  // --poke 50 the pace follows the delay 50, while program.baud stays 1200 for the port.
  if (poke) return CocoBitRate(*poke);
  if (baud_delay) return CocoBitRate(*baud_delay);
  // Reached when no pacing option was given, so bits_per_second is then 0.
  return 0;
}

void CheckName(const std::string& name) {
  // The length is in bytes, not characters, so a letter that takes two bytes in UTF-8 uses up two
  // of the eight.
  if (name.empty() || name.size() > kNameBytes) {
    throw UsageError("NAME must be 1 to 8 bytes: '" + name + "'");
  }
  // A received file is written into the output directory under the requested name. A slash would
  // make that name a path, and "." and ".." name directories. --exec names go through the same
  // check.
  if (name.find('/') != std::string::npos || name == "." || name == "..") {
    throw UsageError("NAME cannot be a file name here: '" + name + "'");
  }
}

// ParseHex reports bad text with std::invalid_argument; it is turned into UsageError here so that
// callers see one exception type for a wrong command line. The limit passed, 0xFFFF, matches the
// 16 bits of the result.
std::uint16_t RomAddress(const std::string& text) {
  try {
    return static_cast<std::uint16_t>(machine::ParseHex(text, 0xFFFF));
  } catch (const std::invalid_argument&) {
    throw UsageError("--rom: the address is hex, as --rom FILE@A000: '" + text + "'");
  }
}

RomFile ParseRom(const std::string& text) {
  const std::size_t at = text.rfind('@');
  if (at == std::string::npos || at == 0) throw UsageError("--rom wants FILE@ADDRESS");
  RomFile rom{text.substr(0, at), RomAddress(text.substr(at + 1))};
  // kIoStart itself is already outside the range. Only the start address is tested, as the file is
  // not opened here and its length is unknown.
  if (rom.address < machine::kRomStart || rom.address >= machine::kIoStart) {
    throw UsageError("--rom: ROM space is $8000-$FEFF, not " + text.substr(at + 1));
  }
  return rom;
}

// Options that only mean something for a machine-code run, and checks of
// how they go together.
void CheckMachineOptions(const ProgramOptions& program, const std::string& first_machine_option) {
  // Relies on the final mode, so ParseCommandLine must first have turned a lone --at-ok into
  // kAtOk.
  if (program.mode == Mode::kDload) {
    // Naming the first such option points the user at something they typed: "--ram 64 /dev/ttyUSB0
    // GAME" fails with "--ram goes with --run or --exec".
    if (!first_machine_option.empty()) {
      throw UsageError(first_machine_option + " goes with --run or --exec");
    }
    return;
  }
  const machine::MachineKind& kind = program.machine.kind;
  // Tested on the finished settings and not in the handlers, so "--ram 16 --coco3" and "--coco3
  // --ram 16" fail alike.
  if (kind.coco3 && kind.ram_kb == 16) throw UsageError("--coco3: a CoCo 3 has more than 16K");
  if (kind.coco3 && kind.basic == machine::Basic::kColor) {
    throw UsageError("--coco3: a CoCo 3 has Extended Color BASIC");
  }
}

}  // namespace

// The first field picks the case, `want` checks the number of fields, and `arg` reads the numeric
// ones. "block:3:0" splits into three fields, passes want(3), and yields kReceived with the index
// that ReceivedBlockByte computes for byte 0 of block 3.
std::pair<Direction, long> ParseByteTarget(const std::string& text) {
  const std::vector<std::string> parts = Split(text, ':');
  const std::string& kind = parts[0];
  // Indexes parts without a check, so `want` must have confirmed the field count first. A new case
  // has to keep that order.
  const auto arg = [&](std::size_t i, long high) {
    return ParseNumber<long>(parts[i], "byte " + text, 0, high);
  };
  const auto want = [&](std::size_t count) {
    if (parts.size() != count) throw UsageError("byte " + text + ": wrong number of fields");
  };
  constexpr long kMany = 1L << 30;
  if (kind == "sent" || kind == "received") {
    want(2);
    return {kind == "sent" ? Direction::kSent : Direction::kReceived, arg(1, kMany)};
  }
  if (kind == "file-request") {
    want(1);
    return {Direction::kSent, kSentFileRequest};
  }
  if (kind == "name") {
    want(2);
    return {Direction::kSent, SentNameByte(static_cast<int>(arg(1, kNamePacketLast)))};
  }
  if (kind == "block-request") {
    want(2);
    // Block numbers get a lower cap than plain byte indexes, because they are converted into byte
    // indexes, which grow faster. Here the cap is 268435456.
    return {Direction::kSent, SentBlockRequest(arg(1, kMany / 4))};
  }
  if (kind == "block-number") {
    want(3);
    return {Direction::kSent,
            SentBlockNumberByte(arg(1, kMany / 4), static_cast<int>(arg(2, kBlockNumberLast)))};
  }
  if (kind == "file-echo") {
    want(1);
    return {Direction::kReceived, kReceivedFileRequestEcho};
  }
  if (kind == "reply") {
    want(2);
    return {Direction::kReceived, ReceivedFileReplyByte(static_cast<int>(arg(1, kFileReplyLast)))};
  }
  if (kind == "block-echo") {
    want(2);
    // A received block takes far more bytes than a request, hence the smaller cap of 4194304. That
    // many packets of 131 bytes make 549453824 bytes, still below kMany.
    return {Direction::kReceived, ReceivedBlockEcho(arg(1, kMany / 256))};
  }
  if (kind == "block") {
    want(3);
    return {Direction::kReceived,
            ReceivedBlockByte(arg(1, kMany / 256), static_cast<int>(arg(2, kBlockPacketLast)))};
  }
  // Empty text ends here too, since it splits into one empty field, and so do names that only the
  // machine's wire knows, such as "fast-sent:5" in a DLOAD.
  throw UsageError("unknown byte '" + text + "' (see --help)");
}

WireTarget ParseWireTarget(const std::string& text) {
  struct Named {
    const char* name;
    machine::WireDirection direction;
    bool fast_only;
  };
  // Names are from the CoCo's point of view and directions from the wire's, so "sent" is kToPc.
  // The fast- forms differ only in the flag.
  static constexpr Named kNamed[] = {
      {"sent", machine::WireDirection::kToPc, false},
      {"received", machine::WireDirection::kFromPc, false},
      {"fast-sent", machine::WireDirection::kToPc, true},
      {"fast-received", machine::WireDirection::kFromPc, true},
  };
  const std::vector<std::string> parts = Split(text, ':');
  for (const Named& named : kNamed) {
    // The whole first field must match, so "fast-sent" is never taken for "sent", and the order of
    // the table does not matter.
    if (parts[0] != named.name) continue;
    if (parts.size() != 2) throw UsageError("byte " + text + ": wrong number of fields");
    return {named.direction, ParseNumber<long>(parts[1], "byte " + text, 0, 1L << 30),
            named.fast_only};
  }
  // DLOAD names such as "block:3:0" are refused here, as arbitrary machine code has no fixed
  // places for them in its byte stream. A lone --at-ok comes through here as well.
  throw UsageError("byte '" + text +
                   "': with --run or --exec, sent:N, received:N, fast-sent:N or fast-received:N");
}

ProgramOptions ParseCommandLine(const std::vector<std::string>& args) {
  ProgramOptions program;
  Options& dload = program.dload;
  // The pacing options are held apart until the walk is over, because their conflicts and
  // precedence depend on which were given. Being optional, they keep "not given" distinct from
  // every number.
  std::optional<double> rate;
  bool exact = false;
  std::optional<int> poke;
  std::optional<int> baud_delay;
  std::vector<std::string> operands;
  std::vector<FaultOption> faults;
  std::string first_machine_option;
  machine::MachineSettings& settings = program.machine;
  const auto machine_option = [&](const std::string& name) {
    // Later machine options leave the name alone; only the first is needed for the message in
    // CheckMachineOptions.
    if (first_machine_option.empty()) first_machine_option = name;
  };
  const auto set_mode = [&](Mode mode, const std::string& name) {
    // Any second mode option is refused, even the same one twice. --at-ok does not come through
    // here, which is why it can accompany --run or --exec in either order.
    if (program.mode != Mode::kDload) throw UsageError(name + ": only one of --run and --exec");
    program.mode = mode;
  };

  using Handler = std::function<void(const std::string&)>;
  // The handlers capture this call's locals by reference, so the table is rebuilt for each call
  // and must not outlive it. When an option is repeated, a plain assignment keeps the last value,
  // while --rom, --dump, --type and the fault options accumulate.
  const std::map<std::string, Handler> with_value = {
      {"--pty", [&](const std::string& v) { program.pty_link = v; }},
      {"--out", [&](const std::string& v) { program.out_dir = v; }},
      {"--baud",
       [&](const std::string& v) {
         baud_delay = DelayForBaud(v);
         program.baud = std::stoi(v);
       }},
      {"--poke", [&](const std::string& v) { poke = ParseNumber<int>(v, "--poke", 0, 255); }},
      {"--rate", [&](const std::string& v) { rate = ParseNumber<double>(v, "--rate", 1, 1e7); }},
      {"--byte-timeout",
       [&](const std::string& v) { dload.byte_timeout = Millis(v, "--byte-timeout"); }},
      {"--wait",
       [&](const std::string& v) {
         program.wait = std::chrono::duration<double>(ParseNumber<double>(v, "--wait", 0, 86400));
       }},
      {"--linger",
       [&](const std::string& v) {
         program.linger =
             std::chrono::duration<double>(ParseNumber<double>(v, "--linger", 0, 86400));
       }},
      {"--seed",
       [&](const std::string& v) {
         // Parsed as unsigned, so "-1" is refused instead of wrapping round to a large seed.
         dload.seed = ParseNumber<std::uint32_t>(v, "--seed", 0, UINT32_MAX);
       }},
      {"--corrupt",
       [&](const std::string& v) {
         faults.push_back({FaultKind::kCorrupt, std::nullopt, Rate(v, "--corrupt")});
       }},
      {"--drop",
       [&](const std::string& v) {
         faults.push_back({FaultKind::kDrop, std::nullopt, Rate(v, "--drop")});
       }},
      {"--delay",
       [&](const std::string& v) {
         // "0.01:50" gives a probability of 0.01 and a delay of 50 ms.
         const auto [r, ms] = SplitDelay(v, "--delay");
         faults.push_back({FaultKind::kDelay, std::nullopt, Rate(r, "--delay"), ms});
       }},
      {"--corrupt-byte",
       [&](const std::string& v) {
         faults.push_back({FaultKind::kCorrupt, v});
       }},
      {"--drop-byte",
       [&](const std::string& v) {
         faults.push_back({FaultKind::kDrop, v});
       }},
      {"--delay-byte",
       [&](const std::string& v) {
         const auto [where, ms] = SplitDelay(v, "--delay-byte");
         faults.push_back({FaultKind::kDelay, where, 0, ms});
       }},
      {"--abort-name",
       [&](const std::string& v) {
         dload.abort_in_name = ParseNumber<int>(v, "--abort-name", 0, kNamePacketLast);
       }},
      {"--abort-block",
       [&](const std::string& v) { dload.abort_at_block = Count(v, "--abort-block"); }},
      {"--silent-after",
       [&](const std::string& v) { dload.silent_at_block = Count(v, "--silent-after"); }},
      {"--run",
       [&](const std::string& v) {
         // Must run before the file name is stored, so that a second mode option throws without
         // replacing anything.
         set_mode(Mode::kRun, "--run");
         program.run_file = v;
       }},
      {"--exec",
       [&](const std::string& v) {
         set_mode(Mode::kExec, "--exec");
         program.exec_name = v;
       }},
      {"--ram",
       [&](const std::string& v) {
         machine_option("--ram");
         // Comparing the text first leaves std::stoi only three possible inputs; "064" is refused.
         if (v != "16" && v != "32" && v != "64") throw UsageError("--ram: 16, 32 or 64");
         settings.kind.ram_kb = std::stoi(v);
       }},
      {"--basic",
       [&](const std::string& v) {
         machine_option("--basic");
         const std::map<std::string, machine::Basic> kinds = {
             {"color", machine::Basic::kColor},
             {"extended", machine::Basic::kExtended},
             {"disk", machine::Basic::kDisk}};
         const auto kind = kinds.find(v);
         if (kind == kinds.end()) throw UsageError("--basic: color, extended or disk");
         settings.kind.basic = kind->second;
       }},
      {"--clock",
       [&](const std::string& v) {
         machine_option("--clock");
         if (v != "894886" && v != "1789772") throw UsageError("--clock: 894886 or 1789772");
         settings.clock_hz = std::stod(v);
       }},
      {"--rom",
       [&](const std::string& v) {
         machine_option("--rom");
         program.roms.push_back(ParseRom(v));
       }},
      {"--type",
       [&](const std::string& v) {
         machine_option("--type");
         try {
           // Keys are appended, so several --type options are typed one after the other in the
           // order given.
           settings.typed_keys += machine::ParseTypedKeys(v);
         } catch (const std::invalid_argument& error) {
           throw UsageError(std::string("--type: ") + error.what());
         }
       }},
      {"--dump",
       [&](const std::string& v) {
         machine_option("--dump");
         try {
           program.report.dumps.push_back(machine::ParseDump(v));
         } catch (const std::invalid_argument& error) {
           throw UsageError("--dump " + v + ": " + error.what());
         }
       }},
      {"--max-seconds",
       [&](const std::string& v) {
         machine_option("--max-seconds");
         settings.max_seconds = ParseNumber<double>(v, "--max-seconds", 0, 1e6);
       }},
      {"--wire-baud",
       [&](const std::string& v) {
         machine_option("--wire-baud");
         settings.wire_baud = ParseNumber<double>(v, "--wire-baud", 50, 4e6);
       }},
      {"--wire-latency",
       [&](const std::string& v) {
         machine_option("--wire-latency");
         // Given in milliseconds but stored in seconds: 16 becomes 0.016.
         settings.wire_latency_seconds = ParseNumber<double>(v, "--wire-latency", 0, 1000) / 1000;
       }},
  };
  // These flags take no value. The pointers lead into `program`, so it must stay in place while
  // the table is in use.
  const std::map<std::string, bool*> machine_flags = {
      {"--coco3", &settings.kind.coco3},
      {"--screen", &program.report.screen},
      {"--registers", &program.report.registers},
      {"--trace", &program.report.trace},
      {"--at-ok", &program.at_ok},
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The walk goes on after --help or --version, so a later unknown option or bad value still
    // throws.
    if (arg == "--help" || arg == "-h") {
      program.help = true;
    } else if (arg == "--version") {
      program.version = true;
    } else if (arg == "--exact") {
      exact = true;
    } else if (const auto flag = machine_flags.find(arg); flag != machine_flags.end()) {
      // The report flags count as machine options too, so --screen with a plain DLOAD is refused
      // instead of being ignored.
      machine_option(arg);
      *flag->second = true;
    } else if (arg == "--") {
      // Everything after "--" is an operand, which is how a NAME that begins with a dash can be
      // given.
      operands.insert(operands.end(), args.begin() + i + 1, args.end());
      break;
    } else if (const auto handler = with_value.find(arg); handler != with_value.end()) {
      if (i + 1 == args.size()) throw UsageError(arg + " needs a value");
      // The next argument is taken whatever it looks like: "--out --exact" sets the output
      // directory to "--exact". The increment keeps the loop from reading the value again as an
      // argument.
      handler->second(args[++i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw UsageError("unknown option '" + arg + "'");
    } else {
      operands.push_back(arg);
    }
  }
  // Leaves before the cross-checks, so --help works without DEVICE or NAME, and the WHERE texts
  // collected so far are never parsed.
  if (program.help || program.version) return program;

  if (exact && !program.baud) throw UsageError("--exact goes with --baud");
  if (poke && (exact || rate)) throw UsageError("--poke sets the pace: not with --exact or --rate");
  dload.bits_per_second = Pace(rate, exact, program.baud, poke, baud_delay);

  // With --run or --exec the mode stays as it is and at_ok alone records the prompt. This has to
  // precede CheckMachineOptions, which would otherwise refuse a lone --at-ok as a machine option
  // in a DLOAD.
  if (program.at_ok && program.mode == Mode::kDload) program.mode = Mode::kAtOk;
  CheckMachineOptions(program, first_machine_option);
  // The machine's faults hit its own wire from the EXEC on; the DLOADM of
  // --exec goes clean.
  for (const FaultOption& fault : faults) {
    // The mode is final by now, so every fault goes to one plan only.
    if (program.mode == Mode::kDload) {
      AddDloadFault(dload, fault);
    } else {
      AddWireFault(settings.faults, fault);
    }
  }
  // Copied after the walk, so --seed applies to the machine's wire wherever it stood on the
  // command line.
  settings.faults.seed = dload.seed;
  if (program.mode == Mode::kRun || program.mode == Mode::kAtOk) {
    // The wire is optional: with no DEVICE and no --pty, nothing is at the PC end.
    if (operands.size() > (program.pty_link ? 0u : 1u)) {
      throw UsageError(program.mode == Mode::kRun ? "--run takes no NAME"
                                                  : "--at-ok takes no NAME");
    }
    if (!operands.empty()) program.device = operands.front();
    return program;
  }
  if (program.mode == Mode::kExec) {
    CheckName(program.exec_name);
    // Unlike --run, this mode needs a line, because the program itself comes over it.
    if (!program.pty_link && operands.empty()) throw UsageError("--exec: no DEVICE given");
    if (operands.size() > (program.pty_link ? 0u : 1u)) {
      throw UsageError("--exec takes its NAME and a DEVICE only");
    }
    if (!operands.empty()) program.device = operands.front();
    return program;
  }
  if (!program.pty_link) {
    if (operands.empty()) throw UsageError("no DEVICE given");
    program.device = operands.front();
    // The device has to be removed before the names are checked, as a path like /dev/ttyUSB0 would
    // fail CheckName on its slash. With --pty every operand is a NAME.
    operands.erase(operands.begin());
  }
  if (operands.empty()) throw UsageError("no NAME given");
  // All names are checked before returning, so one bad name rejects the whole command line and not
  // just its own transfer.
  for (const std::string& name : operands) CheckName(name);
  program.names = operands;
  return program;
}

// The limits and defaults quoted in this text are written out by hand and must be changed together
// with the checks above. A closing parenthesis directly followed by a double quote would end the
// raw string early. The extern declaration in the header gives this const pointer external
// linkage.
const char* const kHelpText = R"(Usage: cocosim [options] DEVICE NAME...
       cocosim [options] --pty PATH NAME...
       cocosim [machine options] --run FILE.BIN [DEVICE | --pty PATH]
       cocosim [machine options] --exec NAME DEVICE | --pty PATH
       cocosim [machine options] --at-ok --type TEXT [--run FILE.BIN | --exec NAME]
               [DEVICE | --pty PATH]

cocosim plays the Color Computer's side of DLOAD. For each NAME in turn it
sends the file request and the name, asks for every block, checks every
checksum and asks again the way the CoCo's ROM does (up to five tries, then
the abort byte and an I/O error), and writes the file it received into the
output directory under the requested name. One line per transfer goes to
standard output, for example:

  name=GAME outcome=loaded type=0x00 format=0xff blocks=17 repeats=0 naks=0 seconds=1.23 bytes=2048

outcome is loaded, not-found, io-error, aborted, silent or line-gone; type
and format are those of the host's reply (none before one came); bytes in a
name that are blanks or not printable show as %XX. The exit status is 0 when
every file loaded, 1 otherwise, and 2 for a wrong command line.

The line:
  DEVICE              the serial device with the host at its other end
  --pty PATH          make a pseudo-terminal, publish its device as the
                      symbolic link PATH, and wait until a host opens it
  --baud 300|1200|2400|4800
                      set the port to that speed and pace every byte as the
                      CoCo does, at its real 309, 1146, 2351 or 4744 bits per
                      second (DLOAD delay 176, 44, 19 or 7)
  --poke N            pace as a CoCo after POKE 230,N: at 894886 / (76.6 +
                      16 N) bits per second (N 0-255; the port speed comes
                      from --baud)
  --exact             with --baud: pace at exactly that speed
  --rate N            pace at N bits per second
  --byte-timeout MS   how long to wait for each byte (default 11000, the ROM's)
  --wait SECONDS      wait this long before the first request
  --linger SECONDS    keep the line open this long after the last file, as a
                      CoCo left on (the PC program sees no hang-up)
  --out DIR           where received files go (default: the working directory)

Faults (bytes are counted from 0 in each direction, afresh for each NAME):
  --corrupt RATE      damage each byte, both ways, with this probability (0-1)
  --drop RATE         lose each byte with this probability
  --delay RATE:MS     hold each byte back MS milliseconds with this probability
  --seed N            seed for the three above (default 1)
  --corrupt-byte WHERE, --drop-byte WHERE, --delay-byte WHERE:MS
                      hit one byte. WHERE is sent:N or received:N (the N-th
                      byte the CoCo sends or receives), or one of
                        file-request, name:I (I 0-8, 8 the checksum),
                        block-request:K, block-number:K:I (I 0-2)   (sent)
                        file-echo, reply:I (I 0-3), block-echo:K,
                        block:K:I (I 0-130, 0 the 0xC8)             (received)
                      as they fall in a DLOAD that nothing disturbed before
  --abort-name I      send the abort byte 0xBC in place of name byte I (0-8)
  --abort-block K     send the abort byte in place of the request for block K
  --silent-after K    receive K blocks, then send nothing more

Checking a serial set-up without a CoCo: join two USB serial adapters with a
null-modem cable, serve a directory with pendrake on one of them
(COCO_COM1=/dev/ttyUSB0 pendrake, 1200 baud) and run, on the other,

  cocosim --baud 1200 --out /tmp /dev/ttyUSB1 DLOADDIR

outcome=loaded means the adapters, the cable and the settings carry DLOAD
both ways; repeats and naks above 0 point at a noisy or mismatched line.
With pendrake at 4800 baud, give --baud 4800 instead.

Running machine code (--run, --exec, --at-ok): cocosim is then the CoCo itself, a
6809 at the CoCo's clock with BASIC's memory as a program finds it, the
bit-banger port wired to DEVICE or the pty at the rate the PC's port is set
to (read afresh from the port, so it follows the PC program), paced to real
time. There is no ROM unless --rom gives one: cocosim stands in for POLCAT,
CHROUT (the 32x16 screen), STRINOUT, the screen clear, and the variable
clear, relink and return to OK that CLOAD uses; a call to any other ROM
address stops the run and names it.
  --run FILE.BIN      load a file of segments (0x00, length, address, bytes
                      ... 0xFF, 0, 0, exec) and EXEC it; a file that is not
                      whole is refused with status 2
  --exec NAME         DLOADM NAME from the PC (pacing as --baud/--poke say),
                      then EXEC it on the same wire
  --at-ok             start at BASIC's OK prompt (after loading what --run or
                      --exec name, without running it) and type the --type
                      keys there; see "At the OK prompt" below
  --ram 16|32|64      RAM (default 32)
  --basic color|extended|disk
                      the BASIC whose pointers the program finds (default
                      extended)
  --coco3             a CoCo 3's BASIC pointers
  --clock 894886|1789772
                      the clock at the start; writes to $FFD8/$FFD9 change it
  --rom FILE@ADDRESS  a ROM image at a hex address in $8000-$FEFF
  --type TEXT         keys for POLCAT, one a call: \r ENTER, \b BREAK (also
                      held in the keyboard matrix), \\, \xHH
  --max-seconds S     stop after S seconds of emulated time
  --wire-baud N       the wire's bit rate, whatever the port says
  --wire-latency MS   hold bytes from the PC back up to MS milliseconds, in
                      bursts, as a USB adapter's latency timer does
  --trace             each instruction: address, bytes, disassembly, cycles,
                      running total
  --registers         after the run, one line:
                        A=4F B=00 X=1234 Y=0000 U=0000 S=7F36 DP=00 CC=84 PC=ADC4 cycles=123456
  --dump ADDR:LENGTH  after the run, memory from hex ADDR, LENGTH bytes
                      (decimal, or hex with 0x), 16 a line: "3000: 01 02 ..."
                      (repeatable)
  --screen            after the run, the 16 rows of the text screen
  The fault options above hit the machine's wire from the EXEC on (the
  DLOADM of --exec goes clean), counted from 0 for the whole run: a damaged
  byte arrives with its bits flipped, a lost one leaves the line at mark for
  its frame (to the CoCo) or never reaches the PC, a late one and all the
  bytes behind it arrive MS later, in order. WHERE is then one of
                        sent:N, received:N   the N-th byte the CoCo sends or
                                             receives
                        fast-sent:N, fast-received:N
                                             the same, counting only bytes
                                             while the PC's port is faster
                                             than 9600 baud (the companion's
                                             blocks at 57,600 or 115,200)
The run ends when the program returns to BASIC (RTS to EXEC's return
address, or a jump to $AC73 or $AC7C), at --max-seconds, at an undefined
opcode or at a ROM call cocosim does not stand in for. It prints

  run=back-in-basic cycles=123456 seconds=0.137955 to-pc=12 from-pc=256 framing-errors=0 behind-ms=0.4
  fast-sent=30 fast-received=16390 corrupted=1 dropped=0 delayed=0

(run= back-in-basic, time-limit, undefined-opcode or stopped; to-pc and
from-pc count the bytes over the wire, framing-errors the frames the PC's
UART could not take, behind-ms how far emulated time ever fell behind real
time; fast-sent and fast-received the bytes each way while the PC's port was
faster than 9600 baud, corrupted, dropped and delayed the faults applied),
then what --registers, --dump and --screen ask for. The exit status
is 0 when the program got back to BASIC, 1 otherwise, 2 for a wrong command
line or a machine-code file that is not whole.

At the OK prompt (--at-ok): cocosim stands in for BASIC's command line and
for a subset of its interpreter, enough for a short loader program typed in.
Each line is echoed on the screen; a numbered line is crunched as the CoCo
crunches it (for the BASIC of --basic / --coco3) and kept in RAM at TXTTAB
with its links and VARTAB, ARYTAB and ARYEND as BASIC keeps them, so a POKE
into the program breaks it as on a CoCo; a line without a number runs at
once. The subset:
  statements  RUN NEW LIST CLEAR LET REM ' FOR TO STEP NEXT READ DATA RESTORE
              POKE IF THEN ELSE GOTO GOSUB RETURN ON..GOTO/GOSUB PRINT (; ,
              TAB( @) CLS END STOP EXEC [address] DIM
  functions   PEEK ASC MID$ LEFT$ RIGHT$ LEN VAL CHR$ STR$ INT ABS SGN MEM,
              and with Extended BASIC HEX$ INSTR STRING$ and &H numbers
  operators   + - * / ^ = <> < > <= >= AND OR NOT, + for strings
Variables, arrays and strings lie in RAM as BASIC keeps them (from VARTAB,
ARYTAB, and the string space); MEM is FRETOP less ARYEND. Errors show as
BASIC shows them ("?SN ERROR IN 30"); a keyword of the BASIC in use that
the subset lacks ends the run (run=stopped, "BASIC stand-in has no INPUT");
one that BASIC lacks (HEX$ with --basic color) is ?SN ERROR. EXEC runs the
6809 from the address (EXECJP $9D with none); back in BASIC by RTS the
program goes on after the EXEC, by $AC73 or $AC7C it ends there, by the
error routine $AC46 it shows error B/2. The run ends with run=back-in-basic
when the keys are used up at the prompt; BREAK (\b) stops a running
program.

  --help              this text
  --version           the version
)";

}  // namespace cocosim
