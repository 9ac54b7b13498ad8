#include "platform/buffered_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/temporaries.h"
#include "platform/write_behind.h"
#include "support/file_size_limit.h"
#include "support/random_bytes.h"
#include "support/temp_folder.h"

namespace kandrel::platform {
namespace {

using test_support::FileSizeLimit;
using test_support::RandomBytes;
using test_support::TempFolder;

constexpr size_t ReadAhead = BufferedFile::ReadAhead;
constexpr size_t WriteGather = BufferedFile::WriteGather;
constexpr size_t DirectWrite = BufferedFile::DirectWrite;

// How the handle stands for its file: a host file taken over, the same with its writes and
// close behind, or a file the writer thread is still to create.
enum class Mode { Attached, Behind, CreatedBehind };

const char* NameOf(Mode mode) {
  switch (mode) {
    case Mode::Attached:
      return "attached";
    case Mode::Behind:
      return "write-behind";
    case Mode::CreatedBehind:
      return "created behind";
  }
  return "?";
}

constexpr Mode AllModes[] = {Mode::Attached, Mode::Behind, Mode::CreatedBehind};

// One step of a script: a seek (unless At is -1, which goes on where the last step ended)
// and a read or write of Count bytes.
struct Step {
  int64_t At;
  size_t Count;
};

class BufferedFileTest : public testing::Test {
 protected:
  void TearDown() override {
    write_behind::ResetWriteBehind();
    temporaries::ResetRemovals();
  }

  /// Opens `name` in the folder for `file` as `mode` says; a file attached or written behind
  /// is opened as it stands (made empty when missing), one created behind must not exist.
  void Open(BufferedFile& file, Mode mode, const std::string& name, int flags = O_RDWR) {
    std::string path = folder.Host(name);
    if (mode == Mode::CreatedBehind) {
      temporaries::Ticket ticket = 0;
      ASSERT_TRUE(temporaries::NoteUnmade(folder.Path(), name, ticket));
      file.CreateBehind({path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0644, ticket}, folder.Path(),
                        name);
      return;
    }
    int fd = open(path.c_str(), flags | (flags == O_RDONLY ? 0 : O_CREAT), 0644);
    ASSERT_GE(fd, 0) << path;
    file.Attach(fd);
    if (mode == Mode::Behind) {
      file.WriteBehind(folder.Path(), name);
    }
  }

  TempFolder folder;
};

// Reads that start, end or run across the edge of what one host read brought in, or that
// are longer than it, each give exactly the file's bytes there and fewer only at its end.
TEST_F(BufferedFileTest, ReadsAroundTheReadAheadEdgeGiveTheFilesBytes) {
  const std::string content = RandomBytes(2 * ReadAhead + 1000, 1);
  const int64_t size = static_cast<int64_t>(content.size());
  const int64_t edge = static_cast<int64_t>(ReadAhead);
  const struct {
    const char* what;
    std::vector<Step> reads;
  } cases[] = {
      {"byte by byte over the edge", {{edge - 2, 1}, {-1, 1}, {-1, 1}, {-1, 1}}},
      {"one read across the edge", {{edge - 1, 2}}},
      {"up to the edge, then past it", {{0, ReadAhead - 1}, {-1, 1}, {-1, 1}}},
      {"as long as a read-ahead", {{0, ReadAhead}, {-1, ReadAhead}, {-1, 5}}},
      {"longer than a read-ahead", {{1, ReadAhead + 1}, {-1, 3}}},
      {"gather and direct sizes", {{edge - 10, DirectWrite}, {-1, WriteGather}, {-1, 1}}},
      {"back before and into what was read ahead",
       {{100, 10}, {99, 2}, {50, 100}, {edge - 1, 1}, {0, 7}}},
      {"a second read-ahead over the end", {{2 * edge - 5, 3}, {-1, 3}, {-1, 5000}}},
      {"the last byte, then the end", {{size - 1, 1}, {-1, 1}}},
      {"past the end", {{size + 100, 10}, {size, 1}}},
  };
  folder.Write("data.bin", content);
  for (Mode mode : {Mode::Attached, Mode::Behind}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(NameOf(mode)) + ": " + c.what);
      BufferedFile file;
      ASSERT_NO_FATAL_FAILURE(Open(file, mode, "data.bin", O_RDONLY));
      for (const Step& step : c.reads) {
        if (step.At >= 0) {
          file.Seek(step.At);
        }
        int64_t at = file.Position();
        int64_t left = std::max<int64_t>(0, size - at);
        auto expected = static_cast<size_t>(std::min<int64_t>(left, step.Count));
        std::string read(step.Count, '\0');
        ASSERT_EQ(file.Read(read.data(), step.Count), static_cast<ssize_t>(expected)) << at;
        read.resize(expected);
        EXPECT_TRUE(read ==
                    content.substr(std::min(static_cast<size_t>(at), content.size()), expected))
            << "bytes at " << at;
        EXPECT_EQ(file.Position(), at + static_cast<int64_t>(expected));
      }
      EXPECT_EQ(file.Close(), 0);
    }
  }
}

