// The host writes and closes of files whose bytes may reach the disk after the program went
// on: one writer thread takes them from a short queue in the order given, so that the
// encoding runs while the kernel copies. Each job's failure is kept for its file; the file's
// owner asks for it at its next call or waits for it at the end of its work.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kandrel::platform::write_behind {

/// The first errno of the jobs of one file, 0 while all went well.
using Outcome = std::shared_ptr<std::atomic<int>>;

struct Job {
  int Fd = -1;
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

/// Hands a job to the writer thread (started at the first job); waits while the queue is full.
void Submit(Job job);
/// Waits until every job handed over so far is done.
void WaitIdle();

/// Whether a file of the host folder was closed after a job of it failed, and has been
/// neither removed nor forgotten since.
bool HasFailedFileIn(const std::string& hostFolder);
/// Forgets the failure of a closed file: it was removed.
void ForgetFailedFile(const std::string& hostFolder, const std::string& hostName);
/// Waits for the jobs and forgets every failure: the state at start.
void ResetWriteBehind();

}  // namespace kandrel::platform::write_behind
