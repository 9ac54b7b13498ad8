#include "platform/folder_cache.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/alias_rule.h"
#include "platform/cp437.h"
#include "platform/drives.h"
#include "support/temp_drive.h"

namespace kandrel::platform::drives {
namespace {

using test_support::TempDriveTest;

class FolderCacheTest : public TempDriveTest {
 protected:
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
    std::vector<Entry> listed = *ListFolder(hostFolder);
    for (const std::string& name : names) {
      const Entry* entry = Named(listed, name);
      EXPECT_NE(entry, nullptr) << name;
      aliases.push_back(entry != nullptr ? entry->Alias : std::string());
    }
    return aliases;
  }
};

TEST_F(FolderCacheTest, HostNamesBecomeLongNamesOnlyWhenDosCanHoldThem) {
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
  folder.Write("long name a.txt");
  EXPECT_EQ(Resolve("T:\\long name a.txt").Found->Alias, "LONGNA~2.TXT");
  EXPECT_EQ(Resolve("T:\\long name b.txt").Found->Alias, "LONGNA~1.TXT");
  NoteCreated(folder.Path(), "ignored: not on the host");
  folder.Write("long name 0.txt");
  NoteCreated(folder.Path(), "long name 0.txt");
  auto entries = ListFolder(folder.Path());
  std::vector<std::string> aliases;
  for (const Entry& entry : *entries) {
    aliases.push_back(entry.Alias);
  }
  EXPECT_EQ(aliases, (std::vector<std::string>{"LONGNA~3.TXT", "LONGNA~2.TXT", "LONGNA~1.TXT"}));
}

TEST_F(FolderCacheTest, AttributesSizesAndKinds) {
  folder.Write("data.bin", std::string(1234, 'x'));
  folder.Write(".hidden");
  folder.Write("locked.txt", "abc");
  chmod(folder.Host("locked.txt").c_str(), 0444);
  folder.MakeFolder("Sub");
  symlink("data.bin", folder.Host("link.bin").c_str());
  symlink("nowhere", folder.Host("broken").c_str());
  mkfifo(folder.Host("fifo").c_str(), 0644);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = folder.Host("sock");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  auto entries = ListFolder(folder.Path());
  close(sock);
  std::vector<std::string> names;
  for (const Entry& entry : *entries) {
    names.push_back(entry.HostName);
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{".hidden", "Sub", "data.bin", "link.bin", "locked.txt"}));
  EXPECT_EQ(Named(*entries, "data.bin")->Attributes, 0x20);
  EXPECT_EQ(Named(*entries, "data.bin")->Size, 1234u);
  EXPECT_EQ(Named(*entries, "link.bin")->Size, 1234u);
  EXPECT_EQ(Named(*entries, ".hidden")->Attributes, 0x22);
  EXPECT_EQ(Named(*entries, "locked.txt")->Attributes, 0x21);
  EXPECT_EQ(Named(*entries, "Sub")->Attributes, 0x10);
}

