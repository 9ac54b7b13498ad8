// The real binary in a real terminal: tmux at 80 x 25, the screen read with capture-pane.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/temp_folder.h"

namespace kandrel {
namespace {

std::string Shell(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return output;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, n);
  }
  pclose(pipe);
  return output;
}

// One tmux server per test, on its own socket, so tests never meet a user's sessions. The
// command's exit status lands in a file; the pane stays open so its screen can be read.
class Tmux {
 public:
  explicit Tmux(const test_support::TempFolder& folder)
      : folder_(folder), socket_(folder.Host("tmux.sock")) {}
  ~Tmux() { Shell(Prefix() + " kill-server 2>/dev/null"); }

  void Start(const std::string& command) {
    std::string script = command + "; echo $? >" + folder_.Host("status.new") + "; mv " +
                         folder_.Host("status.new") + " " + folder_.Host("status") +
                         "; exec sleep 600";
    Shell(Prefix() + " -f /dev/null new-session -d -x 80 -y 25 -s t " + Quote(script));
  }
  /// Waits until the program has ended; false when it is still running after 20 seconds.
  bool WaitForExit() {
    for (int i = 0; i < 400; ++i) {
      if (folder_.Exists("status")) {
        return true;
      }
      usleep(50 * 1000);
    }
    return false;
  }
  std::string ExitStatus() const { return folder_.Read("status"); }
  std::string Screen() { return Shell(Prefix() + " capture-pane -p -t t"); }

 private:
  std::string Prefix() const { return "tmux -S " + socket_; }
  static std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
      quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
  }
  const test_support::TempFolder& folder_;
  std::string socket_;
};

TEST(UsageInTerminal, BannerAndUsageStayOnScreenAndNothingGoesToStandardOutput) {
  test_support::TempFolder folder;
  Tmux tmux(folder);
  tmux.Start(std::string(KANDREL_BINARY) + " >" + folder.Host("out") + " 2>" + folder.Host("err"));
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitStatus(), "0\n");
  std::string screen = tmux.Screen();
  EXPECT_EQ(screen.rfind("Kandrel v2.21", 0), 0u) << screen;
  EXPECT_NE(screen.find("Kandrel v2.21 - versendet eine Datei kodiert in mehreren Nachrichten\n\n"
                        "Es wurden entweder keine oder mehrere Quellnachrichten \xc3\xbc"
                        "bergeben.\nDas Programm kann nicht fortgesetzt werden.\n"),
            std::string::npos)
      << screen;
  EXPECT_EQ(folder.Read("out"), "");
  EXPECT_EQ(folder.Read("err"), "");
}

}  // namespace
}  // namespace kandrel
