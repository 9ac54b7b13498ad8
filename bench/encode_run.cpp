// A whole encoding run as one process, for the side-by-side timing of bench/compare: the
// encoding stage on the headless machine with the chosen file's folder and the output folder
// as drives, or the floor of such a run: the same input read and the same output files
// created, with no encoding at all.
//
//   encode_run uue|base64 FILE OUTDIR [MAXSIZE] [LEVER...]
//                          encodes FILE into OUTDIR (MAXSIZE 16000 by default) and prints
//                          "writer lanes: N", the threads that wrote the parts' bytes (0:
//                          the encoding thread wrote them itself); each LEVER turns one of
//                          the speed levers off:
//                          no-buffers (DOS handles without read-ahead and gathered writes),
//                          no-lanes (the host creates, writes and closes of the parts done by
//                          the encoding thread, not by writer lanes), lanes=N (N writer lanes,
//                          not as many as the machine gives), no-renames-behind (the renames
//                          done by the rename service itself), no-watches (the folder caches
//                          kept current by the folders' times, not by the host's reports of
//                          their changes), no-paged-blocks (the folder caches' large
//                          blocks from the allocator, not pages of their own), no-link-across (a
//                          part moved from its run folder by one rename, not a link and a removal
//                          behind), plain (the plain host files: no buffers, no threads),
//                          no-syncs (the commit's syncs of the file system and the folder do
//                          nothing: the run as it cost before it was made durable),
//                          no-flush-behind (no sync of the file system every 16 MiB of parts
//                          while the run goes on); maxsize=N
//                          among them sets MAXSIZE to N, as if it stood in its place
//   encode_run floor FILE OUTDIR REFDIR           reads FILE, writes files sized as REFDIR's
//   encode_run renamed FILE OUTDIR REFDIR         the same in the run's own shape: the files
//                          created exclusively under temporary names, then all renamed to
//                          their final names in one pass at the end
//   encode_run pattern FILE OUTDIR REFDIR         the same in the encoder's own I/O pattern
//   encode_run parallel FILE OUTDIR REFDIR LANES  the floor in the run's own shape: the first
//                          file created exclusively in the run folder KND$1, the others under
//                          their own names in OUTDIR, by a writer thread while the main thread
//                          reads FILE (LANES 0: by the main thread after it), then the first
//                          one renamed into OUTDIR and the run folders removed
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/run_state.h"
#include "message/encoding_kind.h"
#include "message/line_encoder.h"
#include "message/part_writer.h"
#include "platform/buffered_file.h"
#include "platform/dos.h"
#include "platform/folder_cache.h"
#include "platform/folder_watch.h"
#include "platform/host_files.h"
#include "platform/paged_block.h"
#include "run_setup.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "encode_run: %s\n", message.c_str());
  return 1;
}

/// The speed levers of a run, every one on unless turned off.
struct LeverChoice {
  bool HandleBuffers = true;
  bool WriterLanes = true;
  unsigned LaneCount = 0;  // 0: as many as the machine gives
  bool RenamesBehind = true;
  bool LinkAcross = true;
  bool Plain = false;  // the plain host files: no buffers, no threads
  bool Watches = true;
  bool OwnPages = true;     // the folder caches' large blocks as pages of their own
  bool Syncs = true;        // the commit's syncs reach the disk
  bool FlushBehind = true;  // a thread syncs the file system every few MiB of parts
  int32_t MaxSize = 0;      // 0: the MAXSIZE given in its place
};

