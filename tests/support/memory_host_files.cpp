/*
 * An in-memory tree of files, folders and links answers host file calls with the host's error
 * numbers and order of checks, so that tests need no disk. WalkToParent resolves a path up to its
 * last name and Find resolves that name too; they call each other when a link lies on the way.
 * Calls that change names then edit the folder the walk gave and stamp times from the one clock in
 * Tick. Folder entries own the nodes, and open files and locks share that ownership, so a removed
 * file lives on while open. The walks hand out bare pointers, good only while the tree still holds
 * the node.
 */
#include "support/memory_host_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>

#include "platform/host_path.h"
#include "platform/temporaries.h"

namespace kandrel::test_support {

namespace host = platform::host;

namespace {

// Reported for each node alike, so two nodes of the tree differ in the inode number.
constexpr uint64_t TwinDevice = 0x4b4e;
// Every stored page has exactly this many bytes; the arithmetic in ReadAt, WriteAt and Resize
// depends on it.
constexpr size_t PageSize = 4096;
constexpr int MostLinksFollowed = 40;  // the host's limit on links in one lookup
constexpr size_t LongestName = 255;
constexpr size_t LongestPath = 4096;  // the zero byte included, as the host counts
constexpr uint64_t FolderSize = 4096;
constexpr size_t MostNotedFolders = 255;  // folders the temporaries hold handles of
constexpr int64_t DayNanoseconds = 86'400'000'000'000;

// The values index the kinds tables in StatusOfNode and ListFolder, so their order must match
// those tables.
enum Kind { KindFile, KindFolder, KindLink };

// Equal times are not before each other. Tick relies on this to step past a repeated time, and
// Accessed to stamp a file whose times are still equal.
bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The second term may be negative: from 1 s 900,000,000 ns to 3 s 100,000,000 ns gives
// 2,000,000,000 - 800,000,000 = 1,200,000,000.
int64_t NanosecondsBetween(const timespec& from, const timespec& to) {
  return (static_cast<int64_t>(to.tv_sec) - from.tv_sec) * 1'000'000'000 +
         (to.tv_nsec - from.tv_nsec);
}

// The host sees a path up to its first zero byte.
std::string_view HostText(const std::string& path) {
  // Without a zero byte, find gives npos and the whole path is kept. The view borrows from the
  // path and must not outlive it.
  return std::string_view(path).substr(0, path.find('\0'));
}

}  // namespace

// Lookups give bare pointers; shared_from_this turns one back into an owner for a handle, a lock
// or a second name. It needs nodes made by make_shared, as NewNode does.
struct MemoryHostFiles::Node : std::enable_shared_from_this<Node> {
  int Type = KindFile;
  uint64_t Inode = 0;
  uint32_t Permissions = 0;
  // A file's bytes in pages; a page never written reads as zeros, so that a write far past
  // the end costs what the host's sparse file costs.
  std::map<uint64_t, std::vector<uint8_t>> Pages;
  uint64_t Size = 0;
  std::string Target;  // of a link
  struct Named {
    std::shared_ptr<Node> Entry;
    uint64_t Made = 0;  // the order of the names' making
  };
  // The map sorts by name, while a listing goes by Made.
  std::map<std::string, Named> Entries;  // of a folder
  // Not an owner, since the parent already owns this folder and a second owning pointer would make
  // a cycle that is never freed.
  Node* Parent = nullptr;                // of a folder; the root is its own
  // Kept on the node, so two paths to one folder meet the same lock.
  bool Locked = false;                   // of a folder
  timespec WriteTime{};
  timespec AccessTime{};
  timespec ChangeTime{};
  timespec BirthTime{};

  bool IsFolder() const { return Type == KindFolder; }

  // Returns how much was read, 0 at or past the end. With Size 5000, a read of 2000 bytes at 4000
  // is cut to 1000: 96 bytes from page 0 and 904 from page 1.
  size_t ReadAt(uint64_t at, uint8_t* out, size_t count) const {
    if (at >= Size) {
      return 0;
    }
    count = static_cast<size_t>(std::min<uint64_t>(count, Size - at));
    for (size_t done = 0; done < count;) {
      uint64_t place = at + done;
      size_t offset = place % PageSize;
      size_t piece = std::min(count - done, PageSize - offset);
      auto page = Pages.find(place / PageSize);
      if (page == Pages.end()) {
        std::memset(out + done, 0, piece);
      } else {
        std::memcpy(out + done, page->second.data() + offset, piece);
      }
      done += piece;
    }
    return count;
  }

