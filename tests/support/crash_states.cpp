/*
 * Replays a log of host operations and works out, for each point where the power could fail, which
 * files the message names may stand for and whether their bytes are surely on disk. Replay goes
 * through the log once and keeps the history of names, writes and syncs, all as positions in the
 * log. BrokenCrashStates then tries each cut and each file KND1.MSG may be there, and SeriesFault
 * follows the series that begins with that file. Files are known by number, not by name, because a
 * rename moves a file's bytes and syncs along with it.
 */
#include "support/crash_states.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace kandrel::test_support {
namespace {

// Stands for a name without a file. File numbers are indexes into files_, so none is negative.
constexpr int Absent = -1;

// Paths are compared as map keys, so "/in/" and "/in" must become one spelling. A lone "/" is
// kept.
std::string Normal(std::string path) {
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : Normal(path.substr(0, slash));
}

std::string PartPath(const std::string& folder, size_t number) {
  return folder + "/KND" + std::to_string(number) + ".MSG";
}

/// One change of a name: at which operation, and the file it names from then on.
struct NameChange {
  // Index of the operation in the log; File is an index into files_ or Absent.
  size_t At;
  int File;
};

/// A file's bytes as the log writes them, and where they were written and synced.
struct FileHistory {
  // Positions in the log, ascending because the log is applied in order; the binary searches in
  // Whole rely on it. A truncation counts as a write.
  std::vector<size_t> Writes;
  std::vector<size_t> Syncs;
  std::string Bytes;  // at the end of the log
  bool StoodBefore = false;
};

// Keeps three views of the names: initial_ before the log, live_ at the operation being applied,
// and changes_ with each step between. After the constructor nothing changes any more, and the
// queries work from the history for whatever cut they are given.
class Replay {
 public:
  Replay(const std::vector<HostOperation>& log, const CrashCheck& check)
      : folder_(Normal(check.Folder)) {
    for (size_t n = 1; n <= check.OldSeries.size(); ++n) {
      int file = NewFile();
      files_[file].Bytes = check.OldSeries[n - 1];
      files_[file].StoodBefore = true;
      live_[PartPath(folder_, n)] = file;
      initial_[PartPath(folder_, n)] = file;
      oldSeries_.push_back(file);
    }
    for (size_t at = 0; at < log.size(); ++at) {
      Apply(log[at], at);
    }
    // Stops at the first missing number, as the import does: with KND1, KND2 and KND4 left, the
    // new series has two files.
    for (size_t n = 1; live_.contains(PartPath(folder_, n)); ++n) {
      newSeries_.push_back(live_[PartPath(folder_, n)]);
    }
  }

  /// The files a name may stand for after a cut before operation `cut`.
  std::set<int> Possible(const std::string& path, size_t cut) const {
    // Changes before the last barrier are settled, and the latest of them gives the standing file.
    // Later ones may each be the last to survive. With changes at 3 (file 5) and 7 (file 6), a
    // barrier at 5 and a cut at 9, the result is {5, 6}; without the barrier the initial file
    // could stand too.
    std::optional<size_t> barrier = LastBarrier(FolderOf(path), cut);
    int standing = initial_.contains(path) ? initial_.at(path) : Absent;
    std::set<int> possible;
    auto changes = changes_.find(path);
    if (changes != changes_.end()) {
      for (const NameChange& change : changes->second) {
        if (change.At >= cut) {
          break;
        }
        if (barrier && change.At < *barrier) {
          standing = change.File;
        } else {
          possible.insert(change.File);
        }
      }
    }
    // Always added, so the set is never empty, and a name with no unsettled change has exactly one
    // entry.
    possible.insert(standing);
    return possible;
  }

  /// Whether a file's bytes are surely whole on disk after a cut before `cut`.
  bool Whole(int file, size_t cut) const {
    const FileHistory& history = files_.at(static_cast<size_t>(file));
    if (history.Writes.empty()) {
      // A file the log never writes is whole if it stood before, or if it was created and left
      // empty.
      return history.StoodBefore || history.Bytes.empty();
    }
    if (history.Writes.back() >= cut) {
      return false;  // not all of its bytes are written yet
    }
    size_t wrote = history.Writes.back();
    auto synced = [&](const std::vector<size_t>& syncs) {
      // Finds the first sync after the last write; if that one is not before the cut, no later one
      // is. Written at 4 and synced at 6, a file is whole from cut 7 on, but not at cut 6, where
      // the sync has not run.
      auto after = std::upper_bound(syncs.begin(), syncs.end(), wrote);
      return after != syncs.end() && *after < cut;
    };
    return synced(history.Syncs) || synced(fileSystemSyncs_);
  }

  const std::vector<int>& OldSeries() const { return oldSeries_; }
  const std::vector<int>& NewSeries() const { return newSeries_; }
  const std::string& Folder() const { return folder_; }

 private:
  int NewFile() {
    files_.emplace_back();
    return static_cast<int>(files_.size() - 1);
  }

  // Records the step and updates live_ together, so that the two agree at each operation.
  void Change(const std::string& path, int file, size_t at) {
    changes_[path].push_back({at, file});
    if (file == Absent) {
      live_.erase(path);
    } else {
      live_[path] = file;
    }
  }

  int Live(const std::string& path) const {
    auto found = live_.find(path);
    return found == live_.end() ? Absent : found->second;
  }