// Writes gathered, written at once and handed to the writer thread, with seeks back into
// bytes still held and forward past the end: the file holds what a plain host write of each
// step in turn would leave, and Size() counts every byte taken at each step.
TEST_F(BufferedFileTest, WritesAndSeeksLandAtTheirOffsetsAndSizeCountsEveryByte) {
  std::vector<Step> smallInARow;
  for (int n = 0; n < 150; ++n) {
    smallInARow.push_back({n == 0 ? 0 : -1, 1000});
  }
  const int64_t direct = static_cast<int64_t>(DirectWrite);
  const struct {
    const char* what;
    std::vector<Step> writes;
  } cases[] = {
      {"small writes in a row, past two gathers", smallInARow},
      {"one that does not fit the gather", {{0, WriteGather - 10}, {-1, 20}, {-1, 5}}},
      {"a gather filled exactly", {{0, WriteGather / 2}, {-1, WriteGather / 2}, {-1, 1}}},
      {"direct after held bytes", {{0, 100}, {-1, DirectWrite}, {-1, 100}}},
      {"just below direct", {{0, DirectWrite - 1}, {-1, DirectWrite - 1}, {-1, DirectWrite - 1}}},
      {"back into held bytes", {{0, 5000}, {1000, 10}, {-1, 10}, {4990, 100}, {0, 1}}},
      {"back over a direct write", {{0, 2 * DirectWrite}, {100, 50}, {direct, 10}, {-1, 5}}},
      {"held bytes, direct after them, small ones over both",
       {{0, 1000}, {-1, DirectWrite}, {1000, 5}, {500, 1000}, {direct + 990, 20}}},
      {"forward past the end leaves zeros", {{0, 10}, {ReadAhead + 7, 10}, {3, 2}, {20, 1}}},
      {"longer than a read-ahead", {{5, ReadAhead + 3}, {ReadAhead, 5}, {0, 2}}},
      {"only past the start", {{WriteGather * 3, 7}}},
  };
  uint32_t seed = 10;
  for (Mode mode : AllModes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(NameOf(mode)) + ": " + c.what);
      const std::string name = "out" + std::to_string(seed) + ".bin";
      BufferedFile file;
      ASSERT_NO_FATAL_FAILURE(Open(file, mode, name));
      std::string model;
      for (const Step& step : c.writes) {
        if (step.At >= 0) {
          file.Seek(step.At);
        }
        auto at = static_cast<size_t>(file.Position());
        const std::string bytes = RandomBytes(step.Count, ++seed);
        BufferedFile::WriteOutcome outcome = file.Write(bytes.data(), bytes.size());
        ASSERT_EQ(outcome.Error, 0) << "at " << at;
        ASSERT_EQ(outcome.Taken, bytes.size());
        model.resize(std::max(model.size(), at + bytes.size()), '\0');
        model.replace(at, bytes.size(), bytes);
        EXPECT_EQ(file.Position(), static_cast<int64_t>(at + bytes.size()));
        EXPECT_EQ(file.Size(), static_cast<int64_t>(model.size())) << "after the write at " << at;
      }
      EXPECT_EQ(file.Close(), 0);
      write_behind::WaitIdle();
      std::string written = folder.Read(name);
      EXPECT_EQ(written.size(), model.size());
      EXPECT_TRUE(written == model);
    }
  }
}

