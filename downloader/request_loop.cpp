// The request loop: keys, file-request bytes and the screen between
// transfers.
#include "downloader/request_loop.h"

#include "downloader/block_transfer.h"
#include "downloader/companion_session.h"
#include "downloader/dload_typing.h"
#include "downloader/file_request.h"
#include "downloader/keys.h"
#include "downloader/locations.h"
#include "downloader/screen_places.h"
#include "downloader/serving_events.h"
#include "downloader/state.h"
#include "services/clock.h"
#include "services/console/console.h"
#include "services/errors.h"
#include "services/files/channels.h"
#include "services/serial/serial_line.h"

namespace coco {
namespace {

constexpr char kGotRequest[] = "Got request";
constexpr long kGotRequestBlanks = 20;
constexpr long kHintRowBlanks = 70;
constexpr char kSucceeded[] = "Send successfully completed";
constexpr long kSucceededBlanks = 35;
constexpr double kResultPause = 2;
constexpr int kFirstTransferRow = 13;
constexpr int kLastTransferRow = 22;
constexpr long kTransferRowBlanks = 79;
constexpr ScreenPlace kMessagePlace{16, 10};

constexpr char kType[] = "Type '";
constexpr char kAnyFile[] = "filename";
constexpr char kAtKeyboard[] = "' at CoCo keyboard";

void ShowGotRequest() {
  MoveCursor(18, 5);
  PrintText(Spaces(kHintRowBlanks));
  PrintLineAt(kMessagePlace, Concatenate(kGotRequest, Spaces(kGotRequestBlanks)));
}

void ClearTransferRows() {
  for (int row = kFirstTransferRow; row <= kLastTransferRow; ++row) {
    PrintLineAt({row, 1}, Spaces(kTransferRowBlanks));
  }
}

void ShowEndTime() {
  MoveCursor(23, 34);
  PrintText(TimeOfDayText());
}

// The result stays for the pause; an Alt-E meanwhile ends the program. A
// line that vanishes meanwhile is reported from here, where the program is,
// not later from the idle loop. The first byte that comes is taken: the
// companion's request ends the pause, for the companion waits for its answer
// only 1.3 s; any other byte is kept for the loop, and from then on only keys
// wake the pause, so that the bytes behind it wait with the driver.
std::optional<unsigned char> PauseTakingKeys() {
  const MonoTime end = Step(location::kResultPause, [] { return DelayEnd(kResultPause); });
  std::optional<unsigned char> taken;
  for (;;) {
    const Input woke = Step(location::kResultPause, [&] {
      if (taken) return WaitForKey(end) ? Input::kKey : Input::kTimeout;
      const Input input = WaitForKeyOrSerial(kSerialChannel, end);
      if (input == Input::kSerial) CheckLineThere(kSerialChannel);
      return input;
    });
    if (woke == Input::kTimeout) return taken;
    if (woke == Input::kSerial) {
      const Text byte =
          Step(location::kTakePauseByte, [] { return ReadSerialBytes(kSerialChannel, 1); });
      taken = static_cast<unsigned char>(byte[0]);
      if (*taken == kCompanionRequest) return taken;
    } else {
      TakeWaitingKeys(AltEMoment::kServing);
    }
  }
}

}  // namespace

Text InstructionLine(const Text& speed) {
  const Text typing = DloadCommand(speed, kAnyFile, DloadOption::kAlways);
  return Concatenate(Concatenate(kType, typing), kAtKeyboard);
}

void RequestLoopState::Pass() {
  if (taken_) {
    const unsigned char value = *taken_;
    taken_.reset();
    TakeByte(value);
    return;
  }
  Step(location::kWaitForInput, [] { return WaitForKeyOrSerial(kSerialChannel, std::nullopt); });
  // Keys first.
  if (KeyWaiting()) {
    TakeWaitingKeys(AltEMoment::kIdle);
  } else {
    TakeSerialByte();
  }
}

bool RequestLoopState::LateEndRequestExpected() const {
  return finished_ && !TimeOutPassed(finished_->mark, kBlockPhaseTimeOut, Now());
}

void RequestLoopState::TakeSerialByte() {
  // A pending line condition (57, 69) is raised here, not lost.
  const Text byte =
      Step(location::kTakeIdleByte, [] { return ReadSerialBytes(kSerialChannel, 1); });
  speed_hint_.Update(
      Step(location::kCountFramingErrors, [] { return FramingErrors(kSerialChannel); }));
  TakeByte(static_cast<unsigned char>(byte[0]));
}

void RequestLoopState::EndResult() {
  taken_ = PauseTakingKeys();
  ClearTransferRows();
  PrintLineAt(kMessagePlace, InstructionLine(Settings().speed));
}

void RequestLoopState::TakeByte(unsigned char value) {
  if (value == kCompanionRequest) {
    if (!ServeCompanionCommand()) return;
    finished_.reset();
    ShowEndTime();
    EndResult();
    return;
  }
  if (value == kBlockRequest && LateEndRequestExpected()) {
    if (AnswerRepeatedEndRequest(finished_->end_block) == LateRequestEnd::kAnswered) return;
  } else if (value != kFileRequest) {
    return;
  }
  finished_.reset();
  ServeRequests();
}

void RequestLoopState::ServeRequests() {
  for (;;) {
    ShowGotRequest();
    const NameRequest request = ReceiveFileName();
    if (request.outcome == NameOutcome::kBadChecksum) {
      WriteToCoco(location::kNakName, Text(1, static_cast<char>(kNakByte)));
    }
    if (request.outcome != NameOutcome::kValid) {
      Events().NameFailed(request.outcome);
      return;
    }
    const std::optional<TransferResult> result = ServeFile(request.name);
    ShowEndTime();
    if (result && result->end == TransferEnd::kNewFileRequest) {
      // The CoCo waits for the echo of its new request: no pause.
      ClearTransferRows();
      continue;
    }
    if (TransferSucceeded())
      PrintLineAt(kMessagePlace, Concatenate(kSucceeded, Spaces(kSucceededBlanks)));
    if (result && result->end == TransferEnd::kCompleted) {
      finished_ = FinishedTransfer{result->end_block, TakeStartMark()};
    }
    EndResult();
    return;
  }
}

void RequestLoop() {
  RequestLoopState state;
  for (;;) state.Pass();
}

}  // namespace coco
