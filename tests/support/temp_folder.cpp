/*
 * Backs the tests with a real folder on the host. The constructor makes a unique one under /tmp,
 * the helpers resolve relative names through Host, and the destructor deletes the whole tree.
 */
#include "support/temp_folder.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kandrel::test_support {

TempFolder::TempFolder() {
  // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable array;
  // path_ takes the finished name afterwards.
  char pattern[] = "/tmp/kandrel-test-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    throw std::runtime_error("cannot create a temporary folder");
  }
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // The error_code overload keeps remove_all from throwing on a filesystem error, which would end
  // the program inside a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::Host(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void TempFolder::Write(std::string_view relative, std::string_view bytes) const {
  std::filesystem::path file = Host(relative);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + file.string());
  }
}

void TempFolder::MakeFolder(std::string_view relative) const {
  std::filesystem::create_directories(Host(relative));
}

std::string TempFolder::Read(std::string_view relative) const {
  std::ifstream in(Host(relative), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool TempFolder::Exists(std::string_view relative) const {
  struct stat info {};
  return lstat(Host(relative).c_str(), &info) == 0;
}

}  // namespace kandrel::test_support
