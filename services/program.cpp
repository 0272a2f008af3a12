// The program frame: signals, the console, and every way out of a program.
#include "services/program.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "services/console/console.h"
#include "services/console/terminal.h"
#include "services/errors.h"
#include "services/files/channels.h"
#include "services/wait.h"

namespace coco {
namespace {

std::string ProgramNameOf(int argc, char** argv) {
  std::string path = argc > 0 && argv[0] != nullptr ? argv[0] : "program";
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void PrintHostLine(const std::string& program, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", program.c_str(), text.c_str());
}

// A closed standard descriptor would be taken by the next descriptor the
// program opens (the signal pipe as "standard input"); /dev/null holds its
// place.
void FillClosedStandardDescriptors() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// Gives the terminal back on every way out, exceptions included.
class ConsoleGuard {
 public:
  ConsoleGuard() = default;
  ~ConsoleGuard() { CloseConsole(); }
  ConsoleGuard(const ConsoleGuard&) = delete;
  ConsoleGuard& operator=(const ConsoleGuard&) = delete;
};

// What a fatal error reports, and where.
struct FatalReport {
  int number;
  long location;
  std::string detail;
};

// The error report at the cursor: a line end, then the report line. Without
// a terminal nobody sees the screen, so it goes to standard error, with the
// host's words on a line of their own when there are any.
int ReportFatalError(const FatalReport& fatal, bool terminal, const std::string& program) {
  const std::string report = ErrorReportText(fatal.number, fatal.location);
  if (!terminal) {
    std::fprintf(stderr, "%s\n", report.c_str());
    if (!fatal.detail.empty()) PrintHostLine(program, fatal.detail);
  }
  try {
    PrintLineEnd();
    PrintText(report);
  } catch (const ProgramEnd& end) {
    return end.status;  // a signal arrived meanwhile
  }
  return 1;
}

int RunBody(const std::function<void()>& body, bool terminal, const std::string& program) {
  try {
    body();
    return 0;
  } catch (const ProgramEnd& end) {
    return end.status;
  } catch (const FatalError& error) {
    return ReportFatalError({error.number, error.location, error.detail}, terminal, program);
  } catch (const HostError& error) {
    // A failure outside any step: there is no location to report.
    return ReportFatalError({error.number(), 0, error.detail()}, terminal, program);
  } catch (const std::bad_alloc&) {
    return ReportFatalError({kOutOfMemory, 0, {}}, terminal, program);
  } catch (...) {
    return ReportFatalError({kInternalError, 0, {}}, terminal, program);
  }
}

// A file that cannot be completed on its way out is a failure, never a
// normal end. After any other end (an error, a signal) the files still
// being written are incomplete: they never take the place of the old ones.
int CloseChannelsOnTheWayOut(int status, bool terminal, const std::string& program) {
  if (status != 0) {
    AbandonAllChannels();
    return status;
  }
  try {
    CloseAllChannels();
  } catch (const HostError& error) {
    const int report_status =
        ReportFatalError({error.number(), 0, error.detail()}, terminal, program);
    if (status == 0) return report_status;
  }
  return status;
}

}  // namespace

int RunProgram(int argc, char** argv, const std::function<void()>& body, ProgramOptions options) {
  const std::string program = ProgramNameOf(argc, argv);
  FillClosedStandardDescriptors();
  try {
    InstallSignalHandlers();
  } catch (const HostError& error) {
    PrintHostLine(program, error.detail());
    return 1;
  }
  SetCommandTail(CommandTailOf(argc, argv));
  if (options.use_terminal) {
    // Before anything else: a smaller screen would cut the program's rows,
    // and one without cursor addressing would run them together.
    if (auto problem = TerminalProblem()) {
      PrintHostLine(program, *problem);
      return 1;
    }
  }
  ConsoleGuard console;
  try {
    if (options.use_terminal) {
      UseTerminalConsole();
    } else if (options.read_keys) {
      UseStandardInputConsole();
    } else {
      UseHeadlessConsole();
    }
  } catch (const HostError& error) {
    PrintHostLine(program, error.detail());
    return 1;
  }
  const int status = RunBody(body, options.use_terminal, program);
  return CloseChannelsOnTheWayOut(status, options.use_terminal, program);
}

bool StandardStreamsAreTerminals() {
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && !TerminalTypeProblem();
}

std::string CommandTailOf(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  const std::size_t first = tail.find_first_not_of(' ');
  return first == std::string::npos ? std::string{} : tail.substr(first);
}

bool RunsAsRoot() {
  return ::geteuid() == 0;
}

}  // namespace coco
