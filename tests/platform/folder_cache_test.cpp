/*
 * Exercises the cache that gives the names of a host folder their DOS side: long names, aliases,
 * attributes and times. Tests change a temporary folder directly on the host, in some cases report
 * the change through NoteCreated, NoteRemoved or NoteRenamed, and then ask through FindEntry,
 * Resolve, ListFolder or ListFolderNames. The host change comes before its note, because a noted
 * name that the host does not hold is ignored. Two rules run through the tests: an alias once
 * handed out stays with its name, and a lookup follows the host's current content except within
 * one OneMoment. The caches, the folder watch and the host files in use are state shared behind
 * free functions.
 */
#include "platform/folder_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/alias_rule.h"
#include "platform/drives.h"
#include "platform/folder_watch.h"
#include "platform/host_files.h"
#include "support/temp_drive.h"

namespace kandrel::platform::drives {
namespace {

using test_support::TempDriveTest;

class FolderCacheTest : public TempDriveTest {
 protected:
  // Returns a pointer into the given vector, or null when the name is absent. The vector must
  // outlive the pointer and stay unchanged meanwhile, so do not pass a temporary and keep the
  // result.
  const Entry* Named(const std::vector<Entry>& entries, const std::string& hostName) {
    for (const Entry& entry : entries) {
      if (entry.HostName == hostName) {
        return &entry;
      }
    }
    return nullptr;
  }

  /// The aliases the listing of a host folder gives these names, in their order.
  std::vector<std::string> ListedAliases(const std::string& hostFolder,
                                         const std::vector<std::string>& names) {
    std::vector<std::string> aliases;
    // A copy of the listing, which keeps the pointers from Named valid through the loop. The
    // folder must exist, since the result is dereferenced unchecked.
    std::vector<Entry> listed = *ListFolder(hostFolder);
    for (const std::string& name : names) {
      const Entry* entry = Named(listed, name);
      EXPECT_NE(entry, nullptr) << name;
      // A missing name is reported as a failure but still adds an empty string, so that the
      // aliases keep the same indexes as the names.
      aliases.push_back(entry != nullptr ? entry->Alias : std::string());
    }
    return aliases;
  }
};

TEST_F(FolderCacheTest, HostNamesBecomeLongNamesOnlyWhenDosCanHoldThem) {
  // Aliases drop blanks, turn what DOS cannot hold into underscores and keep six characters before
  // the number. Only ASCII letters are raised: the 84h in EMPF\x84N~1.DOC stays a small letter.
  // Each character without a code page form gives one underscore, so two Japanese characters make
  // __~1.TXT, and a byte that is not valid UTF-8 gives one too.
  struct Case {
    const char* HostName;
    const char* LongName;  // "" when the name reaches DOS only by its alias
    const char* Alias;
  } cases[] = {
      {"Plain.txt", "Plain.txt", "PLAIN.TXT"},
      {"Empfänger Liste.doc", "Empf\x84nger Liste.doc", "EMPF\x84N~1.DOC"},
      {"line\nbreak.txt", "", "LINE_B~1.TXT"},
      {"say \"hi\".txt", "", "SAY_HI~1.TXT"},
      {"pipe|name", "", "PIPE_N~1"},
      {"star*", "", "STAR_~1"},
      {"colon:name", "", "COLON_~1"},
      {"日本.txt", "", "__~1.TXT"},
      {"bad\xFFutf8", "", "BAD_UT~1"},
      {"\xE2\x98\xBA", "", "_~1"},  // its code page 437 form would be the control byte 01h
  };
  for (const Case& c : cases) {
    folder.Write(c.HostName);
  }
  auto entries = ListFolder(folder.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.HostName);
    const Entry* entry = Named(*entries, c.HostName);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->LongName, c.LongName);
    EXPECT_EQ(entry->Alias, c.Alias);
    // DosName is the long name if there is one and the alias otherwise. An empty LongName in the
    // table selects the alias.
    EXPECT_EQ(entry->DosName(), *c.LongName ? c.LongName : c.Alias);
  }
}

