/*
 * Drives a private tmux server through short-lived child processes and turns its captures into
 * lines and cells that tests can compare. A session method builds an argument list, Tmux puts the
 * session's own socket in front, and RunProgram returns what the tmux client printed. Start has to
 * come first: it creates the tmux session "t" that the other commands target, and its scripts
 * leave the files "pid" and "status" in the session's folder. Signal, WaitForExit and ExitStatus
 * work from those files alone, while the screen waits poll fresh captures. The parsing and quoting
 * functions need no session.
 */
#include "e2e/tmux_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace kandrel::e2e {
namespace {

// The waits add up these steps and not the clock, so time spent inside tmux calls comes on top of
// a timeout.
constexpr int PollIntervalMs = 25;

// tmux's own environment: a UTF-8 locale (so that it keeps and reports UTF-8 cells) and no
// trace of a tmux the tests themselves might run in.
std::vector<std::string> TmuxEnvironment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    // Inherited entries are dropped and not just followed by new ones, since with a name listed
    // twice it is open which value a program sees. LC_ALL outranks LANG and the other LC_
    // variables, so those may stay.
    if (text.starts_with("LC_ALL=") || text.starts_with("TMUX=") ||
        text.starts_with("TMUX_PANE=")) {
      continue;
    }
    entries.emplace_back(text);
  }
  entries.emplace_back("LC_ALL=C.UTF-8");
  return entries;
}

// Runs a program with its arguments and returns what it wrote to standard output.
std::string RunProgram(const std::vector<std::string>& arguments) {
  int output[2];
  // With O_CLOEXEC both pipe ends vanish from the child at exec. Only the copy that dup2 puts on
  // standard output survives, because dup2 does not pass the flag on.
  if (pipe2(output, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // The argument and environment arrays are built before the fork, so the child has nothing to
  // allocate. They hold bare pointers into these strings, which must therefore stay unchanged
  // until the exec.
  std::vector<std::string> environment = TmuxEnvironment();
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : environment) {
    envp.push_back(const_cast<char*>(entry.c_str()));
  }
  envp.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    dup2(output[1], STDOUT_FILENO);
    int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, STDIN_FILENO);
    dup2(nothing, STDERR_FILENO);
    execvpe(argv[0], argv.data(), envp.data());
    // Reached only when the exec failed. _exit skips the exit handlers and stdio buffers that the
    // child inherited from the test process.
    _exit(127);
  }
  // While the parent held its own write end open, the read loop below would never see the end of
  // the output.
  close(output[1]);
  std::string text;
  char buffer[4096];
  ssize_t count;
  // Zero means that the last writer has closed the pipe; an interrupted read is tried again, any
  // other error ends the loop.
  while ((count = read(output[0], buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR)) {
    if (count > 0) {
      text.append(buffer, static_cast<size_t>(count));
    }
  }
  close(output[0]);
  int status = 0;
  // Waiting comes after reading: a child with more output than the pipe holds would block in its
  // write and never end. The wait also removes the finished child from the process table.
  waitpid(child, &status, 0);
  return text;
}

void Pause() {
  // Without descriptors poll only sleeps for the given time.
  poll(nullptr, 0, PollIntervalMs);
}