  void WriteAt(uint64_t at, const uint8_t* bytes, size_t count) {
    for (size_t done = 0; done < count;) {
      uint64_t place = at + done;
      size_t offset = place % PageSize;
      size_t piece = std::min(count - done, PageSize - offset);
      std::vector<uint8_t>& page = Pages[place / PageSize];
      // A new page starts empty and is filled up with zeros; a page that exists already has this
      // size and keeps its bytes.
      page.resize(PageSize);
      std::memcpy(page.data() + offset, bytes + done, piece);
      done += piece;
    }
    // A write inside the file leaves the size alone. A count of 0 past the end would still raise
    // it, so Write returns before it gets here with one.
    Size = std::max<uint64_t>(Size, at + count);
  }

  // The bytes past a shrunk end are gone, so that a file grown again reads zeros there.
  void Resize(uint64_t size) {
    if (size < Size) {
      // Rounding up spares the page that the new end cuts through. For size 5000 the pages from 2
      // on go, and page 1 is zeroed from byte 904; for 8192 the cut falls between pages and
      // nothing is left to zero.
      Pages.erase(Pages.lower_bound((size + PageSize - 1) / PageSize), Pages.end());
      auto last = Pages.find(size / PageSize);
      if (last != Pages.end()) {
        std::fill(last->second.begin() + static_cast<ptrdiff_t>(size % PageSize),
                  last->second.end(), uint8_t{0});
      }
    }
    // Growing stores no page, because ReadAt gives zeros where one is absent.
    Size = size;
  }

  // Gives the entry itself, a link not followed, or null when the name is absent.
  Node* Lookup(const std::string& name) const {
    auto found = Entries.find(name);
    return found == Entries.end() ? nullptr : found->second.Entry.get();
  }

  // For changed bytes or changed entries. Where only a node's names change, the callers set
  // ChangeTime alone.
  void Changed(const timespec& now) {
    WriteTime = now;
    ChangeTime = now;
  }
};

// A path taken apart up to its last name, as the host does before a create, a rename or a
// removal.
struct MemoryHostFiles::Walk {
  // Root stands for a path of slashes alone. The three kinds besides Named give no entry to make
  // or remove, and each caller answers them with its own error.
  enum Last { Named, Root, Dot, DotDot };

  int Error = 0;
  // Null when Error is set, so Error must be looked at first.
  Node* Folder = nullptr;  // the folder that holds the last name
  std::string Name;        // the last name when it is Named
  Last Kind = Named;
  bool TrailingSlash = false;
};

// In the order the host checks. A name with a slash behind it asks for a folder.
int MemoryHostFiles::NewNameRefusal(const Walk& walk, bool folder) {
  if (walk.Error != 0) {
    return walk.Error;
  }
  if (walk.Kind != Walk::Named) {
    return EEXIST;
  }
  if (walk.Name.size() > LongestName) {
    return ENAMETOOLONG;
  }
  // The lookup does not follow links, so a link that leads nowhere still takes the name.
  if (walk.Folder->Lookup(walk.Name) != nullptr) {
    return EEXIST;
  }
  return walk.TrailingSlash && !folder ? ENOENT : 0;
}

MemoryHostFiles::MemoryHostFiles() {
  // The mask can be read only by setting it, so it is put back at once. It is read here once; a
  // later change of the process mask does not reach the tree.
  umask_ = umask(0);
  umask(umask_);
  privileged_ = geteuid() == 0;
  root_ = NewNode(KindFolder, 0755, Tick());
  // Being its own parent keeps "/.." at the root and gives the climb in Holds its end.
  root_->Parent = root_.get();
}

MemoryHostFiles::~MemoryHostFiles() {
  // Folders hold their entries; a deep tree is taken apart from the bottom without recursion.
  std::vector<std::shared_ptr<Node>> pending{root_};
  root_.reset();
  while (!pending.empty()) {
    std::shared_ptr<Node> node = std::move(pending.back());
    pending.pop_back();
    for (auto& [name, named] : node->Entries) {
      // Once its entries are moved out, a node frees nothing below itself when its last owner lets
      // go, so the depth of the tree costs no stack.
      pending.push_back(std::move(named.Entry));
    }
    node->Entries.clear();
  }
}

// Each time is later than the one before, even when the clock stands still or is set back, so two
// changes can be told apart. From 5 s 999,999,999 ns a standing clock gives 6 s 0 ns, which
// becomes 6 s 1 ns.
timespec MemoryHostFiles::Tick() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (!Before(last_, now)) {
    now = last_;
    if (++now.tv_nsec == 1'000'000'000) {
      now.tv_nsec = 0;
      ++now.tv_sec;
    }
  }
  // A time without a fraction of a second reads as one from a file system of whole seconds.
  if (now.tv_nsec == 0) {
    now.tv_nsec = 1;
  }
  last_ = now;
  return now;
}

