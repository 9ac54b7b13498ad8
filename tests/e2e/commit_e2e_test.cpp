// The commit of the real binary as the host sees it: the order of its calls traced by
// strace, a kill at one step after another of the commit (strace delivers SIGKILL as that
// step's call begins) leaving the old series whole, the new one whole or no KND1.MSG, the
// next run clearing what was left, and a terminating signal during the commit waiting for
// its end.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "e2e/tmux_session.h"
#include "support/decoders.h"
#include "support/host_tools.h"
#include "support/keystone_steps.h"
#include "support/random_bytes.h"
#include "support/temp_folder.h"
#include "support/traced_calls.h"

namespace kandrel {
namespace {

namespace fs = std::filesystem;

constexpr int RunTimeoutMs = 60000;
const std::string Source = "EMP: Erika Mustermann\r\nBET: Fotos\r\n\r\n";
// About 300 and 20 Base64 parts at split size 1000; 3 for the run after a kill.
constexpr size_t LongerRun = 160000;
constexpr size_t ShorterRun = 10000;
constexpr size_t NextRun = 1500;

class CommitRun : public testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(KANDREL_BINARY, folder_.Host("kandrel"));
    folder_.MakeFolder("AUTOEXEC");
    folder_.Write("QUELLE.MSG", Source);
    folder_.Write("KANDREL.INI", "MAXSIZE=1000\r\nDEFAULTCODE=B\r\nSOURCEDIR=" +
                                     e2e::DosFolder(folder_.Host("files")) + "\r\n");
  }

  std::string Autoexec() const { return folder_.Host("AUTOEXEC"); }

  /// files\ holds only this file from now on.
  void Offer(const std::string& bytes) {
    fs::remove_all(folder_.Host("files"));
    folder_.Write("files/BILD.JPG", bytes);
  }

  /// The import folder holds exactly an old series of 50 parts; its bytes.
  std::vector<std::string> OldSeries() {
    fs::remove_all(Autoexec());
    fs::create_directory(Autoexec());
    std::vector<std::string> old;
    for (int n = 1; n <= 50; ++n) {
      old.push_back("alter Teil " + std::to_string(n) + "\r\n");
      folder_.Write("AUTOEXEC/KND" + std::to_string(n) + ".MSG", old.back());
    }
    return old;
  }

  /// Starts the program behind `prefix`, picks the only file and sends it.
  std::unique_ptr<e2e::TmuxSession> Send(const std::string& prefix) {
    auto tmux = std::make_unique<e2e::TmuxSession>();
    tmux->Start(prefix + folder_.Host("kandrel") + " " + folder_.Host("QUELLE.MSG"),
                prefix.empty() ? std::vector<std::string>{}
                               : std::vector<std::string>{test_support::NoLeakCheckUnderTrace()});
    EXPECT_TRUE(tmux->WaitForText("Verzeichnis", 10000)) << tmux->Screen();
    tmux->SendKeys({"Enter"});
    EXPECT_TRUE(tmux->WaitForText("Kodierart:")) << tmux->Screen();
    tmux->SendKeys({"C-j"});
    if (fs::exists(Part(1))) {
      // The series waiting there is replaced.
      EXPECT_TRUE(tmux->WaitForText("(E)rsetzen")) << tmux->Screen();
      tmux->SendKeys({"e"});
    }
    return tmux;
  }

  std::string Part(int n) const { return Autoexec() + "/KND" + std::to_string(n) + ".MSG"; }

