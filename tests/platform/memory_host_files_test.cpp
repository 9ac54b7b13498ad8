// The memory twin of the host files held to the real thing: each sequence of calls runs on
// the plain host files over a real temporary folder and on the twin, and every result of the
// one must be the result of the other.
#include "support/memory_host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host_files.h"
#include "platform/temporaries.h"
#include "support/temp_folder.h"

namespace kandrel::test_support {
namespace {

namespace host = platform::host;

// Both sides of the comparison print through this, so success reads as 0 and a failure as its
// symbol, such as ENOENT. strerrorname_np is a GNU extension that gives null for a number it does
// not know; such a number is printed in decimal.
std::string ErrorName(int error) {
  if (error == 0) {
    return "0";
  }
  const char* name = strerrorname_np(error);
  return name != nullptr ? name : std::to_string(error);
}

// "%XX" in a step's word is the byte XX, so that a step can name blanks and zero bytes.
std::string Decoded(const std::string& word) {
  std::string bytes;
  for (size_t at = 0; at < word.size(); ++at) {
    // Two characters must follow the percent sign, or it is kept as it stands: in "a%0b" the pair
    // 0b is read as one byte, while in "a%0" the test 1 + 2 < 3 fails and all three characters
    // stay. The pair must begin with a hex digit, since std::stoi throws otherwise.
    if (word[at] == '%' && at + 2 < word.size()) {
      bytes += static_cast<char>(std::stoi(word.substr(at + 1, 2), nullptr, 16));
      at += 2;
    } else {
      bytes += word[at];
    }
  }
  return bytes;
}

// The set-up that the twin does by its own calls and the real folder by the host's.
struct Setup {
  virtual ~Setup() = default;
  // The three calls give 0 or an errno number, so that the runner can print the result of either
  // side with ErrorName.
  virtual int MakeFolders(const std::string& path) = 0;
  virtual int WriteFile(const std::string& path, const std::string& bytes) = 0;
  virtual int MakeSymbolicLink(const std::string& target, const std::string& path) = 0;
};

// Works straight on the disk with system calls instead of the host files under test, so a fault
// there cannot hide in the set-up.
struct RealSetup final : Setup {
  int MakeFolders(const std::string& path) override {
    // Makes the path one prefix at a time: for "/t/sub/deep" these are "/t", "/t/sub" and the
    // whole path. The search starts at 1 to pass over the leading slash, and the last round has
    // slash at npos, where substr gives the whole path and the loop returns.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
      std::string way = path.substr(0, slash);
      struct stat info {};
      // A prefix that already stands is accepted if it is a folder or a link to one, since stat
      // follows links. A plain file in the way ends the walk with EEXIST, as in "mkdirs f/x" with
      // f a file.
      if (mkdir(way.c_str(), 0777) != 0 &&
          !(errno == EEXIST && stat(way.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
        return errno == EEXIST ? EEXIST : errno;
      }
      if (slash == std::string::npos) {
        return 0;
      }
    }
  }
  int WriteFile(const std::string& path, const std::string& bytes) override {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      return errno;
    }
    // A short write counts as a failure and is reported as EIO, because write sets no errno when
    // it takes fewer bytes than asked. Writing no bytes at all compares 0 with 0 and succeeds.
    bool whole = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    return whole ? 0 : EIO;
  }
  int MakeSymbolicLink(const std::string& target, const std::string& path) override {
    return symlink(target.c_str(), path.c_str()) == 0 ? 0 : errno;
  }
};

struct TwinSetup final : Setup {
  explicit TwinSetup(MemoryHostFiles& files) : twin(files) {}
  int MakeFolders(const std::string& path) override { return twin.MakeFolders(path); }
  int WriteFile(const std::string& path, const std::string& bytes) override {
    return twin.WriteFile(path, bytes);
  }
  int MakeSymbolicLink(const std::string& target, const std::string& path) override {
    return twin.MakeSymbolicLink(target, path);
  }
  // Held by reference, so the set-up steps change the same twin that the runner calls, and the
  // twin must outlive this object.
  MemoryHostFiles& twin;
};

// Runs the steps of a sequence on one host files, each step giving one line of what it saw.
// Open files are named #0, #1, ... and locks L1, L2, ... in the order the steps made them;
// inodes and devices by the order they were first seen, so that the lines of the twin and
// of the real disk can be the same.
class Runner {
 public:
  // The files and the set-up are kept by reference and must outlive the runner; both must act on
  // the same disk or twin, or the steps would not see what the set-up made.
  Runner(host::HostFiles& files, Setup& setup, std::string root)
      : files_(files), setup_(setup), root_(std::move(root)) {}

