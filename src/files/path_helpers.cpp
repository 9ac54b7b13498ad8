#include "files/path_helpers.h"

#include <cstring>
#include <string>
#include <string_view>

#include "base/text_helpers.h"
#include "platform/dos.h"

namespace kandrel {
namespace {

constexpr unsigned char Backslash = '\\';

int LastIndexOf(const ShortText<255>& text, unsigned char c) {
  for (int i = text.Size() - 1; i >= 0; --i) {
    if (text[i] == c) {
      return i;
    }
  }
  return -1;
}

// The current directory of a drive as a backslash, the directory and (outside the root) a
// closing backslash; a drive that DOS refuses, or a letter that names no drive, gets the
// root's single backslash.
std::string CurrentDirectoryOf(unsigned char driveLetter) {
  if (driveLetter < 'A' || driveLetter > 'Z') {
    return "\\";
  }
  uint8_t driveNumber = static_cast<uint8_t>(driveLetter - 'A' + 1);
  platform::dos::DirectoryReply reply = platform::dos::GetCurrentDirectory(driveNumber);
  if (reply.Error != 0 || reply.Directory.empty()) {
    return "\\";
  }
  return "\\" + reply.Directory + "\\";
}

// Called at each backslash and at the end of the walk: drops a "." component with the
// backslash before it, and a ".." component with the component before it. The first two
// characters are the drive and are never touched.
void FinishComponent(std::string& path) {
  constexpr size_t driveLength = 2;
  size_t separator = path.rfind('\\');
  if (separator == std::string::npos || separator < driveLength) {
    return;
  }
  std::string_view component = std::string_view(path).substr(separator + 1);
  if (component == ".") {
    path.erase(separator);
  } else if (component == "..") {
    path.erase(separator);
    size_t previous = path.rfind('\\');
    if (previous != std::string::npos && previous >= driveLength) {
      path.erase(previous);
    }
  }
}

}  // namespace

ShortText<255> AddBackslash(ShortText<255> path) {
  if (path.Empty() || path.Last() != Backslash) {
    path.Append(Backslash);
  }
  return path;
}

ShortText<255> RemoveBackslash(ShortText<255> path) {
  if (path.Size() != 3 && !path.Empty() && path.Last() == Backslash) {
    path.Truncate(path.Size() - 1);
  }
  return path;
}

ShortText<255> DirPart(ShortText<255> path) {
  path.Truncate(LastIndexOf(path, Backslash) + 1);
  return path;
}

ShortText<80> NamePart(ShortText<255> path) {
  int separator = LastIndexOf(path, Backslash);
  return ShortText<80>(path.View().substr(separator + 1));
}

ShortText<80> ExtPart(ShortText<80> name) {
  ShortText<255> whole(name);
  int dot = LastIndexOf(whole, '.');
  if (dot < 0) {
    return ShortText<80>();
  }
  return ShortText<80>(whole.View().substr(dot + 1));
}

void StripBadPathChars(ShortText<255>& path) {
  ShortText<255> kept;
  int position = 0;  // where the byte stands once the bad characters are gone
  for (int i = 0; i < path.Size(); ++i) {
    const unsigned char c = path[i];
    if (c == '/' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>') {
      continue;
    }
    // The drive colon stands at the second position; any colon from the third on goes.
    if (c != ':' || position < 2) {
      kept.Append(c);
    }
    ++position;
  }
  path = kept;
}

// A result longer than 255 characters keeps its first 255; the work itself is done on an
// unbounded text, so ".." components past that point still shorten the path first.
ShortText<255> ExpandPath(ShortText<255> path) {
  std::string_view given = path.View();
  unsigned char driveLetter;
  if (given.size() >= 2 && given[1] == ':') {
    driveLetter = UpperCaseChar(static_cast<unsigned char>(given[0]));
    given.remove_prefix(2);
  } else {
    driveLetter = static_cast<unsigned char>('A' + platform::dos::GetCurrentDrive());
  }
  std::string whole(1, static_cast<char>(driveLetter));
  whole += ':';
  if (given.empty() || given[0] != '\\') {
    whole += CurrentDirectoryOf(driveLetter);
  }
  whole += given;

  std::string expanded;
  expanded.reserve(whole.size() + 1);
  for (size_t i = 0; i < whole.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(whole[i]);
    if (c == Backslash && i >= 2) {
      FinishComponent(expanded);
    }
    expanded += static_cast<char>(UpperCaseChar(c));
  }
  FinishComponent(expanded);
  if (expanded.back() == ':') {
    expanded += '\\';
  }
  return ShortText<255>(expanded);
}

ShortText<255> FullPath(ShortText<255> path) {
  // Only leading colons go: leading dots are kept, so that '.\File.txt' and '..\File.txt'
  // stay relative to the current directory instead of landing in the root.
  ShortText<255> tail = path;
  while (!tail.Empty() && tail[0] == ':') {
    tail.Delete(0, 1);
  }
  ShortText<255> full = ExpandPath(tail);

  // What ExpandPath copied literally: the part after the last colon and after the last
  // ".\" (the end of a "." or ".." component).
  tail.Delete(0, LastIndexOf(tail, ':') + 1);
  size_t dot = tail.View().rfind(".\\");
  if (dot != std::string_view::npos) {
    tail.Delete(0, static_cast<int>(dot) + 1);
  }

  int length = tail.Size();
  if (length <= full.Size() &&
      full.View().substr(full.Size() - length) == UpperCaseText(tail).View()) {
    std::memcpy(&full[full.Size() - length], tail.Chars, length);
  }
  return full;
}

ShortText<255> DosForm(ShortText<255> path) {
  ShortText<255> dos;
  for (int i = 0; i < path.Size(); ++i) {
    unsigned char c = path[i] == '/' ? Backslash : path[i];
    if (c != Backslash || dos.Empty() || dos.Last() != Backslash) {
      dos.Append(c);
    }
  }
  return FullPath(dos);
}

}  // namespace kandrel
