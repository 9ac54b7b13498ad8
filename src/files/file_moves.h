// What a run needs to put its files in place as one step: the folders that hold them until
// then, renaming a file (replacing what stands under the new name), and the host identity of
// a file, by which two names of one file are told apart from two files.
#pragma once

#include <cstdint>

#include "base/short_text.h"
#include "files/data_file.h"

namespace kandrel {

/// Makes a folder for a run's files under its 8.3 name; a signal that ends the program
/// removes it after the run's temporary files. Outcome in LastIoResult.
void MakeRunFolder(ShortText<255> path);
/// Makes a folder that stays, under its long name (drives with long names only). Outcome in
/// LastIoResult.
void MakeFolder(ShortText<255> path);
/// Removes an empty folder. Outcome in LastIoResult.
void RemoveFolder(ShortText<255> path);

/// Renames a file by its long or short path; the new name replaces the file that stands
/// there and its case variants. Outcome in LastIoResult.
void RenameFile(ShortText<255> from, ShortText<255> to);

/// Who a file is on the host and when its content or attributes last changed; Known is false
/// when the host could not tell.
struct FileIdentity {
  bool Known = false;
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t ChangeSeconds = 0;
  int64_t ChangeNanoseconds = 0;
  /// The same file on the host (device and inode), whatever its change time.
  bool SameFileAs(const FileIdentity& other) const {
    return Known && other.Known && Device == other.Device && Inode == other.Inode;
  }
  bool operator==(const FileIdentity&) const = default;
};

/// The identity of an open file. Outcome in LastIoResult.
FileIdentity IdentityOfFile(const DataFile& file);
/// The identity of the entry a path names; `followLink` false: of a link itself. Outcome in
/// LastIoResult.
FileIdentity IdentityOfPath(ShortText<255> path, bool followLink);

}  // namespace kandrel
