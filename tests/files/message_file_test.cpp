/*
 * Checks the buffered writing of messages against what the host really holds: after opening, lines
 * and bytes collect in a 2048-byte buffer that goes to disk when it is full, and the rest goes out
 * at the close. The tests follow Fill and Free in the MessageFile between calls and compare the
 * host file's size and content. LastIoResult tells how the latest step went, while WriteFailed
 * keeps a failure until the file is opened again, so it can be looked at once after
 * CloseMessageFile.
 */
#include "files/message_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/dos.h"
#include "support/temp_drive.h"

namespace kandrel {
namespace {

using test_support::FileLayerTest;
using test_support::TempFolder;

class MessageFileTest : public FileLayerTest {
 protected:
  /// The size the host gives once DOS has handed it what its buffers hold.
  uintmax_t HostSize(const TempFolder& folder, const std::string& name) const {
    platform::dos::DiskReset();
    return std::filesystem::file_size(folder.Host(name));
  }

  // The record is 2 KiB; one per test keeps the stack small.
  std::unique_ptr<MessageFile> message_ = std::make_unique<MessageFile>();
};

TEST_F(MessageFileTest, LineEndsWithinTwoHundredFiftyFiveBytes) {
  struct Case {
    int length;
    // Text and line end share 255 bytes: after 253 characters both CR and LF fit, after 254 only
    // the CR, after 255 neither.
    const char* ending;
  } cases[] = {{0, "\r\n"}, {1, "\r\n"}, {253, "\r\n"}, {254, "\r"}, {255, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text(c.length, 'm');
    OpenMessageFile(*message_, "T:\\KND1.MSG", OpenCreate);
    ASSERT_EQ(LastIoResult, 0);
    WriteMessageLine(*message_, ShortText<255>(text));
    CloseMessageFile(*message_);
    EXPECT_EQ(LastIoResult, 0);
    EXPECT_FALSE(message_->WriteFailed);
    EXPECT_EQ(FolderOf('T').Read("KND1.MSG"), text + c.ending);
  }
}

TEST_F(MessageFileTest, LineThatFillsTheBufferIsWrittenOutAtOnce) {
  OpenMessageFile(*message_, "T:\\Exact Fill.msg", OpenCreate);
  ASSERT_EQ(LastIoResult, 0);
  std::string expected;
  // Eight lines of 255 bytes make 2040, which leaves exactly 8 bytes free and nothing on the disk
  // yet.
  for (int i = 0; i < 8; ++i) {
    std::string text(254, static_cast<char>('a' + i));  // 255 bytes with the CR
    WriteMessageLine(*message_, ShortText<255>(text));
    expected += text + "\r";
  }
  EXPECT_EQ(message_->Fill, 2040);
  EXPECT_EQ(HostSize(FolderOf('T'), "Exact Fill.msg"), 0u);
  // Six characters with CR and LF are the missing 8 bytes. The block has to go out within this
  // call, not when the next line finds no room.
  WriteMessageLine(*message_, "sixsix");
  expected += "sixsix\r\n";
  EXPECT_EQ(message_->Fill, 0);
  EXPECT_EQ(message_->Free, 2048);
  EXPECT_EQ(HostSize(FolderOf('T'), "Exact Fill.msg"), 2048u);
  CloseMessageFile(*message_);
  EXPECT_EQ(LastIoResult, 0);
  EXPECT_EQ(FolderOf('T').Read("Exact Fill.msg"), expected);
}

TEST_F(MessageFileTest, LineSplitsOverTwoWriteOuts) {
  OpenMessageFile(*message_, "T:\\KND2.MSG", OpenCreate);
  ASSERT_EQ(LastIoResult, 0);
  std::string expected;
  for (int i = 0; i < 8; ++i) {
    std::string text(254, static_cast<char>('a' + i));
    WriteMessageLine(*message_, ShortText<255>(text));
    expected += text + "\r";
  }
  ASSERT_EQ(message_->Fill, 2040);
  std::string eighteen = "eighteen-character";
  ASSERT_EQ(eighteen.size(), 18u);
  // 20 bytes meet 8 free ones: "eighteen" completes the block of 2048, and the remaining ten
  // characters with CR and LF start the next, so Fill is 12.
  WriteMessageLine(*message_, ShortText<255>(eighteen));
  expected += eighteen + "\r\n";
  EXPECT_EQ(message_->Fill, 12);
  EXPECT_EQ(message_->Free, 2036);
  EXPECT_EQ(HostSize(FolderOf('T'), "KND2.MSG"), 2048u);
  EXPECT_EQ(FolderOf('T').Read("KND2.MSG"), expected.substr(0, 2048));
  CloseMessageFile(*message_);
  EXPECT_EQ(FolderOf('T').Read("KND2.MSG"), expected);
}

TEST_F(MessageFileTest, DiskIsWrittenInBlocksOf2048Bytes) {
  OpenMessageFile(*message_, "U:\\KND3.MSG", OpenCreate);
  ASSERT_EQ(LastIoResult, 0);
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    std::string text(72, static_cast<char>('A' + i % 26));
    WriteMessageLine(*message_, ShortText<255>(text));
    expected += text + "\r\n";
    ASSERT_EQ(HostSize(FolderOf('U'), "KND3.MSG"), expected.size() / 2048 * 2048) << i;
    ASSERT_EQ(message_->Fill + message_->Free, 2048);
  }
  CloseMessageFile(*message_);
  EXPECT_EQ(FolderOf('U').Read("KND3.MSG"), expected);
}

TEST_F(MessageFileTest, ClosingWithoutLinesLeavesAnEmptyFile) {
  FolderOf('T').Write("KND1.MSG", "old content");
  OpenMessageFile(*message_, "T:\\KND1.MSG", OpenCreate);
  ASSERT_EQ(LastIoResult, 0);
  // The buffer is empty, so the close adds nothing, and the empty file shows that OpenCreate
  // itself dropped the old content.
  CloseMessageFile(*message_);
  EXPECT_EQ(LastIoResult, 0);
  EXPECT_TRUE(FolderOf('T').Exists("KND1.MSG"));
  EXPECT_EQ(HostSize(FolderOf('T'), "KND1.MSG"), 0u);
}

TEST_F(MessageFileTest, OpenFailureIsReported) {
  OpenMessageFile(*message_, "T:\\No Folder\\KND1.MSG", OpenCreate);
  EXPECT_EQ(LastIoResult, 3);
  EXPECT_FALSE(message_->File.IsOpen);
}

TEST_F(MessageFileTest, WriteOutToAFullDiskIsNotLost) {
  struct Case {
    int64_t freeBytes;
    int lines;  // of 100 bytes each
    bool failsBeforeClose;
  } cases[] = {
      {1000, 30, true},  // the first write-out of 2048 bytes takes only 1000
      {100, 2, false},   // only the write-out at the close is short
      {0, 1, false},     // nothing fits at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.freeBytes);
    TempFolder small;
    MountOn('V', small, true, c.freeBytes);
    OpenMessageFile(*message_, "V:\\KND1.MSG", OpenCreate);
    ASSERT_EQ(LastIoResult, 0);
    bool failedBeforeClose = false;
    for (int i = 0; i < c.lines; ++i) {
      WriteMessageLine(*message_, ShortText<255>(std::string(98, 'd')));
      // Asked after every line, because the write-out comes in the middle of the run: with 1000
      // bytes free it is the 21st line, at 2100 bytes, that fills the block.
      if (LastIoResult == IoShortWrite) {
        failedBeforeClose = true;
      }
    }
    EXPECT_EQ(failedBeforeClose, c.failsBeforeClose);
    EXPECT_EQ(message_->WriteFailed, c.failsBeforeClose);
    CloseMessageFile(*message_);
    EXPECT_TRUE(message_->WriteFailed);
    EXPECT_EQ(LastIoResult, 0) << "after the close the word holds the close's outcome";
    EXPECT_EQ(HostSize(small, "KND1.MSG"), static_cast<uintmax_t>(c.freeBytes));

    // Opening again starts clean.
    OpenMessageFile(*message_, "T:\\KND1.MSG", OpenCreate);
    ASSERT_EQ(LastIoResult, 0);
    EXPECT_FALSE(message_->WriteFailed);
    CloseMessageFile(*message_);
    EXPECT_FALSE(message_->WriteFailed);
    // Done while the host folder still exists; the next round mounts V: on a new one.
    platform::drives::UnmountDrive('V');
  }
}

TEST_F(MessageFileTest, FullDiskAtTheWriteOutGives101) {
  TempFolder small;
  MountOn('V', small, false, 500);
  OpenMessageFile(*message_, "V:\\KND1.MSG", OpenCreate);
  ASSERT_EQ(LastIoResult, 0);
  for (int i = 0; i < 8; ++i) {
    WriteMessageLine(*message_, ShortText<255>(std::string(254, 'e')));
  }
  EXPECT_EQ(LastIoResult, 0);
  WriteMessageLine(*message_, "sixsix");
  EXPECT_EQ(LastIoResult, IoShortWrite);
  EXPECT_TRUE(message_->WriteFailed);
  // The buffer counts as empty even though the write fell short, so later lines find room and the
  // lost bytes are not tried again.
  EXPECT_EQ(message_->Fill, 0);
  EXPECT_EQ(message_->Free, 2048);
  CloseMessageFile(*message_);
}

TEST_F(MessageFileTest, FailedCloseIsRemembered) {
  OpenMessageFile(*message_, "T:\\KND1.MSG", OpenCreate);
  ASSERT_EQ(LastIoResult, 0);
  message_->File.Handle = 19;  // a handle that DOS never gave out: the close is refused
  CloseMessageFile(*message_);
  EXPECT_EQ(LastIoResult, platform::dos::ErrInvalidHandle);
  // Nothing was waiting in the buffer, so the flag comes from the refused close alone.
  EXPECT_TRUE(message_->WriteFailed);
}

TEST_F(MessageFileTest, UpdateModeAppends) {
  struct Case {
    const char* label;
    size_t existing;  // bytes already in the file; npos: no file
    // Free starts at the old size modulo 2048, 904 for 5000 bytes and 0 for 4096 or an empty file;
    // a file that is newly made starts with the whole 2048.
    uint16_t free;
  } cases[] = {
      {"no file yet", std::string::npos, 2048},
      {"empty file", 0, 0},
      {"5000 bytes", 5000, 5000 % 2048},
      {"4096 bytes", 4096, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string old;
    std::filesystem::remove(FolderOf('T').Host("Append Log.txt"));
    if (c.existing != std::string::npos) {
      for (size_t i = 0; i < c.existing; ++i) {
        old += static_cast<char>('0' + i % 10);
      }
      FolderOf('T').Write("Append Log.txt", old);
    }
    OpenMessageFile(*message_, "T:\\Append Log.txt", OpenUpdate);
    ASSERT_EQ(LastIoResult, 0);
    EXPECT_EQ(message_->Fill, 0);
    EXPECT_EQ(message_->Free, c.free);
    std::string expected = old;
    // 40 lines of 72 bytes make 2880, more than one buffer, so in every case something is written
    // out before the close.
    for (int i = 0; i < 40; ++i) {
      std::string text(70, static_cast<char>('a' + i % 26));
      WriteMessageLine(*message_, ShortText<255>(text));
      expected += text + "\r\n";
    }
    CloseMessageFile(*message_);
    EXPECT_EQ(LastIoResult, 0);
    EXPECT_FALSE(message_->WriteFailed);
    EXPECT_EQ(FolderOf('T').Read("Append Log.txt"), expected);
  }
}

TEST_F(MessageFileTest, BytesOfAnyCountGoThroughTheBufferUncut) {
  OpenMessageFile(*message_, "T:\\KND4.MSG", OpenCreate);
  ASSERT_EQ(LastIoResult, 0);
  std::string header = "Betreff: " + std::string(300, 's') + " [1/2]\r\n";
  std::string body(5000, 'b');
  // The header has 317 bytes, more than a line of at most 255 could carry. With the body it comes
  // to 5317: two blocks of 2048 on the disk and 1221 bytes in the buffer.
  WriteMessageBytes(*message_, header);
  WriteMessageBytes(*message_, "");
  WriteMessageBytes(*message_, body);
  std::string expected = header + body;
  EXPECT_EQ(HostSize(FolderOf('T'), "KND4.MSG"), expected.size() / 2048 * 2048);
  EXPECT_EQ(message_->Fill, expected.size() % 2048);
  CloseMessageFile(*message_);
  EXPECT_FALSE(message_->WriteFailed);
  EXPECT_EQ(FolderOf('T').Read("KND4.MSG"), expected);
}

}  // namespace
}  // namespace kandrel
