/*
 * Puts the program back to its start state before an input and gives it a host folder as P:,
 * either a real one on disk or one that exists only in a MemoryHostFiles object. The start
 * functions build on StartProgramRunIn; the memory ones then swap in new host files, and the
 * two-drive ones mount the same folder again as Q:. A target calls a start function first, then
 * fills the folder, then runs the code under test. Starting again does not empty the disk folder,
 * while a memory run begins with a new one.
 */
#include "fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "driver/program.h"
#include "platform/dos.h"
#include "platform/drives.h"
#include "platform/folder_cache.h"
#include "platform/folder_watch.h"
#include "platform/host_files.h"
#include "platform/pc.h"
#include "support/memory_host_files.h"

namespace kandrel::fuzz {
namespace {

std::string ScratchRoot() {
  const char* tmpdir = getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != 0) {
    return tmpdir;
  }
  // tmpfs keeps the many small writes of a run off the disk.
  if (access("/dev/shm", W_OK) == 0) {
    return "/dev/shm";
  }
  return "/tmp";
}

// mkdtemp replaces the six X in place, so after the call `pattern` holds the path of the folder
// just made.
std::string MakeScratchFolderOnce() {
  std::string pattern = ScratchRoot() + "/kandrel-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create the scratch folder under " + ScratchRoot());
  }
  return pattern;
}

// The twin of the latest run in memory; valid while it is the host files in use.
test_support::MemoryHostFiles* memoryTwin = nullptr;

// Compares addresses before handing out the twin, so a pointer left from a run whose host files
// were since replaced is not followed.
test_support::MemoryHostFiles& MemoryTwin() {
  Require(memoryTwin != nullptr && &platform::host::Files() == memoryTwin,
          "a run in memory is under way");
  return *memoryTwin;
}

std::string InMemoryFolder(std::string_view name) {
  return MemoryFolder() + "/" + std::string(name);
}

// The host folder once more as Q: without long names; P:\Sub Folder current on P:.
void MountSecondDrive(const std::string& hostFolder) {
  // The current directory is set by name before the folder need exist: in a memory run the target
  // makes "Sub Folder" only after the start returns.
  platform::drives::DriveProperties properties;
  properties.HostFolder = hostFolder;
  properties.LongNames = false;
  platform::drives::MountDrive('Q', properties);
  platform::drives::SetCurrentDirectory('P', "Sub Folder");
}

void RemoveScratchFolder() {
  // The error_code form keeps a failed removal from throwing inside an exit handler, which would
  // terminate the process.
  std::error_code ignored;
  std::filesystem::remove_all(ScratchFolder(), ignored);
}

}  // namespace

const std::string& ScratchFolder() {
  // Never freed: the removal at exit runs after the destructors of function statics.
  static const std::string* folder = [] {
    auto* made = new std::string(MakeScratchFolderOnce());
    // Registered only once the folder exists; if making it throws, the static stays uninitialised
    // and the next call tries again.
    atexit(RemoveScratchFolder);
    return made;
  }();
  return *folder;
}

void StartProgramRun() {
  StartProgramRunIn(ScratchFolder());
}

void StartProgramRunIn(const std::string& hostFolder) {
  platform::pc::ResetMachine();
  platform::drives::ResetDrives();
  platform::dos::ResetDos();
  ResetProgramState();
  // Follows ResetDrives, since the start state of the drives includes C:.
  platform::drives::UnmountDrive('C');
  platform::drives::DriveProperties properties;
  properties.HostFolder = hostFolder;
  platform::drives::MountDrive('P', properties);
  platform::drives::SetCurrentDrive('P');
  platform::pc::Pc().ProgramPath = "P:\\KANDREL.EXE";
}

void StartProgramRunOnTwoDrives() {
  StartProgramRun();
  MountSecondDrive(ScratchFolder());
}

void WriteScratchFile(std::string_view name, std::string_view bytes) {
  // Replaces an earlier file of that name; folders within `name` must exist already, as ofstream
  // makes none.
  std::ofstream out(ScratchFolder() + "/" + std::string(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write the scratch file " + std::string(name));
  }
}

void MakeScratchFolder(std::string_view name) {
  std::filesystem::create_directories(ScratchFolder() + "/" + std::string(name));
}

std::string RenewScratchFolder(std::string_view name) {
  std::string folder = ScratchFolder() + "/" + std::string(name);
  // A missing folder is no error here, but create_directory makes just the last component, so
  // parents must exist.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  return folder;
}

const std::string& MemoryFolder() {
  static const std::string folder = "/kandrel-fuzz";
  return folder;
}

test_support::MemoryHostFiles& StartProgramRunInMemory() {
  StartProgramRunIn(MemoryFolder());
  auto twin = std::make_unique<test_support::MemoryHostFiles>();
  Require(twin->MakeFolders(MemoryFolder()) == 0, "the memory folder can be made");
  // Taken before the move, which leaves `twin` empty.
  memoryTwin = twin.get();
  platform::host::UseHostFiles(std::move(twin));
  // The reset chose the host's reports, which cannot watch folders that are not on the host.
  platform::drives::UseFolderWatch(platform::drives::WatchKind::FolderTimes);
  return *memoryTwin;
}

test_support::MemoryHostFiles& StartProgramRunInMemoryOnTwoDrives() {
  test_support::MemoryHostFiles& twin = StartProgramRunInMemory();
  MountSecondDrive(MemoryFolder());
  return twin;
}

void WriteMemoryFile(std::string_view name, std::string_view bytes) {
  Require(MemoryTwin().WriteFile(InMemoryFolder(name), bytes) == 0,
          "a file of the memory folder can be written");
}

void MakeMemoryFolder(std::string_view name) {
  Require(MemoryTwin().MakeFolders(InMemoryFolder(name)) == 0,
          "a folder of the memory folder can be made");
}

// Only `name` is placed under the memory folder; `target` is stored as given, so "README" stays
// relative and "nowhere" can dangle.
void MakeMemoryLink(std::string_view target, std::string_view name) {
  Require(MemoryTwin().MakeSymbolicLink(std::string(target), InMemoryFolder(name)) == 0,
          "a link of the memory folder can be made");
}

}  // namespace kandrel::fuzz
