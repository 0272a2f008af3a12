// A program running in a real terminal: a private tmux server at 80x25.
//
// Each session has its own server socket (tmux -L), so tests can run in
// parallel and a failed test leaves nothing behind (the destructor kills the
// server). The pane stays after the program ends, so its last screen and its
// exit status can still be read.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace coco::testing {

class TmuxSession {
 public:
  // Runs `command` through /bin/sh in `directory` with `environment` added.
  TmuxSession(const std::string& command, const std::string& directory,
              const std::map<std::string, std::string>& environment = {}, int columns = 80,
              int rows = 25);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Types text literally (no key names).
  void Type(const std::string& text);
  // Sends tmux key names: "Enter", "Escape", "BSpace", "Left", "M-e", "C-c".
  void Press(const std::string& key_name);
  // Sends raw bytes as hexadecimal key codes (tmux send-keys -H).
  void SendBytes(const std::string& bytes);
  // Gives the window a new size; the program gets SIGWINCH.
  void Resize(int columns, int rows);

  // The screen, one string per row (UTF-8, trailing blanks kept).
  std::vector<std::string> Screen() const;
  // Row 1 to 25 of the screen.
  std::string Row(int row) const;
  // Waits until `text` stands anywhere on the screen.
  bool WaitForText(const std::string& text,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Waits until `text` stands in row `row` (1 to 25).
  bool WaitForTextInRow(int row, const std::string& text,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Waits until the program has ended; its exit status, or nothing on time-out.
  std::optional<int> WaitForExit(
      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // The cursor as (row, column), both from 1.
  std::pair<int, int> Cursor() const;

  const std::string& socket() const { return socket_; }

 private:
  std::string Tmux(const std::string& arguments) const;
  std::string socket_;
  std::string config_path_;
  std::string status_path_;
};

// Shell quoting for one word.
std::string ShellQuote(const std::string& word);

}  // namespace coco::testing
