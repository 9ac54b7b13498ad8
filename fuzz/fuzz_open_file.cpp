// OpenFile and CloseFile on a small tree on P: (long names) and Q: (the same folder without
// them), P:\Sub Folder current. The first input byte picks the mode, the rest is the path.
// An open file is found again under the path it was opened by and stands in the folder that
// the given path names, a path with a zero byte for the services opens nothing, a read or update
// open never adds a name, and a create gives an empty file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "files/data_file.h"
#include "files/path_helpers.h"
#include "fuzz_support.h"
#include "platform/dos.h"
#include "platform/drives.h"

namespace kandrel::fuzz {
namespace {

namespace drives = platform::drives;

/// Only the tree is left in the scratch folder.
void RenewTree() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(ScratchFolder())) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
  MakeScratchFolder("Sub Folder/Deep");
  const char* files[] = {"Sub Folder/Deep/file.txt",     "Long File Name.txt", "README",
                         "\xc3\xa4\xc3\xb6\xc3\xbc.txt", "bad\x01name",        "archive.tar.gz"};
  for (const char* file : files) {
    WriteScratchFile(file, "data");
  }
}

size_t CountHostEntries() {
  size_t count = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(ScratchFolder());
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    ++count;
  }
  return count;
}

void StartOnTree() {
  RenewTree();
  StartProgramRunOnTwoDrives();
}

/// A zero byte in a name that OpenFile makes short is deleted with the other bytes that a
/// short name cannot hold; anywhere else it would reach the services.
bool ReachesServicesWithZero(const ShortText<255>& given, OpenMode mode) {
  ShortText<255> full = FullPath(given);
  if (mode == OpenCreate && !full.Empty() && !DriveHasLongNames(full[0])) {
    ShortText<80> name = NamePart(full);
    MakeShortName(name);
    full = DirPart(full) + name;
  }
  return full.View().find('\0') != std::string_view::npos;
}

/// Host path of the folder that the given path's directory part names; empty for none.
std::string NamedFolder(const ShortText<255>& given) {
  ShortText<255> full = FullPath(given);
  StripBadPathChars(full);
  drives::Resolved folder = drives::Resolve(DirPart(full).View());
  if (folder.Error != 0) {
    return "";
  }
  return folder.IsRoot ? drives::FindDrive(folder.Drive)->HostFolder : folder.HostPath;
}

void CheckOpenFile(const DataFile& file, OpenMode mode, const std::string& namedFolder) {
  drives::Resolved found = drives::Resolve(file.Path.View());
  Require(found.Error == 0 && found.Found.has_value(), "an open file is found by its path");
  Require(found.HostFolder == namedFolder, "the file opened stands in the folder named");
  Require((found.Found->Attributes & 0x10) == 0, "an open file is no folder");
  if (mode == OpenCreate) {
    Require(found.Found->Size == 0, "a created file is empty");
  }
}

}  // namespace
}  // namespace kandrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kandrel;
  using namespace kandrel::fuzz;
  if (size == 0) {
    return 0;
  }
  auto mode = static_cast<OpenMode>(data[0] % 3);
  ShortText<255> path(AsText(data + 1, size - 1));
  StartOnTree();
  size_t entriesBefore = CountHostEntries();

  bool holdsZero = ReachesServicesWithZero(path, mode);
  std::string namedFolder = holdsZero ? "" : NamedFolder(path);
  DataFile file;
  OpenFile(file, path, mode);
  Require((LastIoResult == 0) == file.IsOpen, "a file is open exactly when the outcome is 0");
  Require(!holdsZero || !file.IsOpen, "a path with a zero byte opens nothing");
  if (mode != OpenCreate) {
    Require(CountHostEntries() == entriesBefore, "opening an existing file adds no name");
  }
  if (file.IsOpen) {
    CheckOpenFile(file, mode, namedFolder);
    CloseFile(file);
    Require(LastIoResult == 0 && !file.IsOpen, "an open file closes");
  }
  return 0;
}
