// Operations on DOS paths held as ShortText: trailing backslashes, directory, name and
// extension parts, removal of characters DOS refuses, and full-path expansion.
#pragma once

#include "base/short_text.h"

namespace kandrel {

ShortText<255> AddBackslash(ShortText<255> path);
/// Decides by length alone: a path of exactly three characters ('C:\') is never changed.
ShortText<255> RemoveBackslash(ShortText<255> path);
ShortText<255> DirPart(ShortText<255> path);
ShortText<80> NamePart(ShortText<255> path);
ShortText<80> ExtPart(ShortText<80> name);
/// Deletes / * ? " < > everywhere and every colon from the third position on.
void StripBadPathChars(ShortText<255>& path);
/// Upper-cased full path; asks DOS for the current drive and directory. A result longer than
/// 255 characters keeps its first 255.
ShortText<255> ExpandPath(ShortText<255> path);
/// As ExpandPath, but the tail that was given keeps its letter case. Leading colons are
/// dropped first; leading dots stay, so '.\x' and '..\x' are relative to the current directory.
ShortText<255> FullPath(ShortText<255> path);
/// A path in any form a user of this host writes ('/home/me/send', 'C:/home/me/send',
/// '\home\me\send', a relative 'send', a closing '/') as a full DOS path: slashes become
/// backslashes, which DOS takes them for, a run of them one, and FullPath does the rest.
ShortText<255> DosForm(ShortText<255> path);

}  // namespace kandrel
