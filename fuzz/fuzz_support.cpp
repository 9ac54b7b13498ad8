#include "fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "driver/program.h"
#include "platform/dos.h"
#include "platform/drives.h"
#include "platform/pc.h"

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

std::string MakeScratchFolderOnce() {
  std::string pattern = ScratchRoot() + "/kandrel-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create the scratch folder under " + ScratchRoot());
  }
  return pattern;
}

void RemoveScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(ScratchFolder(), ignored);
}

}  // namespace

const std::string& ScratchFolder() {
  // Never freed: the removal at exit runs after the destructors of function statics.
  static const std::string* folder = [] {
    auto* made = new std::string(MakeScratchFolderOnce());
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
  platform::drives::UnmountDrive('C');
  platform::drives::DriveProperties properties;
  properties.HostFolder = hostFolder;
  platform::drives::MountDrive('P', properties);
  platform::drives::SetCurrentDrive('P');
  platform::pc::Pc().ProgramPath = "P:\\KANDREL.EXE";
}

void StartProgramRunOnTwoDrives() {
  StartProgramRun();
  platform::drives::DriveProperties properties;
  properties.HostFolder = ScratchFolder();
  properties.LongNames = false;
  platform::drives::MountDrive('Q', properties);
  platform::drives::SetCurrentDirectory('P', "Sub Folder");
}

void WriteScratchFile(std::string_view name, std::string_view bytes) {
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
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  return folder;
}

}  // namespace kandrel::fuzz