/// Reads one LEVER argument into the choice; false for a name that is none.
bool ChooseLever(const std::string& lever, LeverChoice& choice) {
  if (lever == "no-buffers") {
    choice.HandleBuffers = false;
  } else if (lever == "no-lanes") {
    choice.WriterLanes = false;
  } else if (lever.rfind("lanes=", 0) == 0 && std::atoi(lever.c_str() + 6) > 0) {
    choice.LaneCount = static_cast<unsigned>(std::atoi(lever.c_str() + 6));
  } else if (lever == "no-renames-behind") {
    choice.RenamesBehind = false;
  } else if (lever == "no-link-across") {
    choice.LinkAcross = false;
  } else if (lever == "plain") {
    choice.Plain = true;
  } else if (lever == "no-watches") {
    choice.Watches = false;
  } else if (lever == "no-paged-blocks") {
    choice.OwnPages = false;
  } else if (lever == "no-syncs") {
    choice.Syncs = false;
  } else if (lever == "no-flush-behind") {
    choice.FlushBehind = false;
  } else if (lever.rfind("maxsize=", 0) == 0 && std::atoi(lever.c_str() + 8) > 0) {
    choice.MaxSize = std::atoi(lever.c_str() + 8);
  } else {
    return false;
  }
  return true;
}

/// The levers of the host files, and the only place that reaches them.
void ApplyHostLevers(const LeverChoice& choice) {
  namespace host = kandrel::platform::host;
  host::Levers levers;
  levers.HandleBuffers = choice.HandleBuffers;
  levers.WriterLanes = choice.WriterLanes;
  levers.LaneCount = choice.LaneCount;
  levers.RenamesBehind = choice.RenamesBehind;
  levers.Syncs = choice.Syncs;
  levers.LinkAcross = choice.LinkAcross;
  levers.FlushBehind = choice.FlushBehind;
  host::UseHostFiles(choice.Plain ? host::Kind::Plain : host::Kind::Fast, levers);
}

/// Every lever, once the run is prepared (its resets turn them all on).
void ApplyLevers(const LeverChoice& choice) {
  ApplyHostLevers(choice);
  if (!choice.Watches) {
    // Only off: choosing a watch also drops what the folder caches' watches told so far.
    kandrel::platform::drives::UseFolderWatch(kandrel::platform::drives::WatchKind::FolderTimes);
  }
}

/// The threads of this process besides the main one that wrote any byte: the writer lanes
/// the run used (the other threads only rename and remove).
int WritingThreads() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) {
    return -1;
  }
  const std::string main = std::to_string(getpid());
  int writers = 0;
  while (dirent* task = readdir(tasks)) {
    std::string id = task->d_name;
    if (id == "." || id == ".." || id == main) {
      continue;
    }
    std::ifstream io("/proc/self/task/" + id + "/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
      if (key == "wchar:" && value > 0) {
        ++writers;
      }
    }
  }
  closedir(tasks);
  return writers;
}

int Encode(uint8_t kind, const std::string& file, const std::string& outDir, int32_t maxSize,
           const std::vector<std::string>& levers) {
  LeverChoice choice;
  for (const std::string& lever : levers) {
    if (!ChooseLever(lever, choice)) {
      return Fail("no such lever: " + lever);
    }
  }
  // Before the first block of a folder cache is made.
  kandrel::platform::SetOwnPages(choice.OwnPages);
  if (choice.MaxSize != 0) {
    maxSize = choice.MaxSize;
  }
  std::string problem = kandrel::bench::PrepareRun(kind, file, outDir, maxSize);
  if (!problem.empty()) {
    return Fail(problem);
  }
  ApplyLevers(choice);
  kandrel::EncodeFile();
  if (kandrel::RunState != 0) {
    return Fail("the run stopped with code " + std::to_string(kandrel::RunState));
  }
  std::printf("writer lanes: %d\n", WritingThreads());
  return 0;
}

/// Sizes of the files of a folder, in the order of their names' part numbers.
std::vector<off_t> ReferenceSizes(const std::string& folder) {
  std::vector<off_t> sizes;
  for (int n = 1;; ++n) {
    struct stat info {};
    if (stat((folder + "/KND" + std::to_string(n) + ".MSG").c_str(), &info) != 0) {
      return sizes;
    }
    sizes.push_back(info.st_size);
  }
}

