// Test helper: a temporary host folder (removed with everything in it at the end), mounted
// as a DOS drive when a test needs one.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "platform/dos.h"
#include "platform/drives.h"
#include "support/temp_folder.h"

namespace kandrel::platform::fixtures {

using kandrel::test_support::TempFolder;

// A fresh drive table and DOS state with the temporary folder as drive T:.
class TempDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drives::ResetDrives();
    dos::ResetDos();
    Mount({});
  }
  void TearDown() override {
    dos::ResetDos();
    drives::ResetDrives();
  }
  void Mount(drives::DriveProperties properties, char letter = 'T') {
    properties.HostFolder = folder.Path();
    drives::MountDrive(letter, properties);
  }
  void MountWithoutLongNames() {
    drives::DriveProperties properties;
    properties.LongNames = false;
    Mount(properties);
  }

  TempFolder folder;
};

}  // namespace kandrel::platform::fixtures
