// Whole runs of the real binary into an import folder on vfat and on exFAT, each an image
// mounted through FUSE: folders that offer no links, keep coarse times and whose changes the
// host does not report. The run ends as on any folder, its series is whole and decodes, a
// shorter series replaces a longer one without leaving its tail, and the commit keeps the
// keystone order there too (KND1.MSG placed last, after the old tail went).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/tmux_session.h"
#include "support/decoders.h"
#include "support/fuse_mount.h"
#include "support/host_tools.h"
#include "support/keystone_steps.h"
#include "support/random_bytes.h"
#include "support/temp_folder.h"
#include "support/traced_calls.h"

namespace kandrel {
namespace {

namespace fs = std::filesystem;
using test_support::FuseKind;

constexpr int RunTimeoutMs = 120000;
class FuseFolderRun : public testing::TestWithParam<FuseKind> {
 protected:
  void SetUp() override {
    mount_ = std::make_unique<test_support::FuseMount>(GetParam());
    if (!mount_->Mounted()) {
      GTEST_SKIP() << mount_->Reason();
    }
    fs::create_directory(Autoexec());
    fs::copy_file(KANDREL_BINARY, folder_.Host("kandrel"));
    folder_.Write("QUELLE.MSG", "EMP: Erika Mustermann\r\nBET: Fotos\r\n\r\n");
    folder_.Write("KANDREL.INI", "MAXSIZE=1000\r\nDEFAULTCODE=B\r\nSOURCEDIR=" +
                                     e2e::DosFolder(folder_.Host("files")) +
                                     "\r\nAUTOEXECDIR=" + e2e::DosFolder(Autoexec()) + "\r\n");
  }

  std::string Autoexec() const { return mount_->Path() + "/AUTOEXEC"; }

  /// files\ holds only this file from now on.
  void Offer(const std::string& bytes) {
    fs::remove_all(folder_.Host("files"));
    folder_.Write("files/BILD.JPG", bytes);
  }

  /// Starts the program behind `prefix`, picks the only file, sends it and waits for the end.
  void Send(const std::string& prefix = "") {
    e2e::TmuxSession tmux;
    tmux.Start(prefix + folder_.Host("kandrel") + " " + folder_.Host("QUELLE.MSG"),
               prefix.empty() ? std::vector<std::string>{}
                              : std::vector<std::string>{test_support::NoLeakCheckUnderTrace()});
    ASSERT_TRUE(tmux.WaitForText("Verzeichnis", 10000)) << tmux.Screen();
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitForText("Kodierart:")) << tmux.Screen();
    tmux.SendKeys({"C-j"});
    if (fs::exists(Autoexec() + "/KND1.MSG")) {
      // The series waiting there is replaced.
      ASSERT_TRUE(tmux.WaitForText("(E)rsetzen")) << tmux.Screen();
      tmux.SendKeys({"e"});
    }
    ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux, RunTimeoutMs));
    std::string line = tmux.Screen();
    std::replace(line.begin(), line.end(), '\n', ' ');  // the line wraps at blanks
    EXPECT_NE(line.find(" geschrieben: KND1.MSG bis KND"), std::string::npos) << tmux.Screen();
  }

  /// The folder holds KND1.MSG .. KND<n>.MSG and nothing else, and Python's email package
  /// and uudeview read them back as `data`; n.
  size_t ExpectWholeSeriesOf(const std::string& data) {
    std::vector<std::string> files = test_support::MessageFiles(Autoexec());
    EXPECT_FALSE(files.empty()) << "the import folder holds more than one whole series";
    test_support::DecodedFile python =
        test_support::DecodeWithPythonEmail(files, folder_.Host("python"));
    EXPECT_EQ(python.Failure, "");
    EXPECT_TRUE(python.Bytes == data) << python.Bytes.size() << " bytes decoded";
    test_support::DecodedFile uudeview =
        test_support::DecodeMimeWithUudeview(files, folder_.Host("uudeview"));
    EXPECT_EQ(uudeview.Failure, "");
    EXPECT_TRUE(uudeview.Bytes == data) << uudeview.Bytes.size() << " bytes decoded";
    fs::remove_all(folder_.Host("python"));
    fs::remove_all(folder_.Host("python-partial"));
    fs::remove_all(folder_.Host("uudeview"));
    fs::remove_all(folder_.Host("uudeview-partial"));
    return files.size();
  }

  bool CanTrace() const {
    return test_support::RunTool(
               {"taskset", "-c", "0", "strace", "-f", "-qq", "-o", "/dev/null", "true"},
               folder_.Host("can-trace.log")) == 0;
  }

  std::unique_ptr<test_support::FuseMount> mount_;
  test_support::TempFolder folder_;
};

TEST_P(FuseFolderRun, AShorterSeriesReplacesALongerOneWholeInKeystoneOrder) {
  const std::string first = test_support::RandomBytes(30000, 1);
  Offer(first);
  ASSERT_NO_FATAL_FAILURE(Send());
  const size_t longer = ExpectWholeSeriesOf(first);
  ASSERT_GT(longer, 30u);

  // One CPU: no writer lanes, so that the one thread traced makes every call.
  const bool traced = CanTrace();
  const std::string log = folder_.Host("trace.log");
  const std::string second = test_support::RandomBytes(8000, 2);
  Offer(second);
  ASSERT_NO_FATAL_FAILURE(Send(traced ? "taskset -c 0 strace -f -qq -o " + log +
                                            " -e trace=" + test_support::TracedCalls + " "
                                      : ""));
  const size_t shorter = ExpectWholeSeriesOf(second);
  ASSERT_LT(shorter, longer);
  if (!traced) {
    GTEST_SKIP() << "strace cannot trace a process here: the order of the commit is unchecked";
  }
  EXPECT_EQ(test_support::CommitSteps(test_support::ReadHostFile(log)),
            test_support::KeystoneSteps(shorter, longer));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, FuseFolderRun,
                         testing::Values(FuseKind::Vfat, FuseKind::Exfat),
                         [](const testing::TestParamInfo<FuseKind>& kind) {
                           return std::string(kind.param == FuseKind::Vfat ? "Vfat" : "Exfat");
                         });

}  // namespace
}  // namespace kandrel