// Our own removals and renames take names out of the cache one by one; every name left must
// still be found by each of its names, and no name taken out by any.
// Lookups in a folder whose way the host reports need not ask the host which folder the path
// names; once a folder on the way moved aside and another took its place, whichever folder
// of the way it was (the drive's own folder and those above it too, or one a link on the way
// leads to), the next lookup finds what the new folder holds.
TEST_F(FolderCacheTest, AFolderPutInPlaceOfOneOnTheWayIsSeenAtTheNextLookup) {
  const struct {
    const char* dosFolder;   // the folder looked in
    const char* hostFolder;  // where it is on the host, below the test's folder
    const char* movedAside;  // the folder of the way that another one replaces
  } cases[] = {
      {"T:\\W1\\B\\C", "W1/B/C", "W1/B/C"},
      {"T:\\W2\\B\\C", "W2/B/C", "W2/B"},
      {"T:\\W3\\B\\C", "W3/B/C", "W3"},
      {"U:\\C", "W4/B/C", "W4/B"},  // U: is the folder W4/B
      {"U:\\C", "W4/B/C", "W4"},
      {"T:\\W5\\L", "W5/Z", "W5/Z"},  // W5/L is a link to W5/Z
  };
  folder.MakeFolder("W4/B");
  platform::drives::DriveProperties properties;
  properties.HostFolder = folder.Host("W4/B");
  MountDrive('U', properties);
  folder.MakeFolder("W5/Z");
  ASSERT_EQ(symlink(folder.Host("W5/Z").c_str(), folder.Host("W5/L").c_str()), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.movedAside) + " moved aside");
    const std::string dos = c.dosFolder;
    folder.Write(std::string(c.hostFolder) + "/ALT.TXT", "alt");
    for (int look = 0; look < 3; ++look) {
      ASSERT_TRUE(Resolve(dos + "\\ALT.TXT").Found.has_value());
    }
    ASSERT_EQ(
        rename(folder.Host(c.movedAside).c_str(), (folder.Host(c.movedAside) + " alt").c_str()), 0);
    folder.Write(std::string(c.hostFolder) + "/NEU.TXT", "neu");
    EXPECT_TRUE(Resolve(dos + "\\NEU.TXT").Found.has_value());
    EXPECT_FALSE(Resolve(dos + "\\ALT.TXT").Found.has_value());
    ASSERT_EQ(std::system(("rm -rf '" + folder.Host(c.hostFolder) + "' '" +
                           folder.Host(c.movedAside) + " alt'")
                              .c_str()),
              0);
  }
}

// In a mount table of its own: lookups in T:\\M\\B, then a file system mounted on M, then
// lookups again. 0 when the second lookups found the mounted folder, 1 when they did not, 2
// when this process may not have a mount table of its own.
int LookupsAcrossAMount(const test_support::TempFolder& folder) {
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return 2;
  }
  // What the drives knew came from the mount table this process had before.
  test_support::ResetDrivesAndDos();
  test_support::MountTempFolder('T', folder);
  for (int look = 0; look < 3; ++look) {
    if (!Resolve("T:\\M\\B\\ALT.TXT").Found) {
      return 1;
    }
  }
  if (mount("kandrel-test", folder.Host("M").c_str(), "tmpfs", 0, nullptr) != 0) {
    return 2;
  }
  folder.Write("M/B/NEU.TXT", "neu");
  return Resolve("T:\\M\\B\\NEU.TXT").Found && !Resolve("T:\\M\\B\\ALT.TXT").Found ? 0 : 1;
}