// Size() of a file that had bytes before it was opened counts the held bytes past its end,
// and not twice the held bytes over its old bytes.
TEST_F(BufferedFileTest, SizeOfAnExistingFileCountsHeldBytesPastItsEnd) {
  for (Mode mode : {Mode::Attached, Mode::Behind}) {
    SCOPED_TRACE(NameOf(mode));
    folder.Write("alt.bin", std::string(10000, 'a'));
    BufferedFile file;
    ASSERT_NO_FATAL_FAILURE(Open(file, mode, "alt.bin"));
    EXPECT_EQ(file.Size(), 10000);
    file.Write("xyz", 3);
    EXPECT_EQ(file.Size(), 10000);
    file.Seek(9999);
    file.Write("12345", 5);
    EXPECT_EQ(file.Size(), 10004);
    file.Seek(20000);
    file.Write("!", 1);
    EXPECT_EQ(file.Size(), 20001);
    EXPECT_EQ(file.Close(), 0);
    write_behind::WaitIdle();
    EXPECT_EQ(folder.Read("alt.bin"),
              "xyz" + std::string(9996, 'a') + "12345" + std::string(20000 - 10004, '\0') + "!");
  }
}

// A truncate comes after the bytes written before it, whether they were held, written at
// once or handed to the writer thread; the position stays, so a write after it can leave a
// gap; Size() tells the new size.
TEST_F(BufferedFileTest, TruncateComesAfterThePendingBytes) {
  const struct {
    const char* what;
    std::vector<Step> writes;
    int64_t truncateTo;
  } cases[] = {
      {"held bytes cut", {{0, 1000}}, 500},
      {"held bytes lengthened", {{0, 1000}}, 3000},
      {"to nothing", {{0, 1000}}, 0},
      {"held bytes after a direct write, cut inside them",
       {{0, DirectWrite}, {10, 100}, {static_cast<int64_t>(DirectWrite), 50}},
       static_cast<int64_t>(DirectWrite) + 20},
      {"more than a gather, cut inside the first", {{0, 3 * WriteGather / 2}}, 100},
  };
  uint32_t seed = 100;
  for (Mode mode : AllModes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(NameOf(mode)) + ": " + c.what);
      const std::string name = "cut" + std::to_string(seed) + ".bin";
      BufferedFile file;
      ASSERT_NO_FATAL_FAILURE(Open(file, mode, name));
      std::string model;
      for (const Step& step : c.writes) {
        file.Seek(step.At);
        const std::string bytes = RandomBytes(step.Count, ++seed);
        ASSERT_EQ(file.Write(bytes.data(), bytes.size()).Taken, bytes.size());
        auto at = static_cast<size_t>(step.At);
        model.resize(std::max(model.size(), at + bytes.size()), '\0');
        model.replace(at, bytes.size(), bytes);
      }
      int64_t position = file.Position();
      ASSERT_EQ(file.Truncate(c.truncateTo), 0);
      model.resize(static_cast<size_t>(c.truncateTo), '\0');
      EXPECT_EQ(file.Position(), position);
      EXPECT_EQ(file.Size(), c.truncateTo);
      // A byte after the truncate, where the position was left.
      ASSERT_EQ(file.Write("E", 1).Taken, 1u);
      model.resize(std::max(model.size(), static_cast<size_t>(position) + 1), '\0');
      model[static_cast<size_t>(position)] = 'E';
      EXPECT_EQ(file.Size(), static_cast<int64_t>(model.size()));
      EXPECT_EQ(file.Close(), 0);
      write_behind::WaitIdle();
      std::string written = folder.Read(name);
      EXPECT_EQ(written.size(), model.size());
      EXPECT_TRUE(written == model);
    }
  }
}

