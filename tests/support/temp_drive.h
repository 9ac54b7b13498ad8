// Temporary host folders (removed with everything in them at the end) mounted as DOS drives,
// for the tests of the drives, the DOS services and the file layer. Each fixture starts and
// ends on a fresh drive table and DOS state.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "files/data_file.h"
#include "files/directory_search.h"
#include "platform/dos.h"
#include "platform/drives.h"
#include "support/temp_folder.h"

namespace kandrel::test_support {

/// Mounts the folder as the drive, with the other properties as given.
inline void MountTempFolder(char letter, const TempFolder& folder,
                            platform::drives::DriveProperties properties = {}) {
  properties.HostFolder = folder.Path();
  platform::drives::MountDrive(letter, std::move(properties));
}

/// The drive table and DOS back to their start: C: alone, no open handle.
inline void ResetDrivesAndDos() {
  platform::dos::ResetDos();
  platform::drives::ResetDrives();
}

/// The temporary folder as drive T:, with long names unless the test mounts it otherwise.
class TempDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDrivesAndDos();
    Mount({});
  }
  void TearDown() override { ResetDrivesAndDos(); }
  void Mount(platform::drives::DriveProperties properties, char letter = 'T') {
    MountTempFolder(letter, folder, std::move(properties));
  }
  void MountWithoutLongNames() {
    platform::drives::DriveProperties properties;
    properties.LongNames = false;
    Mount(properties);
  }

  TempFolder folder;
};

/// The file layer's program-wide words at their start as well; drive T: has long names,
/// drive U: has none.
class FileLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFileLayer();
    MountOn('T', longFolder_, true);
    MountOn('U', shortFolder_, false);
  }
  void TearDown() override { ResetFileLayer(); }

  static void ResetFileLayer() {
    ResetDrivesAndDos();
    ResetFileState();
    ResetDirectoryState();
  }

  static void MountOn(char letter, const TempFolder& folder, bool longNames, int64_t freeBytes = -1,
                      std::string label = "") {
    platform::drives::DriveProperties properties;
    properties.LongNames = longNames;
    properties.FreeBytes = freeBytes;
    properties.VolumeLabel = std::move(label);
    MountTempFolder(letter, folder, std::move(properties));
  }

  /// The folder of a drive letter that SetUp mounted.
  const TempFolder& FolderOf(char letter) const {
    return letter == 'T' ? longFolder_ : shortFolder_;
  }

  TempFolder longFolder_;
  TempFolder shortFolder_;
};

}  // namespace kandrel::test_support
