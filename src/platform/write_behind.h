// The host creates, writes and closes of files whose bytes may reach the disk after the
// program went on: writer threads take them from short queues, the jobs of one file on one
// thread in the order given, so that the encoding runs while the kernel creates and copies,
// and the files of a run are made side by side. Each job's failure is kept for its file; the
// file's owner asks for it at its next call or waits for it at the end of its work.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/temporaries.h"

namespace kandrel::platform::write_behind {

/// The first errno of the jobs of one file, 0 while all went well.
using Outcome = std::shared_ptr<std::atomic<int>>;
/// The host file of a file created by its first job: -1 until that job made it.
using MadeFd = std::shared_ptr<std::atomic<int>>;

/// A create that a file's first job does: exclusive, never through a link; a file noted for
/// removal at a signal is marked made by it.
struct Create {
  std::string HostPath;
  int Flags = 0;
  mode_t Mode = 0;
  temporaries::Ticket Ticket = temporaries::NoTicket;
};

/// A rename of a file whose jobs are done, replacing what stands under the new name. From
/// another folder it is done as a link under the new name, the old name removed after it by
/// another thread, so that the two folders change side by side; where the new name is taken,
/// as a rename over it.
struct Rename {
  std::string FromPath;
  std::string ToPath;
  std::string HostFolder;  // the folder of the new name
  std::string FromFolder;  // the folder of the old name
  bool LinkAcross = true;  // from another folder: a link and a removal behind, not a rename
};

struct Job {
  int Fd = -1;
  MadeFd Made;  // set for a file created by a job: the host file is taken from here
  std::shared_ptr<const Create> Creates;       // set for the job that creates the file
  std::shared_ptr<const Rename> Renames;       // set for a rename, which is all the job does
  std::shared_ptr<const std::string> Removes;  // set for the removal of a linked file's old name
  unsigned Lane = 0;                           // the thread of the file: every job of it goes there
  std::vector<uint8_t> Bytes;
  int64_t At = 0;
  bool Closes = false;    // close the host file after the bytes
  bool Reported = false;  // the close reported a failure already: nothing more to keep
  Outcome Result;
  // For a job that closes: where the file stands, kept with a failure that no handle can
  // report any more.
  std::string HostFolder;
  std::string HostName;
};

/// The thread for the jobs of a new file in the host folder. A folder takes one change at a
/// time, so its files share one thread (on several, the threads would wait for each other
/// there and spin); the folders take turns over the threads.
unsigned LaneFor(const std::string& hostFolder);
/// How many threads the files' jobs take turns on from now on (at start one less than the
/// CPUs the process may use, at least one, at most four); waits for the jobs handed over so
/// far.
void SetFileThreads(unsigned count);
/// Hands a job to its writer thread (started at its first job); waits while its queue is full.
void Submit(Job job);
/// Hands a rename to the thread of the renames, which does them in the order given, after
/// the rename before it; once a rename in a folder failed, no later one there is done.
void SubmitRename(Rename rename);
/// Waits until every job handed over so far is done.
void WaitIdle();
/// Waits until the jobs of files handed over so far are done; renames may still be under way.
void WaitFilesIdle();
/// Waits until the renames handed over so far are done, and the removals of the old names they
/// left; the jobs of files may still be under way.
void WaitRenamesIdle();
/// Once every job is done: the errno of the first rename that failed since the last call, 0
/// when none did, and the folders of the failed ones; their renames may go on from then.
int TakeRenameFailure(std::vector<std::string>& folders);

/// Whether a file of the host folder was closed after a job of it failed, and has been
/// neither removed nor forgotten since, or a rename there failed that was not taken yet.
bool HasFailedFileIn(const std::string& hostFolder);
/// The errno of the first file of the host folder that was closed after a job of it failed,
/// and has been neither removed nor forgotten since; 0 when there is none.
int FailureOfFileIn(const std::string& hostFolder);
/// Forgets the failure of a closed file: it was removed.
void ForgetFailedFile(const std::string& hostFolder, const std::string& hostName);
/// Waits for the jobs and forgets every failure: the state at start.
void ResetWriteBehind();

}  // namespace kandrel::platform::write_behind
