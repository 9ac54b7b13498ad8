// Bytes of every value for tests and benchmarks, the same for the same seed: one byte per draw
// of a Mersenne twister.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>

namespace kandrel::test_support {

/// Fills the bytes from the generator; a long file is written block by block from one
/// generator without holding it whole.
inline void FillRandomBytes(std::span<char> bytes, std::mt19937& generator) {
  for (char& byte : bytes) {
    byte = static_cast<char>(generator() & 0xFF);
  }
}

inline std::string RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  FillRandomBytes(bytes, generator);
  return bytes;
}

}  // namespace kandrel::test_support
