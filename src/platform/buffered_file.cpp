#include "platform/buffered_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace kandrel::platform {

// The result of Close is lost here, so a caller that needs the last write error must call Close
// itself.
BufferedFile::~BufferedFile() {
  if (IsOpen()) {
    Close();
  }
}

// Keeps buffer_ for reuse but clears outcome_ and unbuffered_, so WriteBehind has to be called
// after it. A descriptor held before is overwritten, not closed.
void BufferedFile::Attach(int fd) {
  fd_ = fd;
  position_ = 0;
  holds_ = Holds::Nothing;
  bufferStart_ = 0;
  bufferFill_ = 0;
  unbuffered_ = false;
  failed_ = 0;
  outcome_.reset();
  made_.reset();
  lane_ = 0;
  handedEnd_ = 0;
}

void BufferedFile::CreateBehind(write_behind::Create create, const std::string& hostFolder,
                                const std::string& hostName) {
  Attach(-1);
  WriteBehind(hostFolder, hostName);
  made_ = std::make_shared<std::atomic<int>>(-1);
  lane_ = write_behind::LaneFor(hostFolder);
  write_behind::Job job = NewJob();
  job.Creates = std::make_shared<const write_behind::Create>(std::move(create));
  write_behind::Submit(std::move(job));
}

bool BufferedFile::TakeMadeFile() {
  if (made_) {
    write_behind::WaitIdle();
    NoteOutcome();
    fd_ = made_->load();
    // After a failed create made_ stays set, so IsOpen remains true until Close and the failure
    // can still be reported.
    if (fd_ >= 0) {
      made_.reset();
    }
  }
  if (fd_ < 0) {
    errno = failed_ != 0 ? failed_ : EBADF;
    return false;
  }
  return true;
}

int BufferedFile::Fd() {
  TakeMadeFile();
  return fd_;
}

write_behind::Job BufferedFile::NewJob() const {
  write_behind::Job job;
  job.Fd = fd_;
  job.Made = made_;
  job.Lane = lane_;
  job.Result = outcome_;
  return job;
}

void BufferedFile::WriteBehind(const std::string& hostFolder, const std::string& hostName) {
  // After StopBuffering the file must stay with direct writes, because another handle reads it
  // too.
  if (unbuffered_) {
    return;
  }
  outcome_ = std::make_shared<std::atomic<int>>(0);
  hostFolder_ = hostFolder;
  hostName_ = hostName;
}

void BufferedFile::NoteOutcome() {
  if (outcome_ && failed_ == 0) {
    failed_ = outcome_->load();
  }
}

void BufferedFile::HandOff(bool closes, bool reported) {
  write_behind::Job job = NewJob();
  if (holds_ == Holds::Pending) {
    holds_ = Holds::Nothing;
    // The job gets its own copy, so the buffer can gather new bytes while the job waits.
    job.Bytes.assign(buffer_.get(), buffer_.get() + bufferFill_);
    job.At = bufferStart_;
    handedEnd_ = std::max(handedEnd_, bufferStart_ + static_cast<int64_t>(bufferFill_));
  }
  if (job.Bytes.empty() && !closes) {
    return;
  }
  job.Closes = closes;
  job.Reported = reported;
  if (closes) {
    job.HostFolder = hostFolder_;
    job.HostName = hostName_;
  }
  write_behind::Submit(std::move(job));
}

bool BufferedFile::EnsureBuffer() {
  if (!buffer_) {
    // Not value-initialised: the pages cost nothing until a read or write touches them.
    buffer_.reset(new (std::nothrow) uint8_t[ReadAhead]);
  }
  // When memory runs out, Read and Write go straight to the host instead.
  return buffer_ != nullptr;
}

ssize_t BufferedFile::HostRead(void* buffer, size_t count, int64_t at) {
  if (!TakeMadeFile()) {
    return -1;
  }
  for (;;) {
    ssize_t got = pread(fd_, buffer, count, at);
    if (got >= 0 || errno != EINTR) {
      return got;
    }
  }
}

size_t BufferedFile::HostWrite(const void* buffer, size_t count, int64_t at, int& error) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  error = 0;
  if (!TakeMadeFile()) {
    error = errno;
    return 0;
  }
  while (done < count) {
    ssize_t put = pwrite(fd_, bytes + done, count - done, at + static_cast<int64_t>(done));
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      // A write that takes nothing and gives no error counts as a full disk; retrying it could
      // loop forever.
      error = put < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(put);
  }
  return done;
}

ssize_t BufferedFile::Read(void* buffer, size_t count) {
  // A read sees every byte written before it, also those the writer thread still has.
  if (holds_ == Holds::Pending || (outcome_ && handedEnd_ > 0)) {
    Flush();
  }
  auto* bytes = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    if (holds_ == Holds::ReadAhead && position_ >= bufferStart_ &&
        position_ < bufferStart_ + static_cast<int64_t>(bufferFill_)) {
      size_t offset = static_cast<size_t>(position_ - bufferStart_);
      size_t chunk = std::min(count - done, bufferFill_ - offset);
      std::memcpy(bytes + done, buffer_.get() + offset, chunk);
      done += chunk;
      position_ += static_cast<int64_t>(chunk);
      continue;
    }
    size_t wanted = count - done;
    ssize_t got;
    if (unbuffered_ || wanted >= ReadAhead || !EnsureBuffer()) {
      got = HostRead(bytes + done, wanted, position_);
      if (got > 0) {
        done += static_cast<size_t>(got);
        position_ += got;
      }
    } else {
      holds_ = Holds::Nothing;
      got = HostRead(buffer_.get(), ReadAhead, position_);
      if (got > 0) {
        holds_ = Holds::ReadAhead;
        bufferStart_ = position_;
        bufferFill_ = static_cast<size_t>(got);
      }
    }
    if (got < 0) {
      if (done == 0) {
        return -1;
      }
      break;
    }
    if (got == 0) {
      break;
    }
  }
  return static_cast<ssize_t>(done);
}

