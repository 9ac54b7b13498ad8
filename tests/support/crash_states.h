// What a power cut could leave of a run, built from the log of its host operations in the
// manner of the crash-consistency studies (every prefix of the log, and within each every
// loss the persistence rules allow), and checked against the one rule the host's import
// relies on: the files read from KND1.MSG on, until a number is missing, are the old series
// whole, the new series whole, or nothing at all.
//
// The persistence rules, those of a POSIX file system without extra promises:
// - A change of a folder's names (a create, rename, link or removal in it) stands on disk
//   once that folder is synced or its file system is synced after it. Until then a cut may
//   lose it, and each name's unsynced changes independently of the others' (the host writes
//   a folder's blocks in any order), but one name's changes in their order: a later change
//   of a name never stands while an earlier one is lost. A rename is one change of its new
//   name (the file it names is the renamed one, or, lost, what stood there before).
// - A file's bytes stand on disk once the file or its file system is synced after its last
//   write. Until then a cut may leave it shorter than written, down to empty.
// - The files that stood before the log began stand on disk whole.
#pragma once

#include <string>
#include <vector>

#include "support/recording_host_files.h"

namespace kandrel::test_support {

/// The series at stake: the old one as it stood in the import folder before the run (the
/// bytes of KND1.MSG, KND2.MSG, ...), the import folder's host path.
struct CrashCheck {
  std::string Folder;
  std::vector<std::string> OldSeries;
};

/// The states that break the rule, at most `limit`, each with the point of the log where the
/// cut comes and what the host would import; empty when every state keeps the rule. The new
/// series is what the log leaves in the folder at its end.
std::vector<std::string> BrokenCrashStates(const std::vector<HostOperation>& log,
                                           const CrashCheck& check, size_t limit = 5);

}  // namespace kandrel::test_support
