/*
 * Checks how MakeAlias turns a host file name into a DOS 8.3 alias that is not yet taken, and
 * which host names may appear as long names. Both tests walk a table; the first stands in for the
 * folder with a set of taken aliases, which MakeAlias queries through a callback.
 */
#include "platform/alias_rule.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kandrel::platform::drives {
namespace {

TEST(AliasRule, AliasRuleTable) {
  // A name that fits 8.3 is just upper-cased and gets a number only if it is taken. Once a
  // character is dropped, replaced or cut, a number is added even if the rest would fit: "my file"
  // gives MYFILE~1. The lowest free number is used, and a longer one shortens the stem, so
  // LONGNA~9 is followed by LONGN~10.
  struct Case {
    const char* Name;
    std::set<std::string> Taken;
    const char* Alias;
  } cases[] = {
      {"README.TXT", {}, "README.TXT"},
      {"readme.txt", {}, "README.TXT"},
      {"README.TXT", {"README.TXT"}, "README~1.TXT"},
      {"Long File Name.text", {}, "LONGFI~1.TEX"},
      {"Long File Name.text", {"LONGFI~1.TEX"}, "LONGFI~2.TEX"},
      {"Long File Name.text", {"LONGFI~1.TEX", "LONGFI~3.TEX"}, "LONGFI~2.TEX"},
      {".profile", {}, "PROFIL~1"},
      {"..hidden.txt", {}, "HIDDEN~1.TXT"},
      {"archive.tar.gz", {}, "ARCHIV~1.GZ"},
      {"a.b.c", {}, "A_B~1.C"},
      {"my file", {}, "MYFILE~1"},
      {"a+b.txt", {}, "A_B~1.TXT"},
      {"x\"y", {}, "X_Y~1"},
      {"\x84\x94\x81.txt", {}, "\x84\x94\x81.TXT"},  // code page 437 letters stay
      {"name.", {}, "NAME~1"},
      {"123456789", {}, "123456~1"},
      {"12345678.1234", {}, "123456~1.123"},
      {"ab.c d", {}, "AB~1.CD"},
      {"file~1.txt", {}, "FILE~1.TXT"},
      {"file~1.txt", {"FILE~1.TXT"}, "FILE~1~1.TXT"},
      {"longname1.txt",
       {"LONGNA~1.TXT", "LONGNA~2.TXT", "LONGNA~3.TXT", "LONGNA~4.TXT", "LONGNA~5.TXT",
        "LONGNA~6.TXT", "LONGNA~7.TXT", "LONGNA~8.TXT", "LONGNA~9.TXT"},
       "LONGN~10.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The callback sees the complete alias with its extension, so the entries in Taken must be
    // written the same way.
    EXPECT_EQ(MakeAlias(c.Name, [&](const std::string& alias) { return c.Taken.count(alias) > 0; }),
              c.Alias);
  }
}

// A name that DOS would reach only without its trailing dots or blanks, that is another
// name, has no long name: it is shown and reached by its alias alone.
TEST(AliasRule, NamesEndingInADotOrABlankAreNoLongNames) {
  // A blank inside the name or a leading dot does no harm; a control character rules a name out
  // wherever the dots are.
  const struct {
    const char* name;
    bool longName;
  } cases[] = {
      {"x.txt", true},    {"x.txt.", false}, {"x.txt ", false}, {"dd..", false},     {"...", false},
      {".profile", true}, {"a b.txt", true}, {"x\x01", false},  {"x.txt. .", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QualifiesAsLongName(c.name), c.longName);
    EXPECT_EQ(LongNameOfHostName(c.name).has_value(), c.longName);
  }
}

}  // namespace
}  // namespace kandrel::platform::drives
