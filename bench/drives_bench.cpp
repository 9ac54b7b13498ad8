// Cost of the DOS file services in big folders: a lookup, a create and one search step should
// take the same time in a folder of 1 000 entries as in one of 100 000.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/dos.h"
#include "platform/drives.h"

namespace {

namespace dos = kandrel::platform::dos;
namespace drives = kandrel::platform::drives;

// One host folder per size, filled once with "Long File Name 000123.txt" entries and mounted
// once as a drive of its own, so that its cache lives across the runs of a benchmark.
class BigFolder {
 public:
  BigFolder(int entries, char letter) : letter_(letter) {
    char pattern[] = "/tmp/kandrel-bench-XXXXXX";
    path_ = mkdtemp(pattern);
    for (int i = 0; i < entries; ++i) {
      int fd = open(HostName(i).c_str(), O_WRONLY | O_CREAT, 0644);
      close(fd);
    }
  }
  ~BigFolder() { std::filesystem::remove_all(path_); }
  std::string HostName(int i) const {
    char name[64];
    std::snprintf(name, sizeof name, "/Long File Name %06d.txt", i);
    return path_ + name;
  }
  void Mount() const {
    drives::DriveProperties properties;
    properties.HostFolder = path_;
    drives::MountDrive(letter_, properties);
  }
  const std::string& Path() const { return path_; }
  /// A DOS path on the folder's drive.
  std::string Dos(const std::string& name) const { return std::string(1, letter_) + ":\\" + name; }

 private:
  std::string path_;
  char letter_;
};

const BigFolder& FolderOf(int entries) {
  static std::map<int, std::unique_ptr<BigFolder>> folders;
  auto& folder = folders[entries];
  if (!folder) {
    folder = std::make_unique<BigFolder>(entries, static_cast<char>('S' + folders.size()));
    folder->Mount();
  }
  return *folder;
}

void OpenByLongName(benchmark::State& state) {
  const BigFolder& folder = FolderOf(static_cast<int>(state.range(0)));
  int i = 0;
  for (auto _ : state) {
    char name[64];
    std::snprintf(name, sizeof name, "long file name %06d.TXT",
                  i++ % static_cast<int>(state.range(0)));
    dos::HandleReply reply = dos::OpenFile(folder.Dos(name).c_str(), 0);
    dos::CloseHandle(reply.Handle);
    benchmark::DoNotOptimize(reply.Error);
  }
}
BENCHMARK(OpenByLongName)->Arg(1000)->Arg(100000);

void CreateNewFile(benchmark::State& state) {
  const BigFolder& folder = FolderOf(static_cast<int>(state.range(0)));
  int i = 0;
  for (auto _ : state) {
    char name[32];
    std::snprintf(name, sizeof name, "NEW%05d.MSG", i++);
    dos::LfnOpenReply reply = dos::LfnCreateOpen(folder.Dos(name).c_str(), 0x12, 0x20, 0x12);
    dos::CloseHandle(reply.Handle);
    benchmark::DoNotOptimize(reply.Error);
  }
  for (int k = 0; k < i; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "/NEW%05d.MSG", k);
    std::remove((folder.Path() + name).c_str());
  }
}
BENCHMARK(CreateNewFile)->Arg(1000)->Arg(100000)->Iterations(2000);

void SearchStep(benchmark::State& state) {
  const BigFolder& folder = FolderOf(static_cast<int>(state.range(0)));
  std::string pattern = folder.Dos("*.*");
  uint8_t findData[dos::LongFindDataSize];
  dos::LfnFindReply search = dos::LfnFindFirst(pattern.c_str(), 0x3F, 0, 0, findData);
  for (auto _ : state) {
    if (dos::LfnFindNext(search.Handle, 0, findData).Error != 0) {
      state.PauseTiming();
      dos::LfnFindClose(search.Handle);
      search = dos::LfnFindFirst(pattern.c_str(), 0x3F, 0, 0, findData);
      state.ResumeTiming();
    }
  }
  dos::LfnFindClose(search.Handle);
}
BENCHMARK(SearchStep)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
