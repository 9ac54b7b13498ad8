/*
 * Runs a directory search step by step and brings both kinds of result into one layout.
 * FindFirstEntry picks the service by the drive and records the choice in LongSearch, which
 * FindNextEntry and CloseFind then follow. Classic results are copied into LongFindData, so the
 * size, time and attribute accessors read the same offsets after either search. Each step reports
 * through LastDirError, which has to be checked before the entry is used, as the fields are filled
 * in after a failed step too. IsDirectory needs no search; it queries attributes.
 */
#include "files/directory_search.h"

#include <cstring>

#include "base/text_helpers.h"
#include "files/data_file.h"
#include "files/path_helpers.h"
#include "platform/dos.h"

namespace kandrel {

namespace dos = platform::dos;

uint16_t LastDirError = 0;

namespace {

// Offsets in the long-name find data.
constexpr int LongAttributesAt = 0;
constexpr int LongWriteTimeAt = 20;
constexpr int LongSizeHighAt = 28;
constexpr int LongSizeLowAt = 32;
// The two name fields close the find data without a gap: 44 + 260 = 304, and 304 + 14 = 318, the
// size of LongFindData.
constexpr int LongNameAt = 44;
constexpr int LongNameBytes = 260;
constexpr int ShortNameAt = 304;
constexpr int ShortNameBytes = 14;

// Offsets in the classic search record.
constexpr int DosAttributeAt = 21;
constexpr int DosTimeAt = 22;  // the packed time, then the packed date
constexpr int DosSizeAt = 26;
constexpr int DosNameAt = 30;
// 8 + 1 + 3 characters. With the length byte or the closing zero the name takes 13 bytes, and 30 +
// 13 = 43 is the size of DosSearch.
constexpr int DosNameCapacity = 12;

constexpr uint16_t TimesAsFileTimes = 0;
constexpr int ClassicPathLimit = 79;

// Low byte first, whatever the host's byte order or the alignment: 78 56 34 12 gives 12345678h.
// The casts come before the shifts so that a top byte from 80h up does not overflow an int.
uint32_t ReadLong(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

void WriteLong(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    at[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

void TakeLongName(FindState& state) {
  const char* name = reinterpret_cast<const char*>(state.LongFindData + LongNameAt);
  // A name longer than the list holds keeps its extension: it names the file's type, and it
  // is the name the headers carry on.
  state.Name = CutKeepingExtension(std::string_view(name, strnlen(name, LongNameBytes)),
                                   ShortText<80>::Capacity());
}

// The platform leaves a zero-terminated name at offset 30; it becomes a length byte and the
// characters in place.
void NameToShortTextInPlace(uint8_t* record) {
  uint8_t* name = record + DosNameAt;
  size_t length = strnlen(reinterpret_cast<const char*>(name), DosNameCapacity);
  // The ranges overlap by all but one byte, hence memmove. README.TXT ends up as the byte 10 at
  // offset 30 and its characters at 31 to 40.
  std::memmove(name + 1, name, length);
  name[0] = static_cast<uint8_t>(length);
}

void CopyClassicResults(FindState& state) {
  const uint8_t* name = state.DosSearch + DosNameAt;
  // After a failed step the byte may be no length at all; the limit keeps the read inside the
  // record.
  int length = name[0] <= DosNameCapacity ? name[0] : DosNameCapacity;
  state.Name = std::string_view(reinterpret_cast<const char*>(name + 1), length);
  WriteLong(state.LongFindData + LongSizeHighAt, 0);
  WriteLong(state.LongFindData + LongSizeLowAt, ReadLong(state.DosSearch + DosSizeAt));
  WriteLong(state.LongFindData + LongAttributesAt, state.DosSearch[DosAttributeAt]);
  // The packed date lands in the upper 16 bits and the time in the lower ones. It is not converted
  // to 100 ns steps, so times from the two kinds of search cannot be compared.
  WriteLong(state.LongFindData + LongWriteTimeAt, ReadLong(state.DosSearch + DosTimeAt));
  WriteLong(state.LongFindData + LongWriteTimeAt + 4, 0);
}

void FinishClassicStep(FindState& state, uint16_t error) {
  LastDirError = error;
  if (error == 0) {
    // Skipped after a failure: the record may still hold the converted name of the step before,
    // and a second pass would take its length byte for a character.
    NameToShortTextInPlace(state.DosSearch);
  }
  CopyClassicResults(state);
}

// A zero-terminated copy for a classic service, which takes at most 79 characters.
void ClassicPath(const ShortText<255>& path, char (&buffer)[ClassicPathLimit + 1]) {
  ShortText<ClassicPathLimit> cut(path);
  cut.CopyZeroTerminated(buffer);
}

uint16_t TimeFormatOf(const FindState& state) {
  return state.NamesOnly ? dos::LongNamesOnly : TimesAsFileTimes;
}

}  // namespace

uint32_t FindState::Attributes() const {
  return ReadLong(LongFindData + LongAttributesAt);
}

// The low 32 bits alone: a file of 5 GiB reads as 1 GiB here, while RealSize adds the high half.
uint32_t FindState::Size() const {
  return ReadLong(LongFindData + LongSizeLowAt);
}

uint64_t FindState::RealSize() const {
  return static_cast<uint64_t>(ReadLong(LongFindData + LongSizeHighAt)) << 32 | Size();
}

uint64_t FindState::WriteTime() const {
  return static_cast<uint64_t>(ReadLong(LongFindData + LongWriteTimeAt + 4)) << 32 |
         ReadLong(LongFindData + LongWriteTimeAt);
}

// LongSearch is tested first because a reused state can still hold the long name of an earlier
// search.
bool FindState::NameCut() const {
  return LongSearch && WholeLongName().size() > static_cast<size_t>(Name.Capacity());
}

// The view points into LongFindData, so it holds only until the next step or the end of the state.
std::string_view FindState::WholeLongName() const {
  const char* name = reinterpret_cast<const char*>(LongFindData + LongNameAt);
  return std::string_view(name, strnlen(name, LongNameBytes));
}

ShortText<12> FindState::ShortName() const {
  if (!LongSearch) {
    return {};
  }
  const char* name = reinterpret_cast<const char*>(LongFindData + ShortNameAt);
  return ShortText<12>(std::string_view(name, strnlen(name, ShortNameBytes)));
}

void FindFirstEntry(ShortText<255> pattern, uint16_t attributeMask, FindState& state) {
  if (HoldsZeroByte(pattern)) {
    state = FindState{};
    state.SearchHandle = IoPathNotFound;
    LastDirError = IoPathNotFound;
    return;
  }
  if (!pattern.Empty() && DriveHasLongNames(pattern[0])) {
    char longPattern[256];
    pattern.CopyZeroTerminated(longPattern);
    dos::LfnFindReply reply = dos::LfnFindFirst(
        longPattern, static_cast<uint8_t>(attributeMask & 0xFF),
        static_cast<uint8_t>(attributeMask >> 8), TimeFormatOf(state), state.LongFindData);
    // AX holds the handle, or the error number when the call failed.
    state.SearchHandle = reply.Error != 0 ? reply.Error : reply.Handle;
    LastDirError = reply.Error;
    TakeLongName(state);
    state.LongSearch = true;
    // Kept apart from LongSearch because after a failure SearchHandle holds an error number, which
    // CloseFind must not release as a handle.
    state.LongSearchOpen = reply.Error == 0;
    return;
  }
  char classicPattern[ClassicPathLimit + 1];
  ClassicPath(pattern, classicPattern);
  dos::SetTransferArea(state.DosSearch);
  FinishClassicStep(state, dos::FindFirst(classicPattern, attributeMask).Error);
  state.LongSearch = false;
  state.LongSearchOpen = false;
}

void FindNextEntry(FindState& state) {
  if (state.LongSearch) {
    LastDirError =
        dos::LfnFindNext(state.SearchHandle, TimeFormatOf(state), state.LongFindData).Error;
    TakeLongName(state);
    return;
  }
  // FindNext takes no argument: DOS continues from the record in the transfer area. It is set
  // again at each step because another search may have moved it in between.
  dos::SetTransferArea(state.DosSearch);
  FinishClassicStep(state, dos::FindNext().Error);
}

// A close that releases a handle overwrites LastDirError, so the 18 that ends a search must be
// read before it. A second call does nothing.
void CloseFind(FindState& state) {
  if (!state.LongSearch || !state.LongSearchOpen) {
    return;
  }
  LastDirError = dos::LfnFindClose(state.SearchHandle).Error;
  state.LongSearchOpen = false;
}

bool IsDirectory(ShortText<255> path) {
  if (HoldsZeroByte(path)) {
    LastDirError = IoPathNotFound;
    LastIoResult = IoPathNotFound;
    return false;
  }
  ShortText<255> query = AddBackslash(path) + ".";
  uint16_t attributes = 0;
  if (!query.Empty() && DriveHasLongNames(query[0])) {
    char longQuery[256];
    query.CopyZeroTerminated(longQuery);
    dos::AttributeReply reply = dos::LfnGetAttributes(longQuery);
    // On this branch a failure shows in LastIoResult and LastDirError is 0; on the classic branch
    // the error number goes to LastDirError.
    LastIoResult = reply.Error;
    attributes = reply.Error == 0 ? reply.Attributes : 0;
    LastDirError = 0;
  } else {
    char classicQuery[ClassicPathLimit + 1];
    ClassicPath(query, classicQuery);
    dos::AttributeReply reply = dos::GetAttributes(classicQuery);
    LastDirError = reply.Error;
    attributes = reply.Error == 0 ? reply.Attributes : 0;
    // Replaces the outcome of an earlier file operation, which would otherwise turn the answer
    // below to false.
    StoreIoResult();
  }
  return LastDirError == 0 && LastIoResult == 0 && (attributes & dos::AttrDirectory) != 0;
}

void ResetDirectoryState() {
  LastDirError = 0;
}

}  // namespace kandrel
