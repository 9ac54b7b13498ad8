#include "message/part_series.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "base/run_failure.h"
#include "base/run_state.h"
#include "base/text_helpers.h"
#include "config/settings.h"
#include "files/data_file.h"
#include "files/directory_search.h"
#include "files/path_helpers.h"
#include "message/commit_record.h"
#include "message/import_folder.h"
#include "platform/dos.h"
#include "platform/pc.h"

namespace kandrel {
namespace {

namespace dos = platform::dos;
namespace pc = platform::pc;

constexpr uint16_t EveryEntryMask = 0x37;  // read-only, hidden, system, folder, archive
constexpr uint8_t FolderAttribute = 0x10;
constexpr uint8_t ReadOnlyAttribute = 0x01;

/// The first failure of the run sets RunState and notes what it concerns.
void StopWith(uint8_t code, std::string_view subject, uint8_t cause, int64_t number = 0) {
  if (RunState == 0) {
    RunState = code;
    NoteFailure(code, subject, cause, number);
  }
}

ShortText<255> NumberedName(uint16_t partNumber, std::string_view extension) {
  ShortText<255> name = AddBackslash(AutoexecDir);
  name.Append("KND");
  name.Append(NumberToText(partNumber, 1));
  name.Append(extension);
  return name;
}

/// An entry of the import folder that the run would replace or remove.
struct Target {
  ShortText<255> Path;
  uint32_t Number = 0;
  bool Temporary = false;  // KND<n>.$$$ of an earlier run
  uint32_t Attributes = 0;
};

/// The entries named KND<n>.MSG or KND<n>.$$$ in any case, as the folder lists them.
std::vector<Target> NumberedEntries(const ShortText<255>& folder) {
  std::vector<Target> found;
  FindState state;
  FindFirstEntry(folder + ShortText<255>("KND*"), EveryEntryMask, state);
  while (LastDirError == 0) {
    std::string_view name = state.Name.View();
    uint32_t number = SeriesNumber(name, ".MSG");
    uint32_t temporary = SeriesNumber(name, ".$$$");
    if ((number != 0 || temporary != 0) && !state.NameCut()) {
      found.push_back({folder + ShortText<255>(name), number != 0 ? number : temporary,
                       temporary != 0, state.Attributes()});
    }
    FindNextEntry(state);
  }
  CloseFind(state);
  return found;
}

/// Whether an entry is the chosen file under another name (a hard link, or the file itself
/// when the user chose it in the import folder): replacing or removing it would destroy it.
bool IsChosenFile(const Target& target, const std::vector<FileIdentity>& chosenFiles) {
  FileIdentity identity = IdentityOfPath(target.Path, false);
  for (const FileIdentity& chosen : chosenFiles) {
    if (identity.SameFileAs(chosen)) {
      return true;
    }
  }
  return false;
}

/// Numbers of the earlier series above the run's own last one: last+1, last+2, ... while a
/// file of that number is there.
uint32_t TailEnd(const std::vector<Target>& entries, uint32_t last) {
  std::vector<bool> present(65537, false);
  for (const Target& target : entries) {
    if (!target.Temporary && (target.Attributes & FolderAttribute) == 0) {
      present[target.Number] = true;
    }
  }
  uint32_t end = last;
  while (end < 65535 && present[end + 1]) {
    ++end;
  }
  return end;
}

/// Refuses the run (RunState 5, with the entry) when the commit would replace or remove a
/// chosen file, or meet a folder or a read-only file that it cannot replace or remove.
bool MayGo(const std::vector<Target>& entries, const PartSeries& series,
           const std::vector<FileIdentity>& chosenFiles) {
  for (const Target& target : entries) {
    if (!target.Temporary && (target.Number < series.First || target.Number > series.OldEnd)) {
      continue;
    }
    if (IsChosenFile(target, chosenFiles)) {
      StopWith(RunCannotCreateMessage, target.Path.View(), CauseChosenFileIsTarget);
      return false;
    }
    if ((target.Attributes & (FolderAttribute | ReadOnlyAttribute)) != 0) {
      StopWith(RunCannotCreateMessage, target.Path.View(), CauseDosError, IoAccessDenied);
      return false;
    }
  }
  return true;
}

/// Whether no file or folder of a number from the first new one to the end of the old tail
/// stands: the parts after the keystone can then take their names at once.
bool NothingStandsFrom(const std::vector<Target>& entries, const PartSeries& series) {
  return std::none_of(entries.begin(), entries.end(), [&series](const Target& target) {
    return !target.Temporary && target.Number >= series.First && target.Number <= series.OldEnd;
  });
}

void RemoveTemporaryFiles(const std::vector<Target>& entries) {
  for (const Target& target : entries) {
    if (target.Temporary) {
      EraseFile(target.Path);
    }
  }
}

/// The temporary files in the run's folders: a killed run's, when the folders are there.
std::vector<Target> StagedEntries() {
  std::vector<Target> staged;
  for (uint16_t k = 1; k <= dos::RunFolders; ++k) {
    std::vector<Target> found = NumberedEntries(AddBackslash(RunSubfolder(k)));
    staged.insert(staged.end(), found.begin(), found.end());
  }
  return staged;
}

/// Removes the run's folders where they are empty; nothing where they are not there.
void RemoveRunFolders() {
  for (uint16_t k = 1; k <= dos::RunFolders; ++k) {
    RemoveFolder(RunSubfolder(k));
  }
}

/// Whether the longest path of a part's temporary file in the run's folders fits the 255
/// characters of a path.
bool StagedPathsFit(uint32_t last) {
  size_t longest = AddBackslash(AutoexecDir).Size() + ShortText<255>("KND$1\\KND.$$$").Size() +
                   NumberToText(static_cast<int32_t>(last), 1).Size();
  return longest <= 255;
}

/// Clears what a killed run left in its folders (never the chosen file) and makes the run's
/// own where their paths fit and their names are free; false, with RunState 5, when a killed
/// run's file there is the chosen file.
bool MakeRunFolders(PartSeries& series, const std::vector<FileIdentity>& chosenFiles,
                    uint32_t last) {
  std::vector<Target> staged = StagedEntries();
  for (const Target& target : staged) {
    if (target.Temporary && IsChosenFile(target, chosenFiles)) {
      StopWith(RunCannotCreateMessage, target.Path.View(), CauseChosenFileIsTarget);
      return false;
    }
  }
  RemoveTemporaryFiles(staged);
  RemoveRunFolders();
  if (!StagedPathsFit(last)) {
    return true;  // the parts' temporary files stand in the import folder itself
  }
  series.Staged = true;
  LastIoResult = 0;
  for (uint16_t k = 1; k <= dos::RunFolders && LastIoResult == 0; ++k) {
    MakeRunFolder(RunSubfolder(k));
  }
  if (LastIoResult != 0) {
    // Something of the user's under a folder's name: the files stand in the import folder.
    RemoveRunFolders();
    series.Staged = false;
    LastIoResult = 0;
  }
  return true;
}

/// Removes every file of one number (in any case) but a chosen file; true when one was
/// there, false also when a removal failed (LastIoResult then holds why).
bool RemoveNumber(uint32_t number, const std::vector<FileIdentity>& chosenFiles) {
  Target target{PartFileName(static_cast<uint16_t>(number)), number, false, 0};
  bool removed = false;
  uint16_t error = 0;
  while (error == 0 && !IsChosenFile(target, chosenFiles)) {
    EraseFile(target.Path);
    error = LastIoResult;
    removed = removed || error == 0;
  }
  LastIoResult = error == IoFileNotFound ? 0 : error;
  return removed;
}

/// Removes the earlier series above the run's own: KND<last+1>.MSG, KND<last+2>.MSG, ...
/// while one of that number is there; a chosen file stays wherever it stands.
void RemoveTail(uint32_t last, const std::vector<FileIdentity>& chosenFiles) {
  for (uint32_t n = last + 1; n <= 65535 && LastIoResult == 0; ++n) {
    if (!RemoveNumber(n, chosenFiles)) {
      return;
    }
  }
}

bool NumberStands(uint32_t number) {
  bool stands = IdentityOfPath(PartFileName(static_cast<uint16_t>(number)), false).Known;
  LastIoResult = 0;
  return stands;
}

/// What an interrupted commit left: while its keystone stands, the series from it is whole
/// (the old one, placing had not begun; or the new one, placed to the end), so nothing goes.
/// Without it, nobody can import the numbers behind it, the new parts placed and the old
/// ones not yet replaced, and they go.
void MendInterruptedCommit(const CommitRecord& record, const std::vector<FileIdentity>& chosen) {
  if (NumberStands(record.First)) {
    return;
  }
  for (uint32_t n = record.First + 1u; n <= record.LastNamed(); ++n) {
    if (RemoveNumber(n, chosen)) {
      ++MendedFiles;
    }
  }
  LastIoResult = 0;
}

/// The record of a commit that did not end, acted on and removed.
void MendFromRecord(const PartSeries& series, const std::vector<FileIdentity>& chosenFiles) {
  ShortText<255> recordPath = CommitRecordName(series.Folder);
  CommitRecord record;
  if (ReadCommitRecord(recordPath, record)) {
    MendInterruptedCommit(record, chosenFiles);
  }
  EraseFile(recordPath);
  LastIoResult = 0;
}

/// A failure of the commit once the old keystone may be gone: the folder holds no series
/// that the host can import, and the record stays for the next run to clear.
void StopUnplaced(std::string_view subject, uint16_t error) {
  StopWith(RunCannotCreateMessage, subject, CauseSeriesUnplaced, error);
}

/// The parts' data and the record on disk before any name of the old series goes.
bool PrepareCommit(PartSeries& series, uint16_t partCount) {
  ShortText<255> recordPath = CommitRecordName(series.Folder);
  // The sizes are the record's from here on: nothing after it asks for them.
  CommitRecord record{series.First, partCount, series.OldEnd, std::move(series.Sizes)};
  WriteCommitRecord(recordPath, record);
  if (LastIoResult != 0) {
    StopWith(RunCannotCreateMessage, recordPath.View(), CauseDosError, LastIoResult);
    return false;
  }
  SyncFileSystem(series.Lock);
  if (LastIoResult == 0 && series.InPlace) {
    KeepTemporaryFiles(series.Folder);
  }
  if (LastIoResult != 0) {
    uint16_t failed = LastIoResult;
    EraseFile(recordPath);
    StopWith(RunCannotCreateMessage, series.Folder.View(), CauseDosError, failed);
    return false;
  }
  return true;
}

/// The old keystone goes and the folder is synced: from here on, on disk too, nothing of
/// the old series is importable. False, with the run stopped, when it could not go (the old
/// series is still whole then) or the sync failed.
bool RemoveOldKeystone(PartSeries& series, const std::vector<FileIdentity>& chosenFiles) {
  RemoveNumber(series.First, chosenFiles);
  if (LastIoResult != 0) {
    StopWith(RunCannotCreateMessage, PartFileName(series.First).View(), CauseDosError,
             LastIoResult);
    EraseFile(CommitRecordName(series.Folder));
    return false;
  }
  SyncFolder(series.Lock);
  if (LastIoResult != 0) {
    StopUnplaced(series.Folder.View(), LastIoResult);
    return false;
  }
  return true;
}

/// Renames part n's temporary file to its final name.
bool PlacePart(const PartSeries& series, uint32_t n) {
  RenameFile(TemporaryPartName(series, static_cast<uint16_t>(n)),
             PartFileName(static_cast<uint16_t>(n)));
  if (LastIoResult != 0) {
    StopUnplaced(PartFileName(static_cast<uint16_t>(n)).View(), LastIoResult);
    return false;
  }
  return true;
}

bool SyncedOrStopped(const PartSeries& series) {
  SyncFolder(series.Lock);
  if (LastIoResult != 0) {
    StopUnplaced(series.Folder.View(), LastIoResult);
    return false;
  }
  return true;
}

/// The keystone order, once the data and the record are on disk.
bool PlaceSeries(PartSeries& series, uint16_t partCount,
                 const std::vector<FileIdentity>& chosenFiles) {
  const uint32_t last = series.First + partCount - 1u;
  if (!RemoveOldKeystone(series, chosenFiles)) {
    return false;
  }
  for (uint32_t n = last; n > series.First && !series.InPlace; --n) {
    if (!PlacePart(series, n)) {
      return false;
    }
  }
  RemoveTail(last, chosenFiles);
  if (LastIoResult != 0) {
    StopUnplaced(PartFileName(static_cast<uint16_t>(last + 1)).View(), LastIoResult);
    return false;
  }
  return SyncedOrStopped(series) && PlacePart(series, series.First) && SyncedOrStopped(series);
}

}  // namespace

uint32_t MendedFiles = 0;

void ResetPartSeriesState() {
  MendedFiles = 0;
}

PartSeries::~PartSeries() {
  if (!Committed) {
    AbandonPartSeries(*this);
  }
}

ShortText<255> PartFileName(uint16_t partNumber) {
  return NumberedName(partNumber, ".MSG");
}

ShortText<255> RunSubfolder(uint16_t k) {
  return AddBackslash(AutoexecDir) + ShortText<255>("KND$") + NumberToText(k, 1);
}

ShortText<255> TemporaryPartName(const PartSeries& series, uint16_t partNumber) {
  if (series.InPlace && partNumber > series.First) {
    return PartFileName(partNumber);
  }
  if (!series.Staged) {
    return NumberedName(partNumber, ".$$$");
  }
  ShortText<255> name = AddBackslash(RunSubfolder((partNumber - 1) % dos::RunFolders + 1));
  name.Append("KND");
  name.Append(NumberToText(partNumber, 1));
  name.Append(".$$$");
  return name;
}

bool BeginPartSeries(PartSeries& series, const std::vector<FileIdentity>& chosenFiles,
                     uint16_t first, uint16_t partCount) {
  series.Folder = AddBackslash(FullPath(AutoexecDir));
  series.First = first;
  series.Created = 0;
  series.InPlace = false;
  series.Sizes.clear();
  LockFolder(series.Lock, series.Folder);
  if (LastIoResult == IoLockViolation) {
    StopWith(RunCannotCreateMessage, series.Folder.View(), CauseImportFolderInUse);
    return false;
  }
  if (LastIoResult != 0) {
    StopWith(RunCannotCreateMessage, series.Folder.View(), CauseDosError, LastIoResult);
    return false;
  }
  MendFromRecord(series, chosenFiles);
  std::vector<Target> entries = NumberedEntries(series.Folder);
  const uint32_t last = first + partCount - (partCount > 0 ? 1u : 0u);
  series.OldEnd = static_cast<uint16_t>(TailEnd(entries, last));
  if (!MayGo(entries, series, chosenFiles)) {
    UnlockFolder(series.Lock);
    return false;
  }
  // Under the lock no other run owns them: they are what a killed run left.
  RemoveTemporaryFiles(entries);
  if (!MakeRunFolders(series, chosenFiles, last)) {
    UnlockFolder(series.Lock);
    return false;
  }
  // Run folders made: the folder takes new names, so a part refused there is a part's own.
  series.InPlace = series.Staged && NothingStandsFrom(entries, series);
  return true;
}

bool CreatePartFile(PartSeries& series, MessageFile& file, uint16_t partNumber) {
  OpenMessageFile(file, TemporaryPartName(series, partNumber), OpenCreateTemporary);
  if (LastIoResult != 0) {
    return false;
  }
  series.Created = partNumber;
  return true;
}

void NotePartSize(PartSeries& series, uint16_t partNumber, int64_t bytes) {
  size_t index = partNumber - series.First;
  if (series.Sizes.size() <= index) {
    series.Sizes.resize(index + 1, 0);
  }
  series.Sizes[index] = bytes;
}

bool CommitPartSeries(PartSeries& series, uint16_t partCount,
                      const std::vector<FileIdentity>& chosenFiles) {
  // A signal that would end the program waits until the series is in place; only a kill
  // or a power cut can stop the commit, and the keystone order is what holds then.
  pc::BeginCriticalSection();
  bool placed = PrepareCommit(series, partCount) && PlaceSeries(series, partCount, chosenFiles);
  if (placed) {
    series.Committed = true;
    series.Created = 0;
    EraseFile(CommitRecordName(series.Folder));
    if (series.Staged) {
      RemoveRunFolders();
      series.Staged = false;
    }
    LastIoResult = 0;
    UnlockFolder(series.Lock);
  } else {
    // What was not placed goes; the record, where it stays, names what the next run clears.
    AbandonPartSeries(series);
  }
  pc::EndCriticalSection();
  return placed;
}

void AbandonPartSeries(PartSeries& series) {
  for (uint32_t n = series.Created; n >= series.First && n >= 1; --n) {
    EraseFile(TemporaryPartName(series, static_cast<uint16_t>(n)));
  }
  series.Created = 0;
  if (series.Staged) {
    RemoveRunFolders();
    series.Staged = false;
  }
  UnlockFolder(series.Lock);
}

}  // namespace kandrel
