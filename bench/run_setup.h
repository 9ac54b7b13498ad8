// What a measured run needs around the encoding stage: the headless machine with the chosen
// file's host folder as drive S: and the output folder as drive T:, and the program-wide
// values the picker, the header reader and the send dialog would have left.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/settings.h"
#include "driver/program.h"
#include "message/chosen_file.h"
#include "message/encoding_kind.h"
#include "message/source_header.h"
#include "platform/dos.h"
#include "platform/drives.h"
#include "platform/pc.h"
#include "ui/file_picker.h"
#include "ui/send_dialog.h"

namespace kandrel::bench {

inline std::string RealPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    return {};
  }
  std::string result = resolved;
  std::free(resolved);
  return result;
}

inline void MountFolder(char letter, const std::string& hostFolder) {
  platform::drives::DriveProperties properties;
  properties.HostFolder = hostFolder;
  platform::drives::MountDrive(letter, properties);
}

/// Sets up a run of the file into the folder; returns an error text, empty when all is set.
inline std::string PrepareRun(uint8_t kind, const std::string& file, const std::string& outDir,
                              int32_t maxSize) {
  std::string hostFile = RealPath(file);
  std::string hostOut = RealPath(outDir);
  struct stat info {};
  if (hostFile.empty() || stat(hostFile.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return "no such file: " + file;
  }
  if (hostOut.empty()) {
    return "no such folder: " + outDir;
  }
  platform::pc::ResetMachine();
  platform::drives::ResetDrives();
  platform::dos::ResetDos();
  ResetProgramState();
  size_t slash = hostFile.rfind('/');
  MountFolder('S', slash == 0 ? "/" : hostFile.substr(0, slash));
  MountFolder('T', hostOut);
  std::string dosFile = platform::drives::HostPathToDos(hostFile);
  if (dosFile.empty()) {
    return "the file has no DOS path: " + file;
  }
  MaxSize = maxSize;
  AutoexecDir = "T:\\";
  Recipient = "Erika Muster";
  Subject = "Messung";
  SourceDir = dosFile;
  SourceFileName = dosFile.substr(dosFile.rfind('\\') + 1);
  SourceFileSize = static_cast<int32_t>(info.st_size);
  SourceFileRealSize = info.st_size;
  EncodingKind = kind;
  return {};
}

}  // namespace kandrel::bench
