#include "message/content_checksum.h"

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
  if constexpr (std::endian::native == std::endian::big) {
    word = __builtin_bswap64(word);
  }
  return word;
}

}  // namespace

void ContentChecksum::Mix(uint64_t word) {
  state_ = std::rotl(state_ ^ (word * Prime2), 31) * Prime1;
}

void ContentChecksum::Add(const uint8_t* bytes, size_t count) {
  total_ += count;
  size_t i = 0;
  while (pendingCount_ != 0 && i < count) {
    pending_ |= static_cast<uint64_t>(bytes[i++]) << (8 * pendingCount_);
    if (++pendingCount_ == 8) {
      Mix(pending_);
      pending_ = 0;
      pendingCount_ = 0;
    }
  }
  for (; i + 8 <= count; i += 8) {
    Mix(LoadLowFirst(bytes + i));
  }
  for (; i < count; ++i) {
    pending_ |= static_cast<uint64_t>(bytes[i]) << (8 * pendingCount_);
    ++pendingCount_;
  }
}

uint64_t ContentChecksum::Value() const {
  ContentChecksum last = *this;
  // The count goes in too, so that trailing zero bytes change the value.
  last.Mix(last.pending_ ^ (static_cast<uint64_t>(last.pendingCount_) << 56));
  last.Mix(total_);
  uint64_t value = last.state_;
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
    if (read == 0) {
      break;
    }
    sum.Add(buffer.data(), read);
  }
  CloseFile(file);
  checksum = sum.Value();
  return LastIoResult == 0;
}

}  // namespace kandrel