/// The host reads and files of our run with nothing encoded: the input read in the chunks in
/// which the DOS handles read ahead, each output file written in one write, as a handle
/// gathers it; `renamed`: under a temporary name made exclusively, all renamed at the end.
int Floor(const std::string& file, const std::string& outDir, const std::string& refDir,
          bool renamed) {
  std::vector<off_t> sizes = ReferenceSizes(refDir);
  if (sizes.empty()) {
    return Fail("no KND1.MSG in " + refDir);
  }
  int input = open(file.c_str(), O_RDONLY);
  if (input < 0) {
    return Fail("cannot open " + file);
  }
  static char buffer[kandrel::platform::BufferedFile::ReadAhead];
  while (read(input, buffer, sizeof buffer) > 0) {
  }
  close(input);
  auto partName = [&outDir](size_t n, const char* extension) {
    return outDir + "/KND" + std::to_string(n + 1) + extension;
  };
  const int flags = renamed ? O_WRONLY | O_CREAT | O_EXCL : O_WRONLY | O_CREAT | O_TRUNC;
  for (size_t n = 0; n < sizes.size(); ++n) {
    std::string name = partName(n, renamed ? ".$$$" : ".MSG");
    int output = open(name.c_str(), flags, 0644);
    if (output < 0) {
      return Fail("cannot create " + name);
    }
    for (off_t left = sizes[n]; left > 0;) {
      size_t gather = kandrel::platform::BufferedFile::WriteGather;
      size_t count = left < static_cast<off_t>(gather) ? static_cast<size_t>(left) : gather;
      ssize_t written = write(output, buffer, count);
      if (written <= 0) {
        return Fail("cannot write " + name);
      }
      left -= written;
    }
    close(output);
  }
  for (size_t n = 0; renamed && n < sizes.size(); ++n) {
    if (rename(partName(n, ".$$$").c_str(), partName(n, ".MSG").c_str()) != 0) {
      return Fail("cannot rename " + partName(n, ".$$$"));
    }
  }
  return 0;
}

/// The floor in the I/O pattern the encoder keeps at the DOS services, as if each were a host
/// call: each output file written in writes of 2048 bytes, and the input read in chunks of
/// 2048 bytes as the written bytes use it up.
int Pattern(const std::string& file, const std::string& outDir, const std::string& refDir) {
  std::vector<off_t> sizes = ReferenceSizes(refDir);
  if (sizes.empty()) {
    return Fail("no KND1.MSG in " + refDir);
  }
  int input = open(file.c_str(), O_RDONLY);
  struct stat info {};
  if (input < 0 || fstat(input, &info) != 0) {
    return Fail("cannot open " + file);
  }
  off_t written = 0;
  for (off_t size : sizes) {
    written += size;
  }
  static char buffer[4096];
  const double inputPerOutputByte =
      static_cast<double>(info.st_size) / static_cast<double>(written);
  double owed = 0;
  for (size_t n = 0; n < sizes.size(); ++n) {
    std::string name = outDir + "/KND" + std::to_string(n + 1) + ".MSG";
    int output = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (output < 0) {
      return Fail("cannot create " + name);
    }
    for (off_t left = sizes[n]; left > 0;) {
      size_t count = left < 2048 ? static_cast<size_t>(left) : 2048;
      if (write(output, buffer, count) != static_cast<ssize_t>(count)) {
        return Fail("cannot write " + name);
      }
      left -= static_cast<off_t>(count);
      for (owed += static_cast<double>(count) * inputPerOutputByte; owed >= 2048; owed -= 2048) {
        if (read(input, buffer + 2048, 2048) < 0) {
          return Fail("cannot read " + file);
        }
      }
    }
    close(output);
  }
  while (read(input, buffer + 2048, 2048) > 0) {
  }
  close(input);
  return 0;
}

