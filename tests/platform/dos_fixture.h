// The fixtures of the DOS service tests: a temporary folder as drive T:, the services over
// the plain and the fast host files alike, and the readers of the search records.
#pragma once

#include "platform/dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/buffered_file.h"
#include "platform/drives.h"
#include "platform/folder_cache.h"
#include "platform/host_files.h"
#include "platform/pc.h"
#include "platform/temporaries.h"
#include "support/file_size_limit.h"
#include "support/temp_drive.h"

namespace kandrel::platform::dos {

using test_support::TempDriveTest;
using test_support::TempFolder;

// Puts the DOS services to work on a temporary folder and turns their replies into plain strings
// and structs that tests can compare. Writes and reads go through 16-bit handles, while the host
// side is read with the standard library, past the services, so the two views check one another.
// The search helpers run a find-first and find-next loop, decode the bytes the service leaves in a
// record, and collect the entries. The helpers report an unexpected error as a non-fatal failure
// and go on with the reply.
class DosFixture : public TempDriveTest {
 protected:
  // A file that cannot be opened gives an empty string too, so a comparison with "" does not prove
  // that the file exists.
  std::string HostContent(const std::string& relative) {
    std::ifstream in(folder.Host(relative), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  uint16_t Create(const char* path) {
    HandleReply reply = CreateFile(path, 0);
    EXPECT_EQ(reply.Error, 0) << path;
    return reply.Handle;
  }
  // The count is 16 bits wide: a text over 65535 bytes would be cut by the cast, and the
  // comparison with its full size fails.
  void WriteText(uint16_t handle, const std::string& text) {
    CountReply reply = WriteHandle(handle, text.data(), static_cast<uint16_t>(text.size()));
    EXPECT_EQ(reply.Error, 0);
    EXPECT_EQ(reply.Count, text.size());
  }
  // `count` is an upper limit; the result shrinks to what was read, down to "" at the end of the
  // file.
  std::string ReadText(uint16_t handle, uint16_t count) {
    std::string buffer(count, '\0');
    CountReply reply = ReadHandle(handle, buffer.data(), count);
    EXPECT_EQ(reply.Error, 0);
    buffer.resize(reply.Count);
    return buffer;
  }
};

/// The DOS services over one of the two host files: each test of a service runs over both,
/// so that a difference between them fails.
class DosTest : public DosFixture, public ::testing::WithParamInterface<host::Kind> {
 protected:
  // The host files are chosen before the test body runs, so the handles it opens belong to the
  // kind under test.
  void SetUp() override {
    DosFixture::SetUp();
    host::UseHostFiles(GetParam());
  }
};

inline std::string HostFilesName(host::Kind kind) {
  return kind == host::Kind::Plain ? "Plain" : "Fast";
}

// googletest appends this to the test's name, so it must be unique per value and hold no blanks or
// punctuation.
inline std::string HostFilesParamName(const ::testing::TestParamInfo<host::Kind>& info) {
  return HostFilesName(info.param);
}

inline const auto BothHostFiles = ::testing::Values(host::Kind::Plain, host::Kind::Fast);

// Takes a host path, not a T: path, and does not descend into subfolders. The set sorts the names,
// as the directory order is unspecified.
inline std::set<std::string> HostNames(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Low byte first: 78 56 34 12 gives 0x12345678. The top byte is widened to unsigned first, since
// shifting 80h or more by 24 would not fit a signed int.
inline uint32_t Get32At(const uint8_t* at) {
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

struct Listed {
  std::string Name;
  uint8_t Attributes = 0;
  uint32_t Size = 0;
  uint16_t Time = 0;
  uint16_t Date = 0;
  // Size, time and date are left out, so a test that cares about them must compare those fields
  // itself.
  bool operator==(const Listed& other) const {
    return Name == other.Name && Attributes == other.Attributes;
  }
};

struct LongListed {
  std::string LongName;
  std::string ShortName;
  uint32_t Attributes = 0;
  uint32_t SizeHigh = 0;
  uint32_t SizeLow = 0;
  uint64_t WriteTime = 0;
};

inline uint32_t Read32(const uint8_t* at) {
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

// Derives from DosFixture, not DosTest, so a test built on it has no host file parameter.
class DosSearchHelpers : public DosFixture {
 protected:
  // Runs a whole classic search; `lastError` is the error that ended it.
  std::vector<Listed> Classic(const char* pattern, uint16_t mask, uint16_t* lastError = nullptr) {
    // The name starts at 30 and has 13 bytes: eight letters, a dot, three letters and the closing
    // zero.
    uint8_t area[43];
    SetTransferArea(area);
    std::vector<Listed> listed;
    Reply reply = FindFirst(pattern, mask);
    while (reply.Error == 0) {
      Listed entry;
      entry.Name = reinterpret_cast<const char*>(area + 30);
      entry.Attributes = area[21];
      entry.Time = static_cast<uint16_t>(area[22] | (area[23] << 8));
      entry.Date = static_cast<uint16_t>(area[24] | (area[25] << 8));
      entry.Size = Read32(area + 26);
      listed.push_back(entry);
      reply = FindNext();
    }
    if (lastError != nullptr) {
      *lastError = reply.Error;
    }
    return listed;
  }
  // Drops the error that ended the search, so a failed search looks like an empty one.
  std::vector<std::string> ClassicNames(const char* pattern, uint16_t mask) {
    std::vector<std::string> names;
    for (const Listed& entry : Classic(pattern, mask)) {
      names.push_back(entry.Name);
    }
    return names;
  }

  std::vector<LongListed> Long(const char* pattern, uint8_t allowed, uint8_t required,
                               uint16_t* firstError = nullptr, uint16_t timeFormat = 0) {
    uint8_t data[LongFindDataSize];
    std::vector<LongListed> listed;
    LfnFindReply first = LfnFindFirst(pattern, allowed, required, timeFormat, data);
    if (firstError != nullptr) {
      *firstError = first.Error;
    }
    if (first.Error != 0) {
      return listed;
    }
    Reply reply;
    // The first call has already filled `data`, so the record is taken before the next call
    // overwrites it.
    do {
      LongListed entry;
      entry.Attributes = Read32(data);
      entry.WriteTime = Read32(data + 20) | (static_cast<uint64_t>(Read32(data + 24)) << 32);
      // The size has its high half first, unlike the write time above, whose low half comes first.
      entry.SizeHigh = Read32(data + 28);
      entry.SizeLow = Read32(data + 32);
      entry.LongName = reinterpret_cast<const char*>(data + 44);
      entry.ShortName = reinterpret_cast<const char*>(data + 304);
      listed.push_back(entry);
      reply = LfnFindNext(first.Handle, timeFormat, data);
    } while (reply.Error == 0);
    // Running out of entries is the one accepted end; the search handle is then closed, as a long
    // search holds it until told otherwise.
    EXPECT_EQ(reply.Error, ErrNoMoreFiles);
    EXPECT_EQ(LfnFindClose(first.Handle).Error, 0);
    return listed;
  }
  std::vector<std::string> LongNames(const char* pattern, uint8_t allowed = 0x3F,
                                     uint8_t required = 0) {
    std::vector<std::string> names;
    for (const LongListed& entry : Long(pattern, allowed, required)) {
      names.push_back(entry.LongName);
    }
    return names;
  }
  using Names = std::vector<std::string>;
};

}  // namespace kandrel::platform::dos