  std::string Step(const std::string& step) {
    std::istringstream in(step);
    std::string verb;
    in >> verb;
    std::vector<std::string> words;
    // The step is split at blanks before its words are decoded, so a %20 stays inside its word
    // instead of ending it.
    for (std::string word; in >> word;) {
      words.push_back(Decoded(word));
    }
    // The step is repeated undecoded before its result. Agrees relies on this form: it looks for
    // the verb at the start of the line and for the result after the arrow.
    return step + " -> " + Do(verb, words);
  }

 private:
  std::string PathOf(const std::string& word) const {
    return word == "." ? root_ : root_ + "/" + word;
  }
  // Looks through all the words, the path among them, so a path must not be spelled like a flag of
  // its own verb: "open empty r" would ask for truncation.
  static bool Has(const std::vector<std::string>& words, const char* flag) {
    return std::find(words.begin(), words.end(), flag) != words.end();
  }
  static host::Access AccessOf(const std::string& word) {
    return word == "r"   ? host::Access::Read
           : word == "w" ? host::Access::Write
                         : host::Access::ReadWrite;
  }
  // An index with no open behind it gives -1. Entries stay in the list after a close, so a second
  // "close #0" hands over the same number again, which is how the sequences try calls on a closed
  // file.
  host::FileNumber File(const std::string& word) const {
    size_t index = std::stoul(word.substr(1));
    return index < opened_.size() ? opened_[index] : -1;
  }
  // Locks count from 1. A word with no lock behind it becomes its index plus 100, so L7 gives 107
  // and L0 gives 100; this lets a sequence try a number that did not come from its own list.
  int Lock(const std::string& word) const {
    size_t index = std::stoul(word.substr(1));
    return index >= 1 && index <= locks_.size() ? locks_[index - 1] : static_cast<int>(index) + 100;
  }
  std::string NumberOf(std::map<uint64_t, int>& seen, uint64_t value) {
    // The new number is worked out before the insertion, and emplace leaves a known value alone.
    // The first inode gets 1, the next new one 2, and the first one seen again still 1, so two
    // hard links to one file show the same id.
    auto [at, added] = seen.emplace(value, static_cast<int>(seen.size()) + 1);
    return std::to_string(at->second);
  }
  std::string Described(const host::Status& status) {
    if (status.Error != 0) {
      return ErrorName(status.Error);
    }
    std::ostringstream out;
    out << (S_ISREG(status.Mode)   ? "reg"
            : S_ISDIR(status.Mode) ? "dir"
            : S_ISLNK(status.Mode) ? "lnk"
                                   : "other");
    // Permission bits are shown in octal, set-id and sticky bits included. The stream goes back to
    // decimal at once, because the size and the numbers after it are decimal.
    out << " " << std::oct << (status.Mode & 07777) << std::dec;
    if (!S_ISDIR(status.Mode)) {
      out << " size " << status.Size;  // a folder's size is the file system's own business
    }
    out << " id" << NumberOf(inodes_, status.Inode) << " dev" << NumberOf(devices_, status.Device);
    // Owner and group are compared with the effective ids of the test process, so the line does
    // not depend on who runs the test, and the twin has to report those ids too.
    out << (status.Owner == geteuid() && status.Group == getegid() ? " mine" : " other's");
    return out.str();
  }
  std::string Opened(const host::Opened& opened) {
    // A failed open takes no number. If one side opens a file where the other fails, the numbers
    // of the two runners drift apart and later steps can differ as well; the first differing line
    // is the one to look at.
    if (opened.Error != 0) {
      return ErrorName(opened.Error);
    }
    opened_.push_back(opened.File);
    return "#" + std::to_string(opened_.size() - 1);
  }
  std::string TimeMove(const std::string& path) {
    // Asks for the status as lstat does, so a link's own time is watched and not that of its
    // target.
    host::Status status = files_.StatusOfPath(path, false);
    if (status.Error != 0) {
      return ErrorName(status.Error);
    }
    // Times are kept by path, not by inode. Each successful call compares with the previous one
    // for the same path and then stores the new time, so "later" means moved since the last mtime
    // step and not since the start. A failed status leaves the stored time as it was.
    auto [at, first] = times_.emplace(path, status.WriteTime);
    // Copied before the entry is overwritten; without the copy the comparisons below would set the
    // new time against itself.
    timespec before = at->second;
    at->second = status.WriteTime;
    if (first) {
      return "seen";
    }
    if (before.tv_sec == status.WriteTime.tv_sec && before.tv_nsec == status.WriteTime.tv_nsec) {
      return "same";
    }
    bool later =
        before.tv_sec < status.WriteTime.tv_sec ||
        (before.tv_sec == status.WriteTime.tv_sec && before.tv_nsec < status.WriteTime.tv_nsec);
    return later ? "later" : "earlier";
  }