std::shared_ptr<MemoryHostFiles::Node> MemoryHostFiles::NewNode(int kind, uint32_t permissions,
                                                                const timespec& now) {
  auto node = std::make_shared<Node>();
  node->Type = kind;
  // Numbers are not used again after a removal, so a file made anew under an old name shows a new
  // inode.
  node->Inode = nextInode_++;
  node->Permissions = permissions;
  node->WriteTime = node->AccessTime = node->ChangeTime = node->BirthTime = now;
  return node;
}

void MemoryHostFiles::Enter(Node& folder, const std::string& name, std::shared_ptr<Node> node) {
  // A file may have several names through Link and so keeps no parent; a folder has one, which
  // must follow it when it is renamed.
  if (node->IsFolder()) {
    node->Parent = &folder;
  }
  // An entry under this name would be replaced silently, so callers first make sure that it is
  // free. The fresh Made number puts a renamed entry last in a listing.
  folder.Entries[name] = Node::Named{std::move(node), nextMade_++};
}

host::Status MemoryHostFiles::StatusOfNode(const Node& node) const {
  static constexpr uint32_t kinds[] = {S_IFREG, S_IFDIR, S_IFLNK};
  host::Status status;
  status.Device = TwinDevice;
  status.Inode = node.Inode;
  status.Mode = kinds[node.Type] | node.Permissions;
  // Each node belongs to the current user, which is why MayWrite and MayRead look at the owner's
  // bits alone.
  status.Owner = geteuid();
  status.Group = getegid();
  // A link's size is the length of its target text: a link to "a/b" has size 3.
  status.Size = node.Type == KindFile     ? node.Size
                : node.Type == KindFolder ? FolderSize
                                          : node.Target.size();
  status.WriteTime = node.WriteTime;
  status.AccessTime = node.AccessTime;
  status.ChangeTime = node.ChangeTime;
  status.BirthTime = node.BirthTime;
  return status;
}

bool MemoryHostFiles::MayWrite(const Node& node) const {
  return privileged_ || (node.Permissions & S_IWUSR) != 0;
}

bool MemoryHostFiles::MayRead(const Node& node) const {
  return privileged_ || (node.Permissions & S_IRUSR) != 0;
}

// ---------------------------------------------------------------- paths

MemoryHostFiles::Walk MemoryHostFiles::WalkToParent(Node* start, std::string_view path,
                                                    int& linksLeft) {
  // The last name is handed back without being looked up, so one walk serves making, finding and
  // removing. For "/a/b/../c/" the folder goes to a, to b and back to a; Name is "c" and
  // TrailingSlash is set.
  Walk walk;
  if (path.empty()) {
    walk.Error = ENOENT;
    return walk;
  }
  // An absolute path, a link's target included, starts at the root; a relative target starts in
  // the folder that holds the link.
  Node* folder = path[0] == '/' ? root_.get() : start;
  std::vector<std::string_view> names;
  for (size_t at = 0; at < path.size();) {
    size_t end = std::min(path.find('/', at), path.size());
    // Doubled slashes leave empty pieces, which are dropped.
    if (end > at) {
      names.push_back(path.substr(at, end - at));
    }
    at = end + 1;
  }
  walk.TrailingSlash = path.back() == '/';
  for (size_t index = 0; index + 1 < names.size(); ++index) {
    std::string_view name = names[index];
    if (name == ".") {
      continue;
    }
    if (name == "..") {
      // A link before this name has already been replaced by what it leads to, so ".." climbs from
      // there and not from the link's own folder.
      folder = folder->Parent;
      continue;
    }
    if (name.size() > LongestName) {
      walk.Error = ENAMETOOLONG;
      return walk;
    }
    Node* next = folder->Lookup(std::string(name));
    if (next == nullptr) {
      walk.Error = ENOENT;
      return walk;
    }
    if (next->Type == KindLink) {
      // The count is shared by reference with the nested lookups, so links that lead in a circle
      // end too: 40 are followed and the 41st gives ELOOP.
      if (linksLeft-- == 0) {
        walk.Error = ELOOP;
        return walk;
      }
      // The target may pass through further links. The variable next is overwritten only on
      // success, when it holds the final node.
      if (int error = Find(folder, next->Target, true, linksLeft, next); error != 0) {
        walk.Error = error;
        return walk;
      }
    }
    if (!next->IsFolder()) {
      walk.Error = ENOTDIR;
      return walk;
    }
    folder = next;
  }
  walk.Folder = folder;
  if (names.empty()) {
    walk.Kind = Walk::Root;
  } else if (names.back() == ".") {
    walk.Kind = Walk::Dot;
  } else if (names.back() == "..") {
    walk.Kind = Walk::DotDot;
  } else {
    // Its length is not checked here; callers do that at the point where the host would.
    walk.Name = std::string(names.back());
  }
  return walk;
}