// A host write refused after the handle took the bytes: the write that finds it (at the
// latest the first once the writer thread is done) and every write after it take nothing
// and report it, the close reports it, and the host file keeps what the host took. A file
// whose create behind found its name taken fails the same way and leaves what stands there.
TEST_F(BufferedFileTest, AFailedHostWriteIsReportedAtTheNextWriteAndAtTheClose) {
  enum class Cause { FileSizeLimit, ReadOnlyFile, NameTaken };
  constexpr size_t Limit = 3 * WriteGather + 123;
  const struct {
    const char* what;
    Mode mode;
    Cause cause;
    int error;
  } cases[] = {
      {"attached, size limit", Mode::Attached, Cause::FileSizeLimit, EFBIG},
      {"write-behind, size limit", Mode::Behind, Cause::FileSizeLimit, EFBIG},
      {"created behind, size limit", Mode::CreatedBehind, Cause::FileSizeLimit, EFBIG},
      {"attached, read-only file", Mode::Attached, Cause::ReadOnlyFile, EBADF},
      {"write-behind, read-only file", Mode::Behind, Cause::ReadOnlyFile, EBADF},
      {"created behind, name taken", Mode::CreatedBehind, Cause::NameTaken, EEXIST},
  };
  const std::string data = RandomBytes(330 * 1000, 200);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    folder.MakeFolder(c.what);
    const std::string name = std::string(c.what) + "/file.bin";
    if (c.cause != Cause::FileSizeLimit) {
      folder.Write(name, "was there");
    }
    BufferedFile file;
    {
      FileSizeLimit limit(c.cause == Cause::FileSizeLimit ? Limit : RLIM_INFINITY);
      if (c.mode == Mode::CreatedBehind) {
        temporaries::Ticket ticket = 0;
        ASSERT_TRUE(temporaries::NoteUnmade(folder.Host(c.what), "file.bin", ticket));
        file.CreateBehind({folder.Host(name), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0644, ticket},
                          folder.Host(c.what), "file.bin");
      } else {
        int fd = open(folder.Host(name).c_str(),
                      c.cause == Cause::ReadOnlyFile ? O_RDONLY : O_RDWR | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        file.Attach(fd);
        if (c.mode == Mode::Behind) {
          file.WriteBehind(folder.Host(c.what), "file.bin");
        }
      }
      bool reported = false;
      for (size_t at = 0; at < data.size() && !reported; at += 1000) {
        BufferedFile::WriteOutcome outcome = file.Write(data.data() + at, 1000);
        if (outcome.Error != 0) {
          EXPECT_EQ(outcome.Error, c.error);
          EXPECT_EQ(outcome.Taken, 0u);
          reported = true;
        }
      }
      // Attached, the failure comes at the write that gives the host its gathered bytes.
      EXPECT_TRUE(reported || c.mode != Mode::Attached);
      write_behind::WaitIdle();
      for (int again = 0; again < 2; ++again) {
        BufferedFile::WriteOutcome outcome = file.Write("x", 1);
        EXPECT_EQ(outcome.Error, c.error);
        EXPECT_EQ(outcome.Taken, 0u);
      }
      if (c.cause == Cause::NameTaken) {
        errno = 0;
        EXPECT_EQ(file.Fd(), -1);
        EXPECT_EQ(errno, EEXIST);
      }
      EXPECT_EQ(file.Close(), c.error);
      write_behind::WaitIdle();
    }
    std::string kept = folder.Read(name);
    if (c.cause == Cause::FileSizeLimit) {
      EXPECT_EQ(kept.size(), Limit);
      EXPECT_TRUE(kept == data.substr(0, Limit));
    } else {
      EXPECT_EQ(kept, "was there");
    }
    // The close reported it: nothing is kept for the folder.
    EXPECT_FALSE(write_behind::HasFailedFileIn(folder.Host(c.what)));
  }
}

