// A fast 64-bit checksum of a file's content, taken from the bytes as they are read: the
// run record keeps it, so that a later run can tell the same file from one that changed at
// the same size and time. Not a cryptographic hash; the same bytes give the same value
// however they are cut into pieces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/short_text.h"

namespace kandrel {

class ContentChecksum {
 public:
  void Add(const uint8_t* bytes, size_t count);
  /// The value of everything added so far; adding may go on after it.
  uint64_t Value() const;

 private:
  static constexpr int BlockBytes = 32;
  void MixBlock(const uint8_t* block);
  // Four lanes over the words of each block of 32 bytes, so that their multiplications
  // overlap instead of waiting on one another.
  uint64_t lanes_[4] = {0x9E3779B97F4A7C15u, 0xC2B2AE3D27D4EB4Fu, 0x165667B19E3779F9u,
                        0x85EBCA77C2B2AE63u};
  uint64_t total_ = 0;
  uint8_t pending_[BlockBytes] = {};  // the bytes of an unfinished block
  int pendingCount_ = 0;
};

/// The checksum of the whole file at `path`, read through the DOS services; false, with
/// LastIoResult, when it cannot be read whole.
bool ChecksumOfFile(const ShortText<255>& path, uint64_t& checksum);

}  // namespace kandrel
