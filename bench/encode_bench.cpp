// Speed of the encoding: EncodeLine alone over a file already in the page cache (its refills
// and the write-outs of one message file included), and whole runs of the encoding stage at
// MaxSize 16000 in both encodings, writing real files into a real folder.
//
//   encode_bench [--mib=N] [benchmark options]   whole runs on a file of N MiB (default 8;
//                                                 100 for the figure that counts)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/run_state.h"
#include "files/data_file.h"
#include "files/message_file.h"
#include "message/chosen_file.h"
#include "message/content_checksum.h"
#include "message/encode_job.h"
#include "message/encoding_kind.h"
#include "message/line_encoder.h"
#include "message/part_writer.h"
#include "run_setup.h"
#include "support/random_bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace kandrel;

/// A folder under /tmp with one input file of the given size, removed at the end.
class BenchFolder {
 public:
  explicit BenchFolder(int64_t size) {
    char pattern[] = "/tmp/kandrel-encode-bench-XXXXXX";
    path_ = mkdtemp(pattern);
    fs::create_directories(Out());
    std::vector<char> block(1 << 20);
    std::mt19937 generator(static_cast<uint32_t>(size));
    int fd = open(Input().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (int64_t left = size; left > 0;) {
      test_support::FillRandomBytes(block, generator);
      size_t count = static_cast<size_t>(std::min<int64_t>(left, block.size()));
      if (write(fd, block.data(), count) != static_cast<ssize_t>(count)) {
        std::abort();
      }
      left -= static_cast<int64_t>(count);
    }
    close(fd);
  }
  ~BenchFolder() { fs::remove_all(path_); }
  std::string Input() const { return path_ + "/DATEN.BIN"; }
  std::string Out() const { return path_ + "/out"; }
  void EmptyOut() const {
    fs::remove_all(Out());
    fs::create_directories(Out());
  }

 private:
  std::string path_;
};

// EncodeLine over 1 MiB into one message file, the budget never running out.
void BM_EncodeLine(benchmark::State& state, uint8_t kind) {
  const int32_t size = 1 << 20;
  BenchFolder folder(size);
  for (auto _ : state) {
    state.PauseTiming();
    std::string problem = bench::PrepareRun(kind, folder.Input(), folder.Out(), 16000);
    if (!problem.empty()) {
      state.SkipWithError(problem.c_str());
      return;
    }
    static EncodeJob job;
    job = EncodeJob();
    OpenFile(job.InputFile, SourceDir, OpenRead);
    OpenMessageFile(job.PartFile, "T:\\KND1.MSG", OpenCreate);
    job.TotalSize = SourceFileSize;
    job.Trailer = kind == EncUue ? "`\r\nend\r\n" : "-----";
    state.ResumeTiming();
    int32_t budget = 0;
    while (SourceFileSize > 0 || InputPos != InputFill) {
      budget = std::numeric_limits<int32_t>::max();
      EncodeLine(job, budget);
    }
    state.PauseTiming();
    CloseMessageFile(job.PartFile);
    CloseFile(job.InputFile);
    if (RunState != 0) {
      state.SkipWithError("the encoder stopped");
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * size);
}

// The run record's checksum over 1 MiB in the refill's chunks of 2048 bytes, as the encoding
// takes it: its cost beside EncodeLine's.
void BM_ContentChecksum(benchmark::State& state) {
  const std::string bytes = test_support::RandomBytes(1 << 20, 11);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  for (auto _ : state) {
    ContentChecksum sum;
    for (size_t at = 0; at < bytes.size(); at += InputChunkSize) {
      sum.Add(data + at, InputChunkSize);
    }
    benchmark::DoNotOptimize(sum.Value());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// The encoding stage as the driver calls it, on the whole file.
/// The one input file of the whole runs, made when the first of them starts.
const BenchFolder& WholeRunFolder(int64_t size) {
  static std::unique_ptr<BenchFolder> folder;
  if (!folder) {
    folder = std::make_unique<BenchFolder>(size);
  }
  return *folder;
}

void BM_WholeRun(benchmark::State& state, uint8_t kind, int64_t size) {
  const BenchFolder* folder = &WholeRunFolder(size);
  int parts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    folder->EmptyOut();
    std::string problem = bench::PrepareRun(kind, folder->Input(), folder->Out(), 16000);
    if (!problem.empty()) {
      state.SkipWithError(problem.c_str());
      return;
    }
    state.ResumeTiming();
    EncodeFile();
    state.PauseTiming();
    if (RunState != 0) {
      state.SkipWithError("the run stopped");
      return;
    }
    parts = static_cast<int>(std::distance(fs::directory_iterator(folder->Out()), {}));
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["parts"] = parts;
}

/// Takes --mib=N out of the arguments; 8 when it is not given.
int64_t TakeSizeArgument(int& argc, char** argv) {
  int64_t mib = 8;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--mib=", 6) == 0) {
      mib = std::atoll(argv[i] + 6);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return mib;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t size = TakeSizeArgument(argc, argv) << 20;
  benchmark::RegisterBenchmark("EncodeLine/uue", BM_EncodeLine, EncUue)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("EncodeLine/base64", BM_EncodeLine, EncBase64)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ContentChecksum", BM_ContentChecksum)
      ->Unit(benchmark::kMillisecond);
  // Appended, not "/" + std::string: GCC 12 at -O3 warns of an overlap that cannot happen
  // (-Wrestrict) in that insert at the front.
  std::string suffix = "/";
  suffix.append(std::to_string(size >> 20)).append("MiB/MaxSize16000");
  benchmark::RegisterBenchmark(("WholeRun/uue" + suffix).c_str(), BM_WholeRun, EncUue, size)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("WholeRun/base64" + suffix).c_str(), BM_WholeRun, EncBase64, size)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
