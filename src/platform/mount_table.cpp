/*
 * Turns the value of an environment variable into mounted drives. ParseMountTable works on text
 * alone and stops at the first bad entry, while MountEntries checks the folders on the host and
 * then mounts them. The result is a message for the user, or an empty string when there is nothing
 * to report.
 */
#include "platform/mount_table.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>

#include "platform/drives.h"
#include "platform/host_path.h"

namespace kandrel::platform::drives {

namespace {

constexpr std::string_view VariableName = "KANDREL_DRIVES";

// The ';'-separated pieces of the value, empty ones included.
std::vector<std::string_view> SplitEntries(std::string_view value) {
  std::vector<std::string_view> entries;
  size_t start = 0;
  // The <= lets a trailing ';' yield a last empty piece; "a;" gives "a" and "". ParseMountTable
  // skips such pieces.
  while (start <= value.size()) {
    size_t end = value.find(';', start);
    if (end == std::string_view::npos) {
      end = value.size();
    }
    entries.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

char LetterOf(std::string_view text) {
  if (text.size() != 1) {
    return 0;
  }
  char c = text[0];
  if (c >= 'a' && c <= 'z') {
    return static_cast<char>(c - 'a' + 'A');
  }
  return (c >= 'A' && c <= 'Z') ? c : 0;
}

// The entry passed in is never empty, so a non-empty BadEntry is what marks a refused table for
// MountEntries. Entries parsed earlier are discarded with the old table.
MountTable Refused(std::string_view entry, std::string problem) {
  MountTable table;
  table.BadEntry = std::string(entry);
  table.Problem = std::move(problem);
  return table;
}

std::string LineFor(const std::string& entry, const std::string& problem) {
  return std::string(VariableName) + "-Eintrag \"" + entry + "\": " + problem;
}

}  // namespace

MountTable ParseMountTable(std::string_view value, const std::string& workingDirectory) {
  MountTable table;
  std::array<bool, 26> given{};
  for (std::string_view entry : SplitEntries(value)) {
    if (entry.empty()) {
      continue;
    }
    size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      return Refused(entry, "kein '=' zwischen Laufwerksbuchstabe und Ordner");
    }
    char letter = LetterOf(entry.substr(0, equals));
    if (letter == 0) {
      return Refused(entry, "das Laufwerk ist nicht ein Buchstabe von A bis Z");
    }
    std::string_view folder = entry.substr(equals + 1);
    if (folder.empty()) {
      return Refused(entry, "kein Ordner nach dem '='");
    }
    // LetterOf has already folded case and limited the letter to A to Z, so the index stays within
    // 0 to 25 and "c=/x;C=/y" counts as a duplicate.
    if (given[letter - 'A']) {
      return Refused(entry, std::string("Laufwerk ") + letter + ": ist doppelt angegeben");
    }
    given[letter - 'A'] = true;
    std::string absolute(folder);
    if (absolute[0] != '/') {
      absolute = JoinHost(workingDirectory, folder);
    }
    // Here ".." goes away as text, before realpath follows links in MountEntries: "/link/../x"
    // becomes "/x", wherever the link points.
    table.Entries.push_back(MountEntry{letter, LexicalHostPath(absolute), std::string(entry)});
  }
  return table;
}

std::string MountEntries(const MountTable& table, const std::string& workingDirectory) {
  if (!table.BadEntry.empty()) {
    return LineFor(table.BadEntry, table.Problem);
  }
  // All folders are checked before the first drive is mounted, so a bad entry late in the list
  // leaves no earlier one mounted.
  std::vector<std::string> realFolders;
  for (const MountEntry& entry : table.Entries) {
    char buffer[PATH_MAX];
    struct stat info {};
    if (realpath(entry.HostFolder.c_str(), buffer) == nullptr || stat(buffer, &info) != 0) {
      return LineFor(entry.Written, "Ordner nicht gefunden");
    }
    if (!S_ISDIR(info.st_mode)) {
      return LineFor(entry.Written, "kein Ordner");
    }
    realFolders.emplace_back(buffer);
  }
  // A value such as ";;" parses to no entries and leaves the current drive alone too.
  if (table.Entries.empty()) {
    return std::string();
  }
  // The check loop added one real folder per entry, in order, so index i matches in both lists.
  for (size_t i = 0; i < table.Entries.size(); ++i) {
    DriveProperties properties;
    properties.HostFolder = realFolders[i];
    MountDrive(table.Entries[i].Letter, properties);
  }
  PlaceCurrentDrive(workingDirectory);
  return std::string();
}

std::string MountDrivesFromEnvironment() {
  const char* value = std::getenv(std::string(VariableName).c_str());
  if (value == nullptr || *value == '\0') {
    return std::string();
  }
  char buffer[PATH_MAX];
  // If getcwd fails the directory is empty, and JoinHost then starts relative folders at "/".
  std::string workingDirectory = getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
  return MountEntries(ParseMountTable(value, workingDirectory), workingDirectory);
}

}  // namespace kandrel::platform::drives
