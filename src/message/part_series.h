// The run's message files as one step in the import folder. Each part is written under a
// temporary name that the host does not import (KND<n>.$$$), created as a new file and never
// through a link. The host imports KND1.MSG, KND2.MSG, ... until a number is missing, so the
// commit places the series keystone last: the parts' data reaches the disk, a record of the
// commit is written beside them, the old KND<first>.MSG goes (nothing of the old series is
// importable from then on), the new parts take their names from the highest number down,
// the rest of a longer old series goes, and only then, the folder synced, KND<first>.MSG.
// Where nothing stands from KND<first>.MSG on, the parts after it are made under their own
// names at once: without KND<first>.MSG the host cannot reach them, so only the keystone
// waits under a temporary name, and the commit renames that one alone.
// A kill or a power cut at any instant leaves the old series whole, the new one whole, or no
// KND<first>.MSG at all; the next run removes the remnants the record names, and a commit
// that reaches the numbers of remnants without a record replaces them. The folder's lock
// keeps a second run out from the first temporary file to the last sync.
#pragma once

#include <cstdint>
#include <vector>

#include "base/short_text.h"
#include "files/file_moves.h"
#include "files/folder_lock.h"
#include "files/message_file.h"

namespace kandrel {

struct PartSeries {
  ShortText<255> Folder;  // the import folder, full, with its closing backslash
  FolderLock Lock;
  uint16_t First = 1;    // the first new number, 1 unless the series follows a waiting one
  uint16_t Created = 0;  // KND<First>.$$$ to KND<Created>.$$$ are this run's
  uint16_t OldEnd = 0;   // the highest number of the old series that the commit replaces
  bool Staged = false;   // they stand in the run's folders, made for them
  /// Nothing stood from KND<First> on and the run's folders were made: the parts after it
  /// are made under their own names.
  bool InPlace = false;
  bool Committed = false;
  std::vector<int64_t> Sizes;  // of each part written, from KND<First> on

  PartSeries() = default;
  PartSeries(const PartSeries&) = delete;
  PartSeries& operator=(const PartSeries&) = delete;
  /// A series left before its commit (a break, a fatal error) is abandoned on the way out.
  ~PartSeries();
};

/// Files removed by this run because an interrupted commit of an earlier one left them;
/// 0 at start.
extern uint32_t MendedFiles;
void ResetPartSeriesState();

/// "KND<n>.MSG" in the import folder (AddBackslash of AutoexecDir), and "KND<n>.$$$" in one
/// of the run's folders there, "KND$1\" to "KND$4\" (the parts take turns), or in the import
/// folder itself where those paths would be too long; in a series made in place, each part
/// after the keystone is written under its own name. The run's files stand in folders of
/// their own so that the host never sees their names, and in several so that the host makes
/// them side by side: a folder takes one change at a time.
ShortText<255> PartFileName(uint16_t partNumber);
ShortText<255> TemporaryPartName(const PartSeries& series, uint16_t partNumber);
/// The run's folder k (1 to dos::RunFolders) for its temporary files, "KND$<k>" in the
/// import folder.
ShortText<255> RunSubfolder(uint16_t k);

/// Takes the import folder's lock for a series of `partCount` parts from KND<first>.MSG on;
/// removes what an interrupted commit left (the files its record names, never a series that
/// starts at KND1.MSG); refuses a run whose commit would replace or remove a chosen file, or
/// meet a folder or a read-only file under a name it must replace; removes the temporary
/// files and folders a killed run left, and makes the run's folders. False, with RunState 5,
/// when the run must stop; the folder holds nothing of the run then.
bool BeginPartSeries(PartSeries& series, const std::vector<FileIdentity>& chosenFiles,
                     uint16_t first, uint16_t partCount);
/// Creates the temporary file of part n (its KND number) as a new file and opens it into
/// `file`; false when it cannot be created (nothing is left of it).
bool CreatePartFile(PartSeries& series, MessageFile& file, uint16_t partNumber);
/// The size of part n once it is closed, for the commit's record.
void NotePartSize(PartSeries& series, uint16_t partNumber, int64_t bytes);
/// Places the `partCount` parts from KND<First>.MSG on in the keystone order, removes the old
/// tail, and gives the lock back, all before any signal that would end the program is let
/// through. True only once the series stands on disk. False, with RunState 5: a failure
/// before the old keystone went leaves the folder as found; one after it leaves the record
/// for the next run and names that in the failure's cause.
bool CommitPartSeries(PartSeries& series, uint16_t partCount,
                      const std::vector<FileIdentity>& chosenFiles);
/// Removes the run's temporary files and gives the lock back.
void AbandonPartSeries(PartSeries& series);

}  // namespace kandrel
