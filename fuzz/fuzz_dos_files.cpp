// The DOS file services over the plain and over the fast host files: the input is a sequence
// of at most 64 service calls on a small set of names (P: with long names, Q: the same folder
// without), run once over each host files in a fresh folder of its own. Every reply (error,
// handle, count, bytes read, position, attributes, search records but their times) and at
// the end the folder's names and bytes must be the same: no caller may tell which one runs.
//
// Each step is one byte for the service, then the bytes of its arguments; a missing byte
// reads as 0.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/dos.h"
#include "platform/drives.h"
#include "platform/host_files.h"

namespace kandrel::fuzz {
namespace {

namespace dos = platform::dos;
namespace host = platform::host;

constexpr size_t MostSteps = 64;

// The numbers of the steps; the seeds under corpus/dos_files are written with them.
enum Service : uint8_t {
  StepCreateFile,
  StepCreateNewFile,
  StepCreateTemporary,  // CreateNewFile with AttrTemporary
  StepOpenFile,
  StepWriteHandle,
  StepReadHandle,
  StepSeekHandle,
  StepCloseHandle,
  StepDeleteFile,
  StepLfnCreateOpen,
  StepLfnRenameFile,
  StepRenameFile,
  StepGetAttributes,
  StepFindFirst,
  StepFindNext,
  StepLfnFindFirst,
  StepLfnFindNext,
  StepLfnFindClose,
  StepMakeTemporaryFolder,
  StepRemoveDirectory,
  StepLockFolder,
  StepSyncFolder,
  StepUnlockFolder,
  StepDiskReset,
  StepLfnGetPathName,
  ServiceCount
};

const char* const names[] = {
    "P:\\A.TXT",
    "P:\\b.txt",
    "P:\\Long Name.txt",
    "P:\\LONGNA~1.TXT",
    "P:\\Exists.txt",
    "P:\\KND1.$$$",
    "P:\\KND2.$$$",
    "P:\\KND1.MSG",
    "P:\\KND2.MSG",
    "P:\\SUB",
    "P:\\SUB\\Inner File.txt",
    "P:\\SUB\\C.TXT",
    "P:\\SUB\\KND3.$$$",
    "P:\\KND$1",
    "P:\\KND$1\\KND4.$$$",
    "P:\\KND$1\\Part 2.msg",
    "P:\\NOPE\\X.TXT",
    "P:\\",
    "Q:\\A.TXT",
    "Q:\\LONGNA~1.TXT",
    "Q:\\SUB\\C.TXT",
    "Q:\\Long Name.txt",
    "Q:\\KND$1\\KND5.$$$",
    "P:\\*.*",
    "P:\\SUB\\*.*",
    "P:\\*.TXT",
    "P:\\KND?.*",
    "P:\\KND$1\\*",
    "Q:\\*.*",
    "p:\\kNd1.$$$",
};
constexpr size_t NameCount = sizeof names / sizeof names[0];

constexpr uint16_t createAttributes[] = {0,
                                         dos::AttrReadOnly,
                                         dos::AttrHidden,
                                         0x20,
                                         dos::AttrTemporary,
                                         dos::AttrTemporary | dos::AttrReadOnly,
                                         dos::AttrDirectory,
                                         dos::AttrVolume};
constexpr uint16_t lfnActions[] = {0x01, 0x02, 0x10, 0x11, 0x12, 0x00};
constexpr uint16_t searchMasks[] = {0x00, 0x10, 0x16, 0x08, 0x3F, 0x27};
constexpr uint8_t lfnAllowed[] = {0x3F, 0x10, 0x27, 0x00};
constexpr uint8_t lfnRequired[] = {0x00, 0x10, 0x20};

template <typename T, size_t N>
T Pick(const T (&choices)[N], uint8_t byte) {
  return choices[byte % N];
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Done() const { return at_ >= size_; }
  uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  int16_t NextWord() {
    uint8_t low = Next();
    return static_cast<int16_t>(low | (Next() << 8));
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A step with its arguments, decoded once so that both runs make the same calls.
struct Step {
  uint8_t Service = 0;
  std::array<uint8_t, 6> Bytes{};
  int16_t Word = 0;
};

std::vector<Step> Decode(const uint8_t* data, size_t size) {
  Input input(data, size);
  std::vector<Step> steps;
  while (!input.Done() && steps.size() < MostSteps) {
    Step step;
    step.Service = static_cast<uint8_t>(input.Next() % ServiceCount);
    int arguments = step.Service == StepSeekHandle ? 2 : 4;
    for (int n = 0; n < arguments; ++n) {
      step.Bytes[n] = input.Next();
    }
    if (step.Service == StepSeekHandle) {
      step.Word = input.NextWord();
    }
    steps.push_back(step);
  }
  return steps;
}

const char* NameOf(uint8_t byte) {
  return names[byte % NameCount];
}

// Mostly the handles a run opens; now and then a standard device or one never opened.
uint16_t HandleOf(uint8_t byte) {
  return byte < 16 ? byte % 5 : static_cast<uint16_t>(5 + byte % 8);
}

// Up to 191 bytes, or up to 64 KiB in steps of 1 KiB: small writes and ones past the buffers.
uint16_t CountOf(uint8_t byte) {
  return byte < 192 ? byte : static_cast<uint16_t>(std::min(65535, (byte - 191) * 1024));
}

std::string Hex(const uint8_t* bytes, size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t n = 0; n < count; ++n) {
    text += digits[bytes[n] >> 4];
    text += digits[bytes[n] & 15];
  }
  return text;
}

std::string Error(uint16_t error) {
  return "e" + std::to_string(error);
}

uint32_t Get32(const uint8_t* at) {
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

// A classic search record: the name, attribute and size, not the time.
std::string ClassicRecord(const uint8_t* area) {
  std::string name(reinterpret_cast<const char*>(area + 30),
                   strnlen(reinterpret_cast<const char*>(area + 30), 13));
  return " " + name + " a" + std::to_string(area[21]) + " s" + std::to_string(Get32(area + 26));
}

// A long-name search record: attributes, size and both names, not the times.
std::string LongRecord(const uint8_t* data) {
  std::string longName(reinterpret_cast<const char*>(data + 44),
                       strnlen(reinterpret_cast<const char*>(data + 44), 260));
  std::string shortName(reinterpret_cast<const char*>(data + 304),
                        strnlen(reinterpret_cast<const char*>(data + 304), 14));
  return " " + longName + " / " + shortName + " a" + std::to_string(Get32(data)) + " s" +
         std::to_string(Get32(data + 28)) + ":" + std::to_string(Get32(data + 32));
}

uint8_t transferArea[43];
uint8_t findData[dos::LongFindDataSize];
uint8_t bytes[65536];

std::string Call(const Step& step, size_t index) {
  const std::array<uint8_t, 6>& b = step.Bytes;
  switch (step.Service) {
    case StepCreateFile:
    case StepCreateNewFile:
    case StepCreateTemporary: {
      uint16_t attributes =
          step.Service == StepCreateTemporary ? dos::AttrTemporary : Pick(createAttributes, b[1]);
      dos::HandleReply reply = step.Service == StepCreateFile
                                   ? dos::CreateFile(NameOf(b[0]), attributes)
                                   : dos::CreateNewFile(NameOf(b[0]), attributes);
      return Error(reply.Error) + " h" + std::to_string(reply.Handle);
    }
    case StepOpenFile: {
      dos::HandleReply reply = dos::OpenFile(NameOf(b[0]), b[1] % 4);
      return Error(reply.Error) + " h" + std::to_string(reply.Handle);
    }
    case StepWriteHandle: {
      uint16_t count = CountOf(b[1]);
      for (size_t n = 0; n < count; ++n) {
        bytes[n] = static_cast<uint8_t>(n * 7 + index * 13 + b[2]);
      }
      dos::CountReply reply = dos::WriteHandle(HandleOf(b[0]), bytes, count);
      return Error(reply.Error) + " n" + std::to_string(reply.Count);
    }
    case StepReadHandle: {
      dos::CountReply reply = dos::ReadHandle(HandleOf(b[0]), bytes, CountOf(b[1]));
      return Error(reply.Error) + " n" + std::to_string(reply.Count) + " " +
             Hex(bytes, reply.Error == 0 ? reply.Count : 0);
    }
    case StepSeekHandle: {
      // Now and then far: past 4 GiB from the start, or far before it.
      int32_t offset = (b[1] & 0x80) != 0 ? step.Word * 4096 : step.Word;
      dos::SeekReply reply = dos::SeekHandle(HandleOf(b[0]), b[1] % 4, offset);
      return Error(reply.Error) + " p" + std::to_string(reply.Position);
    }
    case StepCloseHandle:
      return Error(dos::CloseHandle(HandleOf(b[0])).Error);
    case StepDeleteFile:
      return Error(dos::DeleteFile(NameOf(b[0])).Error);
    case StepLfnCreateOpen: {
      dos::LfnOpenReply reply = dos::LfnCreateOpen(
          NameOf(b[0]), b[1] % 4, Pick(createAttributes, b[2]), Pick(lfnActions, b[3]));
      return Error(reply.Error) + " h" + std::to_string(reply.Handle) + " t" +
             std::to_string(reply.ActionTaken);
    }
    case StepLfnRenameFile:
      return Error(dos::LfnRenameFile(NameOf(b[0]), NameOf(b[1])).Error);
    case StepRenameFile:
      return Error(dos::RenameFile(NameOf(b[0]), NameOf(b[1])).Error);
    case StepGetAttributes: {
      dos::AttributeReply reply = dos::GetAttributes(NameOf(b[0]));
      return Error(reply.Error) + " a" + std::to_string(reply.Attributes);
    }
    case StepFindFirst:
    case StepFindNext: {
      dos::Reply reply = step.Service == StepFindFirst
                             ? dos::FindFirst(NameOf(b[0]), Pick(searchMasks, b[1]))
                             : dos::FindNext();
      return Error(reply.Error) + (reply.Error == 0 ? ClassicRecord(transferArea) : "");
    }
    case StepLfnFindFirst: {
      dos::LfnFindReply reply = dos::LfnFindFirst(NameOf(b[0]), Pick(lfnAllowed, b[1]),
                                                  Pick(lfnRequired, b[2]), 0, findData);
      return Error(reply.Error) + " h" + std::to_string(reply.Handle) +
             (reply.Error == 0 ? LongRecord(findData) : "");
    }
    case StepLfnFindNext: {
      dos::Reply reply = dos::LfnFindNext(b[0] % 5, 0, findData);
      return Error(reply.Error) + (reply.Error == 0 ? LongRecord(findData) : "");
    }
    case StepLfnFindClose:
      return Error(dos::LfnFindClose(b[0] % 5).Error);
    case StepMakeTemporaryFolder:
      return Error(dos::MakeTemporaryFolder(NameOf(b[0])).Error);
    case StepRemoveDirectory:
      return Error(dos::RemoveDirectory(NameOf(b[0])).Error);
    case StepLockFolder: {
      dos::HandleReply reply = dos::LockFolder(NameOf(b[0]));
      return Error(reply.Error) + " l" + std::to_string(reply.Handle);
    }
    case StepSyncFolder:
      return Error(dos::SyncFolder(b[0] % 5).Error);
    case StepUnlockFolder:
      return Error(dos::UnlockFolder(b[0] % 5).Error);
    case StepDiskReset:
      dos::DiskReset();
      return "done";
    case StepLfnGetPathName: {
      char path[261] = {};
      dos::Reply reply = dos::LfnGetPathName(NameOf(b[0]), b[1] % 3, path, sizeof path - 1);
      return Error(reply.Error) + " " + path;
    }
  }
  return "?";
}

const char* const serviceNames[] = {
    "CreateFile",    "CreateNewFile", "CreateTemporary", "OpenFile",       "WriteHandle",
    "ReadHandle",    "SeekHandle",    "CloseHandle",     "DeleteFile",     "LfnCreateOpen",
    "LfnRenameFile", "RenameFile",    "GetAttributes",   "FindFirst",      "FindNext",
    "LfnFindFirst",  "LfnFindNext",   "LfnFindClose",    "MakeTempFolder", "RemoveDirectory",
    "LockFolder",    "SyncFolder",    "UnlockFolder",    "DiskReset",      "LfnGetPathName"};
static_assert(sizeof serviceNames / sizeof serviceNames[0] == ServiceCount);

std::string Described(const Step& step) {
  std::string text = serviceNames[step.Service];
  for (uint8_t byte : step.Bytes) {
    text += " " + std::to_string(byte);
  }
  if (step.Service == StepSeekHandle) {
    text += " " + std::to_string(step.Word);
  }
  return text;
}

// The bytes of a file as a sum over its bytes that are not zero, each mixed with its
// position: a hole and written zeros read alike, and a file far past 4 GiB costs only what
// it holds.
uint64_t Mix(uint64_t value) {
  value += 0x9e3779b97f4a7c15u;
  value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9u;
  value = (value ^ (value >> 27)) * 0x94d049bb133111ebu;
  return value ^ (value >> 31);
}

std::string FileDigest(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return "unreadable";
  }
  off_t size = lseek(fd, 0, SEEK_END);
  uint64_t sum = 0;
  for (off_t at = 0; at < size;) {
    off_t data = lseek(fd, at, SEEK_DATA);
    if (data < 0) {
      break;
    }
    off_t hole = lseek(fd, data, SEEK_HOLE);
    hole = hole < 0 ? size : hole;
    for (off_t place = data; place < hole;) {
      ssize_t got = pread(fd, bytes, std::min<off_t>(sizeof bytes, hole - place), place);
      if (got <= 0) {
        break;
      }
      for (ssize_t n = 0; n < got; ++n) {
        if (bytes[n] != 0) {
          sum += Mix((static_cast<uint64_t>(place + n) << 8) | bytes[n]);
        }
      }
      place += got;
    }
    at = hole;
  }
  close(fd);
  return "s" + std::to_string(size) + " " + std::to_string(sum);
}

std::vector<std::string> FolderContents(const std::string& folder) {
  std::vector<std::string> contents;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string line = entry.path().string().substr(folder.size());
    if (entry.is_directory()) {
      line += "/";
    } else {
      line += " " + FileDigest(entry.path().string());
    }
    contents.push_back(line);
  }
  std::sort(contents.begin(), contents.end());
  return contents;
}

// The replies of one run, then what its folder holds.
std::vector<std::string> RunOver(host::Kind kind, const std::vector<Step>& steps) {
  const std::string under = kind == host::Kind::Plain ? "plain" : "fast";
  std::string folder = RenewScratchFolder(under);
  WriteScratchFile(under + "/Exists.txt", "standing bytes");
  MakeScratchFolder(under + "/SUB");
  WriteScratchFile(under + "/SUB/Inner File.txt", "inner");
  StartProgramRunIn(folder);
  platform::drives::DriveProperties withoutLongNames;
  withoutLongNames.HostFolder = folder;
  withoutLongNames.LongNames = false;
  platform::drives::MountDrive('Q', withoutLongNames);
  host::UseHostFiles(kind);  // after the reset, which chooses the fast ones
  dos::SetTransferArea(transferArea);

  std::vector<std::string> replies;
  for (size_t index = 0; index < steps.size(); ++index) {
    replies.push_back(Described(steps[index]) + " -> " + Call(steps[index], index));
  }
  // What stays open ends here, each with its reply.
  for (uint16_t handle = 5; handle < 20; ++handle) {
    replies.push_back("end: CloseHandle " + std::to_string(handle) + " -> " +
                      Error(dos::CloseHandle(handle).Error));
  }
  for (uint16_t lock = 1; lock < 5; ++lock) {
    replies.push_back("end: UnlockFolder " + std::to_string(lock) + " -> " +
                      Error(dos::UnlockFolder(lock).Error));
  }
  dos::ResetDos();  // every byte and name handed over reaches the host
  for (std::string& line : FolderContents(folder)) {
    replies.push_back("holds " + line);
  }
  return replies;
}

void ReportDifference(const std::vector<std::string>& plain, const std::vector<std::string>& fast) {
  size_t lines = std::max(plain.size(), fast.size());
  for (size_t n = 0; n < lines; ++n) {
    const std::string& one = n < plain.size() ? plain[n] : "(nothing)";
    const std::string& other = n < fast.size() ? fast[n] : "(nothing)";
    if (one == other) {
      fprintf(stderr, "   %s\n", one.c_str());
    } else {
      fprintf(stderr, "!! plain: %s\n!! fast:  %s\n", one.c_str(), other.c_str());
    }
  }
}

}  // namespace
}  // namespace kandrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kandrel::fuzz;
  std::vector<Step> steps = Decode(data, size);
  std::vector<std::string> plain = RunOver(host::Kind::Plain, steps);
  std::vector<std::string> fast = RunOver(host::Kind::Fast, steps);
  if (plain != fast) {
    ReportDifference(plain, fast);
  }
  Require(plain == fast, "the plain and the fast host files give the same replies and files");
  return 0;
}
