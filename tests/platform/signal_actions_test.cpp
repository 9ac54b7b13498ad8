#include "platform/signal_actions.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/pc.h"
#include "platform/temporaries.h"
#include "platform/terminal.h"
#include "support/temp_folder.h"

namespace kandrel::platform::signal_actions {
namespace {

using test_support::TempFolder;

// In a child: where its actions write what they saw, and the terminal it took.
int markFd = -1;
int terminalFd = -1;

void Mark(char mark) {
  ssize_t ignored = write(markFd, &mark, 1);
  (void)ignored;
}

template <char M>
void MarkAction() {
  Mark(M);
}

// 'R' while the terminal is still raw, 'C' once it is cooked again.
void NoteTerminalMode() {
  termios mode{};
  Mark(tcgetattr(terminalFd, &mode) == 0 && (mode.c_lflag & ICANON) == 0 ? 'R' : 'C');
}

void FaultingAction() {
  Mark('F');
  raise(SIGSEGV);
  Mark('f');  // never: the fault ends the process
}

// Another ending sent from outside while the actions run.
void HangUpAction() {
  kill(getpid(), SIGHUP);
  Mark('H');
}

struct ChildEnd {
  std::string Marks;
  int Status = 0;
  bool Hung = false;
};

// Runs `body` in a forked child, which has a table of actions of its own, and collects the
// marks its actions write until it ends; `master`, when given, is a terminal's other side,
// read so that the child's output never fills it.
ChildEnd RunInChild(const std::function<void()>& body, int master = -1) {
  int marks[2];
  EXPECT_EQ(pipe2(marks, O_CLOEXEC), 0);
  pid_t child = fork();
  if (child == 0) {
    close(marks[0]);
    markFd = marks[1];
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    body();
    _exit(0);
  }
  close(marks[1]);
  ChildEnd end;
  for (bool open = true; open;) {
    pollfd ends[2] = {{marks[0], POLLIN, 0}, {master, POLLIN, 0}};
    // Only a guard against a child that never ends; no result depends on the time.
    if (poll(ends, master >= 0 ? 2 : 1, 30000) <= 0) {
      kill(child, SIGKILL);
      end.Hung = true;
      break;
    }
    char bytes[4096];
    if (ends[0].revents != 0) {
      ssize_t got = read(marks[0], bytes, sizeof bytes);
      if (got > 0) {
        end.Marks.append(bytes, static_cast<size_t>(got));
      } else {
        open = false;
      }
    }
    if (master >= 0 && ends[1].revents != 0 && read(master, bytes, sizeof bytes) <= 0) {
      master = -1;
    }
  }
  close(marks[0]);
  waitpid(child, &end.Status, 0);
  return end;
}

// A pseudo terminal whose other side the test holds: the child makes it its controlling
// terminal and takes it as the program does.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      return;
    }
    name_ = ptsname(master_);
    // Held open by the test, so that the terminal's mode outlives the child.
    slave_ = open(name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    winsize size{25, 80, 0, 0};
    ioctl(master_, TIOCSWINSZ, &size);
  }
  ~Pty() {
    close(slave_);
    close(master_);
  }
  bool IsOpen() const { return slave_ >= 0; }
  int Master() const { return master_; }
  bool IsCooked() const {
    termios mode{};
    return tcgetattr(slave_, &mode) == 0 && (mode.c_lflag & ICANON) != 0 &&
           (mode.c_lflag & ECHO) != 0;
  }
  /// In the child: makes the terminal the controlling one and opens it as the program does.
  void TakeInChild() const {
    setsid();
    terminalFd = open(name_.c_str(), O_RDWR);
    if (terminalFd < 0 || ioctl(terminalFd, TIOCSCTTY, 0) != 0) {
      _exit(101);
    }
    setenv("TERM", "xterm-256color", 1);
    std::string problem;
    static std::unique_ptr<pc::Host> host;
    host = terminal::OpenTerminal(problem);
    if (!host) {
      _exit(102);
    }
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string name_;
};

bool EndedBy(const ChildEnd& end, int number) {
  return WIFSIGNALED(end.Status) && WTERMSIG(end.Status) == number;
}

// Registered in turn, one of them twice: each runs once, in that order, and a second run
// runs none again.
TEST(SignalActions, RunOnceEachInTheOrderOfRegistration) {
  ChildEnd end = RunInChild([] {
    for (Action action : {MarkAction<'a'>, MarkAction<'b'>, MarkAction<'a'>, MarkAction<'c'>}) {
      Mark(RegisterSignalAction(action) ? '+' : '-');
    }
    RunSignalActions();
    Mark('|');
    RunSignalActions();
  });
  ASSERT_FALSE(end.Hung);
  EXPECT_TRUE(WIFEXITED(end.Status) && WEXITSTATUS(end.Status) == 0) << end.Status;
  EXPECT_EQ(end.Marks, "++++abc|");
}

template <size_t... N>
void RegisterMarks(std::index_sequence<N...>) {
  for (Action action : {MarkAction<static_cast<char>('a' + N)>...}) {
    Mark(RegisterSignalAction(action) ? '+' : '-');
  }
}

// The table takes MostActions actions and refuses one more (and none at all); what it
// refused never runs, what it holds all do.
TEST(SignalActions, TheTableHoldsMostActionsAndRefusesMore) {
  ChildEnd end = RunInChild([] {
    Mark(RegisterSignalAction(nullptr) ? '+' : '-');
    RegisterMarks(std::make_index_sequence<MostActions + 1>());
    Mark(RegisterSignalAction(MarkAction<'a'>) ? '+' : '-');  // there already
    RunSignalActions();
  });
  ASSERT_FALSE(end.Hung);
  std::string expected = "-" + std::string(MostActions, '+') + "-+";
  for (size_t n = 0; n < MostActions; ++n) {
    expected += static_cast<char>('a' + n);
  }
  EXPECT_EQ(end.Marks, expected);
}

// The program's terminal taken by a child, the run's temporary files noted, their removal
// registered as the program's start does: a deadly signal runs the actions while the
// terminal is still raw, removes exactly the noted files, gives the terminal back and ends
// the child by that signal.
TEST(SignalActions, ADeadlySignalRunsThemBeforeTheTerminalIsGivenBack) {
  const struct {
    int number;
    std::function<void()> send;
  } cases[] = {
      {SIGTERM, [] { raise(SIGTERM); }}, {SIGHUP, [] { raise(SIGHUP); }},
      {SIGQUIT, [] { raise(SIGQUIT); }}, {SIGPIPE, [] { raise(SIGPIPE); }},
      {SIGSEGV, [] { raise(SIGSEGV); }}, {SIGABRT, [] { std::abort(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(sigabbrev_np(c.number));
    TempFolder folder;
    folder.Write("KND1.$$$", "part");
    folder.Write("KND2.$$$", "part");
    folder.Write("KND3.MSG", "earlier");
    Pty pty;
    ASSERT_TRUE(pty.IsOpen());
    ChildEnd end = RunInChild(
        [&] {
          RegisterSignalAction(temporaries::RemoveNotedFiles);
          RegisterSignalAction(NoteTerminalMode);
          RegisterSignalAction(MarkAction<'m'>);
          pty.TakeInChild();
          if (!temporaries::Note(folder.Path(), "KND1.$$$") ||
              !temporaries::Note(folder.Path(), "KND2.$$$")) {
            _exit(103);
          }
          c.send();
        },
        pty.Master());
    ASSERT_FALSE(end.Hung);
    EXPECT_TRUE(EndedBy(end, c.number)) << end.Status;
    EXPECT_EQ(end.Marks, "Rm");
    EXPECT_FALSE(folder.Exists("KND1.$$$"));
    EXPECT_FALSE(folder.Exists("KND2.$$$"));
    EXPECT_EQ(folder.Read("KND3.MSG"), "earlier");
    EXPECT_TRUE(pty.IsCooked());
  }
}

// An action that faults does not run again from the fault's handler; the actions after it
// still run, and the terminal is still given back.
TEST(SignalActions, AnActionThatFaultsKeepsNeitherTheOthersNorTheTerminalsReturn) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer holds back a signal raised in a handler until it returns";
#endif
  Pty pty;
  ASSERT_TRUE(pty.IsOpen());
  ChildEnd end = RunInChild(
      [&] {
        RegisterSignalAction(FaultingAction);
        RegisterSignalAction(MarkAction<'m'>);
        RegisterSignalAction(NoteTerminalMode);
        pty.TakeInChild();
        raise(SIGTERM);
      },
      pty.Master());
  ASSERT_FALSE(end.Hung);
  EXPECT_TRUE(EndedBy(end, SIGSEGV)) << end.Status;
  EXPECT_EQ(end.Marks, "FmR");
  EXPECT_TRUE(pty.IsCooked());
}

// Another ending sent while the actions run waits until they are all done: none is cut
// short, and the process ends by the first signal.
TEST(SignalActions, AnotherEndingSentMeanwhileWaitsForTheActions) {
  Pty pty;
  ASSERT_TRUE(pty.IsOpen());
  ChildEnd end = RunInChild(
      [&] {
        RegisterSignalAction(HangUpAction);
        RegisterSignalAction(MarkAction<'m'>);
        pty.TakeInChild();
        raise(SIGTERM);
      },
      pty.Master());
  ASSERT_FALSE(end.Hung);
  EXPECT_TRUE(EndedBy(end, SIGTERM)) << end.Status;
  EXPECT_EQ(end.Marks, "Hm");
  EXPECT_TRUE(pty.IsCooked());
}

}  // namespace
}  // namespace kandrel::platform::signal_actions