// A file system mounted on a folder of the way changes which folder the path names, though no
// folder reports a change: the next lookup finds what the mounted folder holds.
TEST_F(FolderCacheTest, AFolderMountedOnTheWayIsSeenAtTheNextLookup) {
  folder.Write("M/B/ALT.TXT", "alt");
  pid_t child = fork();
  if (child == 0) {
    _exit(LookupsAcrossAMount(folder));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) {
    GTEST_SKIP() << "no mount table of its own for this process";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FolderCacheTest, OwnRemovalsAndRenamesKeepEveryOtherNameFound) {
  std::vector<std::string> names;
  for (int n = 0; n < 400; ++n) {
    names.push_back("Teil nummer " + std::to_string(n) + ".txt");
    folder.Write(names.back());
  }
  std::vector<std::string> aliases;
  for (const std::string& name : names) {
    aliases.push_back(Resolve("T:\\" + name).Found->Alias);
  }
  std::vector<bool> kept(names.size(), true);
  size_t movedCount = 0;
  for (size_t n = 0; n < names.size(); n += 3) {
    ASSERT_EQ(unlink(folder.Host(names[n]).c_str()), 0);
    NoteRemoved(folder.Path(), names[n]);
    kept[n] = false;
  }
  for (size_t n = 1; n < names.size(); n += 7) {
    if (!kept[n]) {
      continue;
    }
    std::string moved = "bewegt " + std::to_string(n) + ".msg";
    ASSERT_EQ(rename(folder.Host(names[n]).c_str(), folder.Host(moved).c_str()), 0);
    NoteRenamed(folder.Path(), names[n], folder.Path(), moved);
    kept[n] = false;
    ++movedCount;
    std::optional<Entry> found = FindEntry(folder.Path(), moved, true, true);
    ASSERT_TRUE(found.has_value()) << moved;
    EXPECT_EQ(found->HostName, moved);
  }
  for (size_t n = 0; n < names.size(); ++n) {
    SCOPED_TRACE(names[n]);
    std::optional<Entry> byName = FindEntry(folder.Path(), names[n], true, true);
    std::optional<Entry> byCase = FindEntry(folder.Path(), UpperAscii(names[n]), true, true);
    std::optional<Entry> byAlias = FindEntry(folder.Path(), aliases[n], true, true);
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
  EXPECT_EQ(listed, left + movedCount);
}

// A run's commit renames thousands of temporary files one by one, so that most of the names
// the cache ever held are gone; the names left (own aliases, numbered aliases, names without a
// long name) are still found by each of their names, with the aliases they had.
TEST_F(FolderCacheTest, NamesStayFoundWhenMostNamesOfTheFolderCameAndWent) {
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
    NoteRenamed(folder.Path(), from, folder.Path(), to);
  }
  for (int n = 1; n <= Parts; n += 37) {
    std::string name = "KND" + std::to_string(n) + ".MSG";
    std::optional<Entry> found =
        FindEntry(folder.Path(), "knd" + std::to_string(n) + ".msg", true, true);
    ASSERT_TRUE(found.has_value()) << name;
    EXPECT_EQ(found->HostName, name);
    EXPECT_EQ(found->Alias, name);
    EXPECT_FALSE(FindEntry(folder.Path(), "KND" + std::to_string(n) + ".$$$", true, true));
  }
  for (size_t k = 0; k < others.size(); ++k) {
    SCOPED_TRACE(others[k]);
    std::optional<Entry> byAlias = FindEntry(folder.Path(), aliases[k], true, true);
    ASSERT_TRUE(byAlias.has_value());
    EXPECT_EQ(byAlias->HostName, others[k]);
    if (others[k].find('\t') == std::string::npos) {
      std::optional<Entry> byName = FindEntry(folder.Path(), others[k], true, true);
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
  ASSERT_NE(ListFolder(folder.Path()), nullptr);
  for (int n = 1; n <= Parts; ++n) {
    std::string from = "KND" + std::to_string(n) + ".$$$";
    std::string to = "KND" + std::to_string(n) + ".MSG";
    ASSERT_EQ(link((run + "/" + from).c_str(), folder.Host(to).c_str()), 0);
    ASSERT_EQ(unlink((run + "/" + from).c_str()), 0);
    NoteRenamed(run, from, folder.Path(), to);
  }
  for (int n = 1; n <= Parts; n += 37) {
    SCOPED_TRACE(n);
    std::optional<Entry> moved =
        FindEntry(folder.Path(), "knd" + std::to_string(n) + ".msg", true, true);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->HostName, "KND" + std::to_string(n) + ".MSG");
    EXPECT_FALSE(FindEntry(run, "KND" + std::to_string(n) + ".$$$", true, true));
  }
  for (size_t k = 0; k < others.size(); ++k) {
    SCOPED_TRACE(others[k]);
    std::optional<Entry> byAlias = FindEntry(run, aliases[k], true, true);
    ASSERT_TRUE(byAlias.has_value());
    EXPECT_EQ(byAlias->HostName, others[k]);
    std::optional<Entry> byName = FindEntry(run, others[k], true, true);
    ASSERT_TRUE(byName.has_value());
    EXPECT_EQ(byName->Alias, aliases[k]);
  }
  EXPECT_EQ(ListFolder(run)->size(), others.size());
  EXPECT_EQ(ListFolder(folder.Path())->size(), 1u + Parts);
}

namespace drives_oracle {

std::string NameForAlias(const std::string& hostName, bool& inexact) {
  if (std::optional<std::string> longName = LongNameOfHostName(hostName)) {
    return *longName;
  }
  std::optional<std::string> exact = cp437::FromUtf8(hostName);
  inexact = !exact.has_value();
  return exact ? *exact : cp437::FromUtf8Lossy(hostName, '_');
}

// Every alias of a folder handed out at once: own forms first, then the numbered ones, each
// pass in byte order of the host names. Then `removed` leave (an own form is free again, a
// numbered alias stays spent) and `later` are made, one after the other (or made first).
std::map<std::string, std::string> EagerAliases(std::vector<std::string> hostNames,
                                                const std::vector<std::string>& removed = {},
                                                const std::vector<std::string>& later = {},
                                                bool laterFirst = false) {
  std::sort(hostNames.begin(), hostNames.end());
  std::set<std::string> taken;
  std::set<std::string> own;
  std::map<std::string, std::string> aliases;
  std::unordered_map<std::string, int> nextNumber;
  auto isTaken = [&taken](const std::string& alias) { return taken.count(alias) != 0; };
  auto give = [&](const std::string& hostName, bool ownOnly) {
    bool inexact = false;
    std::string name = NameForAlias(hostName, inexact);
    std::string upper = UpperAscii(name);
    std::string alias;
    if (!inexact && IsValidShortName(upper) && !isTaken(upper)) {
      alias = upper;
      own.insert(hostName);
    } else if (ownOnly) {
      return;
    } else {
      alias = AssignAlias(name, true, isTaken, &nextNumber);
    }
    aliases[hostName] = alias;
    taken.insert(alias);
  };
  for (const std::string& hostName : hostNames) {
    give(hostName, true);
  }
  for (const std::string& hostName : hostNames) {
    if (aliases.count(hostName) == 0) {
      give(hostName, false);
    }
  }
  auto make = [&] {
    for (const std::string& hostName : later) {
      give(hostName, false);
    }
  };
  if (laterFirst) {
    make();
  }
  for (const std::string& hostName : removed) {
    if (own.count(hostName) != 0) {
      taken.erase(aliases[hostName]);
    }
    aliases.erase(hostName);
  }
  if (!laterFirst) {
    make();
  }
  return aliases;
}

// Names that share bases, own forms (with and without a tilde), case, umlauts and dots.
std::vector<std::string> RandomFolderNames(unsigned seed, size_t count) {
  static const char* const bases[] = {"Bericht",
                                      "bericht",
                                      "BERICHT",
                                      "Bericht 1",
                                      "Berichte",
                                      "Brief",
                                      "a",
                                      "A",
                                      "kn",
                                      "Empf\xC3\xA4nger",
                                      "\xC3\x9C"
                                      "bersicht",
                                      "BERICH~1",
                                      "berich~2",
                                      "B~1",
                                      ".profil",
                                      "x.y",
                                      "Liste 2024",
                                      "LISTE~10",
                                      "na\xC3\xAFve",
                                      "mit blank",
                                      "KND1",
                                      "knd1"};
  static const char* const extensions[] = {"",        ".txt",  ".TXT", ".Txt", ".msg",
                                           ".tar.gz", ".jpeg", ".t",   "."};
  std::mt19937 random(seed);
  std::set<std::string> names;
  while (names.size() < count) {
    std::string name = bases[random() % std::size(bases)];
    if (random() % 2 == 0) {
      name += std::to_string(random() % 40);
    }
    name += extensions[random() % std::size(extensions)];
    names.insert(name);
  }
  return {names.begin(), names.end()};
}

}  // namespace drives_oracle

class LazyAliasTest : public FolderCacheTest {
 protected:
  // A subfolder holding `names` as files, and the aliases handed out at once.
  std::string MakeFolder(unsigned seed, std::vector<std::string>& names) {
    names = drives_oracle::RandomFolderNames(seed, 160 + seed * 40);
    std::string sub = "f" + std::to_string(seed);
    folder.MakeFolder(sub);
    for (const std::string& name : names) {
      folder.Write(sub + "/" + name);
    }
    return folder.Host(sub);
  }

  void ExpectListing(const std::string& path, const std::map<std::string, std::string>& aliases) {
    ExpectNames(ListFolderNames(path), aliases);
  }

  /// The listing holds these host names, in byte order, with these aliases.
  void ExpectNames(const FolderListing& listing,
                   const std::map<std::string, std::string>& aliases) {
    ASSERT_EQ(listing.Size(), aliases.size());
    auto expected = aliases.begin();
    for (size_t index = 0; index < listing.Size(); ++index, ++expected) {
      std::optional<Entry> names = listing.NamesAt(index);
      ASSERT_TRUE(names.has_value());
      EXPECT_EQ(names->HostName, expected->first);
      EXPECT_EQ(names->Alias, expected->second) << names->HostName;
    }
  }
};

TEST_F(LazyAliasTest, ListingFirstGivesTheAliasesOfAllAtOnce) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    std::vector<std::string> names;
    std::string path = MakeFolder(seed, names);
    std::map<std::string, std::string> aliases = drives_oracle::EagerAliases(names);
    ExpectListing(path, aliases);
    for (const auto& [hostName, alias] : aliases) {
      std::optional<Entry> byAlias = FindEntry(path, alias, true, true);
      ASSERT_TRUE(byAlias.has_value()) << alias;
      EXPECT_EQ(byAlias->HostName, hostName);
    }
  }
}

