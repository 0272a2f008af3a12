// Runs programs in a private tmux server and reads the screen back.
#include "tests/support/tmux_session.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace coco::testing {
namespace {

// Drives a program inside a tmux server by running tmux commands through popen and parsing what
// they print. The constructor writes a config file and starts a detached session whose shell runs
// the program and then records its exit status in a file; the destructor kills the server and
// deletes both files. Input goes in through send-keys, and the waiting methods poll fresh output
// until a deadline. The socket name ties each tmux call to the session's own server.
std::string RunCapturing(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  pclose(pipe);
  return output;
}

// Together with the process ID this keeps socket and file names apart, both between sessions of
// one test program and between test programs running side by side.
std::atomic<int> g_counter{0};

}  // namespace

std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      // A single quote cannot stand inside single quotes, so this closes them, adds an escaped
      // quote and opens them again: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

TmuxSession::TmuxSession(const std::string& command, const std::string& directory,
                         const std::map<std::string, std::string>& environment, int columns,
                         int rows) {
  socket_ = "coco-test-" + std::to_string(getpid()) + "-" + std::to_string(g_counter++);
  config_path_ = "/tmp/" + socket_ + ".conf";
  {
    // The inner block closes the stream, so the settings are written out before tmux reads the
    // file.
    std::ofstream config(config_path_);
    config << "set -g remain-on-exit on\nset -g status off\nset -g history-limit 0\n"
           << "set -g escape-time 0\n"
           // No "Pane is dead" line: it would scroll the program's last
           // screen up by a row.
           << "set -g remain-on-exit-format ''\n";
  }
  std::string env = "env LANG=C.UTF-8 LC_ALL=C.UTF-8";
  for (const auto& [name, value] : environment) env += " " + ShellQuote(name + "=" + value);
  status_path_ = "/tmp/" + socket_ + ".status";
  // The shell, not tmux, reports the exit status: tmux can mark a pane dead
  // and never reap its program. The trap keeps the shell alive through a
  // Ctrl-C meant for the program (which gets the default action back).
  std::string inner = "trap true INT; cd " + ShellQuote(directory) + " && " + env + " " + command +
                      "; echo $? > " + ShellQuote(status_path_);
  // Quoted twice because two shells unpack it: popen's shell strips the outer layer for tmux, and
  // the shell tmux starts strips the next one before /bin/sh -c gets `inner`.
  Tmux("-f " + ShellQuote(config_path_) + " new-session -d -x " + std::to_string(columns) + " -y " +
       std::to_string(rows) + " " + ShellQuote("/bin/sh -c " + ShellQuote(inner)));
}

TmuxSession::~TmuxSession() {
  Tmux("kill-server");
  unlink(config_path_.c_str());
  unlink(status_path_.c_str());
}

std::string TmuxSession::Tmux(const std::string& arguments) const {
  return RunCapturing("tmux -u -L " + socket_ + " " + arguments + " 2>/dev/null");
}

void TmuxSession::Type(const std::string& text) {
  Tmux("send-keys -l " + ShellQuote(text));
}

void TmuxSession::Press(const std::string& key_name) {
  Tmux("send-keys " + key_name);
}

void TmuxSession::SendBytes(const std::string& bytes) {
  std::string codes;
  char hex[4];
  for (unsigned char c : bytes) {
    // The unsigned loop variable keeps bytes from 0x80 on at two digits: 0xFF gives ff, not a
    // sign-extended ffffffff.
    std::snprintf(hex, sizeof hex, "%02x", c);
    codes += " ";
    codes += hex;
  }
  Tmux("send-keys -H" + codes);
}

void TmuxSession::Resize(int columns, int rows) {
  Tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

std::vector<std::string> TmuxSession::Screen() const {
  std::string text = Tmux("capture-pane -p -N");
  std::vector<std::string> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) rows.push_back(line);
  return rows;
}

std::string TmuxSession::Row(int row) const {
  auto rows = Screen();
  // A row outside the capture gives an empty string, and so does a capture that failed and
  // returned no rows.
  if (row < 1 || row > static_cast<int>(rows.size())) return {};
  return rows[row - 1];
}

bool TmuxSession::WaitForText(const std::string& text, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (const auto& row : Screen()) {
      if (row.find(text) != std::string::npos) return true;
    }
    // Checked after the screen, so even a zero time-out looks once.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool TmuxSession::WaitForTextInRow(int row, const std::string& text,
                                   std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (Row(row).find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::optional<int> TmuxSession::WaitForExit(std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The status first; then the dead pane, which tmux marks once it has
    // read all the program's output.
    int status = -1;
    // The shell creates the file before echo writes into it, so a missing file or an empty line
    // means that the end is not recorded yet.
    std::ifstream file(status_path_);
    std::string line;
    if (file && std::getline(file, line) && !line.empty()) status = std::atoi(line.c_str());
    if (status >= 0 && Tmux("display-message -p '#{pane_dead}'").rfind("1", 0) == 0) return status;
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::pair<int, int> TmuxSession::Cursor() const {
  std::string where = Tmux("display-message -p '#{cursor_y} #{cursor_x}'");
  int y = 0, x = 0;
  std::sscanf(where.c_str(), "%d %d", &y, &x);
  // tmux counts from 0; output that cannot be parsed leaves both at 0 and gives (1, 1).
  return {y + 1, x + 1};
}

}  // namespace coco::testing