// With write-behind the close hands the held bytes and the close to the writer thread. A
// failure that comes after it is reported exactly once: by the close when it was known
// by then, otherwise kept with the file's folder until the file is forgotten.
TEST_F(BufferedFileTest, AFailureAfterAWriteBehindCloseIsKeptWithItsFolder) {
  const struct {
    const char* what;
    Mode mode;
    bool nameTaken;
    rlim_t limit;
    bool fails;
  } cases[] = {
      {"write-behind, all well", Mode::Behind, false, RLIM_INFINITY, false},
      {"created behind, all well", Mode::CreatedBehind, false, RLIM_INFINITY, false},
      {"write-behind, size limit", Mode::Behind, false, 1000, true},
      {"created behind, size limit", Mode::CreatedBehind, false, 1000, true},
      {"created behind, name taken", Mode::CreatedBehind, true, RLIM_INFINITY, true},
  };
  const std::string data = RandomBytes(5000, 300);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder place;
    TempFolder other;
    if (c.nameTaken) {
      place.Write("file.bin", "was there");
    }
    int closed = 0;
    {
      FileSizeLimit limit(c.limit);
      BufferedFile file;
      if (c.mode == Mode::CreatedBehind) {
        temporaries::Ticket ticket = 0;
        ASSERT_TRUE(temporaries::NoteUnmade(place.Path(), "file.bin", ticket));
        file.CreateBehind(
            {place.Host("file.bin"), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0644, ticket},
            place.Path(), "file.bin");
      } else {
        int fd = open(place.Host("file.bin").c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        file.Attach(fd);
        file.WriteBehind(place.Path(), "file.bin");
      }
      // Held until the close: they fit one gather.
      for (size_t at = 0; at < data.size(); at += 1000) {
        int error = file.Write(data.data() + at, 1000).Error;
        // Only a create behind can fail this early, and only once the thread has met it.
        EXPECT_TRUE(error == 0 || (c.nameTaken && error == EEXIST)) << error;
      }
      closed = file.Close();
      EXPECT_FALSE(file.IsOpen());
      write_behind::WaitIdle();
    }
    if (c.limit != RLIM_INFINITY) {
      // Only the close's job gave the host the bytes: the close could not know.
      EXPECT_EQ(closed, 0);
    }
    bool kept = write_behind::HasFailedFileIn(place.Path());
    EXPECT_EQ(closed != 0 || kept, c.fails);
    EXPECT_FALSE(closed != 0 && kept) << "reported twice";
    EXPECT_FALSE(write_behind::HasFailedFileIn(other.Path()));
    if (c.nameTaken) {
      EXPECT_EQ(place.Read("file.bin"), "was there");
    } else {
      EXPECT_TRUE(place.Read("file.bin") == data.substr(0, std::min<size_t>(c.limit, 5000)));
    }
    write_behind::ForgetFailedFile(place.Path(), "other.bin");
    EXPECT_EQ(write_behind::HasFailedFileIn(place.Path()), kept);
    write_behind::ForgetFailedFile(place.Path(), "file.bin");
    EXPECT_FALSE(write_behind::HasFailedFileIn(place.Path()));
  }
}