TEST_F(LazyAliasTest, LookupsInAnyOrderGiveTheAliasesOfAllAtOnce) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    std::vector<std::string> names;
    std::string path = MakeFolder(seed, names);
    std::map<std::string, std::string> aliases = drives_oracle::EagerAliases(names);
    std::vector<std::string> asked = names;
    std::shuffle(asked.begin(), asked.end(), std::mt19937(seed));
    // A first screen's worth of the listing, then names from anywhere, by long name in
    // either case and by alias.
    FolderListing listing = ListFolderNames(path);
    for (size_t index = 0; index < 10; ++index) {
      ASSERT_TRUE(listing.NamesAt(index).has_value());
    }
    for (size_t n = 0; n < asked.size(); ++n) {
      const std::string& hostName = asked[n];
      std::string dosName = n % 2 == 0 ? hostName : UpperAscii(hostName);
      std::optional<Entry> found = n % 3 == 0 ? FindEntry(path, aliases[hostName], true, false)
                                              : NamesOfHostName(path, hostName);
      if (n % 3 != 0 && n % 5 == 0 && LongNameOfHostName(hostName)) {
        found = FindEntry(path, *LongNameOfHostName(dosName), true, true);
      }
      ASSERT_TRUE(found.has_value()) << hostName;
      if (found->HostName == hostName) {
        EXPECT_EQ(found->Alias, aliases[hostName]) << hostName;
      }
    }
    ExpectListing(path, aliases);
    ResetFolderCaches();
  }
}

