// What a run has done so far, as the platform knows it at once: a temporary file's create is
// answered before the writer threads make the file on the host.
#pragma once

#include <string>

#include "platform/temporaries.h"

namespace kandrel::test_support {

/// Whether the run has created the file of part n (in the import folder itself, or in its
/// folder of the run's folders there; a host path) and not yet placed, kept or removed it.
inline bool RunHasCreatedPart(const std::string& importFolder, int part) {
  std::string folder = importFolder + "/KND$" + std::to_string((part - 1) % 4 + 1);
  return platform::temporaries::IsNoted(folder, "KND" + std::to_string(part) + ".$$$") ||
         platform::temporaries::IsNoted(importFolder, "KND" + std::to_string(part) + ".MSG");
}

}  // namespace kandrel::test_support