// Applies one SGR parameter list to the pen the following cells are drawn with.
void ApplySgr(const std::string& parameters, ScreenCell& pen) {
  // Splits at semicolons and colons, an empty part counting as 0: "1;31" gives 1 and 31, and an
  // empty list gives a single 0, which resets the pen. The <= in the loop is what lets the empty
  // list and a trailing separator yield their 0.
  std::vector<int> numbers;
  size_t start = 0;
  while (start <= parameters.size()) {
    size_t end = std::min(parameters.find_first_of(";:", start), parameters.size());
    std::string part = parameters.substr(start, end - start);
    numbers.push_back(part.empty() ? 0 : std::stoi(part));
    start = end + 1;
  }
  for (size_t i = 0; i < numbers.size(); ++i) {
    int n = numbers[i];
    if (n == 0) {
      bool lines = pen.LineDrawing;
      pen = ScreenCell{};
      pen.LineDrawing = lines;  // the character set is no SGR attribute
    } else if (n == 1) {
      pen.Bold = true;
    } else if (n == 22) {
      pen.Bold = false;
    } else if (n == 7) {
      pen.Reverse = true;
    } else if (n == 27) {
      pen.Reverse = false;
    } else if (n >= 30 && n <= 37) {
      pen.Foreground = n - 30;
    } else if (n >= 90 && n <= 97) {
      // The bright colours follow the eight normal ones: 91 becomes 9.
      pen.Foreground = n - 90 + 8;
    } else if (n == 39) {
      pen.Foreground = -1;
    } else if (n >= 40 && n <= 47) {
      pen.Background = n - 40;
    } else if (n >= 100 && n <= 107) {
      pen.Background = n - 100 + 8;
    } else if (n == 49) {
      pen.Background = -1;
    } else if ((n == 38 || n == 48) && i + 2 < numbers.size() && numbers[i + 1] == 5) {
      (n == 38 ? pen.Foreground : pen.Background) = numbers[i + 2];
      // Steps over the 5 and the colour index, so that "38;5;7" sets foreground 7 and the 7 is not
      // taken for reverse video afterwards.
      i += 2;
    }
  }
}

}  // namespace

ScreenGrid ReadCells(const std::string& screen) {
  // Starts with one row and adds one per line end, so a capture that ends in a line end has an
  // empty last row.
  ScreenGrid rows(1);
  // The pen lives across cells and rows, because a sequence holds until another one changes it.
  ScreenCell pen;
  for (size_t i = 0; i < screen.size();) {
    auto lead = static_cast<unsigned char>(screen[i]);
    if (lead == 0x1B && i + 1 < screen.size() && screen[i + 1] == '[') {
      // A sequence runs up to its first letter. For ESC "[31m" at index 0 the letter is at 4, and
      // the parameters are the two characters from index 2. Sequences ending in a letter other
      // than m are skipped.
      size_t end =
          screen.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", i + 2);
      if (end == std::string::npos) {
        break;
      }
      if (screen[end] == 'm') {
        ApplySgr(screen.substr(i + 2, end - i - 2), pen);
      }
      i = end + 1;
      continue;
    }
    // 0x0E shifts to the line-drawing set and 0x0F back; neither takes up a cell.
    if (lead == 0x0E || lead == 0x0F) {
      pen.LineDrawing = lead == 0x0E;
      ++i;
      continue;
    }
    if (lead == '\n') {
      rows.emplace_back();
      ++i;
      continue;
    }
    // The lead byte gives the length, and the mask keeps its payload bits. For C3 BC the length is
    // 2, C3 & 1F is 3, and 3 << 6 | 3C makes FC, the letter ü.
    int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length && i + k < screen.size(); ++k) {
      value = value << 6 | (static_cast<unsigned char>(screen[i + k]) & 0x3F);
    }
    ScreenCell cell = pen;
    cell.Glyph = value;
    rows.back().push_back(cell);
    i += static_cast<size_t>(length);
  }
  return rows;
}

ScreenCell CellAt(const ScreenGrid& rows, int column, int row) {
  // The row is tested first because its length can be read only if it exists. Column and row must
  // not be negative.
  if (row >= static_cast<int>(rows.size()) || column >= static_cast<int>(rows[row].size())) {
    return ScreenCell{U'\0'};
  }
  return rows[row][column];
}

std::u32string TextAt(const ScreenGrid& rows, int column, int row, size_t count) {
  std::u32string text;
  for (size_t k = 0; k < count; ++k) {
    ScreenCell cell = CellAt(rows, column + static_cast<int>(k), row);
    if (cell.Glyph == U'\0') {
      break;
    }
    text += cell.Glyph;
  }
  return text;
}