  // Carries out one step and gives its result as text. Operands are taken by position without a
  // check of their count, so a step must bring all that its verb needs.
  std::string Do(const std::string& verb, const std::vector<std::string>& w) {
    if (verb == "open") {
      // The flags are matched as whole words, so "emptyifnotempty" is not mistaken for "empty".
      host::Truncate truncate = Has(w, "empty")             ? host::Truncate::Empty
                                : Has(w, "emptyifnotempty") ? host::Truncate::EmptyIfNotEmpty
                                                            : host::Truncate::No;
      return Opened(files_.Open(PathOf(w[0]), AccessOf(w[1]), truncate));
    }
    if (verb == "create") {
      // Create takes the folder and the name apart, so the word is cut at its last slash:
      // "sub/b.txt" becomes the folder sub and the name b.txt, "sub/" the folder sub with an empty
      // name, and "." the root with the name ".".
      size_t slash = w[0].rfind('/');
      std::string folder = slash == std::string::npos ? root_ : PathOf(w[0].substr(0, slash));
      std::string name = slash == std::string::npos ? w[0] : w[0].substr(slash + 1);
      host::CreateHow how;
      how.Mode = AccessOf(w[1]);
      how.ReadOnly = Has(w, "readonly");
      how.Temporary = Has(w, "temporary");
      return Opened(files_.Create(folder, name, how));
    }
    if (verb == "read") {
      std::string buffer(std::stoul(w[1]), '\0');
      int error = 0;
      ssize_t got = files_.Read(File(w[0]), buffer.data(), buffer.size(), error);
      if (got < 0) {
        return "-1 " + ErrorName(error);
      }
      buffer.resize(static_cast<size_t>(got));
      // Zero bytes are shown as dots to keep the line readable. In the first sequence "hello" is
      // written at 0 and "xy" at 8, so reading from the start shows 10 'hello...xy', the three
      // dots being the gap at 5 to 7.
      std::replace(buffer.begin(), buffer.end(), '\0', '.');
      return std::to_string(got) + " '" + buffer + "'";
    }
    if (verb == "write") {
      // The length is passed beside the bytes, so a zero byte written as %00 does not end the
      // data. The count and the error are both printed, so a write that takes a part shows as
      // such.
      host::Written written = files_.Write(File(w[0]), w[1].data(), w[1].size());
      return std::to_string(written.Taken) + " " + ErrorName(written.Error);
    }
    if (verb == "seek") {
      // Seek gives nothing to compare, so a difference shows up in the position, read or write
      // steps that follow.
      files_.Seek(File(w[0]), std::stoll(w[1]));
      return "done";
    }
    if (verb == "position") {
      return std::to_string(files_.Position(File(w[0])));
    }
    if (verb == "size") {
      return std::to_string(files_.Size(File(w[0])));
    }
    if (verb == "setsize") {
      return ErrorName(files_.SetSize(File(w[0]), std::stoll(w[1])));
    }
    if (verb == "fstat") {
      return Described(files_.StatusOf(File(w[0])));
    }
    if (verb == "syncfile") {
      return ErrorName(files_.SyncFile(File(w[0])));
    }
    if (verb == "close") {
      return ErrorName(files_.Close(File(w[0])));
    }
    if (verb == "stat" || verb == "lstat") {
      return Described(files_.StatusOfPath(PathOf(w[0]), verb == "stat"));
    }
    if (verb == "list") {
      std::vector<host::ListedName> names;
      // The names are printed even after an error, so both sides must also agree on what a failed
      // listing leaves in the vector.
      int error = files_.ListFolder(PathOf(w[0]), names);
      std::vector<std::string> shown;
      for (const host::ListedName& name : names) {
        const char* kind = name.Kind == DT_REG   ? "reg"
                           : name.Kind == DT_DIR ? "dir"
                           : name.Kind == DT_LNK ? "lnk"
                                                 : "?";
        shown.push_back(name.Name + ":" + kind);
      }
      std::sort(shown.begin(), shown.end());  // as the callers sort
      std::string line = ErrorName(error);
      for (const std::string& name : shown) {
        line += " " + name;
      }
      return line;
    }
    if (verb == "rename") {
      return ErrorName(files_.Rename(PathOf(w[0]), PathOf(w[1]), {}));
    }
    if (verb == "link") {
      return ErrorName(files_.Link(PathOf(w[0]), PathOf(w[1])));
    }
    if (verb == "remove") {
      return ErrorName(files_.Remove(PathOf(w[0])));
    }
    if (verb == "mkdir") {
      return ErrorName(files_.MakeFolder(PathOf(w[0]), Has(w, "temporary")));
    }
    if (verb == "rmdir") {
      return ErrorName(files_.RemoveFolder(PathOf(w[0])));
    }
    if (verb == "lock") {
      int lock = 0;
      int error = files_.LockFolder(PathOf(w[0]), lock);
      if (error != 0) {
        return ErrorName(error);
      }
      // Stored after success alone, so a refused lock takes no number and the next one granted
      // gets the next L.
      locks_.push_back(lock);
      return "L" + std::to_string(locks_.size());
    }
    if (verb == "synclock" || verb == "unlock") {
      host::FolderSync sync =
          verb == "synclock" ? files_.SyncFolder(Lock(w[0])) : files_.UnlockFolder(Lock(w[0]));
      // The entries of Unsure are compared by count, not by content.
      return ErrorName(sync.Error) + " unsure " + std::to_string(sync.Unsure.size());
    }
    if (verb == "freespace") {
      // The amount of free space differs between a disk and the twin, so the line tells just
      // whether one was given.
      return files_.FreeSpace(PathOf(w[0])) >= 0 ? "known" : "-1";
    }
    if (verb == "mtime") {
      return TimeMove(PathOf(w[0]));
    }
    if (verb == "mkdirs") {
      // This step and the two after it go through the set-up and not through the host files, so
      // that a sequence can stage what it then looks at.
      return ErrorName(setup_.MakeFolders(PathOf(w[0])));
    }
    if (verb == "put") {
      return ErrorName(setup_.WriteFile(PathOf(w[0]), w.size() > 1 ? w[1] : ""));
    }
    if (verb == "symlink") {
      // The target is passed as written, not put under the root: "sub" is then resolved from the
      // folder that holds the link, and "/nowhere/at/all" from the top of the file system.
      return ErrorName(setup_.MakeSymbolicLink(w[0], PathOf(w[1])));
    }
    // Both runners would answer a misspelled verb with the same "?", and the comparison would
    // pass, so the failure has to be raised here.
    ADD_FAILURE() << "no such step: " << verb;
    return "?";
  }

