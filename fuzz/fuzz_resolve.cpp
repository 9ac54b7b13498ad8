// The DOS path lookup on a small fixed tree, on P: (long names) and Q: (the same folder
// without them), with P:\Sub Folder as the current directory; the tree is in the host files
// in memory. A path never leads out of its drive's folder, and the DOS and short forms of a
// found entry find it again.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/drives.h"
#include "platform/host_files.h"

namespace kandrel::fuzz {
namespace {

namespace drives = platform::drives;
namespace host = platform::host;

void MakeTree() {
  MakeMemoryFolder("Sub Folder/Deep");
  MakeMemoryFolder("DATEN.DIR");
  const char* files[] = {
      "Sub Folder/Deep/file.txt",
      "Long File Name.txt",
      "README",
      "\xc3\xa4\xc3\xb6\xc3\xbc.txt",
      "bad\x01name",
      "name:with*chars",
      ".hidden",
      "archive.tar.gz",
      "Case",
      "CASE",
      "12345678901",
      "LONGFI~1.TXT",
      "\xff\xfe raw bytes",
  };
  for (const char* file : files) {
    WriteMemoryFile(file, "x");
  }
  MakeMemoryLink("README", "link");
  MakeMemoryLink("nowhere", "broken");
}

// Each input has fresh host files in memory, and its own tree there.
void StartOnTree() {
  StartProgramRunInMemoryOnTwoDrives();
  MakeTree();
}

/// Below the drive's folder every component is a real name: none empty, "." or "..".
bool StaysInside(const std::string& hostPath) {
  const std::string& root = MemoryFolder();
  if (hostPath.compare(0, root.size(), root) != 0) {
    return false;
  }
  std::string_view rest = std::string_view(hostPath).substr(root.size());
  while (!rest.empty()) {
    if (rest[0] != '/') {
      return false;
    }
    rest.remove_prefix(1);
    size_t end = rest.find('/');
    std::string_view component = rest.substr(0, end);
    if (component.empty() || component == "." || component == "..") {
      return false;
    }
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  return true;
}

void CheckFoundAgain(const drives::Resolved& first, const std::string& form) {
  drives::Resolved again = drives::Resolve(form);
  Require(again.Error == 0 && again.Found.has_value(), "the DOS form of a found entry exists");
  Require(again.HostPath == first.HostPath, "the DOS form names the same entry");
}

}  // namespace
}  // namespace kandrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kandrel::fuzz;
  std::string_view path = AsText(data, size);
  // DOS hands paths on as zero-terminated texts.
  path = path.substr(0, path.find('\0'));
  StartOnTree();
  drives::Resolved resolved = drives::Resolve(path);
  Require(
      resolved.Error == 0 || resolved.Error == 2 || resolved.Error == 3 || resolved.Error == 0x0F,
      "a lookup ends with 0, 2, 3 or 0Fh");
  if (resolved.Error == 0 || resolved.Error == 2) {
    Require(StaysInside(resolved.HostPath), "a path stays inside its drive's folder");
  }
  if (resolved.Error == 0 && resolved.Found.has_value()) {
    Require(host::Files().StatusOfPath(resolved.HostPath, false).Error == 0,
            "a found entry exists on the host");
    CheckFoundAgain(resolved, resolved.DosPath);
    CheckFoundAgain(resolved, resolved.ShortPath);
  }
  return 0;
}
