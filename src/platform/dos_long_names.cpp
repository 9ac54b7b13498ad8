// The long-name services beside the searches: volume information, create or open, the path
// forms and the attributes. Each fails on a drive without long names, as on a DOS without
// them.
#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/dos.h"
#include "platform/dos_shared.h"
#include "platform/drives.h"
#include "platform/pc.h"

namespace kandrel::platform::dos {

namespace {

using drives::Resolved;

constexpr uint16_t VolumeFlagCasePreserved = 0x0002;
constexpr uint16_t VolumeFlagLongNames = 0x4000;

struct CreatedPath {
  std::string Path;        // as the create was given it: drive, root and all
  std::string HostFolder;  // of its drive at the create
  std::string ShortPath;
};
std::optional<CreatedPath> justCreated;

bool IsFullPath(std::string_view path) {
  return path.size() > 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

const std::string* DriveFolderOf(std::string_view path) {
  const drives::DriveProperties* drive = drives::FindDrive(path[0]);
  return drive == nullptr ? nullptr : &drive->HostFolder;
}

// As much of the text as the buffer holds, with a zero behind it when there is room.
void CopyPathText(const std::string& text, char* buffer, uint16_t bufferSize) {
  if (buffer != nullptr && bufferSize > 0) {
    size_t copied = std::min<size_t>(text.size(), bufferSize);
    std::memcpy(buffer, text.data(), copied);
    if (copied < bufferSize) {
      buffer[copied] = 0;
    }
  }
}

}  // namespace

void RememberCreated(std::string_view path, const Resolved& resolved, const std::string& alias) {
  const std::string* folder = DriveFolderOf(path);
  if (!IsFullPath(path) || alias.empty() || folder == nullptr ||
      resolved.ShortPath.size() < resolved.Name.size()) {
    return;
  }
  std::string shortPath = resolved.ShortPath;
  shortPath.replace(shortPath.size() - resolved.Name.size(), resolved.Name.size(), alias);
  justCreated = CreatedPath{std::string(path), *folder, std::move(shortPath)};
}

void ForgetCreated() {
  justCreated.reset();
}

// While its drive stands for the same host folder.
const std::string* CreatedShortPath(std::string_view path) {
  if (!justCreated || justCreated->Path != path) {
    return nullptr;
  }
  const std::string* folder = DriveFolderOf(path);
  return folder != nullptr && *folder == justCreated->HostFolder ? &justCreated->ShortPath
                                                                 : nullptr;
}

VolumeInfoReply LfnVolumeInfo(const char* root, char* fileSystemName, uint16_t nameBufferSize) {
  if (uint16_t error = LongNameDriveError(root)) {
    return {error};
  }
  CopyPathText("VFAT", fileSystemName, nameBufferSize);
  return {0, VolumeFlagLongNames | VolumeFlagCasePreserved, 255, 260};
}

LfnOpenReply LfnCreateOpen(const char* path, uint16_t access, uint16_t attributes,
                           uint16_t action) {
  pc::ServiceTick();
  constexpr uint16_t ActionOpen = 0x01, ActionTruncate = 0x02, ActionCreate = 0x10;
  ForgetCreated();
  if (uint16_t error = LongNameDriveError(path)) {
    return {error};
  }
  uint8_t mode = access & 0x07;
  if (mode > 2) {
    return {ErrInvalidAccess};
  }
  Resolved resolved = ResolveForCreate(path);
  if (resolved.Error == 0) {
    if ((action & (ActionOpen | ActionTruncate)) == 0) {
      return {ErrFileExists};
    }
    bool truncate = (action & ActionTruncate) != 0;
    HandleReply opened = OpenExisting(resolved, mode, truncate);
    return {opened.Error, opened.Handle, static_cast<uint16_t>(truncate ? 3 : 1)};
  }
  if (resolved.Error != ErrFileNotFound) {
    return {resolved.Error};
  }
  if ((action & ActionCreate) == 0) {
    return {ErrFileNotFound};
  }
  if (!IsValidLongName(resolved.Name) || (attributes & (AttrVolume | AttrDirectory)) != 0) {
    return {ErrPathNotFound};
  }
  bool onlyNew = (action & (ActionOpen | ActionTruncate)) == 0;
  std::string alias;
  HandleReply created = CreateNew(resolved, resolved.Name, mode, attributes, onlyNew, alias);
  if (created.Error == 0) {
    RememberCreated(path, resolved, alias);
  }
  return {created.Error, created.Handle, static_cast<uint16_t>(created.Error == 0 ? 2 : 0)};
}

Reply LfnGetPathName(const char* path, uint16_t form, char* buffer, uint16_t bufferSize) {
  if (uint16_t error = LongNameDriveError(path)) {
    return {error};
  }
  uint8_t kind = static_cast<uint8_t>(form);
  if (kind > 2) {
    return {ErrInvalidFunction};
  }
  if (const std::string* known = kind == 1 ? CreatedShortPath(path) : nullptr) {
    CopyPathText(*known, buffer, bufferSize);
    return {0};
  }
  Resolved resolved = drives::Resolve(path, true);
  // The canonical form needs only the folder; the short and long forms name an entry.
  if (resolved.Error != 0 && !(kind == 0 && resolved.Error == ErrFileNotFound)) {
    return {resolved.Error};
  }
  CopyPathText(kind == 1 ? resolved.ShortPath : resolved.DosPath, buffer, bufferSize);
  return {0};
}

AttributeReply LfnGetAttributes(const char* path) {
  if (uint16_t error = LongNameDriveError(path)) {
    return {error};
  }
  return GetAttributes(path);
}

}  // namespace kandrel::platform::dos