int MemoryHostFiles::Find(Node* start, std::string_view path, bool followLast, int& linksLeft,
                          Node*& found) {
  Walk walk = WalkToParent(start, path, linksLeft);
  if (walk.Error != 0) {
    return walk.Error;
  }
  // This already answers Root and Dot, which mean the folder itself.
  Node* node = walk.Folder;
  if (walk.Kind == Walk::DotDot) {
    node = walk.Folder->Parent;
  } else if (walk.Kind == Walk::Named) {
    if (walk.Name.size() > LongestName) {
      return ENAMETOOLONG;
    }
    node = walk.Folder->Lookup(walk.Name);
    if (node == nullptr) {
      return ENOENT;
    }
    // A slash behind a link's name asks for what it leads to.
    if (node->Type == KindLink && (followLast || walk.TrailingSlash)) {
      if (linksLeft-- == 0) {
        return ELOOP;
      }
      // Links are followed to the end here, even when the slash alone asked for it, so what comes
      // back is not a link.
      if (int error = Find(walk.Folder, node->Target, true, linksLeft, node); error != 0) {
        return error;
      }
    }
  }
  if (walk.TrailingSlash && !node->IsFolder()) {
    return ENOTDIR;
  }
  found = node;
  return 0;
}

int MemoryHostFiles::FindPath(const std::string& path, bool followLast, Node*& found) {
  std::string_view text = HostText(path);
  // The closing zero byte counts, so 4095 characters pass and 4096 are refused.
  if (text.size() >= LongestPath) {
    return ENAMETOOLONG;
  }
  int linksLeft = MostLinksFollowed;
  // There is no working folder: "a/b" and "/a/b" find the same node.
  return Find(root_.get(), text, followLast, linksLeft, found);
}

MemoryHostFiles::Walk MemoryHostFiles::ParentOf(const std::string& path) {
  std::string_view text = HostText(path);
  if (text.size() >= LongestPath) {
    Walk walk;
    walk.Error = ENAMETOOLONG;
    return walk;
  }
  int linksLeft = MostLinksFollowed;
  return WalkToParent(root_.get(), text, linksLeft);
}

// ---------------------------------------------------------------- open files

host::FileNumber MemoryHostFiles::Take(std::shared_ptr<Node> node, host::Access mode) {
  // The lowest free number is taken, as the host does: with 0 and 2 open and 1 closed, the next
  // file gets 1.
  size_t free = 0;
  while (free < files_.size() && files_[free].Entry) {
    ++free;
  }
  if (free == files_.size()) {
    files_.emplace_back();
  }
  files_[free] = OpenFile{std::move(node), mode, 0};
  return static_cast<host::FileNumber>(free);
}

MemoryHostFiles::OpenFile* MemoryHostFiles::At(host::FileNumber file) {
  if (file < 0 || static_cast<size_t>(file) >= files_.size() || !files_[file].Entry) {
    return nullptr;
  }
  // Points into the table, which Take may move as it grows, so the pointer must not be kept across
  // an open.
  return &files_[file];
}

host::Opened MemoryHostFiles::Open(const std::string& path, host::Access access,
                                   host::Truncate truncate) {
  Node* node = nullptr;
  if (int error = FindPath(path, true, node); error != 0) {
    return {error};
  }
  bool writes = access != host::Access::Read;
  if (node->IsFolder()) {
    // A folder opens for reading alone; its size is never 0, so it is never emptied.
    if (writes || truncate == host::Truncate::Empty) {
      return {EISDIR};
    }
    if (truncate == host::Truncate::EmptyIfNotEmpty) {
      return {EINVAL};
    }
  } else {
    bool reads = access != host::Access::Write;
    if ((reads && !MayRead(*node)) ||
        ((writes || truncate == host::Truncate::Empty) && !MayWrite(*node))) {
      return {EACCES};
    }
    // The host empties at the open even a file that is empty already, and a handle for
    // reading alone too; only the emptying after the open needs a handle that writes.
    bool empties = truncate == host::Truncate::Empty ||
                   (truncate == host::Truncate::EmptyIfNotEmpty && node->Size != 0);
    if (empties && truncate == host::Truncate::EmptyIfNotEmpty && !writes) {
      return {EINVAL};
    }
    if (empties) {
      // The old bytes go before the handle is given out, for other handles on the same node too.
      node->Resize(0);
      node->Changed(Tick());
    }
  }
  return {0, Take(node->shared_from_this(), access)};
}

