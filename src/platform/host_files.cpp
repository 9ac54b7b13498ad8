#include "platform/host_files.h"

#include <sys/stat.h>

#include "platform/temporaries.h"

namespace kandrel::platform::host {
namespace {

struct InUse {
  std::unique_ptr<HostFiles> Files;
  Kind Chosen = Kind::Fast;
};

InUse& Current() {
  static InUse current{MakeFastHostFiles(Levers{}), Kind::Fast};
  return current;
}

}  // namespace

bool Status::IsFolder() const {
  return S_ISDIR(Mode);
}

bool Status::IsRegularFile() const {
  return S_ISREG(Mode);
}

HostFiles& Files() {
  return *Current().Files;
}

void UseHostFiles(Kind kind, const Levers& levers) {
  InUse& current = Current();
  current.Files.reset();  // its files are closed before the new ones start
  current.Files = kind == Kind::Plain ? MakePlainHostFiles() : MakeFastHostFiles(levers);
  current.Chosen = kind;
}

void UseHostFiles(std::unique_ptr<HostFiles> files) {
  InUse& current = Current();
  current.Files.reset();
  current.Files = std::move(files);
  current.Chosen = Kind::Plain;
}

void ResetHostFiles() {
  UseHostFiles(Kind::Fast);
  temporaries::ResetRemovals();
}

Kind HostFilesKind() {
  return Current().Chosen;
}

}  // namespace kandrel::platform::host
