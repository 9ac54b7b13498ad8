// A temporary host folder for tests, removed with everything in it at the end of its scope,
// and small helpers to fill it and read it back.
#pragma once

#include <string>
#include <string_view>

namespace kandrel::test_support {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  /// Host path of a name inside the folder.
  std::string Host(std::string_view relative) const;
  /// Writes a file (and the folders on its way) with exactly these bytes; throws on failure.
  void Write(std::string_view relative, std::string_view bytes = {}) const;
  void MakeFolder(std::string_view relative) const;
  /// The bytes of a file inside the folder; empty when it cannot be read.
  std::string Read(std::string_view relative) const;
  /// True for any entry, a broken link included.
  bool Exists(std::string_view relative) const;

 private:
  std::string path_;
};

}  // namespace kandrel::test_support