TEST_F(LazyAliasTest, NamesMadeOrRemovedWhileOthersWaitChangeNoAlias) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    bool madeFirst = seed % 2 == 0;
    SCOPED_TRACE(seed);
    std::vector<std::string> names;
    std::string path = MakeFolder(seed, names);
    std::sort(names.begin(), names.end());
    std::map<std::string, std::string> atOnce = drives_oracle::EagerAliases(names);
    // Removed while most names wait: own names with a tilde (a waiting name must not take
    // their number now), and a name near the start.
    std::vector<std::string> removed = {names[1]};
    for (const auto& [hostName, alias] : atOnce) {
      if (alias == UpperAscii(hostName) && alias.find('~') != std::string::npos &&
          hostName != names[1]) {
        removed.push_back(hostName);
      }
    }
    // Made by the program afterwards: an own name, a numbered one, an own one with a tilde.
    std::vector<std::string> made = {"KND7.MSG", "Bericht neu.txt", "BERICH~3.TXT"};
    std::map<std::string, std::string> aliases =
        drives_oracle::EagerAliases(names, removed, made, madeFirst);
    FolderListing first = ListFolderNames(path);
    ASSERT_TRUE(first.NamesAt(0).has_value());
    auto make = [&] {
      for (const std::string& name : made) {
        folder.Write("f" + std::to_string(seed) + "/" + name);
        NoteCreated(path, name, true);
      }
    };
    if (madeFirst) {
      make();
    }
    for (const std::string& name : removed) {
      ASSERT_EQ(unlink((path + "/" + name).c_str()), 0);
      NoteRemoved(path, name);
    }
    if (!madeFirst) {
      make();
    }
    ExpectListing(path, aliases);
    ResetFolderCaches();
  }
}

