// F3 in the send dialog of the real binary: a run recorded, the import folder emptied as the
// host's import does, and a later run that writes chosen parts of it again, each byte for byte
// the part of that number, so that a recipient's decoder joins them with the parts it has.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/tmux_session.h"
#include "support/decoders.h"
#include "support/random_bytes.h"
#include "support/temp_folder.h"

namespace kandrel {
namespace {

namespace fs = std::filesystem;

const std::string Banner = "Kandrel v2.21 - versendet eine Datei kodiert in mehreren Nachrichten";

class Resend : public testing::Test {
 public:
  void SetUp() override {
    fs::copy_file(KANDREL_BINARY, folder_.Host("kandrel"));
    folder_.MakeFolder("AUTOEXEC");
    folder_.MakeFolder("state");
    folder_.Write("QUELLE.MSG", "EMP: Erika\r\nBET: Daten\r\n\r\nHallo\r\n");
  }

  void Configure(const std::string& settings, size_t size) {
    data_ = test_support::RandomBytes(size, static_cast<uint32_t>(size));
    folder_.Write("files/DATEN.BIN", data_);
    const std::string files = e2e::DosFolder(folder_.Host("files"));
    folder_.Write("KANDREL.INI", settings + "SOURCEDIR=" + files + "\r\n");
  }

  /// A new run of the program, in a terminal of its own, up to its send dialog.
  e2e::TmuxSession& StartAndOpenDialog() {
    tmux_ = std::make_unique<e2e::TmuxSession>();
    tmux_->Start(folder_.Host("kandrel") + " " + folder_.Host("QUELLE.MSG"),
                 {"XDG_STATE_HOME=" + folder_.Host("state")});
    EXPECT_TRUE(tmux_->WaitForText("DATEN.BIN")) << tmux_->Screen();
    tmux_->SendText("d");
    tmux_->SendKeys({"Enter"});
    EXPECT_TRUE(tmux_->WaitForText("Kodierart:")) << tmux_->Screen();
    return *tmux_;
  }

  /// The line after the run, joined where the console wrapped it.
  std::string LineAfterRun() {
    e2e::ExpectQuietEnd(*tmux_, 60000);
    std::string screen = tmux_->Screen();
    size_t prompt = screen.find("\n$\n");
    if (screen.rfind(Banner + "\n", 0) != 0 || prompt == std::string::npos) {
      ADD_FAILURE() << screen;
      return {};
    }
    std::string shown = screen.substr(Banner.size() + 1, prompt - Banner.size() - 1);
    std::replace(shown.begin(), shown.end(), '\n', ' ');  // wrapped at blanks
    return shown;
  }

  /// The first run: every part sent; returns them and empties the folder as an import does.
  std::vector<std::string> FirstRun(size_t expectedParts) {
    StartAndOpenDialog().SendKeys({"C-j"});
    LineAfterRun();
    std::vector<std::string> parts;
    for (const std::string& path : test_support::MessageFiles(folder_.Host("AUTOEXEC"))) {
      parts.push_back(folder_.Read("AUTOEXEC/" + fs::path(path).filename().string()));
      fs::remove(path);
    }
    EXPECT_EQ(parts.size(), expectedParts);
    EXPECT_TRUE(folder_.Exists("KANDREL.LOG"));
    // A later run is a later second, so that its time is not the first run's.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    return parts;
  }

  /// F3, the list typed over "alle", Enter: the dialog's plan row names the parts.
  void ChooseParts(const std::string& list, const std::string& runText,
                   const std::string& planRow) {
    e2e::TmuxSession& tmux = *tmux_;
    tmux.SendKeys({"F3"});
    ASSERT_TRUE(tmux.WaitForText(runText)) << tmux.Screen();
    ASSERT_TRUE(tmux.WaitForText("alle")) << tmux.Screen();
    tmux.SendKeys({"BSpace", "BSpace", "BSpace", "BSpace"});
    tmux.SendText(list);
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitForText(planRow)) << tmux.Screen();
  }