  /// What the host would import now: nothing, the old series whole, or a whole series of
  /// `count` parts of one run that Python's email package turns back into `data`.
  void ExpectOldNewOrNothing(const std::vector<std::string>& old, size_t count,
                             const std::string& data) {
    if (!fs::exists(Part(1))) {
      return;
    }
    if (test_support::ReadHostFile(Part(1)) == old[0]) {
      for (size_t n = 1; n <= old.size(); ++n) {
        ASSERT_TRUE(fs::exists(Part(static_cast<int>(n)))) << "old series, KND" << n << " missing";
        EXPECT_EQ(test_support::ReadHostFile(Part(static_cast<int>(n))), old[n - 1]) << n;
      }
      EXPECT_FALSE(fs::exists(Part(static_cast<int>(old.size()) + 1)));
      return;
    }
    std::vector<std::string> files;
    for (size_t n = 1; n <= count; ++n) {
      ASSERT_TRUE(fs::exists(Part(static_cast<int>(n)))) << "new series, KND" << n << " missing";
      std::string bytes = test_support::ReadHostFile(Part(static_cast<int>(n)));
      ASSERT_NE(bytes.find("[" + std::to_string(n) + "/" + std::to_string(count) + "]"),
                std::string::npos)
          << "KND" << n << ".MSG is no part of the new series";
      files.push_back(Part(static_cast<int>(n)));
    }
    EXPECT_FALSE(fs::exists(Part(static_cast<int>(count) + 1)));
    test_support::DecodedFile decoded =
        test_support::DecodeWithPythonEmail(files, folder_.Host("python"));
    fs::remove_all(folder_.Host("python"));
    ASSERT_EQ(decoded.Failure, "");
    EXPECT_TRUE(decoded.Bytes == data) << decoded.Bytes.size() << " bytes decoded";
  }

  /// A run of a small file after a kill: the folder then holds its series and nothing else.
  void ExpectNextRunClears(bool remnantsLeft) {
    const std::string small = test_support::RandomBytes(NextRun, 7);
    Offer(small);
    std::unique_ptr<e2e::TmuxSession> next = Send("");
    ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(*next, RunTimeoutMs));
    std::vector<std::string> files = test_support::MessageFiles(Autoexec());
    ASSERT_FALSE(files.empty()) << "the folder holds more than the new series";
    test_support::DecodedFile decoded =
        test_support::DecodeWithPythonEmail(files, folder_.Host("python"));
    fs::remove_all(folder_.Host("python"));
    ASSERT_EQ(decoded.Failure, "");
    EXPECT_TRUE(decoded.Bytes == small);
    EXPECT_EQ(
        next->Screen().find("Reste eines abgebrochenen Versands entfernt") != std::string::npos,
        remnantsLeft)
        << next->Screen();
  }

  /// Whether the folder holds message files that the host cannot import (no KND1.MSG).
  bool RemnantsLeft() const {
    if (fs::exists(Part(1))) {
      return false;
    }
    for (const auto& entry : fs::directory_iterator(Autoexec())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("KND", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".MSG") {
        return true;
      }
    }
    return false;
  }

  /// The strace log of a clean run over the old series, traced on one CPU.
  std::string TraceRun() {
    const std::string log = folder_.Host("trace");
    std::unique_ptr<e2e::TmuxSession> tmux = Send("taskset -c 0 strace -f -qq -y -o " + log +
                                                  " -e trace=" + test_support::TracedCalls + " ");
    EXPECT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(*tmux, RunTimeoutMs));
    return test_support::ReadHostFile(log);
  }

  bool CanTrace() const {
    const std::string log = folder_.Host("can-trace");
    return test_support::RunTool(
               {"taskset", "-c", "0", "strace", "-f", "-qq", "-o", "/dev/null", "true"}, log) == 0;
  }

  test_support::TempFolder folder_;
};

TEST_F(CommitRun, CallsGoInKeystoneOrder) {
  if (!CanTrace()) {
    GTEST_SKIP() << "strace cannot trace a process here (no strace, or ptrace not permitted)";
  }
  for (size_t size : {LongerRun, ShorterRun}) {
    SCOPED_TRACE(size);
    OldSeries();
    Offer(test_support::RandomBytes(size, 3));
    const std::string log = TraceRun();
    size_t parts = test_support::MessageFiles(Autoexec()).size();
    ASSERT_TRUE(size == LongerRun ? parts > 250 : parts < 30) << parts;
    EXPECT_EQ(test_support::CommitSteps(log), test_support::KeystoneSteps(parts, 50));
  }
}

