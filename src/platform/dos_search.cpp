// The directory searches: the classic find first and find next over the transfer area, and
// the long-name searches with their handles. A search walks the folder's entries as they were
// when it began.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "platform/alias_rule.h"
#include "platform/dos.h"
#include "platform/dos_shared.h"
#include "platform/drives.h"
#include "platform/folder_cache.h"
#include "platform/host_files.h"

namespace kandrel::platform::dos {

namespace {

using drives::Entry;
using drives::Resolved;
using drives::UpperAsciiChar;

uint8_t defaultTransferArea[128];
uint8_t* transferArea = defaultTransferArea;

// ---------------------------------------------------------------- searches

// The entries one search walks through: the volume label, "." and ".." ahead of the
// folder's entries as they were when the search began (for a long-name pattern without
// wildcards, the entries that name reaches, taken at once). An entry is matched by its names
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
  std::optional<Entry> NamesWithoutWaitingAlias(size_t index) const {
    return index < Leading.size() ? Leading[index]
                                  : Entries.NamesWithoutWaitingAlias(index - Leading.size());
  }
};

Entry PseudoEntry(std::string name, uint8_t attributes, const std::string& hostPath) {
  Entry entry;
  entry.LongName = name;
  entry.Alias = std::move(name);
  entry.Attributes = attributes;
  host::Status status = host::Files().StatusOfPath(hostPath, true);
  if (status.Error == 0) {
    entry.WriteTime = status.WriteTime;
    entry.AccessTime = status.AccessTime;
    entry.CreationTime = status.BirthTime;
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

// The entries a long name without wildcards reaches, in byte order of their host names as a
// walk through the folder would find them.
std::vector<Entry> EntriesOfName(const std::string& hostFolder, const std::string& name) {
  std::vector<Entry> named = drives::EntriesNamed(hostFolder, name, true);
  std::sort(named.begin(), named.end(),
            [](const Entry& a, const Entry& b) { return a.HostName < b.HostName; });
  return named;
}

// Resolves the folder of a pattern and takes the snapshot of its entries.
SearchStart StartSearch(std::string_view pattern, bool wantsLabel, bool longNames) {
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
  if (longNames && !start.NamePattern.empty() && !HasWildcards(start.NamePattern)) {
    std::vector<Entry> named = EntriesOfName(folder.HostPath, start.NamePattern);
    list.Leading.insert(list.Leading.end(), std::make_move_iterator(named.begin()),
                        std::make_move_iterator(named.end()));
  } else {
    list.Entries = drives::ListFolderNames(folder.HostPath);
  }
  start.List = std::move(list);
  return start;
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

bool MatchesEveryName(std::string_view pattern) {
  return pattern == "*" || pattern == "*.*";
}

bool LongPatternMatches(std::string_view pattern, std::string_view name) {
  if (MatchesEveryName(pattern) || WildcardMatches(pattern, name)) {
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
  if (timeFormat != LongNamesOnly) {
    PutTime(findData + 4, entry.CreationTime, timeFormat);
    PutTime(findData + 12, entry.AccessTime, timeFormat);
    PutTime(findData + 20, entry.WriteTime, timeFormat);
  }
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

// The names of the search's next entry. A names-only search that takes every name leaves a
// numbered alias not yet handed out unsaid, unless the entry has no long name to show.
std::optional<Entry> NamesOfStep(const LongSearch& search, uint16_t timeFormat) {
  if (timeFormat == LongNamesOnly && MatchesEveryName(search.Pattern)) {
    std::optional<Entry> names = search.List.NamesWithoutWaitingAlias(search.Next);
    if (!names || !names->DosName().empty()) {
      return names;
    }
  }
  return search.List.NamesAt(search.Next);
}

Reply LongStep(LongSearch& search, uint16_t timeFormat, uint8_t* findData) {
  for (; search.Next < search.List.Size(); ++search.Next) {
    std::optional<Entry> names = NamesOfStep(search, timeFormat);
    // Names alone do not say the read-only bit: it is checked on the whole entry below.
    uint8_t requiredOfNames = search.Required & static_cast<uint8_t>(~AttrReadOnly);
    if (!names || !LongAttributesMatch(names->Attributes, search.Allowed, requiredOfNames)) {
      continue;
    }
    if (!LongPatternMatches(search.Pattern, names->DosName()) &&
        !LongPatternMatches(search.Pattern, names->Alias)) {
      continue;
    }
    // Names alone serve where the caller wants no more and no read-only bit decides.
    bool namesServe = timeFormat == LongNamesOnly && requiredOfNames == search.Required;
    std::optional<Entry> whole;
    if (!namesServe) {
      whole = search.List.EntryAt(search.Next);
    }
    const std::optional<Entry>& entry = namesServe ? names : whole;
    if (!entry || !LongAttributesMatch(entry->Attributes, search.Allowed, search.Required)) {
      continue;
    }
    ++search.Next;
    FillLongFindData(*entry, timeFormat, findData);
    return {0};
  }
  return {ErrNoMoreFiles};
}

}  // namespace

void ResetSearches() {
  classicSearches = {};
  longSearches = {};
  nextClassicSerial = 1;
  std::memset(defaultTransferArea, 0, sizeof defaultTransferArea);
  transferArea = defaultTransferArea;
}

void SetTransferArea(uint8_t* area) {
  transferArea = area != nullptr ? area : defaultTransferArea;
}

Reply FindFirst(const char* pattern, uint16_t attributes) {
  uint8_t mask = static_cast<uint8_t>(attributes);
  SearchStart start = StartSearch(pattern, (mask & AttrVolume) != 0, false);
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
  SearchStart start = StartSearch(pattern, (allowed & AttrVolume) != 0, true);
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

}  // namespace kandrel::platform::dos