host::Opened MemoryHostFiles::Create(const std::string& folder, const std::string& name,
                                     const host::CreateHow& how) {
  // The name is noted before the path is checked, so the folder stays noted even when the create
  // then fails.
  if (how.Temporary && !NotesTemporary(folder, name)) {
    return {EACCES};
  }
  Walk walk = ParentOf(platform::drives::JoinHost(folder, name));
  if (walk.Error != 0) {
    return {walk.Error};
  }
  // Never through a link, never over a name that stands.
  if (walk.Kind != Walk::Named) {
    return {EEXIST};
  }
  if (walk.TrailingSlash) {
    return {EISDIR};
  }
  if (walk.Name.size() > LongestName) {
    return {ENAMETOOLONG};
  }
  if (walk.Folder->Lookup(walk.Name) != nullptr) {
    return {EEXIST};
  }
  timespec now = Tick();
  // With a mask of 022 a plain file gets 0644 and a read-only one 0444. Rights are not checked for
  // the new handle, so even a read-only file can be filled by the one who made it.
  std::shared_ptr<Node> file = NewNode(KindFile, (how.ReadOnly ? 0444 : 0666) & ~umask_, now);
  Enter(*walk.Folder, walk.Name, file);
  walk.Folder->Changed(now);
  return {0, Take(std::move(file), how.Mode)};
}

// As a disk mounted relatime stamps a read: when the last access is older than the last
// change, or a day old.
void MemoryHostFiles::Accessed(Node& node) {
  timespec now = Tick();
  // Equal times count as stale, so the first read of a new file stamps it. A file written at 10
  // and read at 11 keeps 11 when read again at 12, until a day has passed.
  if (!Before(node.WriteTime, node.AccessTime) || !Before(node.ChangeTime, node.AccessTime) ||
      NanosecondsBetween(node.AccessTime, now) >= DayNanoseconds) {
    node.AccessTime = now;
  }
}

ssize_t MemoryHostFiles::Read(host::FileNumber file, void* buffer, size_t count, int& error) {
  OpenFile* open = At(file);
  if (open == nullptr || open->Mode == host::Access::Write) {
    error = EBADF;
    return -1;
  }
  if (open->Position < 0) {
    error = EINVAL;
    return -1;
  }
  if (open->Entry->IsFolder()) {
    error = EISDIR;
    return -1;
  }
  // An empty read leaves the access time alone, while one at the end of the file gets 0 bytes and
  // still goes through Accessed.
  if (count == 0) {
    return 0;
  }
  size_t got = open->Entry->ReadAt(static_cast<uint64_t>(open->Position),
                                   static_cast<uint8_t*>(buffer), count);
  open->Position += static_cast<int64_t>(got);
  Accessed(*open->Entry);
  return static_cast<ssize_t>(got);
}

host::Written MemoryHostFiles::Write(host::FileNumber file, const void* buffer, size_t count) {
  OpenFile* open = At(file);
  if (open == nullptr || open->Mode == host::Access::Read) {
    return {0, EBADF};
  }
  if (count == 0) {
    return {};
  }
  // A range that ends past the largest offset is refused whole.
  if (open->Position < 0 || open->Position > INT64_MAX - static_cast<int64_t>(count)) {
    return {0, EINVAL};
  }
  open->Entry->WriteAt(static_cast<uint64_t>(open->Position), static_cast<const uint8_t*>(buffer),
                       count);
  open->Entry->Changed(Tick());
  open->Position += static_cast<int64_t>(count);
  return {count, 0};
}

int64_t MemoryHostFiles::Position(host::FileNumber file) {
  OpenFile* open = At(file);
  return open == nullptr ? -1 : open->Position;
}

void MemoryHostFiles::Seek(host::FileNumber file, int64_t position) {
  if (OpenFile* open = At(file)) {
    // Taken unchecked: Read and Write refuse a negative position with EINVAL, and a write past the
    // end leaves a gap that reads as zeros.
    open->Position = position;
  }
}

int64_t MemoryHostFiles::Size(host::FileNumber file) {
  OpenFile* open = At(file);
  if (open == nullptr) {
    return -1;
  }
  return static_cast<int64_t>(open->Entry->IsFolder() ? FolderSize : open->Entry->Size);
}

int MemoryHostFiles::SetSize(host::FileNumber file, int64_t size) {
  OpenFile* open = At(file);
  if (open == nullptr) {
    return EBADF;
  }
  // The file's permissions were settled at the open, so only the handle's mode counts. The
  // position stays where it is, even past a new end.
  if (open->Mode == host::Access::Read || open->Entry->IsFolder() || size < 0) {
    return EINVAL;
  }
  open->Entry->Resize(static_cast<uint64_t>(size));
  open->Entry->Changed(Tick());  // the host stamps a truncation that changes nothing too
  return 0;
}

host::Status MemoryHostFiles::StatusOf(host::FileNumber file) {
  OpenFile* open = At(file);
  if (open == nullptr) {
    host::Status failed;
    failed.Error = EBADF;
    return failed;
  }
  return StatusOfNode(*open->Entry);
}

int MemoryHostFiles::SyncFile(host::FileNumber file) {
  // Memory has nothing to flush, so the handle alone is checked.
  return At(file) == nullptr ? EBADF : 0;
}