  host::HostFiles& files_;
  Setup& setup_;
  std::string root_;
  std::vector<host::FileNumber> opened_;
  std::vector<int> locks_;
  std::map<uint64_t, int> inodes_;
  std::map<uint64_t, int> devices_;
  std::map<std::string, timespec> times_;
};

// A folder time that stayed on the real disk may have moved on the twin: the host's clock
// stamps with a coarse tick, the twin moves at every change.
bool Agrees(const std::string& real, const std::string& twin) {
  const std::string same = " -> same";
  // The length test keeps the subtraction on the next line from wrapping below zero for a short
  // line.
  if (real.size() > same.size() &&
      real.compare(real.size() - same.size(), same.size(), same) == 0 &&
      real.rfind("mtime ", 0) == 0) {
    // Against a real "mtime sub -> same" the twin may give "same" or "later", while "earlier"
    // fails. The allowance goes one way: a real "later" with a twin "same" is still a difference.
    return twin == real || twin == real.substr(0, real.size() - same.size()) + " -> later";
  }
  return real == twin;
}

// The steps run in order in one fresh folder, each building on what the earlier ones left. What
// names the sequence in a failure message.
struct Sequence {
  const char* What;
  std::vector<std::string> Steps;
};

// One character more than the 255 that Linux file systems commonly allow in a name. It must stand
// before the sequences, which are built from it when the program starts.
const std::string LongName(256, 'n');

// The # and L numbers in the steps count successes alone, so a new step that opens a file or takes
// a lock shifts the numbers of all later ones in its sequence.
const Sequence sequences[] = {
    {"a file is made, written, read back, grown with zeros and cut",
     {"create a.txt rw", "write #0 hello", "position #0",  "size #0",      "seek #0 1",
      "read #0 3",       "read #0 10",     "read #0 10",   "seek #0 8",    "write #0 xy",
      "seek #0 0",       "read #0 20",     "setsize #0 2", "setsize #0 4", "seek #0 0",
      "read #0 20",      "setsize #0 -1",  "fstat #0",     "syncfile #0",  "close #0",
      "stat a.txt",      "close #0",       "read #0 1"}},
    {"an exclusive create never takes a name that stands, a link that leads nowhere included",
     {"put a.txt old", "create a.txt rw", "mkdir sub", "create sub rw", "symlink nowhere dangling",
      "create dangling rw", "lstat dangling", "stat dangling", "open dangling r", "create . rw",
      "create sub/ rw", "create missing/x rw", "create a.txt/x rw", "create " + LongName + " rw",
      "create sub/b.txt w readonly", "write #0 data", "close #0", "stat sub/b.txt"}},
    {"opens follow links, refuse folders for writing and empty as asked",
     {"put a.txt abc",
      "symlink a.txt l",
      "open l r",
      "read #0 10",
      "open a.txt w",
      "read #1 1",
      "open a.txt r",
      "write #2 x",
      "setsize #2 0",
      "open a.txt r emptyifnotempty",
      "open a.txt rw emptyifnotempty",
      "size #3",
      "put e.txt",
      "open e.txt r emptyifnotempty",
      "open e.txt r empty",
      "mkdir sub",
      "open sub r",
      "read #6 4",
      "open sub w",
      "open sub rw",
      "open sub r empty",
      "open sub r emptyifnotempty",
      "open a.txt/ r",
      "open missing r",
      "open a.txt/x r",
      "open a.txt%00ignored r",
      "close #0",
      "close #1",
      "close #2",
      "close #3",
      "close #4",
      "close #5",
      "close #6",
      "close #7"}},
    {"paths walk through dots, links and files as the host walks them",
     {"mkdirs sub/deep",
      "put sub/deep/f.txt x",
      "stat sub/./deep/../deep/f.txt",
      "stat sub/deep/f.txt/",
      "stat sub/deep/f.txt/..",
      "symlink sub ls",
      "symlink deep sub/ld",
      "stat ls/deep/f.txt",
      "stat ls/ld/f.txt",
      "lstat ls",
      "stat ls/",
      "lstat ls/",
      "symlink /nowhere/at/all abs",
      "stat abs",
      "symlink loop1 loop2",
      "symlink loop2 loop1",
      "stat loop1",
      "lstat loop1",
      "stat loop1/x",
      "stat " + LongName,
      "stat sub/" + LongName + "/x",
      "stat missing/x",
      "stat .",
      "stat sub/..",
      "list .",
      "list sub",
      "list ls",
      "list sub/deep/f.txt",
      "list missing",
      "stat sub/deep/f.txt%00tail"}},
    {"a hard link is one file under two names",
     {"create a.txt rw", "write #0 one",    "link a.txt b.txt", "stat a.txt",
      "stat b.txt",      "open b.txt r",    "read #1 10",       "write #0 two",
      "seek #1 0",       "read #1 10",      "link a.txt b.txt", "link missing c.txt",
      "mkdir sub",       "link sub subtoo", "link a.txt sub/",  "link a.txt missing/c.txt",
      "symlink a.txt l", "link l l2",       "lstat l2",         "remove a.txt",
      "stat a.txt",      "stat b.txt",      "fstat #0",         "close #0",
      "close #1"}},
    {"a name removed leaves its open file readable",
     {"create a.txt rw", "write #0 kept", "remove a.txt",  "remove a.txt",   "seek #0 0",
      "read #0 10",      "fstat #0",      "write #0 more", "size #0",        "close #0",
      "list .",          "mkdir sub",     "remove sub",    "remove .",       "remove missing/x",
      "put f",           "remove f/",     "remove sub/",   "symlink sub ls", "remove ls/",
      "remove ls",       "lstat ls"}},
    {"a rename replaces a file, refuses what a folder cannot be, and does nothing between links",
     {"put a.txt A",
      "put b.txt B",
      "rename a.txt b.txt",
      "stat a.txt",
      "open b.txt r",
      "read #0 5",
      "rename missing b.txt",
      "rename b.txt missing/x",
      "link b.txt c.txt",
      "rename b.txt c.txt",
      "list .",
      "mkdir sub",
      "rename b.txt sub",
      "rename sub b.txt",
      "mkdirs full/x",
      "mkdir empty",
      "rename sub empty",
      "stat sub",
      "rename empty full",
      "rename full full/x/y",
      "rename full/x full/x/z",
      "rename full/x full",
      "rename . x",
      "rename full/. x",
      "rename b.txt ..",
      "rename b.txt/ q",
      "rename c.txt q/",
      "rename full/x/ moved",
      "list .",
      "list moved",
      "symlink c.txt l",
      "rename l l2",
      "lstat l2",
      "rename " + LongName + " x",
      "rename c.txt " + LongName,
      "close #0"}},
    {"folders are made and removed as the host makes and removes them",
     {"mkdir a",           "mkdir a",    "mkdir a/",   "mkdir missing/a", "mkdir .",
      "mkdir " + LongName, "put f",      "mkdir f",    "mkdir f/x",       "mkdirs a/b/c",
      "mkdirs a/b",        "mkdirs f/x", "rmdir a",    "rmdir a/b/c",     "rmdir a/b/c",
      "rmdir f",           "rmdir a/.",  "rmdir a/..", "rmdir missing",   "symlink a la",
      "rmdir la",          "rmdir la/",  "stat a/b",   "list a"}},
    {"a run's temporary files and folders take short names in a folder that stands",
     {"create KND1.$$$ rw temporary", "create abcdefghijklmno rw temporary",
      "create abcdefghijklmn rw temporary", "create missing/KND2.$$$ rw temporary",
      "create a%00b rw temporary", "mkdir RUN1 temporary", "mkdir missing/RUN2 temporary",
      "mkdir abcdefghijklmno temporary", "rename KND1.$$$ KND1.MSG", "remove abcdefghijklmn",
      "rmdir RUN1", "close #0", "close #1", "list ."}},
    {"a folder's lock is held once, and a bad lock is refused",
     {"mkdir sub",   "lock sub",         "lock sub",    "symlink sub ls", "lock ls",
      "lock .",      "synclock L1",      "synclock L2", "synclock L7",    "unlock L1",
      "unlock L1",   "synclock L1",      "lock sub",    "unlock L3",      "put f",
      "lock f",      "lock missing",     "lock f/",     "unlock L2",      "unlock L0",
      "freespace .", "freespace missing"}},
    {"a folder's time moves with its names and stays with its files' bytes",
     {"mkdir sub",
      "mtime sub",
      "create sub/a.txt rw",
      "mtime sub",
      "write #0 bytes",
      "mtime sub",
      "mtime sub/a.txt",
      "write #0 more",
      "mtime sub/a.txt",
      "stat sub/a.txt",
      "list sub",
      "mtime sub",
      "link sub/a.txt sub/b.txt",
      "mtime sub",
      "rename sub/b.txt c.txt",
      "mtime sub",
      "mtime .",
      "rename c.txt sub/c.txt",
      "mtime sub",
      "remove sub/c.txt",
      "mtime sub",
      "mkdir sub/d",
      "mtime sub",
      "rmdir sub/d",
      "mtime sub",
      "setsize #0 1",
      "mtime sub/a.txt",
      "mtime sub",
      "create sub/a.txt rw",
      "mtime sub",
      "close #0"}},
    {"far past the end a write leaves zeros between",
     {"create sparse rw", "seek #0 5000000000", "write #0 end", "size #0", "seek #0 4999999998",
      "read #0 10", "seek #0 -1", "read #0 1", "write #0 x", "seek #0 4096", "read #0 4",
      "setsize #0 4097", "seek #0 9223372036854775807", "write #0 x", "close #0"}},
};

class MemoryHostFilesTest : public testing::Test {
 protected:
  // Runs even when a failed ASSERT leaves the test early and so skips the reset at the end of the
  // sequence loop.
  void TearDown() override { platform::temporaries::ResetRemovals(); }
};

// Every step of every sequence gives on the twin what it gives on the real disk.
TEST_F(MemoryHostFilesTest, EveryCallGivesWhatThePlainHostFilesGiveOnARealFolder) {
  for (const Sequence& sequence : sequences) {
    SCOPED_TRACE(sequence.What);
    TempFolder folder;
    // Made as the twin makes its folders, not as a private temporary folder.
    mode_t mask = umask(0);
    // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
    // chmod below gives 0755, and "stat ." can then show the same permissions on both sides.
    umask(mask);
    ASSERT_EQ(chmod(folder.Path().c_str(), 0777 & ~mask), 0);
    std::unique_ptr<host::HostFiles> plain = host::MakePlainHostFiles();
    RealSetup realSetup;
    Runner real(*plain, realSetup, folder.Path());
    MemoryHostFiles twin;
    // The twin gets its root under the very path of the real folder, so both runners pass
    // identical absolute paths.
    ASSERT_EQ(twin.MakeFolders(folder.Path()), 0);
    TwinSetup twinSetup(twin);
    Runner mirrored(twin, twinSetup, folder.Path());
    for (const std::string& step : sequence.Steps) {
      std::string realLine = real.Step(step);
      std::string twinLine = mirrored.Step(step);
      // An EXPECT and not an ASSERT: the remaining steps still run after a difference, on both
      // sides alike.
      EXPECT_TRUE(Agrees(realLine, twinLine))
          << "real disk: " << realLine << "\ntwin:      " << twinLine;
    }
    // What is cleared here does not go away with the host files of the sequence, so it is reset
    // before the next one starts.
    platform::temporaries::ResetRemovals();
  }
}

// The twin's folder times move at every change of the folder's names, however fast they
// come, so that a folder cache that trusts the time sees each of them.
TEST_F(MemoryHostFilesTest, AFolderTimeMovesAtEveryChangeOfItsNames) {
  MemoryHostFiles twin;
  ASSERT_EQ(twin.MakeFolders("/f/sub"), 0);
  ASSERT_EQ(twin.WriteFile("/f/sub/kept", "k"), 0);
  const struct {
    const char* what;
    // Gives 0 when the change went as intended; the refused create therefore turns EEXIST into 0
    // and anything else into -1. The changes share one twin and run in table order, so a later one
    // needs the names of the earlier ones: link needs the a that create made, and the rename out
    // must come before the rename in.
    std::function<int()> change;
    bool movesFolderTime;
  } changes[] = {
      {"create",
       [&] {
         host::Opened o = twin.Create("/f/sub", "a", {});
         twin.Close(o.File);
         return o.Error;
       },
       true},
      {"write into a file",
       [&] {
         host::Opened o = twin.Open("/f/sub/a", host::Access::Write, host::Truncate::No);
         // The error of the write is kept before the close, so that it is what the change reports.
         int e = twin.Write(o.File, "x", 1).Error;
         twin.Close(o.File);
         return e;
       },
       false},
      {"status", [&] { return twin.StatusOfPath("/f/sub/a", true).Error; }, false},
      {"link", [&] { return twin.Link("/f/sub/a", "/f/sub/b"); }, true},
      {"rename within", [&] { return twin.Rename("/f/sub/b", "/f/sub/c", {}); }, true},
      {"rename over a name", [&] { return twin.Rename("/f/sub/c", "/f/sub/kept", {}); }, true},
      {"rename out", [&] { return twin.Rename("/f/sub/a", "/f/a", {}); }, true},
      {"rename in", [&] { return twin.Rename("/f/a", "/f/sub/a", {}); }, true},
      {"remove", [&] { return twin.Remove("/f/sub/a"); }, true},
      {"make a folder", [&] { return twin.MakeFolder("/f/sub/d", false); }, true},
      {"a change inside that folder", [&] { return twin.MakeFolder("/f/sub/d/e", false); }, false},
      {"remove a folder",
       [&] { return twin.RemoveFolder("/f/sub/d/e") | twin.RemoveFolder("/f/sub/d"); }, true},
      {"a refused create",
       [&] { return twin.Create("/f/sub", "kept", {}).Error == EEXIST ? 0 : -1; }, false},
      {"list",
       [&] {
         std::vector<host::ListedName> names;
         return twin.ListFolder("/f/sub", names);
       },
       false},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    host::Status before = twin.StatusOfPath("/f/sub", true);
    // Stops the test at a failed change, since the ones after it build on its names and would fail
    // for no reason of their own.
    ASSERT_EQ(change.change(), 0);
    host::Status after = twin.StatusOfPath("/f/sub", true);
    // Makes one number of the two fields, so that 2 s and 5 ns become 2000000005 and a single
    // comparison orders them.
    auto nanoseconds = [](const timespec& t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; };
    if (change.movesFolderTime) {
      // Strictly greater: a clock reading equal to the last stamp would fail here, so the twin
      // must move the time even when two changes fall in the same instant.
      EXPECT_GT(nanoseconds(after.WriteTime), nanoseconds(before.WriteTime));
      EXPECT_GT(nanoseconds(after.ChangeTime), nanoseconds(before.ChangeTime));
    } else {
      EXPECT_EQ(nanoseconds(after.WriteTime), nanoseconds(before.WriteTime));
    }
  }
}

// The twin lists a folder's names in the order they were made, a renamed name as made anew.
TEST_F(MemoryHostFilesTest, AListingGivesTheNamesInTheOrderTheyWereMade) {
  MemoryHostFiles twin;
  ASSERT_EQ(twin.MakeFolders("/f"), 0);
  for (const char* name : {"zeta", "alpha", "mid", "beta"}) {
    ASSERT_EQ(twin.WriteFile(std::string("/f/") + name, ""), 0);
  }
  // Takes alpha out of second place and puts omega after beta, which tells a renamed name made
  // anew from one that keeps its place.
  ASSERT_EQ(twin.Rename("/f/alpha", "/f/omega", {}), 0);
  ASSERT_EQ(twin.MakeFolder("/f/folder", false), 0);
  std::vector<host::ListedName> names;
  ASSERT_EQ(twin.ListFolder("/f", names), 0);
  std::vector<std::string> listed;
  for (const host::ListedName& name : names) {
    listed.push_back(name.Name);
  }
  // Compared unsorted on purpose: the list step of the runner sorts its names, so the sequences
  // cannot notice a change of order.
  EXPECT_EQ(listed, (std::vector<std::string>{"zeta", "mid", "beta", "omega", "folder"}));
}

}  // namespace
}  // namespace kandrel::test_support