// Two handles on one file: once both stop buffering, each read sees the other's writes at
// once, the bytes one held before are given to the host, and what one had read ahead
// before is not served again.
TEST_F(BufferedFileTest, AfterStopBufferingTwoHandlesSeeEachOthersBytes) {
  for (Mode mode : AllModes) {
    SCOPED_TRACE(NameOf(mode));
    TempFolder place;
    const std::string start = RandomBytes(20000, 400);
    BufferedFile first;
    std::string path = place.Host("shared.bin");
    if (mode == Mode::CreatedBehind) {
      temporaries::Ticket ticket = 0;
      ASSERT_TRUE(temporaries::NoteUnmade(place.Path(), "shared.bin", ticket));
      first.CreateBehind({path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0644, ticket}, place.Path(),
                         "shared.bin");
    } else {
      int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
      ASSERT_GE(fd, 0);
      first.Attach(fd);
      if (mode == Mode::Behind) {
        first.WriteBehind(place.Path(), "shared.bin");
      }
    }
    ASSERT_EQ(first.Write(start.data(), start.size()).Error, 0);
    ASSERT_EQ(first.Flush(), 0);
    ASSERT_GE(first.Fd(), 0);
    BufferedFile second;
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    second.Attach(fd);
    char seen[16] = {};
    ASSERT_EQ(second.Read(seen, 10), 10);  // reads ahead over the first bytes
    first.Seek(0);
    ASSERT_EQ(first.Write("abc", 3).Error, 0);  // held

    first.StopBuffering();
    second.StopBuffering();
    std::string model = start;
    auto expectSeen = [&](BufferedFile& reader, int64_t at, const std::string& bytes) {
      std::string read(bytes.size(), '\0');
      reader.Seek(at);
      ASSERT_EQ(reader.Read(read.data(), read.size()), static_cast<ssize_t>(read.size()));
      EXPECT_EQ(read, bytes) << "at " << at;
    };
    auto write = [&](BufferedFile& writer, int64_t at, const std::string& bytes) {
      writer.Seek(at);
      ASSERT_EQ(writer.Write(bytes.data(), bytes.size()).Taken, bytes.size());
      model.resize(std::max(model.size(), static_cast<size_t>(at) + bytes.size()), '\0');
      model.replace(static_cast<size_t>(at), bytes.size(), bytes);
    };
    model.replace(0, 3, "abc");
    expectSeen(second, 0, "abc");
    write(second, 5, "XY");
    expectSeen(first, 0, model.substr(0, 10));
    write(first, 9000, "Q");
    expectSeen(second, 8999, model.substr(8999, 3));
    write(first, 19999, "end");
    EXPECT_EQ(second.Size(), 20002);
    expectSeen(second, 19999, "end");
    const std::string large = RandomBytes(2 * DirectWrite, 401);
    write(second, 100, large);
    expectSeen(first, 100, large);
    EXPECT_EQ(first.Close(), 0);
    EXPECT_EQ(second.Close(), 0);
    write_behind::WaitIdle();
    EXPECT_TRUE(place.Read("shared.bin") == model);
  }
}

// A file changed by another way: once its read-ahead is dropped, a read sees the change.
TEST_F(BufferedFileTest, AfterDropReadAheadAReadSeesAChangeMadeAnotherWay) {
  const std::string content = RandomBytes(50000, 500);
  folder.Write("data.bin", content);
  BufferedFile file;
  ASSERT_NO_FATAL_FAILURE(Open(file, Mode::Attached, "data.bin", O_RDONLY));
  char read[8] = {};
  ASSERT_EQ(file.Read(read, 4), 4);
  int other = open(folder.Host("data.bin").c_str(), O_WRONLY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(pwrite(other, "NEW!", 4, 40000), 4);
  close(other);
  file.DropReadAhead();
  file.Seek(40000);
  ASSERT_EQ(file.Read(read, 6), 6);
  EXPECT_EQ(std::string(read, 6), "NEW!" + content.substr(40004, 2));
  EXPECT_EQ(file.Close(), 0);
}

}  // namespace
}  // namespace kandrel::platform
