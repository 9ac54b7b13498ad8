// The steps of a commit in keystone order as the commit tests name them, for a series of
// `parts` parts that replaces an older one of `oldParts`: the data synced, the old KND1.MSG
// removed, the folder synced, the parts placed from the highest number down, the old tail
// removed, the folder synced, KND1.MSG placed, the folder synced, the record removed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kandrel::test_support {

inline std::vector<std::string> KeystoneSteps(size_t parts, size_t oldParts) {
  std::vector<std::string> steps = {"data", "remove KND1.MSG", "folder"};
  for (size_t n = parts; n >= 2; --n) {
    steps.push_back("place KND" + std::to_string(n) + ".MSG");
  }
  for (size_t n = parts + 1; n <= oldParts; ++n) {
    steps.push_back("remove KND" + std::to_string(n) + ".MSG");
  }
  steps.insert(steps.end(), {"folder", "place KND1.MSG", "folder", "remove KNDSERIE.$$$"});
  return steps;
}

}  // namespace kandrel::test_support