  void Apply(const HostOperation& operation, size_t at) {
    std::string path = Normal(operation.Path);
    switch (operation.What) {
      case HostOperation::Create:
        Change(path, NewFile(), at);
        break;
      case HostOperation::Truncate:
      case HostOperation::Write:
        // The write goes to the file the name stands for now, and stays with that file if it is
        // renamed later.
        Written(Live(path), operation, at);
        break;
      case HostOperation::SyncFile:
        if (int file = Live(path); file != Absent) {
          files_[static_cast<size_t>(file)].Syncs.push_back(at);
        }
        break;
      case HostOperation::Rename: {
        // Must be read before the old name is dropped, or the file's number would be lost. The two
        // changes belong to different names, so a cut may keep one and lose the other.
        int file = Live(path);
        Change(path, Absent, at);
        Change(Normal(operation.To), file, at);
        break;
      }
      case HostOperation::Link:
        // Both names now share one file number, so a write or sync through either counts for both.
        Change(Normal(operation.To), Live(path), at);
        break;
      case HostOperation::Remove:
        Change(path, Absent, at);
        break;
      case HostOperation::MakeFolder:
      case HostOperation::RemoveFolder:
        break;
      case HostOperation::SyncFolder:
        folderSyncs_[path].push_back(at);
        break;
      case HostOperation::SyncFileSystem:
        fileSystemSyncs_.push_back(at);
        break;
    }
  }

  void Written(int file, const HostOperation& operation, size_t at) {
    // A file that neither the log created nor the old series holds is not followed.
    if (file == Absent) {
      return;
    }
    FileHistory& history = files_[static_cast<size_t>(file)];
    history.Writes.push_back(at);
    if (operation.What == HostOperation::Truncate) {
      history.Bytes.clear();
      return;
    }
    size_t end = static_cast<size_t>(operation.Offset) + operation.Bytes.size();
    if (history.Bytes.size() < end) {
      // Writing past the end fills the gap with zero bytes, and replace needs an offset within the
      // string. Three bytes at offset 10 of a 4-byte file make it 13 long.
      history.Bytes.resize(end);
    }
    history.Bytes.replace(static_cast<size_t>(operation.Offset), operation.Bytes.size(),
                          operation.Bytes);
  }

  /// The last sync before `cut` that covers the folder's names.
  std::optional<size_t> LastBarrier(const std::string& folder, size_t cut) const {
    std::optional<size_t> last;
    auto consider = [&](const std::vector<size_t>& syncs) {
      // Finds the first sync at or after the cut, so the one before it is the last that ran. With
      // syncs at 2 and 8, a cut at 8 gives 2. The later of the folder's and the file system's
      // wins.
      auto before = std::lower_bound(syncs.begin(), syncs.end(), cut);
      if (before != syncs.begin() && (!last || *(before - 1) > *last)) {
        last = *(before - 1);
      }
    };
    consider(fileSystemSyncs_);
    if (auto syncs = folderSyncs_.find(folder); syncs != folderSyncs_.end()) {
      consider(syncs->second);
    }
    return last;
  }

  std::string folder_;
  std::vector<FileHistory> files_;
  std::map<std::string, int> live_;
  std::map<std::string, int> initial_;
  std::map<std::string, std::vector<NameChange>> changes_;
  std::map<std::string, std::vector<size_t>> folderSyncs_;
  std::vector<size_t> fileSystemSyncs_;
  std::vector<int> oldSeries_;
  std::vector<int> newSeries_;
};

/// Why the series read from a KND1.MSG that stands for `first` breaks the rule, or empty.
std::string SeriesFault(const Replay& replay, int first, size_t cut) {
  const std::vector<int>* series = nullptr;
  for (const std::vector<int>* candidate : {&replay.OldSeries(), &replay.NewSeries()}) {
    // If the log leaves KND1.MSG alone, both series begin with the same file, and the new one,
    // tried last, is judged.
    if (!candidate->empty() && candidate->front() == first) {
      series = candidate;
    }
  }
  if (series == nullptr) {
    return "KND1.MSG is a file of neither series";
  }
  const char* which = series == &replay.OldSeries() ? "old" : "new";
  for (size_t n = 1; n <= series->size(); ++n) {
    std::set<int> possible = replay.Possible(PartPath(replay.Folder(), n), cut);
    // KND1.MSG is the one the caller chose among its possible files.
    if (n > 1 && possible != std::set<int>{(*series)[n - 1]}) {
      return std::string("KND1.MSG of the ") + which + " series, but KND" + std::to_string(n) +
             ".MSG may be missing or another file";
    }
    if (!replay.Whole((*series)[n - 1], cut)) {
      return std::string("KND") + std::to_string(n) + ".MSG of the " + which +
             " series may be short";
    }
  }
  // The import reads on until a number is missing, so the next number must surely be absent. When
  // a new series of two replaces an old one of three, a KND3.MSG that may still stand would be
  // read as its third part.
  if (replay.Possible(PartPath(replay.Folder(), series->size() + 1), cut) !=
      std::set<int>{Absent}) {
    return std::string("the ") + which + " series may be followed by KND" +
           std::to_string(series->size() + 1) + ".MSG";
  }
  return {};
}

}  // namespace

std::vector<std::string> BrokenCrashStates(const std::vector<HostOperation>& log,
                                           const CrashCheck& check, size_t limit) {
  Replay replay(log, check);
  std::vector<std::string> broken;
  // The cut at log.size() comes after the last operation, so a log of 10 operations has 11 cuts.
  for (size_t cut = 0; cut <= log.size() && broken.size() < limit; ++cut) {
    for (int first : replay.Possible(PartPath(replay.Folder(), 1), cut)) {
      // Without KND1.MSG the host imports nothing, which the rule allows.
      if (first == Absent) {
        continue;
      }
      std::string fault = SeriesFault(replay, first, cut);
      if (!fault.empty()) {
        broken.push_back("cut before operation " + std::to_string(cut) +
                         (cut < log.size() ? " (" + Describe(log[cut]) + ")" : "") + ": " + fault);
        // One fault for each cut is enough, so the limit counts cuts.
        break;
      }
    }
  }
  return broken;
}

}  // namespace kandrel::test_support
