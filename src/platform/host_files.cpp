/*
 * Holds the one HostFiles object in use, which Files hands out by reference; replacing it destroys
 * the old one, so such a reference must not be kept across UseHostFiles.
 */
#include "platform/host_files.h"

#include <sys/stat.h>

#include "platform/temporaries.h"

namespace kandrel::platform::host {
namespace {

// Built on first use, even when that use is a replacement.
std::unique_ptr<HostFiles>& Current() {
  static std::unique_ptr<HostFiles> current = MakeFastHostFiles(Levers{});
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
  return *Current();
}

void UseHostFiles(Kind kind, const Levers& levers) {
  Current().reset();  // its files are closed before the new ones start
  Current() = kind == Kind::Plain ? MakePlainHostFiles() : MakeFastHostFiles(levers);
}

void UseHostFiles(std::unique_ptr<HostFiles> files) {
  // `files` must not be null, since Files dereferences it unchecked.
  Current().reset();
  Current() = std::move(files);
}

void ResetHostFiles() {
  UseHostFiles(Kind::Fast);
  temporaries::ResetRemovals();
}

}  // namespace kandrel::platform::host
