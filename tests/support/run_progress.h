// What a run has done so far, as the platform knows it at once: a temporary file's create is
// answered before the writer threads make the file on the host.
#pragma once

#include <string>

#include "platform/removal_list.h"

namespace kandrel::test_support {

/// Whether the run has created the temporary file (host folder and name) and not yet renamed
/// or removed it.
inline bool RunHasCreated(const std::string& hostFolder, const std::string& name) {
  return platform::removal::IsNoted(hostFolder, name);
}

}  // namespace kandrel::test_support