TEST_F(FolderCacheTest, EntriesComeInByteOrderWithAliasesNumberedInThatOrder) {
  for (const char* name : {"zeta file.txt", "Beta File.txt", "alpha file.txt", "Alpha File.txt",
                           "a.txt", "A.TXT", "\xC3\xA9t\xC3\xA9.txt"}) {
    folder.Write(name);
  }
  auto entries = ListFolder(folder.Path());
  std::vector<std::pair<std::string, std::string>> seen;
  for (const Entry& entry : *entries) {
    seen.emplace_back(entry.HostName, entry.Alias);
  }
  // Capitals sort before small letters, and that order decides who gets the plain alias. A.TXT
  // comes first and keeps its name, so a.txt has to take A~1.TXT; likewise Alpha File.txt gets
  // ALPHAF~1.TXT and alpha file.txt ALPHAF~2.TXT.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"A.TXT", "A.TXT"},
      {"Alpha File.txt", "ALPHAF~1.TXT"},
      {"Beta File.txt", "BETAFI~1.TXT"},
      {"a.txt", "A~1.TXT"},
      {"alpha file.txt", "ALPHAF~2.TXT"},
      {"zeta file.txt", "ZETAFI~1.TXT"},
      {"\xC3\xA9t\xC3\xA9.txt", "\x82T\x82.TXT"},  // bytes compare unsigned: UTF-8 comes last
  };
  EXPECT_EQ(seen, expected);
}

TEST_F(FolderCacheTest, NewNamesTakeTheNextNumberAndNothingIsRenumbered) {
  folder.Write("long name b.txt");
  EXPECT_EQ(Resolve("T:\\long name b.txt").Found->Alias, "LONGNA~1.TXT");
  // This name sorts before the one already known, yet it must take ~2: the earlier lookup has
  // handed out ~1, and a program may still hold that alias.
  folder.Write("long name a.txt");
  EXPECT_EQ(Resolve("T:\\long name a.txt").Found->Alias, "LONGNA~2.TXT");
  EXPECT_EQ(Resolve("T:\\long name b.txt").Found->Alias, "LONGNA~1.TXT");
  // A note about a name that is not on the host must add no entry and use up no number; the next
  // real name still gets ~3.
  NoteCreated(folder.Path(), "ignored: not on the host");
  folder.Write("long name 0.txt");
  NoteCreated(folder.Path(), "long name 0.txt");
  auto entries = ListFolder(folder.Path());
  std::vector<std::string> aliases;
  for (const Entry& entry : *entries) {
    aliases.push_back(entry.Alias);
  }
  // The listing stays in byte order of the names (0, a, b) while the numbers follow the order of
  // discovery, so they run downwards here.
  EXPECT_EQ(aliases, (std::vector<std::string>{"LONGNA~3.TXT", "LONGNA~2.TXT", "LONGNA~1.TXT"}));
}

TEST_F(FolderCacheTest, AttributesSizesAndKinds) {
  folder.Write("data.bin", std::string(1234, 'x'));
  folder.Write(".hidden");
  folder.Write("locked.txt", "abc");
  chmod(folder.Host("locked.txt").c_str(), 0444);
  folder.MakeFolder("Sub");
  // A link is listed with the data of its target, hence 1234 bytes for link.bin. The dangling
  // link, the pipe and the socket are no files or folders for DOS and must not be listed at all.
  symlink("data.bin", folder.Host("link.bin").c_str());
  symlink("nowhere", folder.Host("broken").c_str());
  mkfifo(folder.Host("fifo").c_str(), 0644);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = folder.Host("sock");
  // The path must be shorter than the array, not just as long, because strcpy also writes the
  // terminating zero.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  strcpy(address.sun_path, socketPath.c_str());
  // Binding is what creates the socket's name in the folder.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  auto entries = ListFolder(folder.Path());
  close(sock);
  std::vector<std::string> names;
  for (const Entry& entry : *entries) {
    names.push_back(entry.HostName);
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{".hidden", "Sub", "data.bin", "link.bin", "locked.txt"}));
  // The DOS attribute bits add up: 20h archive for a file, plus 02h hidden for a leading dot
  // (22h), plus 01h read-only without write permission (21h). A folder has 10h alone.
  EXPECT_EQ(Named(*entries, "data.bin")->Attributes, 0x20);
  EXPECT_EQ(Named(*entries, "data.bin")->Size, 1234u);
  EXPECT_EQ(Named(*entries, "link.bin")->Size, 1234u);
  EXPECT_EQ(Named(*entries, ".hidden")->Attributes, 0x22);
  EXPECT_EQ(Named(*entries, "locked.txt")->Attributes, 0x21);
  EXPECT_EQ(Named(*entries, "Sub")->Attributes, 0x10);
}

