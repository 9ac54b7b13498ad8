// A fresh temporary host folder mounted as drive P: that holds the program's own file
// P:\KANDREL.EXE, with the machine, the drives, DOS and every program-wide value at their
// start state. The state is reset again and the folder removed when it goes out of scope.
#pragma once

#include <string>
#include <string_view>

#include "driver/program.h"
#include "platform/dos.h"
#include "platform/drives.h"
#include "platform/pc.h"
#include "support/temp_folder.h"

namespace kandrel::test_support {

inline void ResetEverything() {
  platform::pc::ResetMachine();
  platform::drives::ResetDrives();
  platform::dos::ResetDos();
  ResetProgramState();
}

class ProgramFolder {
 public:
  explicit ProgramFolder(bool longNames = true) {
    ResetEverything();
    platform::drives::DriveProperties properties;
    properties.HostFolder = folder_.Path();
    properties.LongNames = longNames;
    platform::drives::MountDrive('P', properties);
    platform::pc::Pc().ProgramPath = "P:\\KANDREL.EXE";
  }
  ~ProgramFolder() { ResetEverything(); }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  /// Writes the bytes as they are: no line ends are added or changed.
  void WriteFile(std::string_view name, std::string_view bytes) const {
    folder_.Write(name, bytes);
  }
  void MakeFolder(std::string_view name) const { folder_.MakeFolder(name); }
  /// The bytes of a file in the folder; empty when it cannot be read.
  std::string ReadFile(std::string_view name) const { return folder_.Read(name); }
  bool Exists(std::string_view name) const { return folder_.Exists(name); }
  std::string Host(std::string_view name) const { return folder_.Host(name); }

 private:
  test_support::TempFolder folder_;
};

}  // namespace kandrel::test_support
