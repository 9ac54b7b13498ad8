// The host calls that both host files make in the same way: an open with its truncation, a
// create that never goes through a link, and a status taken from the host's statx record.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/host_files.h"

namespace kandrel::platform::host {

/// The open flags of an access, never making the file a controlling terminal.
int OpenFlags(Access access);
/// A host file opened as asked; -1 with errno set when the host refused.
int OpenHostFile(const std::string& path, Access access, Truncate truncate);
/// A new host file under a name no entry takes, never through a link; -1 with errno set. A
/// temporary one is noted before it exists, so that no signal finds it made and not noted.
int CreateHostFile(const std::string& folder, const std::string& name, const CreateHow& how);
/// The status of a host path, with the file's birth time where its file system keeps one.
Status StatusOfHostPath(const std::string& path, bool followLink);
/// The same of an open host file.
Status StatusOfHostFile(int fd);

}  // namespace kandrel::platform::host