// An entry's creation time is the file's birth time where its file system keeps one, whichever
// host files are in use; its write time is the host's.
TEST_F(FolderCacheTest, EntriesCarryTheBirthTimeWhereTheHostKeepsOne) {
  folder.Write("alt.txt", "x");
  const std::string path = folder.Host("alt.txt");
  struct statx born {};
  ASSERT_EQ(statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &born), 0);
  // statx can succeed without delivering a birth time, so its result mask has to be asked and not
  // only the return value.
  if ((born.stx_mask & STATX_BTIME) == 0) {
    GTEST_SKIP() << "the file system keeps no birth time";
  }
  // Written long after its birth: the two times differ.
  const timespec written{born.stx_btime.tv_sec + 100000, 5000};
  // The first element is the access time, which is left alone; the second is the write time. The
  // 5000 nanoseconds show whether the part below a second survives.
  const timespec times[2] = {{0, UTIME_OMIT}, written};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  for (host::Kind kind : {host::Kind::Plain, host::Kind::Fast}) {
    SCOPED_TRACE(kind == host::Kind::Plain ? "plain host files" : "fast host files");
    host::UseHostFiles(kind);
    // The last argument is false because the times are needed; with true the lookup is for names
    // only.
    std::optional<Entry> found = FindEntry(folder.Path(), "alt.txt", true, false).Found;
    ASSERT_TRUE(found.has_value());
    std::vector<Entry> listed = *ListFolder(folder.Path());
    ASSERT_EQ(listed.size(), 1u);
    // The single lookup and the listing must agree on both times, under either kind of host files.
    for (const Entry& entry : {*found, listed[0]}) {
      EXPECT_EQ(entry.CreationTime.tv_sec, born.stx_btime.tv_sec);
      EXPECT_EQ(entry.CreationTime.tv_nsec, born.stx_btime.tv_nsec);
      EXPECT_EQ(entry.WriteTime.tv_sec, written.tv_sec);
      EXPECT_EQ(entry.WriteTime.tv_nsec, written.tv_nsec);
    }
  }
}

// The plain host files with a name of its own in one folder, on a mount that reads as
// read-only, and a record of the folders listed and the paths asked.
class TwinHostFiles final : public host::HostFiles {
 public:
  TwinHostFiles(std::string folder, std::string extraName)
      : folder_(std::move(folder)), extraName_(std::move(extraName)) {}

  // Each folder passed to ListFolder, in call order, including those whose listing then fails.
  std::vector<std::string> Listed;
  // Each path passed to StatusOfPath, in call order, whether it is answered by the host or made up
  // here.
  std::vector<std::string> Asked;

  host::Opened Open(const std::string& path, host::Access access,
                    host::Truncate truncate) override {
    return plain_->Open(path, access, truncate);
  }
  host::Opened Create(const std::string& folder, const std::string& name,
                      const host::CreateHow& how) override {
    return plain_->Create(folder, name, how);
  }
  ssize_t Read(host::FileNumber file, void* buffer, size_t count, int& error) override {
    return plain_->Read(file, buffer, count, error);
  }
  host::Written Write(host::FileNumber file, const void* buffer, size_t count) override {
    return plain_->Write(file, buffer, count);
  }
  int64_t Position(host::FileNumber file) override { return plain_->Position(file); }
  void Seek(host::FileNumber file, int64_t position) override { plain_->Seek(file, position); }
  int64_t Size(host::FileNumber file) override { return plain_->Size(file); }
  int SetSize(host::FileNumber file, int64_t size) override { return plain_->SetSize(file, size); }
  host::Status StatusOf(host::FileNumber file) override { return plain_->StatusOf(file); }
  int SyncFile(host::FileNumber file) override { return plain_->SyncFile(file); }
  int Close(host::FileNumber file) override { return plain_->Close(file); }
  void FlushAll() override { plain_->FlushAll(); }