int MemoryHostFiles::Close(host::FileNumber file) {
  // Emptying the slot frees its number and drops its hold on the node; when the name is gone too
  // and no other owner is left, the bytes go with it.
  OpenFile* open = At(file);
  if (open == nullptr) {
    return EBADF;
  }
  *open = OpenFile{};
  return 0;
}

// ---------------------------------------------------------------- names

host::Status MemoryHostFiles::StatusOfPath(const std::string& path, bool followLink) {
  Node* node = nullptr;
  if (int error = FindPath(path, followLink, node); error != 0) {
    host::Status failed;
    failed.Error = error;
    return failed;
  }
  return StatusOfNode(*node);
}

int MemoryHostFiles::ListFolder(const std::string& folder, std::vector<host::ListedName>& names) {
  Node* node = nullptr;
  if (int error = FindPath(folder, true, node); error != 0) {
    return error;
  }
  if (!node->IsFolder()) {
    return ENOTDIR;
  }
  // Sorted by the order of making. Enter gives each entry its own number, so the pointers are
  // never what decides.
  std::vector<std::pair<uint64_t, const std::string*>> made;
  made.reserve(node->Entries.size());
  for (const auto& [name, named] : node->Entries) {
    made.emplace_back(named.Made, &name);
  }
  std::sort(made.begin(), made.end());
  static constexpr unsigned char kinds[] = {DT_REG, DT_DIR, DT_LNK};
  for (const auto& [order, name] : made) {
    // Names are added behind those already in the list, and a link is listed as a link.
    names.push_back({*name, kinds[node->Entries.at(*name).Entry->Type]});
  }
  Accessed(*node);
  return 0;
}

// Climbs from inner to the top; a folder counts as holding itself. A removed folder is its own
// parent, so a climb from it ends as well.
bool MemoryHostFiles::Holds(const Node& folder, const Node* inner) {
  for (; inner != nullptr; inner = inner->Parent) {
    if (inner == &folder) {
      return true;
    }
    if (inner->Parent == inner) {
      return false;
    }
  }
  return false;
}

int MemoryHostFiles::Rename(const std::string& from, const std::string& to,
                            const host::RenameHow&) {
  // Both paths are walked before either last name is looked up, so a bad target folder is reported
  // ahead of a missing source.
  Walk source = ParentOf(from);
  if (source.Error != 0) {
    return source.Error;
  }
  Walk target = ParentOf(to);
  if (target.Error != 0) {
    return target.Error;
  }
  if (source.Kind != Walk::Named || target.Kind != Walk::Named) {
    return EBUSY;
  }
  if (source.Name.size() > LongestName) {
    return ENAMETOOLONG;
  }
  Node* moved = source.Folder->Lookup(source.Name);
  if (moved == nullptr) {
    return ENOENT;
  }
  if (target.Name.size() > LongestName) {
    return ENAMETOOLONG;
  }
  Node* replaced = target.Folder->Lookup(target.Name);
  bool movesFolder = moved->IsFolder();
  if (!movesFolder && (source.TrailingSlash || target.TrailingSlash)) {
    return ENOTDIR;
  }
  if (source.Folder != target.Folder) {
    // A folder never moves into itself, nor replaces one that holds it.
    if (movesFolder && Holds(*moved, target.Folder)) {
      return EINVAL;
    }
    if (replaced != nullptr && replaced->IsFolder() && Holds(*replaced, source.Folder)) {
      return ENOTEMPTY;
    }
  }
  if (replaced == moved) {
    return 0;  // two names of one file: the host does nothing
  }
  if (replaced != nullptr) {
    // A folder may replace only an empty folder, and a file or link only something that is not a
    // folder.
    if (movesFolder != replaced->IsFolder()) {
      return movesFolder ? ENOTDIR : EISDIR;
    }
    if (replaced->IsFolder() && !replaced->Entries.empty()) {
      return ENOTEMPTY;
    }
  }
  timespec now = Tick();
  // Erasing the old name could drop the last owner, so this one carries the node over to its new
  // name.
  std::shared_ptr<Node> kept = moved->shared_from_this();
  if (replaced != nullptr) {
    replaced->ChangeTime = now;
    if (replaced->IsFolder()) {
      // A handle or lock may keep the replaced folder alive longer than its parent, so it must no
      // longer point there.
      replaced->Parent = replaced;
    }
    target.Folder->Entries.erase(target.Name);
  }
  source.Folder->Entries.erase(source.Name);
  Enter(*target.Folder, target.Name, kept);
  kept->ChangeTime = now;
  source.Folder->Changed(now);
  target.Folder->Changed(now);
  return 0;
}

