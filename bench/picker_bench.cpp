// Cost of opening the file picker on a big folder up to its first frame: every entry is
// listed by name and kind and sorted, and the rows shown are asked of the host for their sizes
// and attributes; the first look in a run also reads the folder's names and hands out their
// aliases.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "config/settings.h"
#include "platform/dos.h"
#include "platform/drives.h"
#include "platform/pc.h"
#include "screen/cursor_keyboard.h"
#include "ui/file_picker.h"

namespace {

namespace drives = kandrel::platform::drives;
namespace pc = kandrel::platform::pc;

class BigFolder {
 public:
  explicit BigFolder(int entries) {
    char pattern[] = "/tmp/kandrel-picker-bench-XXXXXX";
    path_ = mkdtemp(pattern);
    for (int i = 0; i < entries; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "/Bericht %06d.txt", (i * 7919) % entries);
      close(open((path_ + name).c_str(), O_WRONLY | O_CREAT, 0644));
    }
    std::filesystem::create_directory(path_ + "/Unterordner");
    // A folder changed within the last two seconds is read afresh at every look; let it
    // settle so that the runs measure the listing, not the folder's first reading.
    sleep(3);
  }
  ~BigFolder() { std::filesystem::remove_all(path_); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::map<int, std::unique_ptr<BigFolder>> folders;
std::map<int, char> letters;

void MountFolder(int entries) {
  drives::DriveProperties properties;
  properties.HostFolder = folders[entries]->Path();
  drives::MountDrive(letters[entries], properties);
}

/// Each size once, mounted once under a letter of its own, so its cache lives across runs.
char DriveOf(int entries) {
  if (!folders[entries]) {
    folders[entries] = std::make_unique<BigFolder>(entries);
    letters[entries] = static_cast<char>('K' + letters.size());
    MountFolder(entries);
  }
  return letters[entries];
}

/// A new drive table, as at the start of a run: no folder has a cache.
void RemountAll() {
  drives::ResetDrives();
  for (const auto& [entries, letter] : letters) {
    MountFolder(entries);
  }
}

void OpenPickerAndLeave(benchmark::State& state) {
  kandrel::ShortText<255> root;
  root.Append(static_cast<unsigned char>(DriveOf(static_cast<int>(state.range(0)))));
  root.Append(":\\");
  for (auto _ : state) {
    pc::ResetMachine();
    kandrel::SourceDir = root;
    pc::ScriptKeys({kandrel::KeyEscape});
    kandrel::PickFile();
    benchmark::DoNotOptimize(kandrel::SourceDir.Length);
  }
}
BENCHMARK(OpenPickerAndLeave)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

/// The same for the first look at the folder in a run: its cache is made afresh each time.
void OpenPickerFirstTimeAndLeave(benchmark::State& state) {
  kandrel::ShortText<255> root;
  root.Append(static_cast<unsigned char>(DriveOf(static_cast<int>(state.range(0)))));
  root.Append(":\\");
  for (auto _ : state) {
    state.PauseTiming();
    RemountAll();
    state.ResumeTiming();
    pc::ResetMachine();
    kandrel::SourceDir = root;
    pc::ScriptKeys({kandrel::KeyEscape});
    kandrel::PickFile();
    benchmark::DoNotOptimize(kandrel::SourceDir.Length);
  }
}
BENCHMARK(OpenPickerFirstTimeAndLeave)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
