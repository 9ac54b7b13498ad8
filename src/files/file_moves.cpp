/*
 * Makes and removes folders, renames files and asks for host identities, each through one DOS
 * service. Paths first go through ServicePath; one that it refuses ends as IoPathNotFound without
 * reaching DOS. Every operation passes its outcome through Store, so LastIoResult is current on
 * return.
 */
#include "files/file_moves.h"

#include "files/data_file.h"
#include "platform/dos.h"

namespace kandrel {

namespace dos = platform::dos;

namespace {

bool OnLongNameDrive(const char* path) {
  return path[0] != 0 && DriveHasLongNames(static_cast<unsigned char>(path[0]));
}

// SetPendingIoError ignores 0, so a success gives 0 only if nothing was pending before; an older
// pending number would come out here instead.
void Store(uint16_t error) {
  SetPendingIoError(error);
  StoreIoResult();
}

// The values are matched to the fields of FileIdentity by position, so their order must follow the
// struct. A failure gives Known false, which SameFileAs never matches, not even with another
// unknown identity.
FileIdentity IdentityOf(const dos::IdentityReply& reply) {
  Store(reply.Error);
  if (reply.Error != 0) {
    return {};
  }
  return {true, reply.Device, reply.Inode, reply.ChangeSeconds, reply.ChangeNanoseconds};
}

}  // namespace

void MakeRunFolder(ShortText<255> path) {
  char servicePath[256];
  Store(ServicePath(path, servicePath) ? dos::MakeTemporaryFolder(servicePath).Error
                                       : uint16_t{IoPathNotFound});
}

void MakeFolder(ShortText<255> path) {
  char servicePath[256];
  Store(ServicePath(path, servicePath) ? dos::LfnMakeDirectory(servicePath).Error
                                       : uint16_t{IoPathNotFound});
}

void RemoveFolder(ShortText<255> path) {
  char servicePath[256];
  Store(ServicePath(path, servicePath) ? dos::RemoveDirectory(servicePath).Error
                                       : uint16_t{IoPathNotFound});
}

void RenameFile(ShortText<255> from, ShortText<255> to) {
  char fromPath[256];
  char toPath[256];
  // Both paths are checked before DOS is called, so a refused target leaves the source untouched.
  // The drive of the source alone then picks the service.
  if (!ServicePath(from, fromPath) || !ServicePath(to, toPath)) {
    Store(IoPathNotFound);
    return;
  }
  Store(OnLongNameDrive(fromPath) ? dos::LfnRenameFile(fromPath, toPath).Error
                                  : dos::RenameFile(fromPath, toPath).Error);
}

FileIdentity IdentityOfFile(const DataFile& file) {
  if (!file.IsOpen) {
    Store(IoNotOpen);
    return {};
  }
  return IdentityOf(dos::GetHandleIdentity(file.Handle));
}

FileIdentity IdentityOfPath(ShortText<255> path, bool followLink) {
  char servicePath[256];
  if (!ServicePath(path, servicePath)) {
    Store(IoPathNotFound);
    return {};
  }
  return IdentityOf(dos::GetPathIdentity(servicePath, followLink));
}

}  // namespace kandrel