int MemoryHostFiles::Link(const std::string& from, const std::string& to) {
  Node* node = nullptr;
  // The last link is not followed, so a symbolic link itself gets the second name.
  if (int error = FindPath(from, false, node); error != 0) {
    return error;
  }
  Walk target = ParentOf(to);
  if (int error = NewNameRefusal(target, false); error != 0) {
    return error;
  }
  // Checked last: a taken new name gives EEXIST even when the source is a folder.
  if (node->IsFolder()) {
    return EPERM;
  }
  timespec now = Tick();
  Enter(*target.Folder, target.Name, node->shared_from_this());
  node->ChangeTime = now;
  target.Folder->Changed(now);
  return 0;
}

int MemoryHostFiles::Remove(const std::string& path) {
  Walk walk = ParentOf(path);
  if (walk.Error != 0) {
    return walk.Error;
  }
  if (walk.Kind != Walk::Named) {
    return EISDIR;
  }
  if (walk.Name.size() > LongestName) {
    return ENAMETOOLONG;
  }
  Node* node = walk.Folder->Lookup(walk.Name);
  if (node == nullptr) {
    return ENOENT;
  }
  if (node->IsFolder()) {
    return EISDIR;
  }
  if (walk.TrailingSlash) {
    return ENOTDIR;
  }
  timespec now = Tick();
  // Stamped before the erase, which may free the node. Other names and open handles of the file
  // see the new change time.
  node->ChangeTime = now;
  walk.Folder->Entries.erase(walk.Name);
  walk.Folder->Changed(now);
  return 0;
}

int MemoryHostFiles::MakeFolder(const std::string& path, bool temporary) {
  if (temporary) {
    // As in Create, a temporary's name is noted before the path itself is examined.
    platform::drives::HostSplit split = platform::drives::SplitHost(path);
    if (!NotesTemporary(split.Folder, split.Name)) {
      return EACCES;
    }
  }
  Walk walk = ParentOf(path);
  if (int error = NewNameRefusal(walk, true); error != 0) {
    return error;
  }
  timespec now = Tick();
  Enter(*walk.Folder, walk.Name, NewNode(KindFolder, 0777 & ~umask_, now));
  walk.Folder->Changed(now);
  return 0;
}

int MemoryHostFiles::RemoveFolder(const std::string& path) {
  Walk walk = ParentOf(path);
  if (walk.Error != 0) {
    return walk.Error;
  }
  // The last part is judged before any lookup: "/a/." gives EINVAL and "/a/.." gives ENOTEMPTY,
  // whatever the folder holds.
  switch (walk.Kind) {
    case Walk::DotDot:
      return ENOTEMPTY;
    case Walk::Dot:
      return EINVAL;
    case Walk::Root:
      return EBUSY;
    case Walk::Named:
      break;
  }
  if (walk.Name.size() > LongestName) {
    return ENAMETOOLONG;
  }
  Node* node = walk.Folder->Lookup(walk.Name);
  if (node == nullptr) {
    return ENOENT;
  }
  if (!node->IsFolder()) {
    return ENOTDIR;  // a link is never followed, a slash behind it or not
  }
  if (!node->Entries.empty()) {
    return ENOTEMPTY;
  }
  timespec now = Tick();
  node->ChangeTime = now;
  // A lock or handle may still hold this folder after its parent is gone, so the pointer is turned
  // to itself.
  node->Parent = node;
  walk.Folder->Entries.erase(walk.Name);
  walk.Folder->Changed(now);
  return 0;
}

// The temporaries take a run's name only when it is short and its folder can be held
// open; a folder once held stays held.
bool MemoryHostFiles::NotesTemporary(const std::string& folder, const std::string& name) {
  if (name.empty() || name.size() > platform::temporaries::LongestName ||
      name.find('\0') != std::string::npos) {
    return false;
  }
  // Folders are noted by the text of their path, so one folder spelled two ways takes two of the
  // 255 places.
  if (notedFolders_.count(folder) != 0) {
    return true;
  }
  Node* node = nullptr;
  if (notedFolders_.size() >= MostNotedFolders || FindPath(folder, true, node) != 0 ||
      !node->IsFolder()) {
    return false;
  }
  notedFolders_.insert(folder);
  return true;
}

// ---------------------------------------------------------------- folders as a whole

int MemoryHostFiles::LockFolder(const std::string& path, int& lock) {
  Node* node = nullptr;
  if (int error = FindPath(path, true, node); error != 0) {
    return error;
  }
  if (!node->IsFolder()) {
    return ENOTDIR;
  }
  // A held lock is refused at once; there is no waiting.
  if (node->Locked) {
    return EWOULDBLOCK;
  }
  node->Locked = true;
  size_t free = 0;
  while (free < locks_.size() && locks_[free]) {
    ++free;
  }
  if (free == locks_.size()) {
    locks_.emplace_back();
  }
  // The lock shares ownership, so the folder can be removed while locked and still be unlocked
  // afterwards.
  locks_[free] = node->shared_from_this();
  // Lock numbers start at 1, so slot 0 gives lock 1 and 0 is not a lock.
  lock = static_cast<int>(free) + 1;
  return 0;
}

