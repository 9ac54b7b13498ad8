// Test helper: a temporary host folder (removed with everything in it at the end), mounted
// as a DOS drive when a test needs one.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos.h"
#include "platform/drives.h"

namespace kandrel::platform::fixtures {

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/kandrel-drive-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
  }
  ~TempFolder() {
    nftw(
        path_.c_str(),
        [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string Host(const std::string& relative) const { return path_ + "/" + relative; }

  void MakeFolder(const std::string& relative) const { mkdir(Host(relative).c_str(), 0755); }
  void MakeFile(const std::string& relative, const std::string& content = "") const {
    int fd = open(Host(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
      throw std::runtime_error("cannot create " + relative);
    }
    if (!content.empty() && write(fd, content.data(), content.size()) < 0) {
      close(fd);
      throw std::runtime_error("cannot write " + relative);
    }
    close(fd);
  }
  bool Exists(const std::string& relative) const {
    struct stat info {};
    return lstat(Host(relative).c_str(), &info) == 0;
  }

 private:
  std::string path_;
};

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