  host::Status StatusOfPath(const std::string& path, bool followLink) override {
    Asked.push_back(path);
    // Only this exact spelling gets the made-up status. The extra name does not exist on the host,
    // so any other way to write its path would be passed on and fail there.
    if (path != folder_ + "/" + extraName_) {
      return plain_->StatusOfPath(path, followLink);
    }
    host::Status status;
    status.Mode = S_IFREG | 0644;
    // Differs from the 3 bytes of the real file, so that a mixed-up entry shows in its size.
    status.Size = 7;
    return status;
  }
  int ListFolder(const std::string& folder, std::vector<host::ListedName>& names) override {
    Listed.push_back(folder);
    int error = plain_->ListFolder(folder, names);
    // The extra name joins a successful listing of its own folder only, and as a regular file, to
    // agree with the mode that StatusOfPath reports.
    if (error == 0 && folder == folder_) {
      names.push_back({extraName_, DT_REG});
    }
    return error;
  }
  // Applies to every folder and must show in the real file as well, although its own mode lets it
  // be written.
  bool OnReadOnlyMount(const std::string&) override { return true; }

  int Rename(const std::string& from, const std::string& to, const host::RenameHow& how) override {
    return plain_->Rename(from, to, how);
  }
  int Link(const std::string& from, const std::string& to) override {
    return plain_->Link(from, to);
  }
  int Remove(const std::string& path) override { return plain_->Remove(path); }
  int MakeFolder(const std::string& path, bool temporary) override {
    return plain_->MakeFolder(path, temporary);
  }
  int RemoveFolder(const std::string& path) override { return plain_->RemoveFolder(path); }
  int LockFolder(const std::string& path, int& lock) override {
    return plain_->LockFolder(path, lock);
  }
  host::FolderSync SyncFolder(int lock) override { return plain_->SyncFolder(lock); }
  int SyncFileSystem(int lock) override { return plain_->SyncFileSystem(lock); }
  int KeepTemporaries(const std::string& folder) override {
    return plain_->KeepTemporaries(folder);
  }
  host::FolderSync UnlockFolder(int lock) override { return plain_->UnlockFolder(lock); }
  int64_t FreeSpace(const std::string& path) override { return plain_->FreeSpace(path); }

 private:
  // Does the real work for the calls that are only passed on, and is owned by this object.
  std::unique_ptr<host::HostFiles> plain_ = host::MakePlainHostFiles();
  std::string folder_;
  std::string extraName_;
};

// What the cache knows of a folder it has from the host files in use: their listing, their
// status of the folder and of its entries, and their word on the mount.
TEST_F(FolderCacheTest, TheHostIsReadThroughTheHostFilesInUse) {
  folder.Write("echt.txt", "abc");
  auto owned = std::make_unique<TwinHostFiles>(folder.Path(), "nur im Zwilling.txt");
  // Taken before the pointer is moved away. The move hands over ownership but leaves the object in
  // place, so the reference holds as long as these host files are in use.
  TwinHostFiles& twin = *owned;
  host::UseHostFiles(std::move(owned));
  struct Case {
    const char* DosName;
    uint64_t Size;
  } cases[] = {{"nur im zwilling.txt", 7}, {"ECHT.TXT", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.DosName);
    std::optional<Entry> found = FindEntry(folder.Path(), c.DosName, true, false).Found;
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->Size, c.Size);
    EXPECT_EQ(found->Attributes, 0x21);  // a file, on a mount that reads as read-only
  }
  EXPECT_EQ(ListFolderNames(folder.Path()).Size(), 2u);
  ASSERT_FALSE(twin.Listed.empty());
  // Looking up a name must list that folder only, none above it.
  for (const std::string& listed : twin.Listed) {
    EXPECT_EQ(listed, folder.Path());
  }
  EXPECT_NE(std::find(twin.Asked.begin(), twin.Asked.end(), folder.Path()), twin.Asked.end());
  EXPECT_NE(std::find(twin.Asked.begin(), twin.Asked.end(), folder.Host("echt.txt")),
            twin.Asked.end());
}