bool MemoryHostFiles::IsLock(int lock) const {
  return lock > 0 && static_cast<size_t>(lock) <= locks_.size() && locks_[lock - 1];
}

host::FolderSync MemoryHostFiles::SyncFolder(int lock) {
  return {IsLock(lock) ? 0 : EBADF, {}};
}

int MemoryHostFiles::SyncFileSystem(int lock) {
  return IsLock(lock) ? 0 : EBADF;
}

int MemoryHostFiles::KeepTemporaries(const std::string& folder) {
  // This goes to the platform's temporaries, not to the tree, and the folder is not looked up
  // here.
  platform::temporaries::KeepFilesIn(folder);
  return 0;
}

host::FolderSync MemoryHostFiles::UnlockFolder(int lock) {
  if (!IsLock(lock)) {
    return {EBADF, {}};
  }
  // The flag is cleared first, since letting go of the slot may free the folder.
  locks_[lock - 1]->Locked = false;
  locks_[lock - 1].reset();
  return {};
}

int64_t MemoryHostFiles::FreeSpace(const std::string& path) {
  Node* node = nullptr;
  // One figure serves the whole tree; the path needs only to lead somewhere.
  return FindPath(path, true, node) == 0 ? freeSpace_ : -1;
}

// ---------------------------------------------------------------- setting up a tree

int MemoryHostFiles::MakeFolders(const std::string& path) {
  std::string_view text = HostText(path);
  std::string way;
  // Grows the path name by name: "/a//b" makes "/a" and then "/a/b". Folders that exist are passed
  // over, and those made before a failure stay.
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min(text.find('/', at), text.size());
    if (end > at) {
      way += '/';
      way += text.substr(at, end - at);
      Node* node = nullptr;
      int error = FindPath(way, true, node);
      if (error == ENOENT) {
        error = MakeFolder(way, false);
      } else if (error == 0 && !node->IsFolder()) {
        error = EEXIST;
      }
      if (error != 0) {
        return error;
      }
    }
    at = end + 1;
  }
  return 0;
}

int MemoryHostFiles::WriteFile(const std::string& path, std::string_view bytes) {
  Node* node = nullptr;
  // Permissions are not asked, so a test can also set the contents of a read-only file. A last
  // link is followed to the file it leads to.
  int error = FindPath(path, true, node);
  timespec now = Tick();
  if (error == ENOENT) {
    Walk walk = ParentOf(path);
    if (walk.Error != 0) {
      return walk.Error;
    }
    if (walk.Kind != Walk::Named || walk.TrailingSlash) {
      return EISDIR;
    }
    if (walk.Folder->Lookup(walk.Name) != nullptr) {
      return ENOENT;  // a link that leads nowhere
    }
    std::shared_ptr<Node> file = NewNode(KindFile, 0666 & ~umask_, now);
    // The bare pointer stays good after the move, because the folder's entry then owns the node.
    node = file.get();
    Enter(*walk.Folder, walk.Name, std::move(file));
    walk.Folder->Changed(now);
  } else if (error != 0) {
    return error;
  } else if (node->IsFolder()) {
    return EISDIR;
  }
  // Emptied first, or the tail of a longer old content would remain behind the new bytes.
  node->Resize(0);
  node->WriteAt(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  node->Changed(now);
  return 0;
}

int MemoryHostFiles::MakeSymbolicLink(const std::string& target, const std::string& path) {
  if (HostText(target).empty()) {
    return ENOENT;
  }
  Walk walk = ParentOf(path);
  if (int error = NewNameRefusal(walk, false); error != 0) {
    return error;
  }
  timespec now = Tick();
  // The umask is not applied to a link. Its target is stored as text and not looked up, so it may
  // lead nowhere.
  std::shared_ptr<Node> link = NewNode(KindLink, 0777, now);
  link->Target = std::string(HostText(target));
  Enter(*walk.Folder, walk.Name, std::move(link));
  walk.Folder->Changed(now);
  return 0;
}

std::optional<std::string> MemoryHostFiles::ReadFile(const std::string& path) {
  Node* node = nullptr;
  // An empty file gives an empty string, which differs from the nullopt for a missing path or a
  // folder. Neither permissions nor the access time are touched, so a test can look without
  // leaving a trace.
  if (FindPath(path, true, node) != 0 || node->Type != KindFile) {
    return std::nullopt;
  }
  std::string bytes(node->Size, '\0');
  node->ReadAt(0, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  return bytes;
}

}  // namespace kandrel::test_support
