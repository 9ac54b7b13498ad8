// The host file behind a DOS handle with the buffer DOS kept for it: small reads are served
// from large host reads ahead, small writes are gathered into large host writes. A host write
// that fails after DOS took its bytes is kept and reported at the handle's next write and at
// its close, as DOS reports a failure of its write-behind.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/write_behind.h"

namespace kandrel::platform {

class BufferedFile {
 public:
  static constexpr size_t ReadAhead = 256 * 1024;
  static constexpr size_t WriteGather = 64 * 1024;
  /// A write at least this long goes to the host at once: gathering it would gain nothing.
  static constexpr size_t DirectWrite = 32 * 1024;

  BufferedFile() = default;
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;
  ~BufferedFile();

  /// Takes over an open host file, at position 0.
  void Attach(int fd);
  /// Stands for a file that the writer thread is still to create, with write-behind
  /// (WriteBehind): a failed create is reported at the next write and at the close, as a
  /// failed write is.
  void CreateBehind(write_behind::Create create, const std::string& hostFolder,
                    const std::string& hostName);
  bool IsOpen() const { return fd_ >= 0 || made_ != nullptr; }
  /// The host file, once it exists (a file still to be created is waited for); -1 when its
  /// create failed.
  int Fd();

  /// Up to `count` bytes from the position, fewer at the end; -1 with errno set when the host
  /// refuses before any byte came.
  ssize_t Read(void* buffer, size_t count);

  struct WriteOutcome {
    size_t Taken = 0;  // bytes that stand in the file or in the buffer
    int Error = 0;     // errno of a host write of this call or of an earlier one that failed
  };
  WriteOutcome Write(const void* buffer, size_t count);

  int64_t Position() const { return position_; }
  void Seek(int64_t position) { position_ = position; }
  /// The file's size with the bytes not written yet; -1 with errno set when the host cannot
  /// tell it.
  int64_t Size();
  /// Gives the host what the buffer holds; 0, or the errno of the first host write that
  /// failed since the file was attached.
  int Flush();
  /// Sets the file's size (after the pending bytes); 0 or errno.
  int Truncate(int64_t size);
  /// Forgets the bytes read ahead: the file was changed by another way.
  void DropReadAhead();
  /// From now on every read and write goes to the host at once: another handle has the same
  /// file open, and each must see the other's bytes.
  void StopBuffering();
  /// From now on the gathered bytes and the close go to the writer thread and the calls
  /// return at once; a failure is reported at the next write, and one that comes after the
  /// close is kept with the file's name (write_behind::HasFailedFileIn). For a file that is
  /// not kept unless its owner commits it after waiting for the writer.
  void WriteBehind(const std::string& hostFolder, const std::string& hostName);
  /// Flushes and closes the host file; 0, or the errno of the first failure since Attach
  /// (with write-behind: of the first failure known so far).
  int Close();

 private:
  enum class Holds { Nothing, ReadAhead, Pending };

  bool EnsureBuffer();
  ssize_t HostRead(void* buffer, size_t count, int64_t at);
  /// Writes until all is written or the host refuses; the count written, errno in `error`.
  size_t HostWrite(const void* buffer, size_t count, int64_t at, int& error);
  /// Hands the pending bytes (and the close, when asked) to the writer thread; `reported`:
  /// the close reports a failure already.
  void HandOff(bool closes, bool reported = false);
  /// Takes over a failure the writer thread met.
  void NoteOutcome();
  /// A job of the file for the writer thread.
  write_behind::Job NewJob() const;
  /// Waits for the create of a file made by the writer thread and takes its host file;
  /// false (errno set) when the create failed.
  bool TakeMadeFile();

  int fd_ = -1;
  write_behind::MadeFd made_;  // set while the file's create is the writer thread's
  unsigned lane_ = 0;          // the writer thread of the file's jobs
  int64_t position_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;  // kept across files: a run opens thousands
  Holds holds_ = Holds::Nothing;
  int64_t bufferStart_ = 0;  // file offset of the buffer's first byte
  size_t bufferFill_ = 0;
  bool unbuffered_ = false;
  int failed_ = 0;                 // errno of the first deferred host write that failed
  write_behind::Outcome outcome_;  // set while the writer thread does the host writes
  int64_t handedEnd_ = 0;          // end of the bytes handed to the writer thread
  std::string hostFolder_;
  std::string hostName_;
};

}  // namespace kandrel::platform
