/*
 * Computes the checksum block by block. Add gathers bytes into blocks of 32 and mixes each full
 * one into the four lanes, and Value folds the lanes and the unfinished rest into one number
 * without changing the state. ChecksumOfFile feeds a whole file through both.
 */
#include "message/content_checksum.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "files/data_file.h"

namespace kandrel {
namespace {

constexpr uint64_t Prime1 = 0x9E3779B185EBCA87u;
constexpr uint64_t Prime2 = 0xC2B2AE3D27D4EB4Fu;
constexpr uint16_t ReadChunk = 32768;

uint64_t LoadLowFirst(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  // Swapped on big-endian hosts, so the same bytes give the same word everywhere.
  if constexpr (std::endian::native == std::endian::big) {
    word = __builtin_bswap64(word);
  }
  return word;
}

}  // namespace

uint64_t Round(uint64_t lane, uint64_t word) {
  return std::rotl(lane ^ (word * Prime2), 31) * Prime1;
}

void ContentChecksum::MixBlock(const uint8_t* block) {
  for (int lane = 0; lane < 4; ++lane) {
    lanes_[lane] = Round(lanes_[lane], LoadLowFirst(block + 8 * lane));
  }
}

void ContentChecksum::Add(const uint8_t* bytes, size_t count) {
  total_ += count;
  size_t i = 0;
  // Bytes left by the previous call come first, or the result would depend on how the input was
  // cut. After 40 bytes 8 are pending; 30 more give 24 to complete that block, and the last 6
  // wait.
  if (pendingCount_ != 0) {
    size_t taken = std::min<size_t>(count, BlockBytes - pendingCount_);
    std::memcpy(pending_ + pendingCount_, bytes, taken);
    pendingCount_ += static_cast<int>(taken);
    i = taken;
    if (pendingCount_ < BlockBytes) {
      return;
    }
    MixBlock(pending_);
    pendingCount_ = 0;
  }
  for (; i + BlockBytes <= count; i += BlockBytes) {
    MixBlock(bytes + i);
  }
  // Fewer than 32 bytes remain here, so pending_ never holds a full block between calls.
  std::memcpy(pending_, bytes + i, count - i);
  pendingCount_ = static_cast<int>(count - i);
}

uint64_t ContentChecksum::Value() const {
  uint64_t value = total_ * Prime1;
  for (uint64_t lane : lanes_) {
    value = Round(value, lane);
  }
  // The unfinished block, zero-filled; the count above tells trailing zero bytes apart.
  uint8_t rest[BlockBytes] = {};
  // Works on a copy, so that adding can go on afterwards.
  std::memcpy(rest, pending_, static_cast<size_t>(pendingCount_));
  for (int word = 0; word < BlockBytes / 8; ++word) {
    value = Round(value, LoadLowFirst(rest + 8 * word));
  }
  // The shifts carry high bits down into the low ones, which multiplication alone never does.
  value ^= value >> 33;
  value *= Prime2;
  value ^= value >> 29;
  return value;
}

bool ChecksumOfFile(const ShortText<255>& path, uint64_t& checksum) {
  DataFile file;
  OpenFile(file, path, OpenRead);
  if (LastIoResult != 0) {
    return false;
  }
  std::vector<uint8_t> buffer(ReadChunk);
  ContentChecksum sum;
  for (;;) {
    uint16_t read = ReadFile(file, buffer.data(), ReadChunk);
    if (LastIoResult != 0) {
      CloseFile(file);
      return false;
    }
    // A count of 0 without an error is the end of the file; shorter reads before it do no harm,
    // since Add takes any count.
    if (read == 0) {
      break;
    }
    sum.Add(buffer.data(), read);
  }
  CloseFile(file);
  checksum = sum.Value();
  // A failed close also gives false, although checksum is already set by then.
  return LastIoResult == 0;
}

}  // namespace kandrel
