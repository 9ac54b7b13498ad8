// What the units of the DOS services share: the conversion of host errors and times into
// DOS's, the drive and name rules of the services, and the record of the name the last
// long-name create made. Only the dos_*.cpp units include it.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos.h"
#include "platform/drives.h"

namespace kandrel::platform::dos {

/// The DOS error number of a host errno.
uint16_t ErrorOfErrno(int error);
bool IsDiskFull(int error);

void Put16(uint8_t* at, uint16_t value);
void Put32(uint8_t* at, uint32_t value);
uint32_t Get32(const uint8_t* at);
/// FFFFFFFFh for a value past 32 bits: capped, never wrapped.
uint32_t Capped32(uint64_t value);
/// Packed DOS time and date in local time; times outside 1980-2107 stick to the nearest end.
FileTimeReply PackedTime(const timespec& when);
/// 100 ns steps since 1601-01-01 UTC.
uint64_t FileTimeOf(const timespec& when);

bool IsDirectoryEntry(const drives::Entry& entry);
/// 0 when the path's drive offers the long-name services, else the error of the service.
uint16_t LongNameDriveError(std::string_view path);
bool IsWriteProtected(char letter);
bool HasWildcards(std::string_view pattern);
/// The folder part of a path, including its last separator or the drive colon.
std::string_view FolderPartOf(std::string_view path);
/// A new name for a classic service, cut to 8.3 and upper-cased as DOS does; nothing for a
/// name that DOS cannot hold.
std::optional<std::string> CutToShortName(std::string_view name);
bool IsValidLongName(std::string_view name);

/// Creates a name that does not exist yet in the resolved folder; `dosName` is its code
/// page 437 name. A name that turns out to stand there after all (a link the folder does not
/// list) is never followed: ErrFileExists for `onlyNew`, else access denied. `alias` gets the
/// name's alias, empty when the folder has no cache yet.
HandleReply CreateNew(const drives::Resolved& resolved, std::string_view dosName, uint8_t access,
                      uint16_t attributes, bool onlyNew, std::string& alias);
/// A lookup for a create, whose lookups see the folder at one moment.
drives::Resolved ResolveForCreate(std::string_view path);
/// Opens an entry that exists: no folders, no writing to a read-only file.
HandleReply OpenExisting(const drives::Resolved& resolved, uint8_t access, bool truncate);

/// The short path of the name the last long-name create made, kept for the short-path
/// question that follows such a create; any other create or removal forgets it.
void RememberCreated(std::string_view path, const drives::Resolved& resolved,
                     const std::string& alias);
void ForgetCreated();
/// nullptr when the path is not the one the last long-name create made.
const std::string* CreatedShortPath(std::string_view path);

/// The states of the units at program start.
void ResetHandles();
void ResetSearches();

}  // namespace kandrel::platform::dos