TEST_F(CommitRun, AKillAtAnyStepLeavesTheOldSeriesTheNewOneOrNothing) {
  if (!CanTrace()) {
    GTEST_SKIP() << "strace cannot trace a process here (no strace, or ptrace not permitted)";
  }
  for (size_t size : {LongerRun, ShorterRun}) {
    SCOPED_TRACE(size);
    const std::string data = test_support::RandomBytes(size, 5);
    OldSeries();
    Offer(data);
    const std::vector<test_support::TracedCall> calls = test_support::CommitCalls(TraceRun());
    const size_t parts = test_support::MessageFiles(Autoexec()).size();
    ASSERT_GT(calls.size(), 20u);
    // Every k-th step and the steps around the keystone's placement, for 20 kills or more.
    std::set<size_t> points;
    for (size_t at = 0; at < calls.size(); at += std::max<size_t>(1, calls.size() / 20)) {
      points.insert(at);
    }
    for (size_t at = 0; at < calls.size(); ++at) {
      if (calls[at].Step == "place KND1.MSG") {
        points.insert({at - 1, at, at + 1});
      }
    }
    points.insert(calls.size() - 1);
    ASSERT_GE(points.size(), 20u);
    for (size_t at : points) {
      SCOPED_TRACE("killed as " + calls[at].Step + " began");
      std::vector<std::string> old = OldSeries();
      Offer(data);
      std::unique_ptr<e2e::TmuxSession> tmux =
          Send("taskset -c 0 strace -f -qq -o /dev/null -e trace=" + calls[at].Name +
               " -e inject=" + calls[at].Name +
               ":signal=SIGKILL:when=" + std::to_string(calls[at].Number) + " ");
      ASSERT_TRUE(tmux->WaitForExit(RunTimeoutMs));
      EXPECT_EQ(tmux->ExitStatus(), 128 + SIGKILL);
      ASSERT_NO_FATAL_FAILURE(ExpectOldNewOrNothing(old, parts, data));
      ASSERT_NO_FATAL_FAILURE(ExpectNextRunClears(RemnantsLeft()));
    }
  }
}

TEST_F(CommitRun, AKillOfTheWriterThreadsRunLeavesTheOldSeriesTheNewOneOrNothing) {
  if (!CanTrace()) {
    GTEST_SKIP() << "strace cannot trace a process here (no strace, or ptrace not permitted)";
  }
  // With every CPU some renames of the commit go to a thread of their own, and strace counts
  // the calls of each thread apart: a kill as some thread's k-th rename begins.
  const std::string data = test_support::RandomBytes(LongerRun, 9);
  OldSeries();
  Offer(data);
  std::unique_ptr<e2e::TmuxSession> clean = Send("");
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(*clean, RunTimeoutMs));
  const size_t parts = test_support::MessageFiles(Autoexec()).size();
  int killed = 0;
  for (int rename : {1, 2, 3, 5, 8, 13, 21, 34}) {
    SCOPED_TRACE(rename);
    std::vector<std::string> old = OldSeries();
    Offer(data);
    std::unique_ptr<e2e::TmuxSession> tmux = Send(
        "strace -f -qq -o /dev/null -e trace=rename,renameat,renameat2 "
        "-e inject=rename,renameat,renameat2:signal=SIGKILL:when=" +
        std::to_string(rename) + " ");
    ASSERT_TRUE(tmux->WaitForExit(RunTimeoutMs));
    killed += tmux->ExitStatus() == 128 + SIGKILL ? 1 : 0;
    ASSERT_NO_FATAL_FAILURE(ExpectOldNewOrNothing(old, parts, data));
    ASSERT_NO_FATAL_FAILURE(ExpectNextRunClears(RemnantsLeft()));
  }
  EXPECT_GE(killed, 3);
}

TEST_F(CommitRun, ATerminatingSignalDuringTheCommitWaitsForItsEnd) {
  if (!CanTrace()) {
    GTEST_SKIP() << "strace cannot trace a process here (no strace, or ptrace not permitted)";
  }
  const std::string data = test_support::RandomBytes(ShorterRun, 11);
  for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
    std::vector<std::string> old = OldSeries();
    Offer(data);
    // The signal comes as the fifth part takes its name.
    std::unique_ptr<e2e::TmuxSession> tmux =
        Send("taskset -c 0 strace -f -qq -o /dev/null -e trace=rename -e inject=rename:signal=" +
             std::to_string(signal) + ":when=5 ");
    ASSERT_TRUE(tmux->WaitForExit(RunTimeoutMs));
    EXPECT_EQ(tmux->ExitStatus(), 128 + signal);
    std::vector<std::string> files = test_support::MessageFiles(Autoexec());
    ASSERT_FALSE(files.empty()) << "the folder holds more than one whole series";
    ASSERT_NO_FATAL_FAILURE(ExpectOldNewOrNothing(old, files.size(), data));
    EXPECT_NE(test_support::ReadHostFile(files[0]), old[0]) << "the commit did not end";
  }
}

}  // namespace
}  // namespace kandrel
