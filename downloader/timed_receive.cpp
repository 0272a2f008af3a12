// Protocol checksum, start marks and the timed reads of the serial line.
#include "downloader/timed_receive.h"

#include <algorithm>
#include <cmath>

#include "downloader/keys.h"
#include "downloader/locations.h"
#include "downloader/state.h"
#include "services/errors.h"
#include "services/serial/serial_line.h"

namespace coco {
namespace {

// The clock reading at t: whole ticks, as seconds.
double TickReading(MonoTime t) {
  return std::floor(SecondsOnMonotonicClock(t) * kTicksPerSecond) * kTickSeconds;
}

MonoTime MonoTimeAt(double seconds) {
  const auto since_epoch =
      std::chrono::ceil<MonoClock::duration>(std::chrono::duration<double>(seconds));
  return MonoTime(since_epoch);
}

// Keys typed meanwhile are taken at once: Alt-E ends the program here. A
// chore due before the deadline wakes the wait, which then goes on.
bool WaitForBytes(std::optional<MonoTime> deadline, WaitChore* meanwhile = nullptr) {
  for (;;) {
    const std::optional<MonoTime> due = meanwhile ? meanwhile->DueAt() : std::nullopt;
    const bool chore_first = due && (!deadline || *due < *deadline);
    const std::optional<MonoTime> wake = chore_first ? due : deadline;
    const Input input = Step(location::kWaitForSerialBytes,
                             [&] { return WaitForKeyOrSerial(kSerialChannel, wake); });
    if (input == Input::kSerial) return true;
    if (input == Input::kKey) {
      TakeWaitingKeys(AltEMoment::kServing);
    } else if (chore_first) {
      meanwhile->Do();
    } else {
      return false;
    }
  }
}

// Every byte waiting; at least one (a pending line condition fails here).
Text TakeWaitingBytes() {
  const long waiting =
      Step(location::kCountWaitingBytes, [] { return BytesWaiting(kSerialChannel); });
  return Step(location::kTakeWaitingBytes,
              [&] { return ReadSerialBytes(kSerialChannel, std::max(waiting, 1L)); });
}

}  // namespace

unsigned char XorChecksum(const Text& bytes) {
  unsigned char sum = 0;
  for (char byte : bytes) sum ^= static_cast<unsigned char>(byte);
  return sum;
}

StartMark StartMarkAt(MonoTime t) {
  // nearbyint rounds an exact half to the even neighbour.
  return static_cast<StartMark>(std::nearbyint(TickReading(t)));
}

StartMark TakeStartMark() {
  return StartMarkAt(Now());
}

bool TimeOutPassed(StartMark mark, long time_out_seconds, MonoTime t) {
  return TickReading(t) - static_cast<double>(mark) > static_cast<double>(time_out_seconds);
}

MonoTime TimeOutDeadline(StartMark mark, long time_out_seconds) {
  // The first tick whose reading lies beyond mark + time-out, and a
  // nanosecond more so that the reading at the deadline is surely past it.
  const double last = static_cast<double>(mark + time_out_seconds);
  const double first_tick = std::floor(last * kTicksPerSecond) + 1;
  return MonoTimeAt(first_tick * kTickSeconds) + std::chrono::nanoseconds(1);
}

std::optional<Response> WaitForResponse(long time_out_seconds, WaitChore* meanwhile) {
  const StartMark mark = TakeStartMark();
  if (!WaitForBytes(TimeOutDeadline(mark, time_out_seconds), meanwhile)) return std::nullopt;
  Text bytes = TakeWaitingBytes();
  return Response{std::move(bytes), TakeStartMark()};
}

std::optional<unsigned char> ReadPacketByte(std::optional<StartMark> mark, long time_out_seconds) {
  std::optional<MonoTime> deadline;
  if (mark) {
    if (TimeOutPassed(*mark, time_out_seconds, Now())) return std::nullopt;
    deadline = TimeOutDeadline(*mark, time_out_seconds);
  }
  if (!WaitForBytes(deadline)) return std::nullopt;
  const Text byte =
      Step(location::kReadPacketByte, [] { return ReadSerialBytes(kSerialChannel, 1); });
  return static_cast<unsigned char>(byte[0]);
}

void WriteToCoco(long location, const Text& bytes) {
  Step(location, [&] { WriteSerialText(kSerialChannel, bytes); });
}

}  // namespace coco
