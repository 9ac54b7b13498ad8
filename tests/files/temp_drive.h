// Temporary host folders mounted as DOS drives for the file layer's tests, with the
// platform and the file layer's program-wide words put back to their start values.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "files/data_file.h"
#include "files/directory_search.h"
#include "platform/dos.h"
#include "platform/drives.h"
#include "support/temp_folder.h"

namespace kandrel::test_support {

using kandrel::test_support::TempFolder;

/// Clean platform and file-layer state; drive T: has long names, drive U: has none.
class FileLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::drives::ResetDrives();
    platform::dos::ResetDos();
    ResetFileState();
    ResetDirectoryState();
    MountOn('T', longFolder_, true);
    MountOn('U', shortFolder_, false);
  }
  void TearDown() override {
    platform::dos::ResetDos();
    platform::drives::ResetDrives();
    ResetFileState();
    ResetDirectoryState();
  }

  static void MountOn(char letter, const TempFolder& folder, bool longNames, int64_t freeBytes = -1,
                      std::string label = "") {
    platform::drives::DriveProperties properties;
    properties.HostFolder = folder.Path();
    properties.LongNames = longNames;
    properties.FreeBytes = freeBytes;
    properties.VolumeLabel = std::move(label);
    platform::drives::MountDrive(letter, properties);
  }

  /// The folder of a drive letter that SetUp mounted.
  const TempFolder& FolderOf(char letter) const {
    return letter == 'T' ? longFolder_ : shortFolder_;
  }

  TempFolder longFolder_;
  TempFolder shortFolder_;
};

}  // namespace kandrel::test_support