std::u32string Wide(const std::string& utf8) {
  // There are never more code points than bytes, so the byte count is a limit that cuts nothing
  // off.
  return TextAt(ReadCells(utf8), 0, 0, utf8.size());
}

std::vector<std::string> ScreenLines(const std::string& screen) {
  std::vector<std::string> lines(1);
  for (char c : screen) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    // A quote cannot be escaped inside single quotes, so the string is closed, an escaped quote
    // added and the string opened again: it's becomes 'it'\''s'.
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

std::string DosFolder(const std::string& hostFolder) {
  // "/tmp/x" becomes "C:\tmp\x\".
  std::string dos = "C:" + hostFolder + "\\";
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}

TmuxSession::TmuxSession() = default;

TmuxSession::~TmuxSession() {
  // This runs before folder_ is destroyed, so the socket is still there to reach the server
  // through.
  if (started_) {
    Tmux({"kill-server"});
  }
}

std::string TmuxSession::Tmux(const std::vector<std::string>& arguments) {
  std::vector<std::string> all = {"tmux", "-S", folder_.Host("tmux.sock"), "-f", "/dev/null"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return RunProgram(all);
}

void TmuxSession::Start(const std::string& command, const std::vector<std::string>& environment) {
  // The command runs as its own shell, which records its process id and then becomes the
  // command, so that a signal reaches the command itself.
  folder_.Write("command.sh", "echo $$ >" + ShellQuote(folder_.Host("pid.new")) + " && mv " +
                                  ShellQuote(folder_.Host("pid.new")) + " " +
                                  ShellQuote(folder_.Host("pid")) + "\nexec " + command + "\n");
  // The outer script stays in the pane while the command runs in a child shell; only so can it
  // record the exit status and then become the interactive shell.
  std::string script;
  for (const std::string& entry : environment) {
    // Only the first equals sign separates: "A=b=c" exports A with the value b=c. The value is
    // quoted, the name is not.
    size_t equals = entry.find('=');
    script +=
        "export " + entry.substr(0, equals) + "=" + ShellQuote(entry.substr(equals + 1)) + "\n";
  }
  std::string status = ShellQuote(folder_.Host("status"));
  std::string statusNew = ShellQuote(folder_.Host("status.new"));
  script += "ulimit -c 0\n";  // crash signals of the tests leave no core files behind
  script += "sh " + ShellQuote(folder_.Host("command.sh")) + "\n";
  // $? has to be read directly after the command. The rename makes the file appear complete, so a
  // poll never finds it there but still empty.
  script += "echo $? >" + statusNew + " && mv " + statusNew + " " + status + "\n";
  script += "export PS1='$ '\nexec sh\n";
  folder_.Write("pane.sh", script);
  // Set before the call, so that the destructor stops the server even if the call throws.
  started_ = true;
  // Detached, the session needs no terminal of its own and takes its size from -x and -y. tmux
  // hands the last argument to a shell, hence the quoting.
  Tmux({"new-session", "-d", "-x", "80", "-y", "25", "-s", "t",
        "sh " + ShellQuote(folder_.Host("pane.sh"))});
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments = {"send-keys", "-t", "t"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  Tmux(arguments);
}

void TmuxSession::SendText(const std::string& text) {
  // With -l a text such as "Enter" is typed as letters and not taken for a key name.
  Tmux({"send-keys", "-t", "t", "-l", text});
}

void TmuxSession::SendBytes(const std::string& bytes) {
  std::vector<std::string> arguments = {"send-keys", "-t", "t", "-H"};
  // Unsigned, so that a byte from 0x80 up prints as two digits and fits the buffer with its
  // closing zero.
  for (unsigned char byte : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    arguments.emplace_back(hex);
  }
  Tmux(arguments);
}

void TmuxSession::Resize(int columns, int rows) {
  Tmux({"resize-window", "-t", "t", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

bool TmuxSession::Signal(int number) {
  // The pid file appears only once the command's shell has started, so a signal right after Start
  // waits for it.
  for (int waited = 0; waited < 3000; waited += PollIntervalMs) {
    std::string pid = folder_.Read("pid");
    if (!pid.empty()) {
      return kill(static_cast<pid_t>(std::stol(pid)), number) == 0;
    }
    Pause();
  }
  return false;
}

void TmuxSession::RecordOutput(const std::string& hostPath) {
  Tmux({"pipe-pane", "-O", "-t", "t", "cat >>" + ShellQuote(hostPath)});
}

std::string TmuxSession::Screen() {
  // -p prints the capture to standard output, where RunProgram collects it; otherwise it would go
  // to a tmux buffer.
  return Tmux({"capture-pane", "-p", "-t", "t"});
}

std::string TmuxSession::ScreenWithColours() {
  return Tmux({"capture-pane", "-p", "-e", "-t", "t"});
}

CellColours TmuxSession::ColoursAt(int column, int row) {
  ScreenGrid rows = ReadCells(ScreenWithColours());
  if (row >= static_cast<int>(rows.size()) || column >= static_cast<int>(rows[row].size())) {
    return CellColours{-2, -2};  // no such cell on the screen
  }
  return CellColours{rows[row][column].Foreground, rows[row][column].Background};
}

bool TmuxSession::WaitForScreen(const std::function<bool(const std::string&)>& wanted,
                                int timeoutMs) {
  // The screen is checked before the time, so a timeout of 0 still looks once, and the last pause
  // is followed by one more look.
  for (int waited = 0;; waited += PollIntervalMs) {
    if (wanted(Screen())) {
      return true;
    }
    if (waited >= timeoutMs) {
      return false;
    }
    Pause();
  }
}

bool TmuxSession::WaitForText(const std::string& text, int timeoutMs) {
  return WaitForScreen(
      [&text](const std::string& screen) { return screen.find(text) != std::string::npos; },
      timeoutMs);
}

bool TmuxSession::WaitForExit(int timeoutMs) {
  for (int waited = 0;; waited += PollIntervalMs) {
    if (folder_.Exists("status")) {
      return true;
    }
    if (waited >= timeoutMs) {
      return false;
    }
    Pause();
  }
}

int TmuxSession::ExitStatus() const {
  std::string status = folder_.Read("status");
  return status.empty() ? -1 : std::stoi(status);
}

void ExpectShellWorks(TmuxSession& tmux, const std::string& word) {
  // The capture cuts the blank after the prompt, so a waiting shell shows as a line of just "$".
  ASSERT_TRUE(tmux.WaitForScreen([](const std::string& screen) {
    std::vector<std::string> lines = ScreenLines(screen);
    return std::find(lines.begin(), lines.end(), "$") != lines.end();  // the prompt
  })) << tmux.Screen();
  // "ok" is typed as o""k, which the shell prints as ok.
  std::string typed = word.substr(0, 1) + "\"\"" + word.substr(1);
  tmux.SendText("echo " + typed);
  tmux.SendKeys({"Enter"});
  EXPECT_TRUE(tmux.WaitForText("$ echo " + typed + "\n" + word + "\n")) << tmux.Screen();
  // Puts each stty word on a line of its own and counts the four wanted ones. A setting that is
  // off reads "-echo", which -x does not accept as echo, so 4 means that all are on.
  tmux.SendText("stty -a | tr ' ;' '\\n\\n' | grep -cx -e icanon -e echo -e isig -e icrnl");
  tmux.SendKeys({"Enter"});
  EXPECT_TRUE(tmux.WaitForText("icrnl\n4\n")) << tmux.Screen();
}

void ExpectQuietEnd(TmuxSession& tmux, int timeoutMs) {
  ASSERT_TRUE(tmux.WaitForExit(timeoutMs)) << tmux.Screen();
  EXPECT_EQ(tmux.ExitStatus(), 0);
  // The status file is written before the shell starts, so the end of the command does not yet
  // mean that the prompt is there.
  ASSERT_TRUE(tmux.WaitForText("\n$\n")) << tmux.Screen();
}

}  // namespace kandrel::e2e
