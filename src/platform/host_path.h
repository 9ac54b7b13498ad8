// Host paths as the drives use them: joined, trimmed and taken apart by text alone, without
// asking the host what the names stand for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kandrel::platform::drives {

/// The folder, one slash, the name.
std::string JoinHost(const std::string& folder, std::string_view name);
/// A host path as its folder (no trailing slash; "/" for the root) and its last name.
struct HostSplit {
  std::string Folder;
  std::string Name;
};
HostSplit SplitHost(const std::string& path);
/// The folder without trailing slashes ("/" stays).
std::string NormalizeHostFolder(std::string folder);
/// The absolute form of a host path (relative ones start in the working directory) with
/// "." and ".." taken away as text; links are not followed.
std::string LexicalHostPath(const std::string& hostPath);
/// Host path relative to a drive root, when the root holds it ("" for the root itself).
std::optional<std::string> BelowRoot(const std::string& path, const std::string& root);

}  // namespace kandrel::platform::drives