// The indexes by name are made at the first lookup that needs them, and listings read the
// cache itself until an item comes or goes: each first step after a scan or a change must
// find what handing out all aliases at once gives.
TEST_F(LazyAliasTest, FirstLookupsAfterAScanOrAChangeGiveTheAliasesOfAllAtOnce) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    std::vector<std::string> names;
    std::string path = MakeFolder(seed, names);
    std::sort(names.begin(), names.end());
    std::map<std::string, std::string> atOnce = drives_oracle::EagerAliases(names);
    std::vector<std::string> asked = names;
    std::shuffle(asked.begin(), asked.end(), std::mt19937(seed));
    for (size_t n = 0; n < 8; ++n) {
      const std::string& hostName = asked[n];
      ResetFolderCaches();
      std::optional<std::string> longName = LongNameOfHostName(hostName);
      std::optional<Entry> found = n % 2 == 0 || !longName
                                       ? FindEntry(path, atOnce[hostName], true, true)
                                       : FindEntry(path, *longName, true, true);
      ASSERT_TRUE(found.has_value()) << hostName;
      EXPECT_EQ(found->HostName, hostName);
      EXPECT_EQ(found->Alias, atOnce[hostName]) << hostName;
    }
    // A listing taken before its folder's cache goes keeps every name and alias.
    ResetFolderCaches();
    FolderListing kept = ListFolderNames(path);
    ASSERT_TRUE(kept.NamesAt(0).has_value());
    ResetFolderCaches();
    ExpectNames(kept, atOnce);
    kept = FolderListing();

    // A create or a removal as the first change after a scan, while a listing reads the cache.
    bool madeFirst = seed % 2 == 0;
    std::vector<std::string> made = {"Bericht neu.txt", "KND7.MSG"};
    std::vector<std::string> removed = {names[2]};
    std::map<std::string, std::string> changed =
        drives_oracle::EagerAliases(names, removed, made, madeFirst);
    ResetFolderCaches();
    FolderListing before = ListFolderNames(path);
    ASSERT_TRUE(before.NamesAt(0).has_value());
    std::string sub = "f" + std::to_string(seed) + "/";
    auto make = [&] {
      for (const std::string& name : made) {
        folder.Write(sub + name);
        EXPECT_EQ(NoteCreated(path, name, true), changed[name]);
      }
    };
    if (madeFirst) {
      make();
    }
    ASSERT_EQ(unlink((path + "/" + removed[0]).c_str()), 0);
    NoteRemoved(path, removed[0]);
    if (!madeFirst) {
      make();
    }
    for (const std::string& name : made) {
      std::optional<Entry> found = FindEntry(path, name, true, true);
      ASSERT_TRUE(found.has_value()) << name;
      EXPECT_EQ(found->HostName, name);
    }
    ExpectListing(path, changed);
    // The listing taken before the change still holds the names it had.
    ExpectNames(before, atOnce);
    ResetFolderCaches();
  }
}

}  // namespace
}  // namespace kandrel::platform::drives
