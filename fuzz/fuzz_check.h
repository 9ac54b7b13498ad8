// What every fuzz target needs, also one that links a single pure unit: the input as text and
// a check that stops the run (so that libFuzzer keeps the input) when a property does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kandrel::fuzz {

/// The input as text; bytes past the capacity are the text's business, not the caller's.
inline std::string_view AsText(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

/// Reports a broken property with the target's name and aborts.
inline void Require(bool condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "property broken: %s\n", what);
    abort();
  }
}

}  // namespace kandrel::fuzz
