// The run's message files as one step in the import folder. Each part is written under a
// temporary name that the host does not import (KND<n>.$$$), created as a new file and never
// through a link; only when every part is complete are they renamed, in one pass, to KND1.MSG
// ... KND<N>.MSG, and the rest of an earlier, longer series is removed. A run that stops
// before, by a failure, a break or a signal, leaves the folder as it found it. The folder's
// lock keeps a second run out from the first temporary file to the last rename.
#pragma once

#include <cstdint>

#include "base/short_text.h"
#include "files/file_moves.h"
#include "files/folder_lock.h"
#include "files/message_file.h"

namespace kandrel {

struct PartSeries {
  ShortText<255> Folder;  // the import folder, full, with its closing backslash
  FolderLock Lock;
  uint16_t Created = 0;  // KND1.$$$ to KND<Created>.$$$ are this run's
  bool Staged = false;   // they stand in the run's folders, made for them
  bool Committed = false;

  PartSeries() = default;
  PartSeries(const PartSeries&) = delete;
  PartSeries& operator=(const PartSeries&) = delete;
  /// A series left before its commit (a break, a fatal error) is abandoned on the way out.
  ~PartSeries();
};

/// "KND<n>.MSG" in the import folder (AddBackslash of AutoexecDir), and "KND<n>.$$$" in one
/// of the run's folders there, "KND$1\" to "KND$4\" (the parts take turns), or in the import
/// folder itself where those paths would be too long. The run's files stand in folders of
/// their own so that the host never sees their names, and in several so that the host makes
/// them side by side: a folder takes one change at a time.
ShortText<255> PartFileName(uint16_t partNumber);
ShortText<255> TemporaryPartName(const PartSeries& series, uint16_t partNumber);
/// The run's folder k (1 to dos::RunFolders) for its temporary files, "KND$<k>" in the
/// import folder.
ShortText<255> RunSubfolder(uint16_t k);

/// Takes the import folder's lock; refuses a run whose commit would replace or remove the
/// chosen file, or meet a folder or a read-only file under a name it must replace; removes
/// the temporary files and folders a killed run left, and makes the run's folders. False,
/// with RunState 5, when the run must stop; the folder holds nothing of the run then.
bool BeginPartSeries(PartSeries& series, const FileIdentity& chosenFile, uint16_t partCount);
/// Creates the temporary file of part n as a new file and opens it into `file`; false when
/// it cannot be created (nothing is left of it).
bool CreatePartFile(PartSeries& series, MessageFile& file, uint16_t partNumber);
/// Renames the temporary files of parts 1 to N to their final names, then removes
/// KND<N+1>.MSG, KND<N+2>.MSG, ... while they exist, and gives the lock back. False, with
/// RunState 5, when a rename fails.
bool CommitPartSeries(PartSeries& series, uint16_t partCount, const FileIdentity& chosenFile);
/// Removes the run's temporary files and gives the lock back.
void AbandonPartSeries(PartSeries& series);

}  // namespace kandrel