// Our own removals and renames take names out of the cache one by one; every name left must
// still be found by each of its names, and no name taken out by any.
TEST_F(FolderCacheTest, OwnRemovalsAndRenamesKeepEveryOtherNameFound) {
  std::vector<std::string> names;
  for (int n = 0; n < 400; ++n) {
    names.push_back("Teil nummer " + std::to_string(n) + ".txt");
    folder.Write(names.back());
  }
  // The names all begin alike and compete for numbered aliases. Their aliases are recorded before
  // anything is removed, so that a renumbering would show below.
  std::vector<std::string> aliases;
  for (const std::string& name : names) {
    aliases.push_back(Resolve("T:\\" + name).Found->Alias);
  }
  std::vector<bool> kept(names.size(), true);
  size_t movedCount = 0;
  // Takes out every third name, 0 to 399, which makes 134. The host file goes first, then the
  // cache is told.
  for (size_t n = 0; n < names.size(); n += 3) {
    ASSERT_EQ(unlink(folder.Host(names[n]).c_str()), 0);
    NoteRemoved(folder.Path(), names[n]);
    kept[n] = false;
  }
  for (size_t n = 1; n < names.size(); n += 7) {
    // Some of these were removed above, such as 15, and have no file left to rename. Of the 57
    // numbers visited, 38 remain.
    if (!kept[n]) {
      continue;
    }
    std::string moved = "bewegt " + std::to_string(n) + ".msg";
    ASSERT_EQ(rename(folder.Host(names[n]).c_str(), folder.Host(moved).c_str()), 0);
    NoteRenamed(folder.Path(), names[n], folder.Path(), moved);
    // The old name must no longer be found, so it counts as gone here; movedCount keeps account of
    // the file under its new name.
    kept[n] = false;
    ++movedCount;
    std::optional<Entry> found = FindEntry(folder.Path(), moved, true, true).Found;
    ASSERT_TRUE(found.has_value()) << moved;
    EXPECT_EQ(found->HostName, moved);
  }
  for (size_t n = 0; n < names.size(); ++n) {
    SCOPED_TRACE(names[n]);
    std::optional<Entry> byName = FindEntry(folder.Path(), names[n], true, true).Found;
    std::optional<Entry> byCase = FindEntry(folder.Path(), UpperAscii(names[n]), true, true).Found;
    // The alias of a name that is gone must find nothing. The renamed files begin with other
    // letters and end in .msg, so they cannot have taken it over.
    std::optional<Entry> byAlias = FindEntry(folder.Path(), aliases[n], true, true).Found;
    if (!kept[n]) {
      EXPECT_FALSE(byName.has_value());
      EXPECT_FALSE(byCase.has_value());
      EXPECT_FALSE(byAlias.has_value());
      continue;
    }
    ASSERT_TRUE(byName && byCase && byAlias);
    EXPECT_EQ(byName->HostName, names[n]);
    EXPECT_EQ(byCase->HostName, names[n]);
    EXPECT_EQ(byAlias->HostName, names[n]);
    EXPECT_EQ(byName->Alias, aliases[n]);
  }
  size_t listed = ListFolder(folder.Path())->size();
  size_t left = static_cast<size_t>(std::count(kept.begin(), kept.end(), true));
  // With 134 removed and 38 renamed, 228 names are left untouched; adding the 38 new names gives
  // 266 entries.
  EXPECT_EQ(listed, left + movedCount);
}

