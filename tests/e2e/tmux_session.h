// The real binary in a real terminal: a tmux server of its own (own socket, no user
// configuration) with one 80 x 25 pane, keys typed through send-keys, the screen read back
// through capture-pane, and every wait bounded.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace kandrel::e2e {

/// Colours of one screen cell as tmux reports them: 0-255, or -1 for the default colour.
struct CellColours {
  int Foreground = -1;
  int Background = -1;
  bool operator==(const CellColours&) const = default;
};

class TmuxSession {
 public:
  TmuxSession();
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  /// Runs a shell command line in the pane, with extra "NAME=value" environment entries.
  /// When it ends, its exit status is kept and an interactive shell takes over the pane.
  void Start(const std::string& command, const std::vector<std::string>& environment = {});
  /// Types tmux key names ("Enter", "Escape", "C-c", "Up").
  void SendKeys(const std::vector<std::string>& keys);
  /// Types text literally, character by character.
  void SendText(const std::string& text);
  /// Resizes the pane.
  void Resize(int columns, int rows);
  /// Sends a signal to the started command itself (not to the shell around it).
  bool Signal(int number);
  /// Appends from now on every byte the pane's programs write to the terminal to a host
  /// file, so that a screen shown only for a moment can still be found afterwards.
  void RecordOutput(const std::string& hostPath);

  /// The screen as text: one line per row, trailing blanks cut.
  std::string Screen();
  /// The screen with the SGR colour sequences that tmux keeps for it.
  std::string ScreenWithColours();
  /// Colours of one cell (0-based column and row) of the current screen.
  CellColours ColoursAt(int column, int row);

  /// Waits until the screen satisfies `wanted`; false when it did not within the time.
  bool WaitForScreen(const std::function<bool(const std::string&)>& wanted, int timeoutMs = 3000);
  bool WaitForText(const std::string& text, int timeoutMs = 3000);
  /// Waits until the started command has ended; false when it still runs.
  bool WaitForExit(int timeoutMs = 5000);
  /// Exit status as the shell reports it (128 + n for signal n); -1 while it runs.
  int ExitStatus() const;

  /// A temporary folder that lives as long as the session (the socket lives there too).
  const test_support::TempFolder& Folder() const { return folder_; }

 private:
  std::string Tmux(const std::vector<std::string>& arguments);

  test_support::TempFolder folder_;
  bool started_ = false;
};

}  // namespace kandrel::e2e
