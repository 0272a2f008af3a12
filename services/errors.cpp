// Numbered error conditions, the error state and the handler dispatch.
#include "services/errors.h"

#include <cerrno>

namespace coco {
namespace {

// Carries a failure from the step where it happens to the program's one handler and back. Fail
// throws, Step catches and passes the error to HandleFailure, which fills the shared state and
// runs the handler. It returns only if the handler called ResumeFailedStep, and Step then repeats
// its body. The accessors read the shared state, which is cleared on resuming.
struct ErrorState {
  int number = 0;
  int line_mark_at_failure = 0;
  long location = 0;
  bool handler_running = false;
  std::string detail;
};

// Thrown by ResumeFailedStep and caught by HandleFailure only.
struct ResumeRequest {};

ErrorHandler g_handler;
ErrorState g_state;
int g_line_mark = 0;
// A count, not a flag, so that the end of an inner StepErrorsToCaller leaves an outer one in
// force.
int g_errors_to_caller = 0;

}  // namespace

void Fail(int number, std::string detail) {
  throw HostError(number, std::move(detail));
}

int ErrorFromErrno(int errno_value, bool missing_is_directory) {
  switch (errno_value) {
    case ENOENT:
      return missing_is_directory ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kPathAccessError;
    case EROFS:
      return kPermissionDenied;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    case EIO:
      return kDiskMediaError;
    case ENOMEDIUM:
      return kDiskNotReady;
    case ENXIO:
    case ENODEV:
      return kDeviceUnavailable;
    case ENOMEM:
      return kOutOfMemory;
    case ENAMETOOLONG:
      return kBadFileName;
    default:
      return kInternalError;
  }
}

void EndProgram(int status) {
  throw ProgramEnd{status};
}

void InstallErrorHandler(ErrorHandler handler) {
  g_handler = std::move(handler);
}

StepErrorsToCaller::StepErrorsToCaller() {
  ++g_errors_to_caller;
}
StepErrorsToCaller::~StepErrorsToCaller() {
  --g_errors_to_caller;
}

void ResumeFailedStep() {
  if (!g_state.handler_running) Fail(kResumeWithoutError);
  throw ResumeRequest{};
}

int ErrorNumber() {
  return g_state.number;
}
int ErrorLineMark() {
  return g_state.line_mark_at_failure;
}
long ErrorLocation() {
  return g_state.location;
}
// The reference is to the live state: resuming empties it, so a caller that needs the text later
// must copy it.
const std::string& ErrorDetail() {
  return g_state.detail;
}

void SetLineMark(int mark) {
  g_line_mark = mark;
}
int LineMark() {
  return g_line_mark;
}

static std::string NumberInTextForm(long value) {
  // Sign position, digits, trailing blank: as the console prints numbers.
  std::string digits = std::to_string(value < 0 ? -value : value);
  return (value < 0 ? "-" : " ") + digits + " ";
}

std::string ErrorReportText(int number, long location) {
  std::string text = "Error" + NumberInTextForm(number);
  // Error 53 at location 1200 reads "Error 53  at pgm-ctr: 1200 ": of the two blanks before "at",
  // one ends the number and one begins this text.
  if (location != 0) text += " at pgm-ctr:" + NumberInTextForm(location);
  return text;
}

namespace detail {

void HandleFailure(const HostError& error, long location) {
  // This test comes first, so a failure meant for the caller leaves the error state as it was.
  if (g_errors_to_caller > 0) throw error;
  if (!g_handler || g_state.handler_running) {
    throw FatalError{error.number(), location, error.detail()};
  }
  // The state must be complete before the handler runs: the handler reads it, and ResumeFailedStep
  // raises error 20 unless handler_running is set.
  g_state = ErrorState{error.number(), g_line_mark, location, true, error.detail()};
  try {
    g_handler();
  } catch (const ResumeRequest&) {
    g_state = ErrorState{};
    return;
  } catch (const HostError& inner) {
    // An error inside the handler is never handed to it again.
    throw FatalError{inner.number(), 0, inner.detail()};
  }
  throw FatalError{kHandlerDidNotResume, location};
}

}  // namespace detail

void ResetErrorStateForTesting() {
  g_handler = nullptr;
  g_state = ErrorState{};
  g_line_mark = 0;
  g_errors_to_caller = 0;
}

}  // namespace coco