// A run's commit renames thousands of temporary files one by one, so that most of the names
// the cache ever held are gone; the names left (own aliases, numbered aliases, names without a
// long name) are still found by each of their names, with the aliases they had.
TEST_F(FolderCacheTest, NamesStayFoundWhenMostNamesOfTheFolderCameAndWent) {
  // One name for each way into the cache: two that need numbered aliases, one that is its own
  // alias, and one with a tab, which has no long name.
  const std::vector<std::string> others = {"Bericht vom Montag.txt", "LIESMICH.TXT",
                                           "tab\there.txt", "zweiter Bericht vom Montag.txt"};
  for (const std::string& name : others) {
    folder.Write(name);
  }
  const std::vector<std::string> aliases = ListedAliases(folder.Path(), others);
  constexpr int Parts = 3000;
  for (int n = 1; n <= Parts; ++n) {
    std::string name = "KND" + std::to_string(n) + ".$$$";
    folder.Write(name);
    NoteCreated(folder.Path(), name);
  }
  for (int n = 1; n <= Parts; ++n) {
    std::string from = "KND" + std::to_string(n) + ".$$$";
    std::string to = "KND" + std::to_string(n) + ".MSG";
    ASSERT_EQ(rename(folder.Host(from).c_str(), folder.Host(to).c_str()), 0);
    // One call takes the old name out and puts the new one in. After the loop 3000 names have come
    // and gone, against four that stayed throughout.
    NoteRenamed(folder.Path(), from, folder.Path(), to);
  }
  // A sample of the 3000 files, 82 in all. They are asked for in small letters, so the match must
  // ignore case, and KND3000.MSG still fits 8.3, so each name is its own alias.
  for (int n = 1; n <= Parts; n += 37) {
    std::string name = "KND" + std::to_string(n) + ".MSG";
    std::optional<Entry> found =
        FindEntry(folder.Path(), "knd" + std::to_string(n) + ".msg", true, true).Found;
    ASSERT_TRUE(found.has_value()) << name;
    EXPECT_EQ(found->HostName, name);
    EXPECT_EQ(found->Alias, name);
    EXPECT_FALSE(FindEntry(folder.Path(), "KND" + std::to_string(n) + ".$$$", true, true).Found);
  }
  for (size_t k = 0; k < others.size(); ++k) {
    SCOPED_TRACE(others[k]);
    std::optional<Entry> byAlias = FindEntry(folder.Path(), aliases[k], true, true).Found;
    ASSERT_TRUE(byAlias.has_value());
    EXPECT_EQ(byAlias->HostName, others[k]);
    // The name with the tab can be reached by its alias only, so the lookup by name is left out
    // for it.
    if (others[k].find('\t') == std::string::npos) {
      std::optional<Entry> byName = FindEntry(folder.Path(), others[k], true, true).Found;
      ASSERT_TRUE(byName.has_value());
      EXPECT_EQ(byName->HostName, others[k]);
      EXPECT_EQ(byName->Alias, aliases[k]);
    }
  }
  EXPECT_EQ(ListFolder(folder.Path())->size(), others.size() + Parts);
}

// A run's folder whose files all move on into the import folder, as links: the folder gives
// its room back as it empties, and every name it keeps is still found by name and alias.
TEST_F(FolderCacheTest, NamesStayFoundInAFolderThatEmptiedIntoAnother) {
  folder.MakeFolder("RUN");
  const std::string run = folder.Host("RUN");
  const std::vector<std::string> others = {"Bericht vom Montag.txt",
                                           "zweiter Bericht vom Montag.txt"};
  for (const std::string& name : others) {
    folder.Write("RUN/" + name);
  }
  const std::vector<std::string> aliases = ListedAliases(run, others);
  constexpr int Parts = 3000;
  for (int n = 1; n <= Parts; ++n) {
    std::string name = "KND" + std::to_string(n) + ".$$$";
    folder.Write("RUN/" + name);
    NoteCreated(run, name);
  }
  // Reads the target folder once before the moves, so that the notes below have to add their names
  // to a folder already known.
  ASSERT_NE(ListFolder(folder.Path()), nullptr);
  for (int n = 1; n <= Parts; ++n) {
    std::string from = "KND" + std::to_string(n) + ".$$$";
    std::string to = "KND" + std::to_string(n) + ".MSG";
    // The new name is made before the old one goes, so the file has a name at every moment.
    ASSERT_EQ(link((run + "/" + from).c_str(), folder.Host(to).c_str()), 0);
    ASSERT_EQ(unlink((run + "/" + from).c_str()), 0);
    // One note covers both folders: the name leaves the run's folder and enters the one above it.
    NoteRenamed(run, from, folder.Path(), to);
  }
  for (int n = 1; n <= Parts; n += 37) {
    SCOPED_TRACE(n);
    std::optional<Entry> moved =
        FindEntry(folder.Path(), "knd" + std::to_string(n) + ".msg", true, true).Found;
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->HostName, "KND" + std::to_string(n) + ".MSG");
    // The old name must be gone from the run's folder, not merely be present in the other one.
    EXPECT_FALSE(FindEntry(run, "KND" + std::to_string(n) + ".$$$", true, true).Found);
  }
  for (size_t k = 0; k < others.size(); ++k) {
    SCOPED_TRACE(others[k]);
    std::optional<Entry> byAlias = FindEntry(run, aliases[k], true, true).Found;
    ASSERT_TRUE(byAlias.has_value());
    EXPECT_EQ(byAlias->HostName, others[k]);
    std::optional<Entry> byName = FindEntry(run, others[k], true, true).Found;
    ASSERT_TRUE(byName.has_value());
    EXPECT_EQ(byName->Alias, aliases[k]);
  }
  EXPECT_EQ(ListFolder(run)->size(), others.size());
  // The extra entry is the folder RUN itself, which makes 3001.
  EXPECT_EQ(ListFolder(folder.Path())->size(), 1u + Parts);
}

