// A fresh temporary host folder mounted as drive P: that holds the program's own file
// P:\KANDREL.EXE, with the machine, the drives, DOS and the readers' values at their start
// state. The folder is removed and the state reset again when it goes out of scope.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "config/host_colors.h"
#include "config/settings.h"
#include "driver/run_state.h"
#include "files/directory_search.h"
#include "files/long_names.h"
#include "message/source_header.h"
#include "platform/dos.h"
#include "platform/drives.h"
#include "platform/pc.h"
#include "ui/file_picker.h"

namespace kandrel::test_support {

inline void ResetInputsState() {
  platform::pc::ResetMachine();
  platform::drives::ResetDrives();
  platform::dos::ResetDos();
  ResetFileState();
  ResetDirectoryState();
  ResetSettings();
  ResetHostColors();
  ResetSourceHeader();
  ResetPickerState();
  RunState = 0;
}

class ProgramFolder {
 public:
  explicit ProgramFolder(bool longNames = true) {
    char pattern[] = "/tmp/kandrel-inputs-XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr) << "mkdtemp failed";
    root_ = made == nullptr ? std::string() : std::string(made);
    ResetInputsState();
    platform::drives::DriveProperties properties;
    properties.HostFolder = root_;
    properties.LongNames = longNames;
    platform::drives::MountDrive('P', properties);
    platform::pc::Pc().ProgramPath = "P:\\KANDREL.EXE";
  }
  ~ProgramFolder() {
    ResetInputsState();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  /// Writes the bytes as they are: no line ends are added or changed.
  void WriteFile(std::string_view name, std::string_view bytes) const {
    std::ofstream out(root_ + "/" + std::string(name), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << "cannot write " << name;
  }
  void MakeFolder(std::string_view name) const {
    std::filesystem::create_directories(root_ + "/" + std::string(name));
  }

 private:
  std::string root_;
};

}  // namespace kandrel::test_support
