#include "platform/drives.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <memory>
#include <utility>
#include <vector>

#include "platform/alias_rule.h"
#include "platform/cp437.h"
#include "platform/dos_codes.h"
#include "platform/host_path.h"

namespace kandrel::platform::drives {

namespace {

struct Drive {
  DriveProperties Properties;
  std::string Directory;
  char LastUsed = 0;  // of the physical drive this letter shares
};

std::array<std::unique_ptr<Drive>, 26> driveTable;
char currentDrive = 'C';

int IndexOf(char letter) {
  if (letter >= 'a' && letter <= 'z') {
    letter = static_cast<char>(letter - 'a' + 'A');
  }
  return (letter >= 'A' && letter <= 'Z') ? letter - 'A' : -1;
}

Drive* DriveAt(char letter) {
  int index = IndexOf(letter);
  return index < 0 ? nullptr : driveTable[index].get();
}

void NoteUse(char letter) {
  Drive* drive = DriveAt(letter);
  if (drive == nullptr || drive->Properties.SharedWith == 0) {
    return;
  }
  char upper = UpperAsciiChar(letter);
  drive->LastUsed = upper;
  if (Drive* partner = DriveAt(drive->Properties.SharedWith)) {
    partner->LastUsed = upper;
  }
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

std::vector<std::string_view> SplitComponents(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) {
      ++end;
    }
    if (end > start) {
      parts.push_back(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return parts;
}

// The name a drive shows for an entry: without long names, the alias alone.
const std::string& DosNameOn(const Entry& entry, bool longNames) {
  return longNames ? entry.DosName() : entry.Alias;
}

}  // namespace

// ---------------------------------------------------------------- drive table

void ResetDrives() {
  for (auto& drive : driveTable) {
    drive.reset();
  }
  ResetFolderCaches();
  MountDrive('C', DriveProperties{"/", true, "", 0, -1});
  char buffer[PATH_MAX];
  PlaceCurrentDrive(getcwd(buffer, sizeof buffer) != nullptr ? buffer : "");
}

void PlaceCurrentDrive(const std::string& workingDirectory) {
  std::string dos = workingDirectory.empty() ? std::string() : HostPathToDos(workingDirectory);
  if (!dos.empty()) {
    currentDrive = dos[0];
    driveTable[IndexOf(dos[0])]->Directory = dos.substr(3);
    return;
  }
  for (int index = 0; index < 26; ++index) {
    if (driveTable[index] != nullptr) {
      currentDrive = static_cast<char>('A' + index);
      driveTable[index]->Directory.clear();
      return;
    }
  }
}

void MountDrive(char letter, DriveProperties properties) {
  int index = IndexOf(letter);
  if (index < 0) {
    return;
  }
  properties.HostFolder = NormalizeHostFolder(properties.HostFolder);
  char upper = static_cast<char>('A' + index);
  if (UpperAsciiChar(properties.SharedWith) == upper) {
    properties.SharedWith = 0;
  }
  properties.SharedWith = UpperAsciiChar(properties.SharedWith);
  auto drive = std::make_unique<Drive>();
  drive->LastUsed = upper;
  if (Drive* partner = DriveAt(properties.SharedWith)) {
    if (partner->Properties.SharedWith == upper) {
      drive->LastUsed = partner->LastUsed;
    }
  }
  drive->Properties = std::move(properties);
  driveTable[index] = std::move(drive);
}

void UnmountDrive(char letter) {
  int index = IndexOf(letter);
  if (index >= 0) {
    driveTable[index].reset();
  }
}

DriveProperties* FindDrive(char letter) {
  Drive* drive = DriveAt(letter);
  return drive == nullptr ? nullptr : &drive->Properties;
}

char CurrentDrive() {
  return currentDrive;
}

char LastUsedLetter(char letter) {
  Drive* drive = DriveAt(letter);
  if (drive == nullptr || drive->Properties.SharedWith == 0) {
    return UpperAsciiChar(letter);
  }
  return drive->LastUsed;
}

void SetCurrentDrive(char letter) {
  if (DriveAt(letter) != nullptr) {
    currentDrive = UpperAsciiChar(letter);
    NoteUse(letter);
  }
}

std::string CurrentDirectory(char letter) {
  Drive* drive = DriveAt(letter);
  return drive == nullptr ? std::string() : drive->Directory;
}

void SetCurrentDirectory(char letter, std::string directory) {
  if (Drive* drive = DriveAt(letter)) {
    while (!directory.empty() && IsSeparator(directory.front())) {
      directory.erase(directory.begin());
    }
    while (!directory.empty() && IsSeparator(directory.back())) {
      directory.pop_back();
    }
    drive->Directory = std::move(directory);
  }
}

// ---------------------------------------------------------------- lookup

namespace {

// DOS drops the trailing dots of a name ('NAME.' is 'NAME', as a classic create makes it);
// "." and ".." keep theirs.
std::string_view WithoutTrailingDots(std::string_view part) {
  if (part.find_first_not_of('.') == std::string_view::npos) {
    return part;
  }
  while (part.back() == '.') {
    part.remove_suffix(1);
  }
  return part;
}

// The path from the drive's root: a path without a leading separator starts in the drive's
// current directory.
std::string PathFromRoot(const Drive& drive, std::string_view dosPath) {
  std::string fromRoot;
  if (dosPath.empty() || !IsSeparator(dosPath[0])) {
    fromRoot = drive.Directory + '\\';
  }
  fromRoot += dosPath;
  return fromRoot;
}

// A component of the path reached on the walk.
struct Step {
  std::string HostFolder;  // the folder that holds this component
  std::string HostName;
  std::string DosName;
  std::string ShortName;
};

// How far a walk over the components of a path came.
struct Walk {
  std::vector<Step> Steps;       // the folders and entry reached, "." and ".." applied
  uint16_t Error = 0;            // ErrPathNotFound, or ErrFileNotFound: the last one is missing
  std::string MissingFolder;     // with ErrFileNotFound: the host folder that lacks it
  std::string_view MissingName;  // with ErrFileNotFound: the missing name
  bool NamesFolder = false;      // the path ends in "." or "..": it names the folder reached
  std::optional<Entry> Found;    // the entry of the last component
  std::string LookedIn;          // the host folder of the last lookup
  bool LookedInKnown = false;    // that lookup knew the folder's content exactly
};

Walk WalkComponents(const DriveProperties& drive, const std::vector<std::string_view>& parts,
                    bool namesOnly) {
  Walk walk;
  walk.NamesFolder = parts.empty();
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = WithoutTrailingDots(parts[i]);
    bool last = i + 1 == parts.size();
    if (part == "." || part == "..") {
      if (part == ".." && !walk.Steps.empty()) {
        walk.Steps.pop_back();
      }
      walk.NamesFolder = last;
      continue;
    }
    std::string folder = walk.Steps.empty()
                             ? drive.HostFolder
                             : JoinHost(walk.Steps.back().HostFolder, walk.Steps.back().HostName);
    // A folder on the way needs no more than its names.
    Lookup lookup = FindEntry(folder, part, drive.LongNames, !last || namesOnly);
    std::optional<Entry>& entry = lookup.Found;
    walk.LookedIn = folder;
    walk.LookedInKnown = lookup.FolderKnown;
    if (!entry && last) {
      walk.Error = dos::ErrFileNotFound;
      walk.MissingFolder = std::move(folder);
      walk.MissingName = part;
      return walk;
    }
    if (!entry || (!last && (entry->Attributes & dos::AttrDirectory) == 0)) {
      walk.Error = dos::ErrPathNotFound;
      return walk;
    }
    walk.Steps.push_back(
        Step{folder, entry->HostName, DosNameOn(*entry, drive.LongNames), entry->Alias});
    if (last) {
      walk.Found = std::move(entry);
    }
  }
  return walk;
}

// 'T:\' and each step by its DOS name, or by its alias.
std::string DosPathOf(char letter, const std::vector<Step>& steps, bool shortForm) {
  std::string out = std::string(1, letter) + ":\\";
  for (size_t i = 0; i < steps.size(); ++i) {
    out += (i ? "\\" : "") + (shortForm ? steps[i].ShortName : steps[i].DosName);
  }
  return out;
}

// Whether the walk's last lookup went to the folder of the result and knew its content.
bool KnowsFolder(const Walk& walk, const Resolved& result) {
  return walk.LookedInKnown && walk.LookedIn == result.HostFolder;
}

// The result of a walk that came to its end; `lastPart` is the path's last component as given.
Resolved ResultOf(char letter, const std::string& root, Walk walk, std::string_view lastPart) {
  Resolved result;
  result.Drive = letter;
  result.Error = walk.Error;
  if (walk.Error == dos::ErrPathNotFound) {
    return result;
  }
  result.DosPath = DosPathOf(letter, walk.Steps, false);
  result.ShortPath = DosPathOf(letter, walk.Steps, true);
  if (walk.Error == dos::ErrFileNotFound) {
    std::string separator = walk.Steps.empty() ? "" : "\\";
    result.HostFolder = walk.MissingFolder;
    result.Name = std::string(walk.MissingName);
    result.HostPath = JoinHost(walk.MissingFolder, cp437::ToUtf8(walk.MissingName));
    result.DosPath += separator + result.Name;
    result.ShortPath += separator + result.Name;
    result.FolderKnown = KnowsFolder(walk, result);
    return result;
  }
  if (walk.Steps.empty()) {
    result.IsRoot = true;
    result.HostFolder = root;
    result.HostPath = root;
    result.FolderKnown = KnowsFolder(walk, result);
    return result;
  }
  const Step& final = walk.Steps.back();
  result.HostFolder = final.HostFolder;
  result.HostPath = JoinHost(final.HostFolder, final.HostName);
  if (walk.NamesFolder) {
    // The folder reached, looked up in its parent.
    result.Name = final.DosName;
    Lookup lookup = EntryOfHostName(final.HostFolder, final.HostName);
    result.Found = std::move(lookup.Found);
    if (!result.Found) {
      result.Error = dos::ErrPathNotFound;
      return result;
    }
    walk.LookedIn = final.HostFolder;
    walk.LookedInKnown = lookup.FolderKnown;
  } else {
    result.Name = std::string(lastPart);
    result.Found = std::move(walk.Found);
  }
  result.FolderKnown = KnowsFolder(walk, result);
  return result;
}

}  // namespace

Resolved Resolve(std::string_view dosPath, bool namesOnly) {
  char letter = currentDrive;
  if (dosPath.size() >= 2 && dosPath[1] == ':') {
    letter = UpperAsciiChar(dosPath[0]);
    dosPath.remove_prefix(2);
  }
  Drive* drive = DriveAt(letter);
  if (drive == nullptr) {
    Resolved result;
    result.Error = dos::ErrInvalidDrive;
    return result;
  }
  NoteUse(letter);
  std::string fromRoot = PathFromRoot(*drive, dosPath);
  std::vector<std::string_view> parts = SplitComponents(fromRoot);
  // A trailing separator names the folder itself, as a trailing "\." does.
  if (!parts.empty() && !dosPath.empty() && IsSeparator(dosPath.back())) {
    parts.push_back(".");
  }
  Walk walk = WalkComponents(drive->Properties, parts, namesOnly);
  return ResultOf(letter, drive->Properties.HostFolder, std::move(walk),
                  parts.empty() ? std::string_view() : parts.back());
}

namespace {

// The host path with its folder's links followed (the drive folders are real paths), the
// last name kept as it is; as text alone when the folder cannot be resolved.
std::string RealHostPath(const std::string& hostPath) {
  std::string path = LexicalHostPath(hostPath);
  size_t slash = path.rfind('/');
  std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  char buffer[PATH_MAX];
  if (path == "/" || realpath(folder.c_str(), buffer) == nullptr) {
    return path;
  }
  return JoinHost(buffer, path.substr(slash + 1));
}

// Whether DOS, given the argument as it is, reaches the host file the argument names on the
// drive that holds it through the table (`throughTable`, its DOS path); a host path to
// nothing has no better form and counts as reached.
bool ReachesItsHostFile(const std::string& dosForm, const std::string& hostPath,
                        const std::string& throughTable) {
  struct stat named {};
  if (stat(hostPath.c_str(), &named) != 0) {
    return true;
  }
  Resolved resolved = Resolve(dosForm, true);
  struct stat reached {};
  return resolved.Error == 0 && stat(resolved.HostPath.c_str(), &reached) == 0 &&
         reached.st_dev == named.st_dev && reached.st_ino == named.st_ino &&
         (throughTable.empty() || throughTable[0] == resolved.Drive);
}

}  // namespace

std::string ArgumentToDos(const std::string& argument) {
  std::optional<std::string> converted = cp437::FromUtf8(argument);
  // A mounted drive holds a host path before the host root does: /srv/upload/x.msg is
  // D:\x.msg when D: is /srv/upload. A name DOS cannot hold (a:b, q?) goes through its alias.
  std::string dosPath = HostPathToDos(RealHostPath(argument));
  if (converted && ReachesItsHostFile(*converted, argument, dosPath)) {
    return *converted;
  }
  return !dosPath.empty() ? dosPath : converted ? *converted : argument;
}

std::string HostPathToDos(const std::string& hostPath) {
  std::string path = LexicalHostPath(hostPath);
  int bestIndex = -1;
  size_t bestLength = 0;
  for (int index = 0; index < 26; ++index) {
    const Drive* drive = driveTable[index].get();
    if (drive == nullptr) {
      continue;
    }
    const std::string& root = drive->Properties.HostFolder;
    if (BelowRoot(path, root) && (bestIndex < 0 || root.size() > bestLength)) {
      bestIndex = index;
      bestLength = root.size();
    }
  }
  if (bestIndex < 0) {
    return std::string();
  }
  const Drive& drive = *driveTable[bestIndex];
  std::string out = std::string(1, static_cast<char>('A' + bestIndex)) + ":\\";
  std::string folder = drive.Properties.HostFolder;
  std::string rest = *BelowRoot(path, folder);
  bool first = true;
  for (std::string_view part : SplitComponents(rest)) {
    std::string name(part);
    std::string dosName = cp437::FromUtf8Lossy(name, '_');
    if (std::optional<Entry> names = NamesOfHostName(folder, name)) {
      dosName = DosNameOn(*names, drive.Properties.LongNames);
    }
    out += (first ? "" : "\\") + dosName;
    first = false;
    folder = JoinHost(folder, name);
  }
  return out;
}

}  // namespace kandrel::platform::drives