// A lookup says whether it knows the folder's content exactly: where the host reports the
// folder's changes, whatever the lookup found; with the folders' times alone, never.
TEST_F(FolderCacheTest, LookupsSayWhetherTheyKnowTheFolderExactly) {
  folder.Write("da.txt");
  folder.MakeFolder("Sub");
  const std::string path = folder.Path();
  struct Case {
    const char* Name;
    // A function rather than a stored result, so that the lookup runs afresh under each watch.
    std::function<Lookup()> Look;
    bool Found;
  } cases[] = {
      {"a name found", [&] { return FindEntry(path, "da.txt", true, false); }, true},
      {"a name found by its alias, names only",
       [&] { return FindEntry(path, "DA.TXT", true, true); }, true},
      {"a name missing", [&] { return FindEntry(path, "fehlt.txt", true, true); }, false},
      {"a host name", [&] { return EntryOfHostName(path, "Sub"); }, true},
      {"a host name missing", [&] { return EntryOfHostName(path, "fehlt"); }, false},
  };
  for (WatchKind kind : {WatchKind::FolderTimes, WatchKind::HostReports}) {
    UseFolderWatch(kind);
    const bool reported = kind == WatchKind::HostReports;
    if (reported && !FolderIsReported(path)) {
      GTEST_SKIP() << "the host gives no reports of this folder's changes";
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (reported ? ", reported" : ", folder times"));
      Lookup lookup = c.Look();
      EXPECT_EQ(lookup.Found.has_value(), c.Found);
      // Depends on the watch alone: a missing name gives a known folder just as a found one does.
      EXPECT_EQ(lookup.FolderKnown, reported);
    }
    // A folder that does not exist is never known, even under HostReports. This sets it apart from
    // a name missing in a folder that is there.
    Lookup nowhere = FindEntry(folder.Host("nirgends"), "da.txt", true, true);
    EXPECT_FALSE(nowhere.Found.has_value());
    EXPECT_FALSE(nowhere.FolderKnown);
  }
}

// The lookups of one moment see the folder as its first lookup found it.
TEST_F(FolderCacheTest, WithinOneMomentAKnownFolderIsSeenAsItWasAtItsFirstLookup) {
  if (!FolderIsReported(folder.Path())) {
    GTEST_SKIP() << "the host gives no reports of this folder's changes";
  }
  {
    // The moment lasts until the end of this block, so the lookup after the block sees the host
    // anew.
    OneMoment moment;
    Lookup before = FindEntry(folder.Path(), "neu.txt", true, true);
    EXPECT_FALSE(before.Found.has_value());
    EXPECT_TRUE(before.FolderKnown);
    // Written on the host without NoteCreated: only a fresh look at the folder could show it.
    // Inside the moment the lookup must still miss it, and still call the folder known.
    folder.Write("neu.txt");
    Lookup within = FindEntry(folder.Path(), "neu.txt", true, true);
    EXPECT_FALSE(within.Found.has_value());
    EXPECT_TRUE(within.FolderKnown);
  }
  Lookup after = FindEntry(folder.Path(), "neu.txt", true, true);
  EXPECT_TRUE(after.Found.has_value());
  EXPECT_TRUE(after.FolderKnown);
}