BufferedFile::WriteOutcome BufferedFile::Write(const void* buffer, size_t count) {
  NoteOutcome();
  // A deferred failure is not cleared here: further writes are refused until Close or Attach
  // resets it.
  if (failed_ != 0) {
    return {0, failed_};
  }
  if (holds_ == Holds::ReadAhead) {
    holds_ = Holds::Nothing;
  }
  // The buffer holds one unbroken run of at most 64 KiB. With 60,000 bytes gathered, 6,000 more
  // would make 66,000, above 65,536, so the 60,000 go out and a new run begins.
  if (holds_ == Holds::Pending && (position_ != bufferStart_ + static_cast<int64_t>(bufferFill_) ||
                                   bufferFill_ + count > WriteGather)) {
    if (outcome_) {
      HandOff(false);
    } else if (Flush() != 0) {
      return {0, failed_};
    }
  }
  // A shorter run may still be pending, such as 10,000 bytes before a write of 40,000. It ends
  // where this block starts, so the two can reach the host in either order.
  if (outcome_ && count >= DirectWrite) {
    // Behind the queue as well: the thread does the host writes of this file.
    write_behind::Job job = NewJob();
    job.Bytes.assign(static_cast<const uint8_t*>(buffer),
                     static_cast<const uint8_t*>(buffer) + count);
    job.At = position_;
    position_ += static_cast<int64_t>(count);
    handedEnd_ = std::max(handedEnd_, position_);
    write_behind::Submit(std::move(job));
    return {count, 0};
  }
  if (unbuffered_ || count >= DirectWrite || !EnsureBuffer()) {
    // This error goes to the caller at once and is not stored in failed_; the position moves only
    // past the bytes written.
    int error = 0;
    size_t done = HostWrite(buffer, count, position_, error);
    position_ += static_cast<int64_t>(done);
    return {done, error};
  }
  if (holds_ != Holds::Pending) {
    holds_ = Holds::Pending;
    bufferStart_ = position_;
    bufferFill_ = 0;
  }
  std::memcpy(buffer_.get() + bufferFill_, buffer, count);
  bufferFill_ += count;
  position_ += static_cast<int64_t>(count);
  return {count, 0};
}

int64_t BufferedFile::Size() {
  struct stat info {};
  if (!TakeMadeFile() || fstat(fd_, &info) != 0) {
    return -1;
  }
  // The host may not yet count bytes that are queued or gathered, so the furthest end wins.
  int64_t size = std::max<int64_t>(info.st_size, handedEnd_);
  if (holds_ == Holds::Pending) {
    size = std::max(size, bufferStart_ + static_cast<int64_t>(bufferFill_));
  }
  return size;
}

int BufferedFile::Flush() {
  if (outcome_) {
    HandOff(false);
    write_behind::WaitIdle();
    NoteOutcome();
    return failed_;
  }
  if (holds_ == Holds::Pending) {
    // A run that fails is dropped, not tried again; only its errno is kept.
    holds_ = Holds::Nothing;
    int error = 0;
    HostWrite(buffer_.get(), bufferFill_, bufferStart_, error);
    if (error != 0 && failed_ == 0) {
      failed_ = error;
    }
  }
  return failed_;
}

int BufferedFile::Truncate(int64_t size) {
  Flush();
  holds_ = Holds::Nothing;
  // The flush waited for the bytes handed over: the host's size tells it all from now on,
  // also when it is cut below their end.
  handedEnd_ = 0;
  if (!TakeMadeFile()) {
    return errno;
  }
  return ftruncate(fd_, size) == 0 ? 0 : errno;
}

void BufferedFile::DropReadAhead() {
  if (holds_ == Holds::ReadAhead) {
    holds_ = Holds::Nothing;
  }
}

void BufferedFile::StopBuffering() {
  Flush();
  // Has to come before outcome_ is reset, since the errno of a failed create is read through it.
  TakeMadeFile();
  holds_ = Holds::Nothing;
  unbuffered_ = true;
  outcome_.reset();
}

int BufferedFile::Close() {
  if (outcome_) {
    NoteOutcome();
    int known = failed_;
    // The descriptor now belongs to the writer thread, so it is only forgotten here, not closed.
    // The flag tells the thread that this call already returns a failure.
    HandOff(true, known != 0);
    fd_ = -1;
    made_.reset();
    holds_ = Holds::Nothing;
    failed_ = 0;
    outcome_.reset();
    return known;
  }
  Flush();
  // close is called before failed_ is tested, so an earlier failure does not leave the descriptor
  // open.
  if (fd_ >= 0 && close(fd_) != 0 && failed_ == 0 && errno != EINTR) {
    failed_ = errno;
  }
  int result = failed_;
  fd_ = -1;
  made_.reset();
  holds_ = Holds::Nothing;
  failed_ = 0;
  return result;
}

}  // namespace kandrel::platform
