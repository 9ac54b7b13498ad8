// The services of drives and directories, time and IOCTL, and what the other DOS service
// units share.
#include "platform/dos.h"

#include <cerrno>
#include <cstring>

#include "platform/alias_rule.h"
#include "platform/dos_shared.h"
#include "platform/drives.h"
#include "platform/host_files.h"

namespace kandrel::platform::dos {

namespace {

using drives::UpperAscii;
using drives::UpperAsciiChar;

// Turns a service's drive number into a letter: 0 takes the current drive, 3 gives 'C'. It checks
// no range, so a number from a caller goes through DriveNumberExists first.
char DriveLetterOf(uint8_t driveNumber) {
  return driveNumber == 0 ? drives::CurrentDrive() : static_cast<char>('A' + driveNumber - 1);
}

// The bound is tested before the lookup, because 27 would already give '[', the character after
// 'Z'.
bool DriveNumberExists(uint8_t driveNumber) {
  return driveNumber <= 26 && drives::FindDrive(DriveLetterOf(driveNumber)) != nullptr;
}

char DriveLetterOfPath(std::string_view path) {
  return (path.size() >= 2 && path[1] == ':') ? UpperAsciiChar(path[0]) : drives::CurrentDrive();
}

}  // namespace

// ---------------------------------------------------------------- shared by the services

uint16_t ErrorOfErrno(int error) {
  // No input gives 0, not even errno 0, so callers test for failure before they translate the
  // number.
  switch (error) {
    case ENOENT:
      return ErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return ErrPathNotFound;
    case EMFILE:
    case ENFILE:
      return ErrTooManyOpenFiles;
    default:
      return ErrAccessDenied;
  }
}

// WriteHandle asks this to tell a full disk, answered with a short count and Error 0, from other
// failures, answered with access denied.
bool IsDiskFull(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// Low byte first, written byte by byte so that the target needs no alignment: 0x1234 is stored as
// 34 12.
void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* at, uint32_t value) {
  Put16(at, static_cast<uint16_t>(value));
  Put16(at + 2, static_cast<uint16_t>(value >> 16));
}

// The top byte is widened to unsigned before its shift, since from 0x80 up it would reach the sign
// bit of an int.
uint32_t Get32(const uint8_t* at) {
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

uint32_t Capped32(uint64_t value) {
  return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

// Packs the host time as local time. 13:45:31 becomes 13 << 11 | 45 << 5 | 15 = 0x6DAF; the odd
// second is lost, as the field counts in twos.
FileTimeReply PackedTime(const timespec& when) {
  tm local{};
  time_t seconds = when.tv_sec;
  localtime_r(&seconds, &local);
  int year = local.tm_year + 1900;
  // The year field has seven bits counted from 1980, so times outside 1980 to 2107 are held at the
  // nearest end: here midnight on 1 January 1980.
  if (year < 1980) {
    return {0, 0, (1 << 5) | 1};
  }
  if (year > 2107) {
    // The last time the format can hold, 23:59:58 on 31 December 2107.
    return {0, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
  }
  FileTimeReply reply;
  reply.Time =
      static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  reply.Date =
      static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  return reply;
}

// Counts 100-nanosecond steps since 1601, the Win32 file time.
uint64_t FileTimeOf(const timespec& when) {
  constexpr int64_t SecondsFrom1601To1970 = 11644473600;
  int64_t seconds = static_cast<int64_t>(when.tv_sec) + SecondsFrom1601To1970;
  // A time before 1601 would wrap to a huge value in the unsigned result.
  if (seconds < 0) {
    return 0;
  }
  return static_cast<uint64_t>(seconds) * 10'000'000u + static_cast<uint64_t>(when.tv_nsec) / 100;
}

bool IsDirectoryEntry(const drives::Entry& entry) {
  return (entry.Attributes & AttrDirectory) != 0;
}

// 0 lets the long-name service go on; callers return any other value as their Error.
uint16_t LongNameDriveError(std::string_view path) {
  const drives::DriveProperties* drive = drives::FindDrive(DriveLetterOfPath(path));
  if (drive == nullptr) {
    return ErrInvalidDrive;
  }
  return drive->LongNames ? 0 : ErrNoLongNames;
}

bool IsWriteProtected(char letter) {
  const drives::DriveProperties* drive = drives::FindDrive(letter);
  return drive != nullptr && drive->WriteProtected;
}

bool HasWildcards(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

// The separator or drive colon stays on, so a name can be appended directly: "C:\DIR\FILE" gives
// "C:\DIR\", "C:FILE" gives "C:", and "FILE" gives an empty view. The view points into the
// caller's text.
std::string_view FolderPartOf(std::string_view path) {
  size_t cut = path.find_last_of("\\/");
  if (cut == std::string_view::npos) {
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string_view();
  }
  return path.substr(0, cut + 1);
}

// Uppercases the name and cuts it to 8.3: "longfilename.text" becomes "LONGFILE.TEX", and "name."
// becomes "NAME". A second dot or an empty base, as in ".txt", gives nothing.
std::optional<std::string> CutToShortName(std::string_view name) {
  std::string upper = UpperAscii(name);
  size_t dot = upper.find('.');
  std::string base = upper.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : upper.substr(dot + 1);
  if (extension.find('.') != std::string::npos) {
    return std::nullopt;
  }
  base = base.substr(0, 8);
  extension = extension.substr(0, 3);
  auto valid = [](const std::string& part) {
    for (char c : part) {
      if (!drives::IsShortNameByte(static_cast<uint8_t>(c))) {
        return false;
      }
    }
    return true;
  };
  // Checked after the cut, so a byte that 8.3 does not allow matters only within the part that is
  // kept.
  if (base.empty() || !valid(base) || !valid(extension)) {
    return std::nullopt;
  }
  return extension.empty() ? base : base + '.' + extension;
}

bool IsValidLongName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) {
    return false;
  }
  return drives::QualifiesAsLongName(name);
}

// ---------------------------------------------------------------- services

void ResetDos() {
  // Handles close their files through the host files, so this comes before those are reset.
  ResetHandles();
  ForgetCreated();
  host::ResetHostFiles();
  ResetSearches();
}

uint8_t GetCurrentDrive() {
  return static_cast<uint8_t>(drives::CurrentDrive() - 'A');
}

DirectoryReply GetCurrentDirectory(uint8_t driveNumber) {
  if (!DriveNumberExists(driveNumber)) {
    return {ErrInvalidDrive, ""};
  }
  return {0, drives::CurrentDirectory(DriveLetterOf(driveNumber))};
}

void DiskReset() {
  host::Files().FlushAll();
}

IoctlReply IoctlIsRemovable(uint8_t driveNumber) {
  if (!DriveNumberExists(driveNumber)) {
    return {ErrInvalidDrive};
  }
  // Each drive that exists answers 1, fixed.
  return {0, 1};
}

IoctlReply IoctlLogicalDrive(uint8_t driveNumber) {
  if (!DriveNumberExists(driveNumber)) {
    return {ErrInvalidDrive};
  }
  char letter = DriveLetterOf(driveNumber);
  // Not null here, because DriveNumberExists has just found the same letter.
  const drives::DriveProperties* drive = drives::FindDrive(letter);
  if (drive->SharedWith == 0) {
    return {0, 0};
  }
  // Stays the answer when the partner letter is not in the drive table; C then gives 3.
  char lastUsed = letter;
  if (drives::FindDrive(drive->SharedWith) != nullptr) {
    lastUsed = drives::LastUsedLetter(letter);
  }
  return {0, static_cast<uint16_t>(lastUsed - 'A' + 1)};
}

std::string HostPathOf(const char* path) {
  std::string_view dosPath(path);
  // The closing backslash is taken off for the lookup and put back below as "/".
  bool folder = !dosPath.empty() && dosPath.back() == '\\';
  drives::Resolved resolved =
      drives::Resolve(folder ? dosPath.substr(0, dosPath.size() - 1) : dosPath, true);
  // Other errors pass, so a path whose last name does not exist yet can still be shown to the
  // user.
  if (resolved.Error == ErrInvalidDrive || resolved.Error == ErrPathNotFound) {
    return {};
  }
  std::string host = resolved.HostPath;
  // A host path that already ends in "/" does not get a second one.
  if (folder && (host.empty() || host.back() != '/')) {
    host += '/';
  }
  return host;
}

}  // namespace kandrel::platform::dos
