/*
 * Handles host paths purely as text. JoinHost puts exactly one slash between folder and name, and
 * LexicalHostPath builds on it to make a relative path absolute before resolving its dots.
 */
#include "platform/host_path.h"

#include <unistd.h>

#include <climits>
#include <vector>

namespace kandrel::platform::drives {

std::string JoinHost(const std::string& folder, std::string_view name) {
  std::string out = folder;
  if (out.empty() || out.back() != '/') {
    out += '/';
  }
  out += name;
  return out;
}

HostSplit SplitHost(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return {".", path};
  }
  // A slash at index 0 means the parent is the root: "/a" gives "/" and "a", where the plain
  // substr would give an empty folder.
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string NormalizeHostFolder(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') {
    folder.pop_back();
  }
  return folder;
}

std::string LexicalHostPath(const std::string& hostPath) {
  std::string absolute = hostPath;
  if (absolute.empty() || absolute[0] != '/') {
    char buffer[PATH_MAX];
    absolute = JoinHost(getcwd(buffer, sizeof buffer) ? buffer : "/", hostPath);
  }
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < absolute.size()) {
    size_t end = absolute.find('/', start);
    if (end == std::string::npos) {
      end = absolute.size();
    }
    std::string part = absolute.substr(start, end - start);
    if (part == "..") {
      // A ".." at the root has nothing to remove and is dropped, so "/../a" becomes "/a".
      if (!parts.empty()) {
        parts.pop_back();
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) {
    out += '/' + part;
  }
  return out.empty() ? "/" : out;
}

std::optional<std::string> BelowRoot(const std::string& path, const std::string& root) {
  if (root == "/") {
    return path.substr(1);
  }
  if (path == root) {
    return std::string();
  }
  // The slash check keeps root "/a/b" from claiming "/a/bc"; "/a/b/c" gives "c".
  if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
      path[root.size()] == '/') {
    return path.substr(root.size() + 1);
  }
  return std::nullopt;
}

}  // namespace kandrel::platform::drives
