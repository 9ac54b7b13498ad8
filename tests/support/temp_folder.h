// A temporary host folder for tests, removed with everything in it at the end of its scope,
// and small helpers to fill it.
#pragma once

#include <string>
#include <string_view>

namespace kandrel::testing {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  /// Host path of a name inside the folder.
  std::string operator/(std::string_view name) const;
  /// Writes a file (and the folders on its way) with exactly these bytes.
  void Write(std::string_view name, std::string_view bytes) const;
  void MakeFolder(std::string_view name) const;
  /// The bytes of a file inside the folder; empty when it cannot be read.
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;

 private:
  std::string path_;
};

}  // namespace kandrel::testing