// Another watch chosen while the caches live: they no longer rely on what the former one
// told them, and still see the changes from outside.
TEST_F(FolderCacheTest, ChoosingAnotherWatchKeepsTheCachesCurrent) {
  folder.Write("Long Name.txt");
  if (!FolderIsReported(folder.Path())) {
    GTEST_SKIP() << "the host gives no reports of this folder's changes";
  }
  // Fills the cache and hands out ~1 while the host's reports are in use, so that there is
  // something to carry over to the other watch.
  ASSERT_EQ(FindEntry(folder.Path(), "Long Name.txt", true, true).Found->Alias, "LONGNA~1.TXT");
  UseFolderWatch(WatchKind::FolderTimes);
  EXPECT_FALSE(FolderIsReported(folder.Path()));
  // A change from outside that no note announces; the cache has to notice it through the folder's
  // times.
  folder.Write("Long Name 2.txt");
  Lookup made = FindEntry(folder.Path(), "Long Name 2.txt", true, true);
  ASSERT_TRUE(made.Found.has_value());
  EXPECT_FALSE(made.FolderKnown);
  // A blank sorts before a dot, so numbering the folder afresh would give ~1 to this name. The ~2
  // shows that the aliases handed out earlier survived the change of watch.
  EXPECT_EQ(made.Found->Alias, "LONGNA~2.TXT");
  UseFolderWatch(WatchKind::HostReports);
  EXPECT_TRUE(FolderIsReported(folder.Path()));
  Lookup again = FindEntry(folder.Path(), "LONGNA~1.TXT", true, true);
  ASSERT_TRUE(again.Found.has_value());
  EXPECT_EQ(again.Found->HostName, "Long Name.txt");
  EXPECT_TRUE(again.FolderKnown);
}

// A listing keeps the names, kinds and aliases the folder had when it was taken, while the
// folder changes and after the folder's cache is gone; aliases that still waited are the
// ones the folder hands out.
TEST_F(FolderCacheTest, AListingKeepsWhatTheFolderHeldWhenItWasTaken) {
  for (const char* name : {"Long Name b.txt", "Long Name a.txt", "KND1.MSG"}) {
    folder.Write(name);
  }
  folder.MakeFolder("Sub");
  // The expected state in byte order, which is also the index order of the listing. The file
  // ending in a sorts before the one ending in b and so gets ~1, although it was written later.
  const std::vector<std::pair<std::string, std::string>> held = {
      {"KND1.MSG", "KND1.MSG"},
      {"Long Name a.txt", "LONGNA~1.TXT"},
      {"Long Name b.txt", "LONGNA~2.TXT"},
      {"Sub", "SUB"}};
  auto expectHeld = [&held](const FolderListing& listing) {
    ASSERT_EQ(listing.Size(), held.size());
    for (size_t index = 0; index < held.size(); ++index) {
      std::optional<Entry> names = listing.NamesAt(index);
      ASSERT_TRUE(names.has_value());
      EXPECT_EQ(names->HostName, held[index].first);
      EXPECT_EQ(names->Alias, held[index].second) << names->HostName;
      EXPECT_EQ(names->Attributes, held[index].first == "Sub" ? 0x10 : 0x20);
    }
  };
  FolderListing changed = ListFolderNames(folder.Path());
  ASSERT_TRUE(changed.NamesAt(0).has_value());  // the numbered aliases still wait
  folder.Write("Long Name 0.txt");
  // The new name sorts before the other two but gets ~3: the numbers 1 and 2 belong to the names
  // that the listing above already holds.
  EXPECT_EQ(NoteCreated(folder.Path(), "Long Name 0.txt", true), "LONGNA~3.TXT");
  ASSERT_EQ(unlink(folder.Host("KND1.MSG").c_str()), 0);
  NoteRemoved(folder.Path(), "KND1.MSG");
  FolderListing gone = ListFolderNames(folder.Path());
  // One name came and one went since the first listing, so the count is four again; the contents
  // tell the two listings apart.
  EXPECT_EQ(gone.Size(), 4u);
  // Both listings are still in use after this, so they must not depend on the caches being kept.
  ResetFolderCaches();
  expectHeld(changed);
  std::optional<Entry> entry = changed.EntryAt(1);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->HostName, "Long Name a.txt");
  // EntryAt needs the file to be on the host still, whereas NamesAt goes on answering for the same
  // index from what the listing holds, as expectHeld has just checked.
  EXPECT_FALSE(changed.EntryAt(0).has_value());  // KND1.MSG is gone from the host
  EXPECT_EQ(gone.NamesAt(0)->HostName, "Long Name 0.txt");
  // A folder that does not exist gives an empty listing, not a failure.
  EXPECT_EQ(ListFolderNames(folder.Host("nirgends")).Size(), 0u);
}
}  // namespace
}  // namespace kandrel::platform::drives