/// The floor in the run's own shape: the first part created exclusively under its temporary
/// name in the first run folder, the others exclusively under their own names in the output
/// folder (a series over nothing), each written in one write and closed; the files of one
/// folder on one thread, so with `lanes` a writer thread makes them while the main thread reads
/// the input (none: the main thread after that); then the first part renamed to its name and
/// the run folders removed.
int Parallel(const std::string& file, const std::string& outDir, const std::string& refDir,
             unsigned lanes) {
  std::vector<off_t> sizes = ReferenceSizes(refDir);
  if (sizes.empty()) {
    return Fail("no KND1.MSG in " + refDir);
  }
  off_t largest = 0;
  for (off_t size : sizes) {
    largest = std::max(largest, size);
  }
  const std::vector<char> bytes(static_cast<size_t>(largest), 'A');
  auto folderOf = [&outDir](size_t k) { return outDir + "/KND$" + std::to_string(k + 1); };
  auto partName = [&outDir](size_t n) { return outDir + "/KND" + std::to_string(n + 1) + ".MSG"; };
  const std::string keystone = folderOf(0) + "/KND1.$$$";
  for (unsigned k = 0; k < kandrel::platform::dos::RunFolders; ++k) {
    if (mkdir(folderOf(k).c_str(), 0777) != 0) {
      return Fail("cannot make " + folderOf(k));
    }
  }
  std::atomic<bool> failed{false};
  auto writeParts = [&] {
    for (size_t n = 0; n < sizes.size(); ++n) {
      std::string name = n == 0 ? keystone : partName(n);
      int output = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (output < 0 || write(output, bytes.data(), static_cast<size_t>(sizes[n])) != sizes[n]) {
        failed = true;
      }
      if (output >= 0) {
        close(output);
      }
    }
  };
  std::thread writer;
  if (lanes > 0) {
    writer = std::thread(writeParts);
  }
  int input = open(file.c_str(), O_RDONLY);
  if (input < 0) {
    failed = true;
  } else {
    static char buffer[kandrel::platform::BufferedFile::ReadAhead];
    while (read(input, buffer, sizeof buffer) > 0) {
    }
    close(input);
  }
  if (lanes > 0) {
    writer.join();
  } else {
    writeParts();
  }
  if (!failed && rename(keystone.c_str(), partName(0).c_str()) != 0) {
    failed = true;
  }
  for (unsigned k = 0; k < kandrel::platform::dos::RunFolders; ++k) {
    rmdir(folderOf(k).c_str());
  }
  return failed ? Fail("cannot write the parts into " + outDir) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() >= 3 && (arguments[0] == "uue" || arguments[0] == "base64")) {
    int32_t maxSize = arguments.size() >= 4 ? std::atoi(arguments[3].c_str()) : 16000;
    uint8_t kind = arguments[0] == "uue" ? kandrel::EncUue : kandrel::EncBase64;
    std::vector<std::string> levers;
    if (arguments.size() > 4) {
      levers.assign(arguments.begin() + 4, arguments.end());
    }
    return Encode(kind, arguments[1], arguments[2], maxSize, levers);
  }
  if (arguments.size() == 4 && (arguments[0] == "floor" || arguments[0] == "renamed")) {
    return Floor(arguments[1], arguments[2], arguments[3], arguments[0] == "renamed");
  }
  if (arguments.size() == 5 && arguments[0] == "parallel") {
    return Parallel(arguments[1], arguments[2], arguments[3],
                    static_cast<unsigned>(std::atoi(arguments[4].c_str())));
  }
  if (arguments.size() == 4 && arguments[0] == "pattern") {
    return Pattern(arguments[1], arguments[2], arguments[3]);
  }
  std::fprintf(stderr,
               "usage: encode_run uue|base64 FILE OUTDIR [MAXSIZE [no-buffers|no-lanes|lanes=N|"
               "no-renames-behind|no-watches|no-paged-blocks|no-link-across|plain|no-syncs|"
               "no-flush-behind|maxsize=N]...]\n"
               "       encode_run floor FILE OUTDIR REFDIR\n"
               "       encode_run renamed FILE OUTDIR REFDIR\n"
               "       encode_run pattern FILE OUTDIR REFDIR\n"
               "       encode_run parallel FILE OUTDIR REFDIR LANES\n");
  return 2;
}
