#include "platform/dos.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/alias_rule.h"
#include "platform/buffered_file.h"
#include "platform/cp437.h"
#include "platform/drives.h"
#include "platform/folder_cache.h"
#include "platform/pc.h"
#include "platform/removal_list.h"
#include "platform/write_behind.h"

namespace kandrel::platform::dos {

namespace {

using drives::Entry;
using drives::Resolved;

constexpr int MaxHandles = 20;
constexpr int FirstFileHandle = 5;  // 0-4 are the standard devices

struct OpenHandle {
  BufferedFile File;
  char Drive = 0;
  uint8_t Access = 0;  // 0 read, 1 write, 2 read and write
  // The host file's identity, asked only when another handle opens a file.
  bool Identified = false;
  dev_t Device = 0;
  ino_t Inode = 0;
};

std::array<OpenHandle, MaxHandles> handles;
bool handleBuffers = true;
bool writeBehind = true;
bool renamesBehind = true;

// Folder locks by their number (index + 1); -1: free.
std::vector<int> folderLocks;

uint8_t defaultTransferArea[128];
uint8_t* transferArea = defaultTransferArea;

constexpr uint16_t VolumeFlagCasePreserved = 0x0002;
constexpr uint16_t VolumeFlagLongNames = 0x4000;

// ---------------------------------------------------------------- small helpers

uint16_t ErrorOfErrno(int error) {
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

bool IsDiskFull(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

using drives::IsShortNameByte;
using drives::UpperAscii;
using drives::UpperAsciiChar;

bool IsDirectoryEntry(const Entry& entry) {
  return (entry.Attributes & AttrDirectory) != 0;
}

void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* at, uint32_t value) {
  Put16(at, static_cast<uint16_t>(value));
  Put16(at + 2, static_cast<uint16_t>(value >> 16));
}

uint32_t Get32(const uint8_t* at) {
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

uint32_t Capped32(uint64_t value) {
  return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

// Packed DOS time and date in local time; times outside 1980-2107 stick to the nearest end.
FileTimeReply PackedTime(const timespec& when) {
  tm local{};
  time_t seconds = when.tv_sec;
  localtime_r(&seconds, &local);
  int year = local.tm_year + 1900;
  if (year < 1980) {
    return {0, 0, (1 << 5) | 1};
  }
  if (year > 2107) {
    return {0, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
  }
  FileTimeReply reply;
  reply.Time =
      static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  reply.Date =
      static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  return reply;
}

// 100 ns steps since 1601-01-01 UTC.
uint64_t FileTimeOf(const timespec& when) {
  constexpr int64_t SecondsFrom1601To1970 = 11644473600;
  int64_t seconds = static_cast<int64_t>(when.tv_sec) + SecondsFrom1601To1970;
  if (seconds < 0) {
    return 0;
  }
  return static_cast<uint64_t>(seconds) * 10'000'000u + static_cast<uint64_t>(when.tv_nsec) / 100;
}

char DriveLetterOf(uint8_t driveNumber) {
  return driveNumber == 0 ? drives::CurrentDrive() : static_cast<char>('A' + driveNumber - 1);
}

bool DriveNumberExists(uint8_t driveNumber) {
  return driveNumber <= 26 && drives::FindDrive(DriveLetterOf(driveNumber)) != nullptr;
}

char DriveLetterOfPath(std::string_view path) {
  return (path.size() >= 2 && path[1] == ':') ? UpperAsciiChar(path[0]) : drives::CurrentDrive();
}

// 0 when the path's drive offers the long-name services, else the error of the service.
uint16_t LongNameDriveError(std::string_view path) {
  const drives::DriveProperties* drive = drives::FindDrive(DriveLetterOfPath(path));
  if (drive == nullptr) {
    return ErrInvalidDrive;
  }
  return drive->LongNames ? 0 : ErrNoLongNames;
}

OpenHandle* HandleAt(uint16_t handle) {
  if (handle < FirstFileHandle || handle >= MaxHandles || !handles[handle].File.IsOpen()) {
    return nullptr;
  }
  return &handles[handle];
}

int FreeHandle() {
  for (int handle = FirstFileHandle; handle < MaxHandles; ++handle) {
    if (!handles[handle].File.IsOpen()) {
      return handle;
    }
  }
  return -1;
}

int OpenFlags(uint8_t access) {
  static constexpr int flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  return flags[access] | O_CLOEXEC | O_NOCTTY;
}

HandleReply TakeHandle(int fd, char drive, uint8_t access) {
  int handle = FreeHandle();
  OpenHandle& open = handles[handle];
  open.File.Attach(fd);
  open.Drive = drive;
  open.Access = access;
  open.Identified = false;
  if (!handleBuffers) {
    open.File.StopBuffering();
  }
  return {0, static_cast<uint16_t>(handle)};
}

// Before a service looks at the host's files by name (opens, sizes, listings, removals),
// the bytes the handles still hold go to the host, so that it sees what the program wrote.
void SettleHandles() {
  for (OpenHandle& open : handles) {
    if (open.File.IsOpen()) {
      open.File.Flush();
    }
  }
  write_behind::WaitIdle();
}

// A lookup for a create: a name that is not there needs nothing the handles hold (their bytes
// change no names), so only a name found waits for them, and is looked up again after.
Resolved ResolveForCreate(std::string_view path) {
  Resolved resolved = [path] {
    drives::OneMoment moment;
    return drives::Resolve(path);
  }();
  if (resolved.Error == 0) {
    SettleHandles();
    resolved = drives::Resolve(path);
  }
  return resolved;
}

bool Identify(OpenHandle& open) {
  if (!open.Identified) {
    struct stat info {};
    if (fstat(open.File.Fd(), &info) != 0) {
      return false;
    }
    open.Device = info.st_dev;
    open.Inode = info.st_ino;
    open.Identified = true;
  }
  return true;
}

// A file opened by two handles at once is read and written without buffers on both, so that
// each sees the other's bytes at once. A name just created is no other handle's file.
void ShareWithOtherHandles(uint16_t handle) {
  OpenHandle& opened = handles[handle];
  for (int other = FirstFileHandle; other < MaxHandles; ++other) {
    OpenHandle& open = handles[other];
    if (other == handle || !open.File.IsOpen()) {
      continue;
    }
    if (!Identify(opened)) {
      opened.File.StopBuffering();
      return;
    }
    if (Identify(open) && open.Device == opened.Device && open.Inode == opened.Inode) {
      open.File.StopBuffering();
      opened.File.StopBuffering();
    }
  }
}

bool IsWriteProtected(char letter) {
  const drives::DriveProperties* drive = drives::FindDrive(letter);
  return drive != nullptr && drive->WriteProtected;
}

// Opens an entry that exists: no folders, no writing to a read-only file.
HandleReply OpenExisting(const Resolved& resolved, uint8_t access, bool truncate) {
  if (resolved.IsRoot || IsDirectoryEntry(*resolved.Found)) {
    return {ErrAccessDenied};
  }
  if ((access != 0 || truncate) &&
      ((resolved.Found->Attributes & AttrReadOnly) != 0 || IsWriteProtected(resolved.Drive))) {
    return {ErrAccessDenied};
  }
  if (FreeHandle() < 0) {
    return {ErrTooManyOpenFiles};
  }
  // Emptying a file that is empty already is not free: the host then writes the file's new
  // data out at its close. A file listed as empty is only checked once it is open.
  bool listedEmpty = resolved.Found->Size == 0 && access != 0;
  int fd =
      open(resolved.HostPath.c_str(), OpenFlags(access) | (truncate && !listedEmpty ? O_TRUNC : 0));
  if (fd < 0) {
    return {ErrorOfErrno(errno)};
  }
  struct stat info {};
  if (truncate && listedEmpty &&
      (fstat(fd, &info) != 0 || (info.st_size != 0 && ftruncate(fd, 0) != 0))) {
    int error = errno;
    close(fd);
    return {ErrorOfErrno(error)};
  }
  HandleReply taken = TakeHandle(fd, resolved.Drive, access);
  ShareWithOtherHandles(taken.Handle);
  return taken;
}

// The short path of the name the last long-name create made, kept for the short-path
// question that follows such a create: the create has just looked the folder up and given
// the name its alias. Any other create or removal forgets it.
struct CreatedPath {
  std::string Path;        // as the create was given it: drive, root and all
  std::string HostFolder;  // of its drive at the create
  std::string ShortPath;
};
std::optional<CreatedPath> justCreated;
// The alias the last CreateNew's name got; empty when the folder has no cache.
std::string createdAlias;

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

void RememberCreated(std::string_view path, const Resolved& resolved) {
  const std::string* folder = DriveFolderOf(path);
  if (!IsFullPath(path) || createdAlias.empty() || folder == nullptr ||
      resolved.ShortPath.size() < resolved.Name.size()) {
    return;
  }
  std::string shortPath = resolved.ShortPath;
  shortPath.replace(shortPath.size() - resolved.Name.size(), resolved.Name.size(), createdAlias);
  justCreated = CreatedPath{std::string(path), *folder, std::move(shortPath)};
}

// The record of the create that made the path last, while its drive stands for the same host
// folder; nullptr when another create or removal came since.
const CreatedPath* JustCreated(std::string_view path) {
  if (!justCreated || justCreated->Path != path) {
    return nullptr;
  }
  const std::string* folder = DriveFolderOf(path);
  return folder != nullptr && *folder == justCreated->HostFolder ? &*justCreated : nullptr;
}

const std::string* CreatedShortPath(std::string_view path) {
  const CreatedPath* created = JustCreated(path);
  return created != nullptr ? &created->ShortPath : nullptr;
}

std::string JoinHost(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() != '/' ? folder + '/' + name : folder + name;
}

// A temporary file's create on the writer thread: the folder's lookup found the name free,
// so the handle is answered at once and the host file made behind it, the run's files side by
// side. A name found taken after all (a link the folder does not list) fails the file's next
// write or its close; the file that stands there is never the run's, nor removed as one. A
// temporary file counts only once its owner commits it, after waiting for the writer.
HandleReply CreateBehind(const Resolved& resolved, const std::string& hostName,
                         write_behind::Create create, uint8_t access) {
  if (!removal::NoteUnmade(resolved.HostFolder, hostName, create.Ticket)) {
    return {ErrAccessDenied};
  }
  createdAlias = drives::NoteCreated(resolved.HostFolder, hostName, true);
  HandleReply taken = TakeHandle(-1, resolved.Drive, access);
  handles[taken.Handle].File.CreateBehind(std::move(create), resolved.HostFolder, hostName);
  return taken;
}

// Creates a name that does not exist yet; `dosName` is the code page 437 name. A name that
// turns out to stand there after all (a link the folder does not list) is never followed;
// it gives ErrFileExists to a create of new files only, or, for a temporary file made
// behind, fails the file as CreateBehind says.
HandleReply CreateNew(const Resolved& resolved, std::string_view dosName, uint8_t access,
                      uint16_t attributes, bool onlyNew = false) {
  if (IsWriteProtected(resolved.Drive)) {
    return {ErrAccessDenied};
  }
  if (FreeHandle() < 0) {
    return {ErrTooManyOpenFiles};
  }
  std::string hostName = cp437::ToUtf8(dosName);
  std::string hostPath = JoinHost(resolved.HostFolder, hostName);
  mode_t mode = (attributes & AttrReadOnly) != 0 ? 0444 : 0666;
  int flags = OpenFlags(access) | O_CREAT | O_EXCL | O_NOFOLLOW;
  bool temporary = (attributes & AttrTemporary) != 0;
  // Only where the host reports the folder's changes: the folder's time, which keeps its
  // cache current elsewhere, would then move after the lookups of our own creates.
  if (temporary && handleBuffers && writeBehind && resolved.FolderKnown) {
    return CreateBehind(resolved, hostName, write_behind::Create{hostPath, flags, mode}, access);
  }
  // Noted before it exists, so that no signal finds the file made and not yet noted.
  if (temporary && !removal::Note(resolved.HostFolder, hostName)) {
    return {ErrAccessDenied};
  }
  int fd = open(hostPath.c_str(), flags, mode);
  if (fd < 0) {
    int error = errno;
    if (temporary) {
      removal::Forget(resolved.HostFolder, hostName);
    }
    return {error == EEXIST && onlyNew ? uint16_t{ErrFileExists} : ErrorOfErrno(error)};
  }
  createdAlias = drives::NoteCreated(resolved.HostFolder, hostName, true);
  return TakeHandle(fd, resolved.Drive, access);
}

// A new name for the classic create, cut to 8.3 and upper-cased as DOS does; nothing for a
// name that DOS cannot hold.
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
      if (!IsShortNameByte(static_cast<uint8_t>(c))) {
        return false;
      }
    }
    return true;
  };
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

// The folder part of a path, including its last separator or the drive colon.
std::string_view FolderPartOf(std::string_view path) {
  size_t cut = path.find_last_of("\\/");
  if (cut == std::string_view::npos) {
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string_view();
  }
  return path.substr(0, cut + 1);
}

// ---------------------------------------------------------------- searches

// The entries one search walks through: the volume label, "." and ".." ahead of the
// folder's entries as they were when the search began. An entry is matched by its names
// and kind, and only an entry the search returns is asked of the host for the rest.
struct SearchList {
  std::vector<Entry> Leading;
  drives::FolderListing Entries;
  size_t Size() const { return Leading.size() + Entries.Size(); }
  std::optional<Entry> NamesAt(size_t index) const {
    return index < Leading.size() ? Leading[index] : Entries.NamesAt(index - Leading.size());
  }
  std::optional<Entry> EntryAt(size_t index) const {
    return index < Leading.size() ? Leading[index] : Entries.EntryAt(index - Leading.size());
  }
};

Entry PseudoEntry(std::string name, uint8_t attributes, const std::string& hostPath) {
  Entry entry;
  entry.LongName = name;
  entry.Alias = std::move(name);
  entry.Attributes = attributes;
  struct stat info {};
  if (stat(hostPath.c_str(), &info) == 0) {
    entry.WriteTime = info.st_mtim;
    entry.AccessTime = info.st_atim;
    entry.CreationTime = info.st_mtim;
  }
  return entry;
}

// The volume label as a directory entry: up to 8 characters, a dot, the rest.
Entry LabelEntry(const std::string& label, const std::string& root) {
  std::string shortForm = label.substr(0, 8);
  while (!shortForm.empty() && shortForm.back() == ' ') {
    shortForm.pop_back();
  }
  std::string rest = label.size() > 8 ? label.substr(8, 3) : "";
  while (!rest.empty() && rest.back() == ' ') {
    rest.pop_back();
  }
  if (!rest.empty()) {
    shortForm += '.' + rest;
  }
  Entry entry = PseudoEntry(shortForm, AttrVolume, root);
  std::string longForm = label;
  while (!longForm.empty() && longForm.back() == ' ') {
    longForm.pop_back();
  }
  entry.LongName = longForm;
  return entry;
}

struct SearchStart {
  uint16_t Error = 0;
  char Drive = 0;
  std::string NamePattern;
  std::optional<SearchList> List;
};

// Resolves the folder of a pattern and takes the snapshot of its entries.
SearchStart StartSearch(std::string_view pattern, bool wantsLabel) {
  SearchStart start;
  std::string_view folderPart = FolderPartOf(pattern);
  start.NamePattern = std::string(pattern.substr(folderPart.size()));
  Resolved folder = drives::Resolve(std::string(folderPart) + ".");
  if (folder.Error != 0) {
    start.Error = folder.Error == ErrFileNotFound ? uint16_t{ErrPathNotFound} : folder.Error;
    return start;
  }
  if (!folder.IsRoot && (!folder.Found || !IsDirectoryEntry(*folder.Found))) {
    start.Error = ErrPathNotFound;
    return start;
  }
  start.Drive = folder.Drive;
  SearchList list;
  const drives::DriveProperties* drive = drives::FindDrive(folder.Drive);
  if (folder.IsRoot) {
    if (wantsLabel && drive != nullptr && !drive->VolumeLabel.empty()) {
      list.Leading.push_back(LabelEntry(drive->VolumeLabel, folder.HostPath));
    }
  } else {
    list.Leading.push_back(PseudoEntry(".", AttrDirectory, folder.HostPath));
    list.Leading.push_back(PseudoEntry("..", AttrDirectory, folder.HostFolder));
  }
  list.Entries = drives::ListFolderNames(folder.HostPath);
  start.List = std::move(list);
  return start;
}

bool HasWildcards(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

// --- classic search

// A name as the 11 characters of a file control block; wildcards of a pattern become "?".
std::array<char, 11> FcbForm(std::string_view name, bool pattern) {
  std::array<char, 11> fcb;
  fcb.fill(' ');
  if (name == "." || name == "..") {
    std::copy(name.begin(), name.end(), fcb.begin());
    return fcb;
  }
  size_t dot = name.find('.');
  auto fill = [&](std::string_view part, size_t offset, size_t width) {
    for (size_t i = 0; i < part.size() && i < width; ++i) {
      if (pattern && part[i] == '*') {
        std::fill(fcb.begin() + offset + i, fcb.begin() + offset + width, '?');
        return;
      }
      fcb[offset + i] = UpperAsciiChar(part[i]);
    }
  };
  fill(name.substr(0, dot), 0, 8);
  if (dot != std::string_view::npos) {
    fill(name.substr(dot + 1), 8, 3);
  }
  return fcb;
}

bool FcbMatches(const uint8_t* pattern, const std::array<char, 11>& name) {
  for (int i = 0; i < 11; ++i) {
    if (pattern[i] != '?' && static_cast<char>(pattern[i]) != name[i]) {
      return false;
    }
  }
  return true;
}

// Hidden, system and folder entries only when the mask has their bits; the label only
// with 08h; normal files always.
bool ClassicAttributesMatch(uint8_t attributes, uint8_t mask) {
  if ((attributes & AttrVolume) != 0) {
    return (mask & AttrVolume) != 0;
  }
  constexpr uint8_t special = AttrHidden | AttrSystem | AttrDirectory;
  return (attributes & special & ~mask) == 0;
}

// Layout of the search state in bytes 0-20 of the transfer area.
constexpr int AreaDrive = 0;
constexpr int AreaPattern = 1;
constexpr int AreaMask = 12;
constexpr int AreaSerial = 13;
constexpr int AreaNext = 17;
constexpr int AreaAttributes = 21;
constexpr int AreaTime = 22;
constexpr int AreaDate = 24;
constexpr int AreaSize = 26;
constexpr int AreaName = 30;
constexpr int TransferAreaSize = 43;

struct ClassicSearch {
  uint32_t Serial = 0;
  std::optional<SearchList> List;
};

// Classic searches never announce their end, so the newest few keep their snapshots.
constexpr uint32_t ClassicSearchSlots = 8;
std::array<ClassicSearch, ClassicSearchSlots> classicSearches;
uint32_t nextClassicSerial = 1;

Reply ClassicStep() {
  uint8_t* area = transferArea;
  uint32_t serial = Get32(area + AreaSerial);
  ClassicSearch& search = classicSearches[serial % ClassicSearchSlots];
  if (serial == 0 || search.Serial != serial || !search.List) {
    return {ErrNoMoreFiles};
  }
  const SearchList& list = *search.List;
  uint8_t mask = area[AreaMask];
  for (size_t index = Get32(area + AreaNext); index < list.Size(); ++index) {
    std::optional<Entry> names = list.NamesAt(index);
    if (!names || !ClassicAttributesMatch(names->Attributes, mask) ||
        !FcbMatches(area + AreaPattern, FcbForm(names->Alias, false))) {
      continue;
    }
    std::optional<Entry> found = list.EntryAt(index);
    if (!found || !ClassicAttributesMatch(found->Attributes, mask)) {
      continue;  // gone since the search began, or another kind now
    }
    const Entry& entry = *found;
    Put32(area + AreaNext, static_cast<uint32_t>(index + 1));
    area[AreaAttributes] = entry.Attributes;
    FileTimeReply packed = PackedTime(entry.WriteTime);
    Put16(area + AreaTime, packed.Time);
    Put16(area + AreaDate, packed.Date);
    Put32(area + AreaSize, Capped32(entry.Size));
    std::memset(area + AreaName, 0, TransferAreaSize - AreaName);
    std::memcpy(area + AreaName, entry.Alias.data(), std::min<size_t>(entry.Alias.size(), 12));
    return {0};
  }
  search = ClassicSearch{};
  Put32(area + AreaSerial, 0);
  return {ErrNoMoreFiles};
}

// --- long-name search

// Wildcard match of the long-name search: "*" any run, "?" one character, letters a to z
// without case; a pattern ending in ".*" also matches names without a dot.
bool WildcardMatches(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || UpperAsciiChar(pattern[p]) == UpperAsciiChar(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

bool LongPatternMatches(std::string_view pattern, std::string_view name) {
  if (WildcardMatches(pattern, name)) {
    return true;
  }
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
         name.find('.') == std::string_view::npos &&
         WildcardMatches(pattern.substr(0, pattern.size() - 2), name);
}

bool LongAttributesMatch(uint8_t attributes, uint8_t allowed, uint8_t required) {
  constexpr uint8_t special = AttrHidden | AttrSystem | AttrVolume | AttrDirectory;
  return (attributes & special & ~allowed) == 0 && (attributes & required) == required;
}

struct LongSearch {
  bool InUse = false;
  SearchList List;
  size_t Next = 0;
  std::string Pattern;
  uint8_t Allowed = 0;
  uint8_t Required = 0;
};

constexpr int LongSearchSlots = 16;
std::array<LongSearch, LongSearchSlots> longSearches;

void PutTime(uint8_t* at, const timespec& when, uint16_t timeFormat) {
  if (timeFormat == 1) {
    FileTimeReply packed = PackedTime(when);
    Put16(at, packed.Time);
    Put16(at + 2, packed.Date);
    return;
  }
  uint64_t fileTime = FileTimeOf(when);
  Put32(at, static_cast<uint32_t>(fileTime));
  Put32(at + 4, static_cast<uint32_t>(fileTime >> 32));
}

void FillLongFindData(const Entry& entry, uint16_t timeFormat, uint8_t* findData) {
  std::memset(findData, 0, LongFindDataSize);
  Put32(findData + 0, entry.Attributes);
  PutTime(findData + 4, entry.CreationTime, timeFormat);
  PutTime(findData + 12, entry.AccessTime, timeFormat);
  PutTime(findData + 20, entry.WriteTime, timeFormat);
  Put32(findData + 28, static_cast<uint32_t>(entry.Size >> 32));
  Put32(findData + 32, static_cast<uint32_t>(entry.Size));
  const std::string& longName = entry.DosName();
  std::memcpy(findData + 44, longName.data(), std::min<size_t>(longName.size(), 259));
  // As the real service does: no short name when the long name is that 8.3 name already.
  if (longName != entry.Alias) {
    std::memcpy(findData + 304, entry.Alias.data(), std::min<size_t>(entry.Alias.size(), 13));
  }
}

// The running search of a handle (1 to LongSearchSlots), or nullptr.
LongSearch* LongSearchAt(uint16_t handle) {
  if (handle == 0 || handle > LongSearchSlots || !longSearches[handle - 1].InUse) {
    return nullptr;
  }
  return &longSearches[handle - 1];
}

Reply LongStep(LongSearch& search, uint16_t timeFormat, uint8_t* findData) {
  for (; search.Next < search.List.Size(); ++search.Next) {
    std::optional<Entry> names = search.List.NamesAt(search.Next);
    // Names alone do not say the read-only bit: it is checked on the whole entry below.
    uint8_t requiredOfNames = search.Required & static_cast<uint8_t>(~AttrReadOnly);
    if (!names || !LongAttributesMatch(names->Attributes, search.Allowed, requiredOfNames)) {
      continue;
    }
    if (!LongPatternMatches(search.Pattern, names->DosName()) &&
        !LongPatternMatches(search.Pattern, names->Alias)) {
      continue;
    }
    std::optional<Entry> entry = search.List.EntryAt(search.Next);
    if (!entry || !LongAttributesMatch(entry->Attributes, search.Allowed, search.Required)) {
      continue;
    }
    ++search.Next;
    FillLongFindData(*entry, timeFormat, findData);
    return {0};
  }
  return {ErrNoMoreFiles};
}

// --- removal

// A temporary file whose create on the writer thread failed: nothing of the run stands under
// its name, and whatever does is left alone.
Reply ForgetUnmade(const Resolved& resolved) {
  const std::string& hostName = resolved.Found->HostName;
  removal::Forget(resolved.HostFolder, hostName);
  write_behind::ForgetFailedFile(resolved.HostFolder, hostName);
  // The folder's cache took the name for the run's new file; it learns what stands there.
  drives::NoteRemoved(resolved.HostFolder, hostName);
  drives::NoteCreated(resolved.HostFolder, hostName);
  struct stat info {};
  return {lstat(resolved.HostPath.c_str(), &info) != 0 ? ErrFileNotFound : ErrAccessDenied};
}

Reply RemoveFile(std::string_view path) {
  justCreated.reset();
  SettleHandles();
  if (HasWildcards(path)) {
    return {ErrFileNotFound};
  }
  Resolved resolved = drives::Resolve(path);
  if (resolved.Error != 0) {
    return {resolved.Error};
  }
  if (resolved.IsRoot || IsDirectoryEntry(*resolved.Found) ||
      (resolved.Found->Attributes & AttrReadOnly) != 0 || IsWriteProtected(resolved.Drive)) {
    return {ErrAccessDenied};
  }
  if (removal::IsUnmade(resolved.HostFolder, resolved.Found->HostName)) {
    return ForgetUnmade(resolved);
  }
  if (unlink(resolved.HostPath.c_str()) != 0) {
    return {ErrorOfErrno(errno)};
  }
  removal::Forget(resolved.HostFolder, resolved.Found->HostName);
  write_behind::ForgetFailedFile(resolved.HostFolder, resolved.Found->HostName);
  drives::NoteRemoved(resolved.HostFolder, resolved.Found->HostName);
  drives::DriveProperties* drive = drives::FindDrive(resolved.Drive);
  if (drive != nullptr && drive->FreeBytes >= 0) {
    drive->FreeBytes += static_cast<int64_t>(resolved.Found->Size);
  }
  return {0};
}

// --- renaming

bool Refuses(const Entry& entry) {
  return IsDirectoryEntry(entry) || (entry.Attributes & AttrReadOnly) != 0;
}

uint16_t RenameError(int error) {
  return error == EXDEV ? uint16_t{ErrNotSameDevice} : ErrorOfErrno(error);
}

// Whether the writer thread of the renames may do a rename: a temporary file of a run,
// renamed over nothing but the exact new name, where the host reports the changes of both
// folders (a folder's time would move after the next lookup). A failure is then reported by
// SettleFolder, and no later rename into the folder is done.
bool RenamesBehind(const Resolved& source, bool sourceReported, const Resolved& target,
                   const std::vector<Entry>& reached, const std::string& hostName) {
  const std::string& sourceName = source.Found->HostName;
  if (!handleBuffers || !writeBehind || !renamesBehind || !sourceReported ||
      !removal::IsNoted(source.HostFolder, sourceName) ||
      removal::IsUnmade(source.HostFolder, sourceName) || !target.FolderKnown) {
    return false;
  }
  const bool sameFolder = source.HostFolder == target.HostFolder;
  return std::all_of(reached.begin(), reached.end(), [&](const Entry& entry) {
    return entry.HostName == hostName || (sameFolder && entry.HostName == sourceName);
  });
}

Reply RenameEntry(std::string_view from, std::string_view to, bool longNames) {
  justCreated.reset();
  pc::ServiceTick();
  if (HasWildcards(from) || HasWildcards(to)) {
    return {ErrFileNotFound};
  }
  // The lookups of one rename see the folders at one moment; the names and kinds are all
  // they need, and the entries the new name replaces are asked of the host on their own.
  // Nothing moves while the writer threads still make the folder's files or have bytes of
  // them, nor after they failed on a file or a rename there: a series is committed whole or
  // not at all.
  write_behind::WaitFilesIdle();
  drives::OneMoment moment;
  Resolved source = drives::Resolve(from, true);
  if (source.Error != 0) {
    return {source.Error};
  }
  if (source.IsRoot || IsDirectoryEntry(*source.Found)) {
    return {ErrAccessDenied};
  }
  const bool sourceReported = source.FolderKnown;
  // A temporary file whose create failed: whatever stands under its name is not the run's.
  if (write_behind::HasFailedFileIn(source.HostFolder) ||
      removal::IsUnmade(source.HostFolder, source.Found->HostName)) {
    return {ErrAccessDenied};
  }
  Resolved target = drives::Resolve(to, true);
  if (target.Error != 0 && target.Error != ErrFileNotFound) {
    return {target.Error};
  }
  if (target.Drive != source.Drive) {
    return {ErrNotSameDevice};
  }
  if (target.IsRoot || IsWriteProtected(source.Drive)) {
    return {ErrAccessDenied};
  }
  std::string dosName = target.Name;
  if (!longNames) {
    std::optional<std::string> cut = CutToShortName(dosName);
    if (!cut) {
      return {ErrPathNotFound};
    }
    dosName = *cut;
  } else if (!IsValidLongName(dosName)) {
    return {ErrPathNotFound};
  }
  const std::string& sourceName = source.Found->HostName;
  const bool sameFolder = source.HostFolder == target.HostFolder;
  std::string hostName = cp437::ToUtf8(dosName);
  // Nothing found by the name: no entry is reached by it in any case.
  std::vector<Entry> reached;
  if (target.Error == 0) {
    reached = drives::EntriesNamed(target.HostFolder, dosName, longNames);
  }
  for (const Entry& entry : reached) {
    if (!(sameFolder && entry.HostName == sourceName) && Refuses(entry)) {
      return {ErrAccessDenied};
    }
  }
  std::string targetPath = JoinHost(target.HostFolder, hostName);
  if (RenamesBehind(source, sourceReported, target, reached, hostName)) {
    write_behind::SubmitRename({source.HostPath, targetPath, target.HostFolder, source.HostFolder});
  } else {
    write_behind::WaitIdle();  // after the renames handed over before
    if (rename(source.HostPath.c_str(), targetPath.c_str()) != 0) {
      return {RenameError(errno)};
    }
  }
  removal::Forget(source.HostFolder, sourceName);
  int64_t freed = 0;
  for (const Entry& entry : reached) {
    if (sameFolder && entry.HostName == sourceName) {
      continue;
    }
    if (entry.HostName == hostName ||
        unlink(JoinHost(target.HostFolder, entry.HostName).c_str()) == 0) {
      freed += static_cast<int64_t>(entry.Size);
    }
    if (entry.HostName != hostName) {
      drives::NoteRemoved(target.HostFolder, entry.HostName);
    }
  }
  drives::NoteRenamed(source.HostFolder, sourceName, target.HostFolder, hostName);
  drives::DriveProperties* drive = drives::FindDrive(target.Drive);
  if (drive != nullptr && drive->FreeBytes >= 0) {
    drive->FreeBytes += freed;
  }
  return {0};
}

IdentityReply IdentityOf(const struct stat& info) {
  return {0, static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
          static_cast<int64_t>(info.st_ctim.tv_sec), static_cast<int64_t>(info.st_ctim.tv_nsec)};
}

}  // namespace

// ---------------------------------------------------------------- services

void ResetDos() {
  write_behind::WaitIdle();  // no create of the writer threads still marks a noted file
  justCreated.reset();
  for (int fd : folderLocks) {
    if (fd >= 0) {
      close(fd);
    }
  }
  folderLocks.clear();
  removal::ResetRemovals();
  for (OpenHandle& handle : handles) {
    if (handle.File.IsOpen()) {
      handle.File.Close();
    }
    handle.Identified = false;
  }
  write_behind::ResetWriteBehind();
  handleBuffers = true;
  writeBehind = true;
  renamesBehind = true;
  classicSearches = {};
  longSearches = {};
  nextClassicSerial = 1;
  std::memset(defaultTransferArea, 0, sizeof defaultTransferArea);
  transferArea = defaultTransferArea;
}

void SetHandleBuffers(bool wanted) {
  handleBuffers = wanted;
}

void SetWriteBehind(bool wanted) {
  writeBehind = wanted;
}

void SetRenamesBehind(bool wanted) {
  renamesBehind = wanted;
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
  SettleHandles();
}

namespace {

/// The classic create (3Ch) and create-new (5Bh): the name as given, else its 8.3 cut as DOS
/// makes it. An entry that stands there is opened and emptied, or with onlyNew refused.
HandleReply CreateByName(const char* path, uint16_t attributes, bool onlyNew) {
  justCreated.reset();
  pc::ServiceTick();
  if ((attributes & (AttrVolume | AttrDirectory)) != 0) {
    return {ErrAccessDenied};
  }
  // A refused name needs no settled handles; an emptied one does.
  auto lookUp = [onlyNew](std::string_view name) {
    return onlyNew ? drives::Resolve(name) : ResolveForCreate(name);
  };
  Resolved resolved = lookUp(path);
  if (resolved.Error == ErrFileNotFound) {
    std::optional<std::string> shortName = CutToShortName(resolved.Name);
    if (!shortName) {
      return {ErrPathNotFound};
    }
    if (*shortName != resolved.Name) {
      resolved = lookUp(std::string(FolderPartOf(path)) + *shortName);
    }
    if (resolved.Error == ErrFileNotFound) {
      return CreateNew(resolved, *shortName, 2, attributes, onlyNew);
    }
  }
  if (resolved.Error != 0) {
    return {resolved.Error};
  }
  return onlyNew ? HandleReply{ErrFileExists} : OpenExisting(resolved, 2, true);
}

}  // namespace

HandleReply CreateFile(const char* path, uint16_t attributes) {
  return CreateByName(path, attributes, false);
}

HandleReply CreateNewFile(const char* path, uint16_t attributes) {
  return CreateByName(path, attributes, true);
}

Reply RenameFile(const char* from, const char* to) {
  return RenameEntry(from, to, false);
}

HandleReply OpenFile(const char* path, uint8_t access) {
  uint8_t mode = access & 0x07;
  if (mode > 2) {
    return {ErrInvalidAccess};
  }
  SettleHandles();
  Resolved resolved = drives::Resolve(path);
  if (resolved.Error != 0) {
    return {resolved.Error};
  }
  return OpenExisting(resolved, mode, false);
}

Reply CloseHandle(uint16_t handle) {
  OpenHandle* open = HandleAt(handle);
  if (open == nullptr) {
    return {ErrInvalidHandle};
  }
  // The bytes still held reach the host now; a host write that failed since the last
  // write call is reported here, as DOS reports a failure of its write-behind.
  int error = open->File.Close();
  return {static_cast<uint16_t>(error == 0 ? 0 : ErrAccessDenied)};
}

CountReply ReadHandle(uint16_t handle, void* buffer, uint16_t count) {
  pc::ServiceTick();
  OpenHandle* open = HandleAt(handle);
  if (open == nullptr) {
    return {ErrInvalidHandle};
  }
  if (open->Access == 1) {
    return {ErrAccessDenied};
  }
  ssize_t got = open->File.Read(buffer, count);
  if (got < 0) {
    return {ErrAccessDenied};
  }
  return {0, static_cast<uint16_t>(got)};
}

CountReply WriteHandle(uint16_t handle, const void* buffer, uint16_t count) {
  pc::ServiceTick();
  OpenHandle* open = HandleAt(handle);
  if (open == nullptr) {
    return {ErrInvalidHandle};
  }
  if (open->Access == 0) {
    return {ErrAccessDenied};
  }
  drives::DriveProperties* drive = drives::FindDrive(open->Drive);
  bool limited = drive != nullptr && drive->FreeBytes >= 0;
  // The size matters only for a drive with a budget and for the write of nothing.
  int64_t position = open->File.Position();
  int64_t size = 0;
  if (limited || count == 0) {
    size = open->File.Size();
    if (size < 0) {
      return {ErrAccessDenied};
    }
  }
  auto growthTo = [&](int64_t end) { return std::max<int64_t>(0, end - size); };
  if (count == 0) {
    // As DOS does: a write of nothing sets the file's size to the current position.
    bool fits = !limited || growthTo(position) <= drive->FreeBytes;
    if (fits && open->File.Truncate(position) == 0 && limited) {
      drive->FreeBytes -= growthTo(position);
    }
    return {0, 0};
  }
  int64_t allowed = count;
  if (limited) {
    // The budget refuses at the call, as a full disk does.
    int64_t excess = std::max<int64_t>(0, growthTo(position + count) - drive->FreeBytes);
    allowed = std::max<int64_t>(0, count - excess);
  }
  BufferedFile::WriteOutcome outcome = {0, 0};
  if (allowed > 0) {
    outcome = open->File.Write(buffer, static_cast<size_t>(allowed));
  }
  if (outcome.Error != 0 && !IsDiskFull(outcome.Error) && outcome.Taken == 0) {
    return {ErrAccessDenied};
  }
  // A disk that is full, now or at an earlier write-behind: the count taken tells it.
  auto done = static_cast<int64_t>(outcome.Taken);
  if (limited) {
    drive->FreeBytes = std::max<int64_t>(0, drive->FreeBytes - growthTo(position + done));
  }
  return {0, static_cast<uint16_t>(done)};
}

SeekReply SeekHandle(uint16_t handle, uint8_t origin, int32_t offset) {
  OpenHandle* open = HandleAt(handle);
  if (open == nullptr) {
    return {ErrInvalidHandle};
  }
  int64_t base = 0;
  int64_t distance = offset;
  if (origin == 0) {
    distance = static_cast<uint32_t>(offset);  // CX:DX from the start is unsigned
  } else if (origin == 1) {
    base = open->File.Position();
  } else if (origin == 2) {
    base = open->File.Size();
    if (base < 0) {
      return {ErrAccessDenied};
    }
  } else {
    return {ErrInvalidFunction};
  }
  int64_t target = base + distance;
  if (target < 0) {
    return {ErrNegativeSeek};
  }
  open->File.Seek(target);
  return {0, Capped32(static_cast<uint64_t>(target))};
}

Reply DeleteFile(const char* path) {
  return RemoveFile(path);
}

Reply RemoveDirectory(const char* path) {
  justCreated.reset();
  SettleHandles();
  if (HasWildcards(path)) {
    return {ErrPathNotFound};
  }
  Resolved resolved = drives::Resolve(path);
  if (resolved.Error != 0) {
    return {resolved.Error == ErrFileNotFound ? uint16_t{ErrPathNotFound} : resolved.Error};
  }
  if (!resolved.IsRoot && !IsDirectoryEntry(*resolved.Found)) {
    return {ErrPathNotFound};
  }
  if (resolved.IsRoot || IsWriteProtected(resolved.Drive)) {
    return {ErrAccessDenied};
  }
  if (rmdir(resolved.HostPath.c_str()) != 0) {
    return {errno == ENOTEMPTY || errno == EEXIST ? uint16_t{ErrAccessDenied}
                                                  : ErrorOfErrno(errno)};
  }
  removal::Forget(resolved.HostFolder, resolved.Found->HostName);
  drives::NoteRemoved(resolved.HostFolder, resolved.Found->HostName);
  return {0};
}

AttributeReply GetAttributes(const char* path) {
  SettleHandles();
  Resolved resolved = drives::Resolve(path);
  if (resolved.Error != 0) {
    return {resolved.Error};
  }
  if (resolved.IsRoot) {
    return {0, AttrDirectory};
  }
  return {0, resolved.Found->Attributes};
}

namespace {

/// The host's status of a handle's file once the host has the bytes the handle still holds
/// (so its times are those of the last write); the DOS error number, or 0.
uint16_t StatusOfHandle(uint16_t handle, struct stat& info) {
  OpenHandle* open = HandleAt(handle);
  if (open == nullptr) {
    return ErrInvalidHandle;
  }
  open->File.Flush();
  return fstat(open->File.Fd(), &info) == 0 ? 0 : ErrAccessDenied;
}

}  // namespace

FileTimeReply GetFileDateTime(uint16_t handle) {
  struct stat info {};
  if (uint16_t error = StatusOfHandle(handle, info); error != 0) {
    return {error};
  }
  return PackedTime(info.st_mtim);
}

IoctlReply IoctlIsRemovable(uint8_t driveNumber) {
  if (!DriveNumberExists(driveNumber)) {
    return {ErrInvalidDrive};
  }
  return {0, 1};
}

IoctlReply IoctlLogicalDrive(uint8_t driveNumber) {
  if (!DriveNumberExists(driveNumber)) {
    return {ErrInvalidDrive};
  }
  char letter = DriveLetterOf(driveNumber);
  const drives::DriveProperties* drive = drives::FindDrive(letter);
  if (drive->SharedWith == 0) {
    return {0, 0};
  }
  char lastUsed = letter;
  if (drives::FindDrive(drive->SharedWith) != nullptr) {
    lastUsed = drives::LastUsedLetter(letter);
  }
  return {0, static_cast<uint16_t>(lastUsed - 'A' + 1)};
}

void SetTransferArea(uint8_t* area) {
  transferArea = area != nullptr ? area : defaultTransferArea;
}

Reply FindFirst(const char* pattern, uint16_t attributes) {
  uint8_t mask = static_cast<uint8_t>(attributes);
  SettleHandles();
  SearchStart start = StartSearch(pattern, (mask & AttrVolume) != 0);
  if (start.Error != 0) {
    return {start.Error};
  }
  uint8_t* area = transferArea;
  std::memset(area, 0, TransferAreaSize);
  const std::string& namePattern = start.NamePattern;
  if (namePattern.empty()) {
    return {ErrFileNotFound};
  }
  std::array<char, 11> fcb = FcbForm(namePattern, true);
  area[AreaDrive] = static_cast<uint8_t>(start.Drive - 'A' + 1);
  std::memcpy(area + AreaPattern, fcb.data(), fcb.size());
  area[AreaMask] = mask;
  uint32_t serial = nextClassicSerial++;
  if (nextClassicSerial == 0) {
    nextClassicSerial = 1;
  }
  classicSearches[serial % ClassicSearchSlots] = ClassicSearch{serial, std::move(start.List)};
  Put32(area + AreaSerial, serial);
  Put32(area + AreaNext, 0);
  Reply reply = ClassicStep();
  if (reply.Error == ErrNoMoreFiles && !HasWildcards(namePattern)) {
    reply.Error = ErrFileNotFound;
  }
  return reply;
}

Reply FindNext() {
  return ClassicStep();
}

// ---------------------------------------------------------------- long-name services

VolumeInfoReply LfnVolumeInfo(const char* root, char* fileSystemName, uint16_t nameBufferSize) {
  if (uint16_t error = LongNameDriveError(root)) {
    return {error};
  }
  constexpr std::string_view name = "VFAT";
  if (fileSystemName != nullptr && nameBufferSize > 0) {
    size_t copied = std::min<size_t>(name.size(), nameBufferSize);
    std::memcpy(fileSystemName, name.data(), copied);
    if (copied < nameBufferSize) {
      fileSystemName[copied] = 0;
    }
  }
  return {0, VolumeFlagLongNames | VolumeFlagCasePreserved, 255, 260};
}

LfnOpenReply LfnCreateOpen(const char* path, uint16_t access, uint16_t attributes,
                           uint16_t action) {
  pc::ServiceTick();
  constexpr uint16_t ActionOpen = 0x01, ActionTruncate = 0x02, ActionCreate = 0x10;
  justCreated.reset();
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
  HandleReply created = CreateNew(resolved, resolved.Name, mode, attributes, onlyNew);
  if (created.Error == 0) {
    RememberCreated(path, resolved);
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

Reply LfnDeleteFile(const char* path) {
  if (uint16_t error = LongNameDriveError(path)) {
    return {error};
  }
  return RemoveFile(path);
}

Reply LfnRenameFile(const char* from, const char* to) {
  if (uint16_t error = LongNameDriveError(from)) {
    return {error};
  }
  return RenameEntry(from, to, true);
}

LfnFindReply LfnFindFirst(const char* pattern, uint8_t allowed, uint8_t required,
                          uint16_t timeFormat, uint8_t* findData) {
  if (uint16_t error = LongNameDriveError(pattern)) {
    return {error};
  }
  int slot = 0;
  while (slot < LongSearchSlots && longSearches[slot].InUse) {
    ++slot;
  }
  if (slot == LongSearchSlots) {
    return {ErrTooManyOpenFiles};
  }
  SettleHandles();
  SearchStart start = StartSearch(pattern, (allowed & AttrVolume) != 0);
  if (start.Error != 0) {
    return {start.Error};
  }
  LongSearch search;
  search.InUse = true;
  search.List = std::move(*start.List);
  if (start.NamePattern.empty()) {
    return {ErrFileNotFound};
  }
  search.Pattern = start.NamePattern;
  search.Allowed = allowed;
  search.Required = required;
  if (LongStep(search, timeFormat, findData).Error != 0) {
    return {ErrFileNotFound};
  }
  longSearches[slot] = std::move(search);
  return {0, static_cast<uint16_t>(slot + 1)};
}

Reply LfnFindNext(uint16_t handle, uint16_t timeFormat, uint8_t* findData) {
  LongSearch* search = LongSearchAt(handle);
  if (search == nullptr) {
    return {ErrInvalidHandle};
  }
  return LongStep(*search, timeFormat, findData);
}

Reply LfnFindClose(uint16_t handle) {
  LongSearch* search = LongSearchAt(handle);
  if (search == nullptr) {
    return {ErrInvalidHandle};
  }
  *search = LongSearch{};
  return {0};
}

// ---------------------------------------------------------------- host services

HandleReply LockFolder(const char* path) {
  SettleHandles();
  Resolved resolved = drives::Resolve(path);
  if (resolved.Error != 0) {
    return {resolved.Error};
  }
  if (!resolved.IsRoot && !IsDirectoryEntry(*resolved.Found)) {
    return {ErrPathNotFound};
  }
  int fd = open(resolved.HostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return {ErrorOfErrno(errno)};
  }
  int locked = 0;
  do {
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    int error = errno;
    close(fd);
    return {error == EWOULDBLOCK ? uint16_t{ErrLockViolation} : ErrorOfErrno(error)};
  }
  auto free = std::find(folderLocks.begin(), folderLocks.end(), -1);
  if (free == folderLocks.end()) {
    free = folderLocks.insert(folderLocks.end(), -1);
  }
  *free = fd;
  return {0, static_cast<uint16_t>(free - folderLocks.begin() + 1)};
}

namespace {

// Waits for every job of the writer threads; the errno of the first rename that failed.
int SettleRenames() {
  std::vector<std::string> failedFolders;
  int error = write_behind::TakeRenameFailure(failedFolders);
  // The caches took the renames as done when they were asked for.
  for (const std::string& hostFolder : failedFolders) {
    drives::NoteFolderChanged(hostFolder);
  }
  return error;
}

}  // namespace

Reply MakeTemporaryFolder(const char* path) {
  justCreated.reset();
  SettleHandles();
  if (HasWildcards(path)) {
    return {ErrPathNotFound};
  }
  Resolved resolved = drives::Resolve(path);
  if (resolved.Error == 0 || resolved.IsRoot) {
    return {ErrAccessDenied};  // DOS refuses a name that is taken so
  }
  if (resolved.Error != ErrFileNotFound) {
    return {resolved.Error};
  }
  std::optional<std::string> dosName = CutToShortName(resolved.Name);
  if (!dosName || IsWriteProtected(resolved.Drive)) {
    return {dosName ? uint16_t{ErrAccessDenied} : uint16_t{ErrPathNotFound}};
  }
  std::string hostName = cp437::ToUtf8(*dosName);
  // Noted before it exists, as a temporary file is.
  if (!removal::NoteFolder(resolved.HostFolder, hostName)) {
    return {ErrAccessDenied};
  }
  if (mkdir(JoinHost(resolved.HostFolder, hostName).c_str(), 0777) != 0) {
    int error = errno;
    removal::Forget(resolved.HostFolder, hostName);
    return {error == EEXIST ? uint16_t{ErrAccessDenied} : ErrorOfErrno(error)};
  }
  drives::NoteFolderMade(resolved.HostFolder, hostName);
  return {0};
}

Reply SettleFolder(uint16_t lock) {
  if (lock == 0 || lock > folderLocks.size() || folderLocks[lock - 1] < 0) {
    return {ErrInvalidHandle};
  }
  int error = SettleRenames();
  return {static_cast<uint16_t>(error == 0 ? 0 : RenameError(error))};
}

Reply UnlockFolder(uint16_t lock) {
  if (lock == 0 || lock > folderLocks.size() || folderLocks[lock - 1] < 0) {
    return {ErrInvalidHandle};
  }
  // The writes and renames done under the lock end before it; a rename failure that was
  // not asked for ends with it, and the folder is read again.
  SettleRenames();
  close(folderLocks[lock - 1]);  // the lock goes with the last handle of the folder
  folderLocks[lock - 1] = -1;
  return {0};
}

IdentityReply GetHandleIdentity(uint16_t handle) {
  struct stat info {};
  if (uint16_t error = StatusOfHandle(handle, info); error != 0) {
    return {error};
  }
  return IdentityOf(info);
}

IdentityReply GetPathIdentity(const char* path, bool followLink) {
  SettleHandles();
  Resolved resolved = drives::Resolve(path, true);
  if (resolved.Error != 0) {
    return {resolved.Error};
  }
  struct stat info {};
  int result =
      followLink ? stat(resolved.HostPath.c_str(), &info) : lstat(resolved.HostPath.c_str(), &info);
  if (result != 0) {
    return {ErrorOfErrno(errno)};
  }
  return IdentityOf(info);
}

}  // namespace kandrel::platform::dos
