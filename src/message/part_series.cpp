#include "message/part_series.h"

#include <string_view>
#include <vector>

#include "base/run_failure.h"
#include "base/run_state.h"
#include "base/text_helpers.h"
#include "config/settings.h"
#include "files/data_file.h"
#include "files/directory_search.h"
#include "files/path_helpers.h"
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
bool IsChosenFile(const Target& target, const FileIdentity& chosenFile) {
  return IdentityOfPath(target.Path, false).SameFileAs(chosenFile);
}

/// Numbers of the earlier series above the run's own: N+1, N+2, ... while a file of that
/// number is there.
uint32_t TailEnd(const std::vector<Target>& entries, uint16_t partCount) {
  std::vector<bool> present(65537, false);
  for (const Target& target : entries) {
    if (!target.Temporary && (target.Attributes & FolderAttribute) == 0) {
      present[target.Number] = true;
    }
  }
  uint32_t end = partCount;
  while (present[end + 1]) {
    ++end;
  }
  return end;
}

/// Refuses the run (RunState 5, with the entry) when the commit would replace or remove the
/// chosen file, or meet a folder or a read-only file that it cannot replace or remove.
bool MayGo(const std::vector<Target>& entries, uint16_t partCount, const FileIdentity& chosenFile) {
  uint32_t tailEnd = TailEnd(entries, partCount);
  for (const Target& target : entries) {
    if (!target.Temporary && target.Number > tailEnd) {
      continue;
    }
    if (IsChosenFile(target, chosenFile)) {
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
bool StagedPathsFit(uint16_t partCount) {
  size_t longest = AddBackslash(AutoexecDir).Size() + ShortText<255>("KND$1\\KND.$$$").Size() +
                   NumberToText(partCount, 1).Size();
  return longest <= 255;
}

/// Clears what a killed run left in its folders (never the chosen file) and makes the run's
/// own where their paths fit and their names are free; false, with RunState 5, when a killed
/// run's file there is the chosen file.
bool MakeRunFolders(PartSeries& series, const FileIdentity& chosenFile, uint16_t partCount) {
  std::vector<Target> staged = StagedEntries();
  for (const Target& target : staged) {
    if (target.Temporary && IsChosenFile(target, chosenFile)) {
      StopWith(RunCannotCreateMessage, target.Path.View(), CauseChosenFileIsTarget);
      return false;
    }
  }
  RemoveTemporaryFiles(staged);
  RemoveRunFolders();
  if (!StagedPathsFit(partCount)) {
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

/// Removes the earlier series above the run's own: KND<N+1>.MSG, KND<N+2>.MSG, ... while
/// one of that number (in any case) is there; the chosen file stays wherever it stands.
void RemoveTail(uint16_t partCount, const FileIdentity& chosenFile) {
  for (uint32_t n = partCount + 1u; n <= 65535; ++n) {
    Target tail{PartFileName(static_cast<uint16_t>(n)), n, false, 0};
    bool removed = false;
    while (!IsChosenFile(tail, chosenFile)) {
      EraseFile(tail.Path);
      if (LastIoResult != 0) {
        break;
      }
      removed = true;
    }
    if (!removed) {
      return;
    }
  }
}

}  // namespace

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
  if (!series.Staged) {
    return NumberedName(partNumber, ".$$$");
  }
  ShortText<255> name = AddBackslash(RunSubfolder((partNumber - 1) % dos::RunFolders + 1));
  name.Append("KND");
  name.Append(NumberToText(partNumber, 1));
  name.Append(".$$$");
  return name;
}

bool BeginPartSeries(PartSeries& series, const FileIdentity& chosenFile, uint16_t partCount) {
  series.Folder = AddBackslash(FullPath(AutoexecDir));
  LockFolder(series.Lock, series.Folder);
  if (LastIoResult == IoLockViolation) {
    StopWith(RunCannotCreateMessage, series.Folder.View(), CauseImportFolderInUse);
    return false;
  }
  if (LastIoResult != 0) {
    StopWith(RunCannotCreateMessage, series.Folder.View(), CauseDosError, LastIoResult);
    return false;
  }
  std::vector<Target> entries = NumberedEntries(series.Folder);
  if (!MayGo(entries, partCount, chosenFile)) {
    UnlockFolder(series.Lock);
    return false;
  }
  // Under the lock no other run owns them: they are what a killed run left.
  RemoveTemporaryFiles(entries);
  if (!MakeRunFolders(series, chosenFile, partCount)) {
    UnlockFolder(series.Lock);
    return false;
  }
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

bool CommitPartSeries(PartSeries& series, uint16_t partCount, const FileIdentity& chosenFile) {
  // A signal that would end the program waits until the series is in place.
  pc::BeginCriticalSection();
  bool renamed = true;
  uint16_t refusedError = 0;
  uint32_t refused = 0;
  // Counted wide: a 16-bit count would wrap after part 65535, the largest run.
  for (uint32_t n = 1; n <= partCount && renamed; ++n) {
    RenameFile(TemporaryPartName(series, static_cast<uint16_t>(n)),
               PartFileName(static_cast<uint16_t>(n)));
    renamed = LastIoResult == 0;
    refused = renamed ? 0 : n;
    refusedError = LastIoResult;
  }
  // The renames answered may still be under way; the first of them that failed is the cause
  // of a refusal after it.
  SyncFolder(series.Lock);
  if (LastIoResult != 0) {
    renamed = false;
    StopWith(RunCannotCreateMessage, series.Folder.View(), CauseDosError, LastIoResult);
  } else if (!renamed) {
    StopWith(RunCannotCreateMessage, PartFileName(static_cast<uint16_t>(refused)).View(),
             CauseDosError, refusedError);
  }
  if (renamed) {
    series.Committed = true;
    series.Created = 0;
    RemoveTail(partCount, chosenFile);
    if (series.Staged) {
      RemoveRunFolders();
      series.Staged = false;
    }
    LastIoResult = 0;
    UnlockFolder(series.Lock);
  }
  pc::EndCriticalSection();
  if (!renamed) {
    AbandonPartSeries(series);
  }
  return renamed;
}

void AbandonPartSeries(PartSeries& series) {
  for (uint16_t n = series.Created; n >= 1; --n) {
    EraseFile(TemporaryPartName(series, n));
  }
  series.Created = 0;
  if (series.Staged) {
    RemoveRunFolders();
    series.Staged = false;
  }
  UnlockFolder(series.Lock);
}

}  // namespace kandrel