  test_support::TempFolder folder_;
  std::unique_ptr<e2e::TmuxSession> tmux_;
  std::string data_;
};

TEST_F(Resend, Base64PartsThreeAndFiveAreWrittenAgainAndCompleteTheSeries) {
  Configure("MAXSIZE=16000\r\n", 100000);
  const std::vector<std::string> first = FirstRun(9);
  ASSERT_EQ(first.size(), 9u);

  StartAndOpenDialog();
  // A wrong list names its fault and stays in the box; Esc leaves it without a resend.
  tmux_->SendKeys({"F3"});
  ASSERT_TRUE(tmux_->WaitForText("Versand vom ")) << tmux_->Screen();
  tmux_->SendKeys({"BSpace", "BSpace", "BSpace", "BSpace"});
  tmux_->SendText("3,12");
  tmux_->SendKeys({"Enter"});
  ASSERT_TRUE(tmux_->WaitForText("Teil 12 gibt es nicht (1 bis 9)")) << tmux_->Screen();
  EXPECT_NE(tmux_->Screen().find("Versand vom "), std::string::npos);
  tmux_->SendKeys({"Escape"});
  ASSERT_TRUE(tmux_->WaitForScreen([](const std::string& screen) {
    return screen.find("Versand vom") == std::string::npos &&
           screen.find("9 Nachrichten") != std::string::npos;
  })) << tmux_->Screen();

  ASSERT_NO_FATAL_FAILURE(ChooseParts("3,5", "9 Teile, Base64, 16000 Bytes",
                                      "2 von 9 Teilen erneut: KND1.MSG bis KND2.MSG"));
  // The recorded values cannot be edited while the resend is chosen.
  tmux_->SendText("xy");
  tmux_->SendKeys({"Tab"});
  tmux_->SendText("z");
  ASSERT_TRUE(tmux_->WaitForText("Daten - DATEN.BIN ")) << tmux_->Screen();
  EXPECT_EQ(tmux_->Screen().find("Erikax"), std::string::npos) << tmux_->Screen();
  EXPECT_EQ(tmux_->Screen().find("DATEN.BINz"), std::string::npos) << tmux_->Screen();
  tmux_->SendKeys({"C-j"});
  EXPECT_EQ(LineAfterRun(), "2 von 9 Teilen erneut geschrieben: KND1.MSG bis KND2.MSG");
  const std::vector<std::string> again = test_support::MessageFiles(folder_.Host("AUTOEXEC"));
  ASSERT_EQ(again.size(), 2u);
  EXPECT_TRUE(folder_.Read("AUTOEXEC/KND1.MSG") == first[2]) << "KND1.MSG is not part 3";
  EXPECT_TRUE(folder_.Read("AUTOEXEC/KND2.MSG") == first[4]) << "KND2.MSG is not part 5";

  // The recipient's side: parts 1, 2, 4, 6 to 9 of the first run and the two sent again.
  folder_.MakeFolder("received");
  std::vector<std::string> received;
  for (size_t n : {1, 2, 4, 6, 7, 8, 9}) {
    received.push_back(folder_.Host("received/first" + std::to_string(n) + ".msg"));
    std::ofstream(received.back(), std::ios::binary) << first[n - 1];
  }
  received.push_back(again[0]);
  received.push_back(again[1]);
  test_support::DecodedFile decoded = test_support::DecodeWithPythonEmail(
      test_support::SentByHost(received, folder_.Host("sent")), folder_.Host("out"));
  ASSERT_EQ(decoded.Failure, "");
  EXPECT_EQ(decoded.Name, "DATEN.BIN");
  EXPECT_EQ(decoded.Total, "9");
  EXPECT_TRUE(decoded.Bytes == data_) << "the joined series is not the file";
}

TEST_F(Resend, UuencodePartsOneMiddleAndLastOf300AreWrittenAgain) {
  // 6588 lines of 45 bytes: every part but the last takes 22, the last the 10 left.
  Configure("MAXSIZE=1500\r\nDEFAULTCODE=U\r\n", 6588 * 45);
  const std::vector<std::string> first = FirstRun(300);
  ASSERT_EQ(first.size(), 300u);

  StartAndOpenDialog();
  ASSERT_NO_FATAL_FAILURE(ChooseParts("1,150,300", "300 Teile, UUEncode, 1500 Bytes",
                                      "3 von 300 Teilen erneut: KND1.MSG bis KND3.MSG"));
  tmux_->SendKeys({"C-j"});
  EXPECT_EQ(LineAfterRun(), "3 von 300 Teilen erneut geschrieben: KND1.MSG bis KND3.MSG");
  ASSERT_EQ(test_support::MessageFiles(folder_.Host("AUTOEXEC")).size(), 3u);
  EXPECT_TRUE(folder_.Read("AUTOEXEC/KND1.MSG") == first[0]) << "KND1.MSG is not part 1";
  EXPECT_TRUE(folder_.Read("AUTOEXEC/KND2.MSG") == first[149]) << "KND2.MSG is not part 150";
  EXPECT_TRUE(folder_.Read("AUTOEXEC/KND3.MSG") == first[299]) << "KND3.MSG is not part 300";
}

TEST_F(Resend, AFileNeverSentOrChangedSinceGetsNoResend) {
  Configure("MAXSIZE=16000\r\n", 50000);
  // Never sent: the notice, and after a key the dialog as it was.
  StartAndOpenDialog().SendKeys({"F3"});
  ASSERT_TRUE(tmux_->WaitForText("Kein fr\xc3\xbcherer Versand dieser Datei")) << tmux_->Screen();
  tmux_->SendKeys({"Space"});
  ASSERT_TRUE(tmux_->WaitForScreen([](const std::string& screen) {
    return screen.find("fr\xc3\xbcherer") == std::string::npos &&
           screen.find("5 Nachrichten") != std::string::npos;
  })) << tmux_->Screen();
  tmux_->SendKeys({"Escape"});
  EXPECT_EQ(LineAfterRun(), "Abgebrochen, nichts geschrieben.");

  const std::vector<std::string> first = FirstRun(5);
  ASSERT_EQ(first.size(), 5u);
  const std::string path = folder_.Host("files/DATEN.BIN");
  const fs::file_time_type sentTime = fs::last_write_time(path);

  struct Change {
    const char* Name;
    void (*Apply)(const std::string& path, fs::file_time_type sentTime);
  };
  const Change changes[] = {
      {"touched",
       [](const std::string& file, fs::file_time_type) {
         fs::last_write_time(file, fs::file_time_type::clock::now());
       }},
      {"one byte changed at the same size and time",
       [](const std::string& file, fs::file_time_type time) {
         fs::last_write_time(file, time);
         std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
         stream.seekp(25000);
         stream.put('\x5A');
         stream.put('\xA5');
         stream.close();
         fs::last_write_time(file, time);
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.Name);
    change.Apply(path, sentTime);
    StartAndOpenDialog().SendKeys({"F3"});
    ASSERT_TRUE(tmux_->WaitForText("Die Datei wurde seit dem Versand ge\xc3\xa4ndert"))
        << tmux_->Screen();
    EXPECT_EQ(tmux_->Screen().find("Versand vom"), std::string::npos);
    tmux_->SendKeys({"Space"});
    ASSERT_TRUE(tmux_->WaitForScreen([](const std::string& screen) {
      return screen.find("ge\xc3\xa4ndert") == std::string::npos;
    })) << tmux_->Screen();
    EXPECT_NE(tmux_->Screen().find("5 Nachrichten"), std::string::npos) << tmux_->Screen();
    tmux_->SendKeys({"Escape"});
    EXPECT_EQ(LineAfterRun(), "Abgebrochen, nichts geschrieben.");
    EXPECT_TRUE(fs::is_empty(folder_.Host("AUTOEXEC")));
  }
}

}  // namespace
}  // namespace kandrel
