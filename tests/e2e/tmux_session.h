// The real binary in a real terminal: a tmux server of its own (own socket, no user
// configuration) with one 80 x 25 pane, keys typed through send-keys, the screen read back
// through capture-pane, and every wait bounded; and what the tests read off a captured
// screen: its lines, its cells with their glyphs and colours, and the shell after a run.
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

/// One cell of a captured screen: glyph, colours, bold, reverse video and whether it was
/// drawn in the line-drawing character set.
struct ScreenCell {
  char32_t Glyph = U' ';
  int Foreground = -1;
  int Background = -1;
  bool Bold = false;
  bool Reverse = false;
  bool LineDrawing = false;
};
using ScreenGrid = std::vector<std::vector<ScreenCell>>;

/// The cells of a captured screen, row by row, read from its UTF-8 text, the SGR colour
/// sequences (where the capture has them) and the shifts to and from line drawing.
ScreenGrid ReadCells(const std::string& screen);
/// A cell of the grid; a cell with glyph 0 where the row is shorter or missing.
ScreenCell CellAt(const ScreenGrid& rows, int column, int row);
/// The glyphs of one row from a column on, at most count of them.
std::u32string TextAt(const ScreenGrid& rows, int column, int row, size_t count);
/// UTF-8 text (no line ends) as code points.
std::u32string Wide(const std::string& utf8);
/// The rows of a captured screen as text, split at its line ends.
std::vector<std::string> ScreenLines(const std::string& screen);

/// The text in single quotes for sh, quotes inside it escaped.
std::string ShellQuote(const std::string& text);
/// A host folder as a DOS folder on drive C: (the host root), with its closing backslash.
std::string DosFolder(const std::string& hostFolder);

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
  /// Sends bytes as they are, as a terminal in a single-byte locale sends its characters.
  void SendBytes(const std::string& bytes);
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

/// The shell after the program shows its prompt, echoes what is typed, takes Enter as the
/// end of a line, and has its line editing and signals back. The word is typed with an empty
/// quote after its first letter, so that the shell's answer differs from the echo.
void ExpectShellWorks(TmuxSession& tmux, const std::string& word = "ok");
/// Waits for the end of the started command with exit status 0, then for the shell's prompt.
void ExpectQuietEnd(TmuxSession& tmux, int timeoutMs = 5000);

}  // namespace kandrel::e2e
