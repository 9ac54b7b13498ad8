/*
 * Checks how host files get DOS names: an index that finds items by hash, an order that yields
 * sorted positions on request, and folder names that pair each host name with a long name and a
 * short alias. The first tests use small tables worked out by hand. The later ones scan random
 * folders in shuffled order, then look up, list, add and remove in varied sequences, and compare
 * the aliases with EagerAliases, a plain model that hands out all of them at once. Random engines
 * start from fixed seeds or the loop's seed, which SCOPED_TRACE prints on a failure.
 */
#include "platform/folder_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/alias_rule.h"
#include "platform/cp437.h"

namespace kandrel::platform::drives {
namespace {

// ---------------------------------------------------------------- the index

TEST(ItemIndexTest, EveryItemLeftIsFoundAfterErasesInClustersThatWrapAround) {
  // Hashes of the items by number: most of them land in the last slots of the index, so
  // that their clusters wrap around to its first slots, and the index grows meanwhile.
  struct Case {
    const char* Name;
    // The position in this list is the item's number, so equal values make items that only the
    // number tells apart.
    std::vector<uint32_t> Hashes;
    std::vector<uint32_t> Erased;  // in this order
  } cases[] = {
      {"one cluster", {5, 5, 5, 5, 5}, {0, 2, 4}},
      {"around the end", {15, 15, 14, 15, 0, 1, 14}, {1, 2, 0}},
      {"home after the hole", {14, 15, 15, 0, 14, 1}, {0, 3}},
      {"growing",
       {31, 31, 30, 63, 63, 31, 0, 1, 30, 31, 62, 63, 63, 0, 31, 30, 29, 63},
       {3, 0, 17, 5, 9, 11}},
      {"all of them", {7, 7, 8, 7, 9}, {4, 3, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The index is given numbers and asks back for hashes through this callback, so it has to
    // answer for every item still held, also during an erase.
    auto hashOf = [&c](uint32_t item) { return c.Hashes[item]; };
    ItemIndex index;
    for (uint32_t item = 0; item < c.Hashes.size(); ++item) {
      index.Insert(c.Hashes[item], item, hashOf);
    }
    std::set<uint32_t> left;
    for (uint32_t item = 0; item < c.Hashes.size(); ++item) {
      left.insert(item);
    }
    // Each erase is followed by a check of all items, not only at the end, so that a cluster
    // broken by one erase is reported with the erase that broke it.
    for (uint32_t gone : c.Erased) {
      index.Erase(c.Hashes[gone], gone, hashOf);
      left.erase(gone);
      for (uint32_t item = 0; item < c.Hashes.size(); ++item) {
        bool seen = false;
        // Returning false keeps the probe going to its end. An erased item that is still visited
        // is thereby noticed as well as a remaining one that is missed.
        index.Probe(c.Hashes[item], [&](uint32_t visited) {
          seen = seen || visited == item;
          return false;
        });
        EXPECT_EQ(seen, left.count(item) != 0) << "item " << item << " after erasing " << gone;
      }
    }
  }
}

TEST(ItemIndexTest, ARenumberedItemIsFoundByItsNewNumberAlone) {
  std::vector<uint32_t> hashes = {3, 3, 4, 3};
  auto hashOf = [&hashes](uint32_t item) { return hashes[item]; };
  ItemIndex index;
  for (uint32_t item = 0; item < hashes.size(); ++item) {
    index.Insert(hashes[item], item, hashOf);
  }
  // Item 3 takes the number of item 1, as the last item does when another goes.
  index.Erase(hashes[1], 1, hashOf);
  // Hash 3 is that of the item being renumbered: the index needs it to get to the entry, and the
  // number 1 must have been erased before it is given out again.
  index.Renumber(hashes[3], 3, 1);
  // A multiset, so that an item visited twice would fail the comparison too.
  std::multiset<uint32_t> visited;
  index.Probe(3, [&](uint32_t item) {
    visited.insert(item);
    return false;
  });
  // Item 2 has hash 4 and is visited all the same: a probe passes neighbours with other hashes, so
  // a visitor has to compare the item itself before it takes it for a match.
  EXPECT_EQ(visited, (std::multiset<uint32_t>{0, 1, 2}));
}

TEST(ItemIndexTest, AProbeStopsWhereTheVisitSaysSo) {
  auto hashOf = [](uint32_t) { return 9u; };
  ItemIndex index;
  for (uint32_t item = 0; item < 6; ++item) {
    index.Insert(9, item, hashOf);
  }
  int visits = 0;
  index.Probe(9, [&](uint32_t item) {
    ++visits;
    // True ends the probe. All six items share hash 9 and are visited in the order of insertion,
    // so 0, 1 and 2 make three visits.
    return item == 2;
  });
  EXPECT_EQ(visits, 3);
  // A probe of an index that holds nothing must return without a visit; the count therefore stays
  // at 3.
  ItemIndex empty;
  empty.Probe(9, [&](uint32_t) {
    ++visits;
    return false;
  });
  EXPECT_EQ(visits, 3);
}

// ---------------------------------------------------------------- the order

TEST(LazyOrderTest, EveryPositionGivesTheNumberOfItsPlaceInWhateverOrderItIsRead) {
  constexpr uint32_t Count = 5000;
  std::mt19937 random(7);
  std::vector<uint32_t> keys(Count);
  for (uint32_t& key : keys) {
    // 5000 keys out of 100000 values make some equal keys likely, which brings the second half of
    // the comparison into play.
    key = static_cast<uint32_t>(random() % 100000);
  }
  // Equal keys fall back to the item number. That makes the order total, so there is just one
  // right number for each position and the result can be compared with std::sort.
  auto less = [&keys](uint32_t a, uint32_t b) {
    return keys[a] < keys[b] || (keys[a] == keys[b] && a < b);
  };
  std::vector<uint32_t> sorted(Count);
  for (uint32_t n = 0; n < Count; ++n) {
    sorted[n] = n;
  }
  std::sort(sorted.begin(), sorted.end(), less);
  std::vector<size_t> forward(Count);
  for (size_t n = 0; n < Count; ++n) {
    forward[n] = n;
  }
  std::vector<size_t> backward(forward.rbegin(), forward.rend());
  std::vector<size_t> shuffled = forward;
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  struct Case {
    const char* Name;
    std::vector<size_t> Positions;
  } cases[] = {
      {"from the start", forward},
      {"from the end", backward},
      {"anywhere", shuffled},
      {"a first screen, then the last, then the middle", {0, 1, 2, 3, Count - 1, 2500, 1024, 1023}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint32_t> numbers(Count);
    for (uint32_t n = 0; n < Count; ++n) {
      // 7919 and 5000 share no factor, so this yields each number from 0 to 4999 once, well mixed:
      // 0, 2919, 838 and so on. The largest product, 4999 * 7919, still fits 32 bits.
      numbers[n] = (n * 7919) % Count;
    }
    // A new order for each case, because reading a position may already sort part of the numbers
    // and would hide what the next sequence of reads does.
    LazyOrder order;
    order.Reset(std::move(numbers));
    ASSERT_EQ(order.Size(), Count);
    // Positions are read singly and in the given sequence; an earlier read must not spoil the
    // answer for a position before or after it.
    for (size_t position : c.Positions) {
      ASSERT_EQ(order.At(position, less), sorted[position]) << "position " << position;
    }
  }
}

TEST(LazyOrderTest, RenumberingChangesOnlyThePositionsStillToBeRead) {
  LazyOrder order;
  order.Reset({4, 0, 3, 1, 2});
  auto less = [](uint32_t a, uint32_t b) { return a < b; };
  ASSERT_EQ(order.At(0, less), 0u);
  ASSERT_EQ(order.At(4, less), 4u);  // the whole order is read
  // From position 2 on, number 4 becomes 9. With the order at 0, 1, 2, 3, 4 this touches the last
  // position and leaves 0, 1, 2, 3, 9.
  order.Renumber(2, 4, 9);
  order.Renumber(2, 0, 8);  // position 0 lies before the start: stays
  std::vector<uint32_t> from = order.From(2);
  // Sorted before the comparison, as the test asks only which numbers From returns and not in
  // which sequence.
  std::sort(from.begin(), from.end());
  EXPECT_EQ(from, (std::vector<uint32_t>{2, 3, 9}));
  EXPECT_EQ(order.From(0).size(), 5u);
  // A start beyond the five positions gives an empty result rather than an error.
  EXPECT_TRUE(order.From(7).empty());
}

// ---------------------------------------------------------------- the names of a folder

std::shared_ptr<FolderNames> ScannedNames(const std::vector<std::string>& hostNames) {
  auto names = std::make_shared<FolderNames>();
  std::vector<ScannedName> scanned;
  for (const std::string& name : hostNames) {
    // Every name goes in as a plain file; tests that need other kinds call TakeScan themselves.
    scanned.push_back(ScannedName{name, NameKind::File});
  }
  names->TakeScan(scanned);
  return names;
}

/// The host name and alias of the name a DOS name finds; empty when it finds none.
std::pair<std::string, std::string> Found(FolderNames& names, std::string_view dosName,
                                          bool longNames = true) {
  uint32_t number = names.Find(dosName, longNames);
  if (number == FolderNames::None) {
    return {};
  }
  // The strings are copied out of the view, so the pair remains valid when the names change
  // afterwards.
  NamesView view = names.At(number);
  return {std::string(view.HostName), std::string(view.Alias)};
}

std::string AliasOf(FolderNames& names, const std::string& hostName) {
  uint32_t number = names.FindHost(hostName);
  // An unknown host name gives an empty string, which fails any comparison with a real alias
  // without a separate check.
  return number == FolderNames::None ? std::string() : std::string(names.At(number).Alias);
}

TEST(FolderNamesTest, ADosNameFindsTheExactCaseFirstThenTheAliasThenAnyCase) {
  auto names = ScannedNames(
      {"long file name.txt", "Akte.txt", "LONGFI~1.TXT", "AKTE.TXT", "Long File Name.txt"});
  struct Case {
    const char* DosName;
    // With false only aliases count: "Akte.txt" then finds the host name AKTE.TXT, whose alias it
    // is in another case, and not the file spelled exactly so.
    bool LongNames;
    const char* HostName;  // "" for none
  } cases[] = {
      {"Akte.txt", true, "Akte.txt"},
      {"AKTE.TXT", true, "AKTE.TXT"},
      {"akte.txt", true, "AKTE.TXT"},  // the alias of AKTE.TXT before Akte.txt without case
      {"akte~1.txt", true, "Akte.txt"},
      {"long FILE name.txt", true, "Long File Name.txt"},  // of two, the first in byte order
      {"longfi~1.txt", true, "LONGFI~1.TXT"},
      {"LONGFI~3.TXT", true, "long file name.txt"},
      {"Akte.txt", false, "AKTE.TXT"},
      {"AKTE~1.TXT", false, "Akte.txt"},
      {"Long File Name.txt", false, ""},
      {"nothing.txt", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.DosName) + (c.LongNames ? " with long names" : " by alias"));
    EXPECT_EQ(Found(*names, c.DosName, c.LongNames).first, c.HostName);
  }
  // LONGFI~1.TXT is a real host name here and keeps its own form, so the long names start at 2. In
  // byte order "Long File Name.txt" comes before "long file name.txt", hence 2 and 3.
  EXPECT_EQ(AliasOf(*names, "Long File Name.txt"), "LONGFI~2.TXT");
  EXPECT_EQ(AliasOf(*names, "Akte.txt"), "AKTE~1.TXT");

  // Item numbers and their sequence are left out of the comparison; just the set of host names
  // found matters.
  auto hostNamesOf = [&names](const std::vector<uint32_t>& numbers) {
    std::set<std::string> hostNames;
    for (uint32_t number : numbers) {
      hostNames.insert(std::string(names->At(number).HostName));
    }
    return hostNames;
  };
  // Unlike Find, which settles on one name, AllNamed returns both the name whose alias matches and
  // the one that matches without regard to case.
  EXPECT_EQ(hostNamesOf(names->AllNamed("akte.txt", true)),
            (std::set<std::string>{"AKTE.TXT", "Akte.txt"}));
  EXPECT_EQ(hostNamesOf(names->AllNamed("LONG FILE NAME.TXT", true)),
            (std::set<std::string>{"Long File Name.txt", "long file name.txt"}));
  EXPECT_EQ(hostNamesOf(names->AllNamed("longfi~2.txt", true)),
            (std::set<std::string>{"Long File Name.txt"}));
  EXPECT_EQ(hostNamesOf(names->AllNamed("akte.txt", false)), (std::set<std::string>{"AKTE.TXT"}));
  EXPECT_TRUE(names->AllNamed("nothing.txt", true).empty());
}

TEST(FolderNamesTest, KindsAndNamesAreKeptAsTheScanGaveThem) {
  auto names = std::make_shared<FolderNames>();
  // The host name is UTF-8, where this letter takes two bytes. The long name expected below holds
  // the single code page 437 byte 0x84 instead.
  const std::string umlaut = "Empf\xC3\xA4nger.txt";
  names->TakeScan({{"Sub", NameKind::Folder}, {"link", NameKind::Ask}, {umlaut, NameKind::File}});
  names->Add("made.txt", NameKind::File);
  struct Case {
    std::string HostName;
    NameKind Kind;
    std::string LongName;
  } cases[] = {
      {"Sub", NameKind::Folder, "Sub"},
      {"link", NameKind::Ask, "link"},
      {umlaut, NameKind::File, "Empf\x84nger.txt"},
      {"made.txt", NameKind::File, "made.txt"},
  };
  ASSERT_EQ(names->Size(), 4u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.HostName);
    uint32_t number = names->FindHost(c.HostName);
    ASSERT_NE(number, FolderNames::None);
    NamesView view = names->At(number);
    EXPECT_EQ(view.HostName, c.HostName);
    // The view must be followed by a terminating zero, so that data() can be passed on as a C
    // string. The byte lies outside the view's size, hence the access through data().
    EXPECT_EQ(view.HostName.data()[view.HostName.size()], '\0');
    EXPECT_EQ(view.LongName, c.LongName);
    EXPECT_EQ(view.Kind, c.Kind);
  }
  std::vector<std::string> inOrder;
  for (uint32_t number : names->AllInOrder()) {
    inOrder.emplace_back(names->At(number).HostName);
  }
  // Byte order puts capitals before small letters: E, S, l, m. The name added after the scan is
  // sorted in with the scanned ones.
  EXPECT_EQ(inOrder, (std::vector<std::string>{umlaut, "Sub", "link", "made.txt"}));
}

TEST(FolderNamesTest, AliasesStayWithTheirHostNamesAcrossScansAddsAndRemovals) {
  auto names = ScannedNames({"Long Name b.txt"});
  EXPECT_EQ(AliasOf(*names, "Long Name b.txt"), "LONGNA~1.TXT");
  // A scan keeps the aliases handed out; the new name takes the next number.
  std::vector<ScannedName> scanned = {{"Long Name a.txt", NameKind::File},
                                      {"Long Name b.txt", NameKind::File}};
  // "Long Name a.txt" sorts first, yet number 1 is already held by the other name. Numbering anew
  // with each scan would swap the two aliases under a program that remembers one.
  names->TakeScan(scanned);
  EXPECT_EQ(AliasOf(*names, "Long Name a.txt"), "LONGNA~2.TXT");
  EXPECT_EQ(AliasOf(*names, "Long Name b.txt"), "LONGNA~1.TXT");
  // A name gone keeps its numbered alias spent; it takes it back when it comes back.
  names->Remove(names->FindHost("Long Name b.txt"), true);
  EXPECT_EQ(names->FindHost("Long Name b.txt"), FolderNames::None);
  EXPECT_EQ(names->AliasOfHostName("Long Name b.txt"), "LONGNA~1.TXT");
  // The alias is remembered for the host name but finds nothing as long as the name is gone.
  EXPECT_EQ(Found(*names, "LONGNA~1.TXT").first, "");
  // Number 1 is spent and number 2 is in use, so the new name gets 3 instead of filling the gap.
  names->Add("Long Name c.txt", NameKind::File);
  EXPECT_EQ(AliasOf(*names, "Long Name c.txt"), "LONGNA~3.TXT");
  scanned = {{"Long Name c.txt", NameKind::File},
             {"Long Name b.txt", NameKind::File},
             {"Long Name a.txt", NameKind::File}};
  // The scan lists the names in yet another sequence. Neither that nor the return of "Long Name
  // b.txt" may move an alias.
  names->TakeScan(scanned);
  EXPECT_EQ(AliasOf(*names, "Long Name b.txt"), "LONGNA~1.TXT");
  EXPECT_EQ(AliasOf(*names, "Long Name c.txt"), "LONGNA~3.TXT");
  // Renamed away, a name's own alias is free for another name with the same form.
  names->Add("KND1.MSG", NameKind::File);
  EXPECT_EQ(AliasOf(*names, "KND1.MSG"), "KND1.MSG");
  names->Remove(names->FindHost("KND1.MSG"), false);
  names->Add("knd1.msg", NameKind::File);
  // The upper-case form is free again after the removal, so the new name takes it whole and gets
  // no number.
  EXPECT_EQ(AliasOf(*names, "knd1.msg"), "KND1.MSG");
  EXPECT_EQ(names->AliasOfHostName("never there"), "");
}

TEST(FolderNamesTest, NamesStayFoundWhenMostNamesCameAndWent) {
  const std::vector<std::string> others = {"Bericht vom Montag.txt", "LIESMICH.TXT",
                                           "tab\there.txt"};
  auto names = ScannedNames(others);
  std::vector<std::string> aliases;
  for (const std::string& name : others) {
    aliases.push_back(AliasOf(*names, name));
  }
  // Enough to compact the name block and to give room back as the folder empties.
  constexpr int Parts = 5000;
  for (int n = 1; n <= Parts; ++n) {
    names->Add("Teil nummer " + std::to_string(n) + ".$$$", NameKind::File);
  }
  for (int n = 1; n <= Parts; ++n) {
    // Just the names 1000, 2000, 3000, 4000 and 5000 stay, next to the three scanned at the start:
    // eight in all.
    if (n % 1000 != 0) {
      names->Remove(names->FindHost("Teil nummer " + std::to_string(n) + ".$$$"), false);
    }
  }
  ASSERT_EQ(names->Size(), others.size() + Parts / 1000);
  for (int n = 1000; n <= Parts; n += 1000) {
    std::string name = "Teil nummer " + std::to_string(n) + ".$$$";
    // The upper-case spelling is no host name and too long for an alias, so this lookup has to
    // succeed through the comparison without case.
    EXPECT_EQ(Found(*names, UpperAscii(name)).first, name);
  }
  for (size_t k = 0; k < others.size(); ++k) {
    SCOPED_TRACE(others[k]);
    EXPECT_EQ(Found(*names, aliases[k]).first, others[k]);
    EXPECT_NE(names->FindHost(others[k]), FolderNames::None);
    EXPECT_EQ(AliasOf(*names, others[k]), aliases[k]);
    // A host name need not have a long name; one without is looked up by its alias and host name
    // alone.
    if (LongNameOfHostName(others[k])) {
      EXPECT_EQ(Found(*names, UpperAscii(others[k])).first, others[k]);
    }
  }
}

TEST(FolderNamesTest, AListingReadsTheNamesUntilOneComesOrGoesAndThenKeepsACopy) {
  auto names = ScannedNames({"b.txt", "a.txt", "c.txt"});
  std::shared_ptr<const NamesListing> first = names->Listing();
  EXPECT_EQ(names->Listing(), first);  // nothing changed: the same listing
  // The first listing has not been read at any position yet. It must still give the three names it
  // was taken with, so the change may not reach it.
  names->Add("0.txt", NameKind::File);
  std::shared_ptr<const NamesListing> second = names->Listing();
  EXPECT_NE(second, first);
  names->Remove(names->FindHost("b.txt"), true);
  std::shared_ptr<const NamesListing> third = names->Listing();
  // No change follows the third listing, so the end of the names themselves is what it has to
  // survive.
  names.reset();  // the listings outlive the names
  auto hostNames = [](const NamesListing& listing) {
    std::vector<std::string> held;
    for (size_t index = 0; index < listing.Size(); ++index) {
      held.emplace_back(listing.At(index).HostName);
    }
    return held;
  };
  EXPECT_EQ(hostNames(*first), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(hostNames(*second), (std::vector<std::string>{"0.txt", "a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(hostNames(*third), (std::vector<std::string>{"0.txt", "a.txt", "c.txt"}));
  EXPECT_EQ(third->At(0).Alias, "0.TXT");
}

// ---------------------------------------------------------------- aliases handed out late

namespace drives_oracle {

// The text an alias is formed from: the long name where there is one, else the host name in code
// page 437, with '_' for what that lacks. `inexact` is set only on the second path, so the caller
// has to start it at false.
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
  // Holds spent aliases as well as those in use; whatever is in here is not given out again.
  std::set<std::string> taken;
  // Host names whose alias is their own upper-case form. The removal below needs this to tell
  // aliases that become free from those that stay spent.
  std::set<std::string> own;
  std::map<std::string, std::string> aliases;
  // Kept across all calls of AssignAlias, so that its numbering carries on from name to name.
  std::unordered_map<std::string, int> nextNumber;
  auto isTaken = [&taken](const std::string& alias) { return taken.count(alias) != 0; };
  auto give = [&](const std::string& hostName, bool ownOnly) {
    bool inexact = false;
    std::string name = NameForAlias(hostName, inexact);
    std::string upper = UpperAscii(name);
    std::string alias;
    // The own form needs a name converted without loss, a valid short name and a free alias. With
    // "KND1" and "knd1", the first in byte order takes KND1; the other fails the last test and is
    // left for a number.
    if (!inexact && IsValidShortName(upper) && !isTaken(upper)) {
      alias = upper;
      own.insert(hostName);
    } else if (ownOnly) {
      // In the first pass such a name gets no entry in `aliases`, and that absence is how the
      // second pass recognises it.
      return;
    } else {
      alias = AssignAlias(name, true, isTaken, &nextNumber);
    }
    aliases[hostName] = alias;
    taken.insert(alias);
  };
  // All own forms are settled before any number is given. In a single pass "Bericht 1" would come
  // before "berich~2" and could be handed the alias that the latter has as its own form.
  for (const std::string& hostName : hostNames) {
    give(hostName, true);
  }
  for (const std::string& hostName : hostNames) {
    if (aliases.count(hostName) == 0) {
      give(hostName, false);
    }
  }
  auto make = [&] {
    // Later names get no two passes: each takes its own form if that is free at this moment, else
    // a number, in the sequence in which they are made.
    for (const std::string& hostName : later) {
      give(hostName, false);
    }
  };
  // The sequence matters: a name made first finds the own forms of the removed names still taken,
  // one made afterwards may get them.
  if (laterFirst) {
    make();
  }
  for (const std::string& hostName : removed) {
    if (own.count(hostName) != 0) {
      // Must come before the entry is erased below, as the alias is read from it. Numbered aliases
      // skip this and so stay in `taken`.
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
  // The literal for "\xC3\x9C" is split from the letters after it because "b" and "e" are hex
  // digits and would be read as part of the escape.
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
  // The set drops repeats, so the loop runs until there are `count` different names. There are at
  // most 22 * 41 * 9 = 8118 combinations; a count above what they yield would not end. The tests
  // ask for 320 at most.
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

// The helpers reduce folder, listing and lookup results to host names and aliases as plain
// strings, the form in which EagerAliases gives its answer.
class LazyAliasTest : public ::testing::Test {
 protected:
  // The names of a folder holding `names`, scanned in an order of the host's own.
  static std::shared_ptr<FolderNames> MakeFolder(unsigned seed, std::vector<std::string>& names) {
    // Replaces what `names` held with the drawn names, sorted and free of repeats. The same seed
    // gives the same folder again, from 200 names for seed 1 to 320 for seed 4.
    names = drives_oracle::RandomFolderNames(seed, 160 + seed * 40);
    std::vector<std::string> listed = names;
    std::shuffle(listed.begin(), listed.end(), std::mt19937(seed + 100));
    return ScannedNames(listed);
  }

  static void ExpectListing(FolderNames& names, const std::map<std::string, std::string>& aliases) {
    ExpectNames(*names.Listing(), aliases);
  }

  /// The listing holds these host names, in byte order, with these aliases.
  static void ExpectNames(const NamesListing& listing,
                          const std::map<std::string, std::string>& aliases) {
    // Stops here on a different size, since the loop below advances `expected` along with the
    // listing and would otherwise run past its end.
    ASSERT_EQ(listing.Size(), aliases.size());
    // The map iterates in byte order of the host names, the order required of the listing, so both
    // can be walked side by side.
    auto expected = aliases.begin();
    for (size_t index = 0; index < listing.Size(); ++index, ++expected) {
      NamesView names = listing.At(index);
      std::string hostName(names.HostName);
      // An empty alias in the view means that it has not been handed out yet; the listing is then
      // asked for the one the name is waiting for.
      std::string alias =
          names.Alias.empty() ? listing.WaitingAlias(hostName) : std::string(names.Alias);
      EXPECT_EQ(hostName, expected->first);
      EXPECT_EQ(alias, expected->second) << hostName;
    }
  }

  /// What a lookup by DOS name finds: its host name and alias.
  static std::optional<std::pair<std::string, std::string>> Find(FolderNames& names,
                                                                 std::string_view dosName) {
    std::pair<std::string, std::string> found = Found(names, dosName);
    // Found marks a miss with an empty host name; here it becomes nullopt, so that a test can stop
    // before it reads the pair.
    if (found.first.empty()) {
      return std::nullopt;
    }
    return found;
  }

  /// What the names hold of a host name.
  static std::optional<std::pair<std::string, std::string>> OfHostName(
      FolderNames& names, const std::string& hostName) {
    uint32_t number = names.FindHost(hostName);
    if (number == FolderNames::None) {
      return std::nullopt;
    }
    NamesView view = names.At(number);
    return std::make_pair(std::string(view.HostName), std::string(view.Alias));
  }

  /// The program made the name: its alias.
  static std::string Made(FolderNames& names, const std::string& hostName) {
    names.Add(hostName, NameKind::File);
    // Asked right after the name is added, so callers can check that the alias is already final at
    // that point.
    return AliasOf(names, hostName);
  }

  static void Removed(FolderNames& names, const std::string& hostName) {
    uint32_t number = names.FindHost(hostName);
    // Remove needs a valid number, so a name that is not there ends the helper before the call.
    ASSERT_NE(number, FolderNames::None) << hostName;
    names.Remove(number, true);
  }
};

TEST_F(LazyAliasTest, ListingFirstGivesTheAliasesOfAllAtOnce) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    std::vector<std::string> hostNames;
    std::shared_ptr<FolderNames> names = MakeFolder(seed, hostNames);
    std::map<std::string, std::string> aliases = drives_oracle::EagerAliases(hostNames);
    ExpectListing(*names, aliases);
    // The listing has been read to its end by now. Each alias it gave must lead back to the same
    // host name when it is looked up.
    for (const auto& [hostName, alias] : aliases) {
      auto byAlias = Find(*names, alias);
      ASSERT_TRUE(byAlias.has_value()) << alias;
      EXPECT_EQ(byAlias->first, hostName);
    }
  }
}

TEST_F(LazyAliasTest, LookupsInAnyOrderGiveTheAliasesOfAllAtOnce) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    std::vector<std::string> hostNames;
    std::shared_ptr<FolderNames> names = MakeFolder(seed, hostNames);
    std::map<std::string, std::string> aliases = drives_oracle::EagerAliases(hostNames);
    std::vector<std::string> asked = hostNames;
    std::shuffle(asked.begin(), asked.end(), std::mt19937(seed));
    // A first screen's worth of the listing, then names from anywhere, by long name in
    // either case and by alias.
    std::shared_ptr<const NamesListing> listing = names->Listing();
    // Reads only ten positions, so that most names are still waiting for their turn when the
    // lookups start.
    for (size_t index = 0; index < 10; ++index) {
      ASSERT_FALSE(listing->At(index).HostName.empty());
    }
    for (size_t n = 0; n < asked.size(); ++n) {
      const std::string& hostName = asked[n];
      std::string dosName = n % 2 == 0 ? hostName : UpperAscii(hostName);
      // Every third lookup goes by alias, the others by host name. Of these, every fifth n goes by
      // long name instead, as written for an even n and in upper case for an odd one: 5 asks in
      // upper case, 10 as written.
      auto found = n % 3 == 0 ? Find(*names, aliases[hostName]) : OfHostName(*names, hostName);
      if (n % 3 != 0 && n % 5 == 0 && LongNameOfHostName(hostName)) {
        found = Find(*names, *LongNameOfHostName(dosName));
      }
      ASSERT_TRUE(found.has_value()) << hostName;
      // A lookup in upper case may rightly find another name that differs only in case or has this
      // text as its alias. The alias is compared just for the name asked for; the listing at the
      // end covers the rest.
      if (found->first == hostName) {
        EXPECT_EQ(found->second, aliases[hostName]) << hostName;
      }
    }
    ExpectListing(*names, aliases);
  }
}

TEST_F(LazyAliasTest, NamesMadeOrRemovedWhileOthersWaitChangeNoAlias) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    // Even seeds add before they remove, odd ones the other way round. The model is told the same,
    // since it decides which own forms are free for the new names.
    bool madeFirst = seed % 2 == 0;
    SCOPED_TRACE(seed);
    std::vector<std::string> hostNames;
    std::shared_ptr<FolderNames> names = MakeFolder(seed, hostNames);
    std::sort(hostNames.begin(), hostNames.end());
    std::map<std::string, std::string> atOnce = drives_oracle::EagerAliases(hostNames);
    // Removed while most names wait: own names with a tilde (a waiting name must not take
    // their number now), and a name near the start.
    std::vector<std::string> removed = {hostNames[1]};
    for (const auto& [hostName, alias] : atOnce) {
      // An alias equal to the upper-case host name is an own form. The name already chosen is left
      // out, as removing it a second time would fail in Removed.
      if (alias == UpperAscii(hostName) && alias.find('~') != std::string::npos &&
          hostName != hostNames[1]) {
        removed.push_back(hostName);
      }
    }
    // Made by the program afterwards: an own name, a numbered one, an own one with a tilde.
    std::vector<std::string> made = {"KND7.MSG", "Bericht neu.txt", "BERICH~3.TXT"};
    // None of the three made names can be drawn by RandomFolderNames, so each Add below brings a
    // name that is new to the folder.
    std::map<std::string, std::string> aliases =
        drives_oracle::EagerAliases(hostNames, removed, made, madeFirst);
    std::shared_ptr<const NamesListing> first = names->Listing();
    // Reading the first position starts the order while the names behind it still wait; the
    // changes then meet a folder that is partly settled.
    ASSERT_FALSE(first->At(0).HostName.empty());
    auto make = [&] {
      for (const std::string& name : made) {
        Made(*names, name);
      }
    };
    if (madeFirst) {
      make();
    }
    for (const std::string& name : removed) {
      Removed(*names, name);
    }
    if (!madeFirst) {
      make();
    }
    ExpectListing(*names, aliases);
  }
}

// Listings read the names themselves until an item comes or goes: each first step after a
// scan or a change must find what handing out all aliases at once gives.
TEST_F(LazyAliasTest, FirstLookupsAfterAScanOrAChangeGiveTheAliasesOfAllAtOnce) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    std::vector<std::string> hostNames;
    // Called for the host names alone; the folder it returns is dropped. Later calls with the same
    // seed refill the list with the same names.
    MakeFolder(seed, hostNames);
    std::sort(hostNames.begin(), hostNames.end());
    std::map<std::string, std::string> atOnce = drives_oracle::EagerAliases(hostNames);
    std::vector<std::string> asked = hostNames;
    std::shuffle(asked.begin(), asked.end(), std::mt19937(seed));
    for (size_t n = 0; n < 8; ++n) {
      const std::string& hostName = asked[n];
      // A new folder for each lookup, so that it is the first step after the scan and gets no help
      // from aliases settled by earlier ones.
      std::shared_ptr<FolderNames> names = MakeFolder(seed, hostNames);
      std::optional<std::string> longName = LongNameOfHostName(hostName);
      auto found =
          n % 2 == 0 || !longName ? Find(*names, atOnce[hostName]) : Find(*names, *longName);
      ASSERT_TRUE(found.has_value()) << hostName;
      // Unlike the lookups in upper case, this must find the very name asked for: an alias belongs
      // to one name, and a long name in its exact case goes before other matches.
      EXPECT_EQ(found->first, hostName);
      EXPECT_EQ(found->second, atOnce[hostName]) << hostName;
    }
    // A listing taken before its folder's names go keeps every name and alias.
    std::shared_ptr<FolderNames> names = MakeFolder(seed, hostNames);
    std::shared_ptr<const NamesListing> kept = names->Listing();
    ASSERT_FALSE(kept->At(0).HostName.empty());
    // Only the first position has been read. The listing must still be able to give all names and
    // their aliases, including those not handed out yet.
    names.reset();
    ExpectNames(*kept, atOnce);
    kept.reset();

    // A create or a removal as the first change after a scan, while a listing reads the names.
    bool madeFirst = seed % 2 == 0;
    std::vector<std::string> made = {"Bericht neu.txt", "KND7.MSG"};
    std::sort(hostNames.begin(), hostNames.end());
    std::vector<std::string> removed = {hostNames[2]};
    // The model makes and removes in the same sequence as the folder below, so its aliases also
    // hold for the moment right after each name is made.
    std::map<std::string, std::string> changed =
        drives_oracle::EagerAliases(hostNames, removed, made, madeFirst);
    names = MakeFolder(seed, hostNames);
    std::shared_ptr<const NamesListing> before = names->Listing();
    // Makes the listing read from the names before the first change, so that the change comes
    // while it is in use.
    ASSERT_FALSE(before->At(0).HostName.empty());
    auto make = [&] {
      for (const std::string& name : made) {
        EXPECT_EQ(Made(*names, name), changed[name]);
      }
    };
    if (madeFirst) {
      make();
    }
    Removed(*names, removed[0]);
    if (!madeFirst) {
      make();
    }
    // The made names must be found by their names at once, before a full listing has settled the
    // remaining aliases.
    for (const std::string& name : made) {
      auto found = Find(*names, name);
      ASSERT_TRUE(found.has_value()) << name;
      EXPECT_EQ(found->first, name);
    }
    ExpectListing(*names, changed);
    // The listing taken before the change still holds the names it had.
    ExpectNames(*before, atOnce);
  }
}

}  // namespace
}  // namespace kandrel::platform::drives
