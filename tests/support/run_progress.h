// What a run has done so far, as the platform knows it at once: a temporary file's create is
// answered before the writer threads make the file on the host.
#pragma once

#include <string>

#include "platform/temporaries.h"

namespace kandrel::test_support {

/// Whether the run has created the temporary file of part n (in its folder of the run's
/// folders inside the import folder, a host path) and not yet renamed or removed it.
inline bool RunHasCreatedPart(const std::string& importFolder, int part) {
  std::string folder = importFolder + "/KND$" + std::to_string((part - 1) % 4 + 1);
  return platform::temporaries::IsNoted(folder, "KND" + std::to_string(part) + ".$$$");
}

}  // namespace kandrel::test_support
