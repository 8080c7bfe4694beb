// Resource addresses: the parser's rules over a table of texts, the queries and derived
// addresses (checked against what the parser gives for the equivalent text), ordering and
// the printed form.
#include "Resources/Locations/ResourceAddress.h"
#include "Resources/Locations/ResourceAddressString.h"
#include "Resources/Locations/ResourceAddressTable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Builds a temporary address and returns the table's own entry for it, so the pointer stays usable
// after the temporary is gone. Two calls with equal fields give the same pointer, which lets the
// tests compare parents with a plain pointer comparison.
const ResourceAddress* Intern(int32_t scheme, Symbol name, const ResourceAddress* parent = nullptr) {
    return ResourceAddressTable::Intern(ResourceAddress(scheme, name, parent));
}

// The interned directory (scheme 2) or logical location (scheme 4) named by text.
const ResourceAddress* Place(int32_t scheme, const char* text) {
    return Intern(scheme, Symbol(text));
}

// Converts the text form to the hashed form, because Equals works on hashed addresses. Letter case
// is lost on the way: "File.TXT" and "file.txt" end up with the same symbol.
ResourceAddress Hashed(const ResourceAddressString& address) {
    ResourceAddress hashed;
    hashed.InitFromAddressString(address);
    return hashed;
}

// Text for failure messages: scheme, name as written, and the printed parent. A missing parent is
// shown as null, so it can be told from a parent that prints as an empty string.
std::string Describe(const ResourceAddressString& address) {
    return "{" + std::to_string(address.mScheme) + ", \"" + std::string(address.mName.c_str()) + "\", " +
           (address.mpParent ? address.mpParent->ToString().c_str() : "null") + "}";
}

// The decimal form of a name's hash, which is how ToString prints names. The expected strings are
// built from it rather than written out as numbers.
std::string Digits(const char* text) {
    return std::to_string(Symbol(text).GetCRC());
}

// One row of the parser table. The parent inside mExpected is compared by pointer, so a row must
// take it from the interning table and not from a local address. mRest is the text the parser
// should hand back after the '!' that ended the address.
struct ParseCase {
    const char* mText;
    int32_t mDefaultScheme;
    ResourceAddressString mExpected;
    const char* mRest;
};

TEST(ResourceAddressParse, TableOfTexts) {
    const ResourceAddressString empty;
    // An archive takes two entries: the file itself, and above it a scheme 6 address with an empty
    // name whose parent is that file. Members then hang below the second entry. For
    // "cvarch:file:/d/a.arc!m.prop" the chain is m.prop, the empty-named archive, a.arc, "///d/".
    const ResourceAddress* archiveFile = Intern(2, Symbol("a.arc"), Place(2, "///d/"));
    const ResourceAddress* archive = Intern(6, Symbol(), archiveFile);
    const ResourceAddress* outerArchive = Intern(6, Symbol(), Intern(2, Symbol("a.arc"), Place(2, "///")));
    // A nested archive repeats the pair: b.arc is a member of the outer archive, and an
    // empty-named scheme 6 entry on top of it stands for its contents. The member c.txt in the
    // table therefore has five ancestors, ending at the root directory "///".
    const ResourceAddress* innerArchive = Intern(6, Symbol(), Intern(6, Symbol("b.arc"), outerArchive));
    // "save.bundle" has no scheme and no slash, so inside "bundle:" it takes scheme 1 and has no
    // directory as parent.
    const ResourceAddress* bundle = Intern(7, Symbol(), Intern(1, Symbol("save.bundle")));
    const ResourceAddress* games = Place(2, "///C:/Games/");

    const ParseCase cases[] = {
        // Plain names take the default scheme; backslashes stay in them.
        {"prefs.prop", 1, {1, "prefs.prop", nullptr}, ""},
        {"prefs.prop", 2, {2, "prefs.prop", nullptr}, ""},
        {"prefs.prop", 5, {5, "prefs.prop", nullptr}, ""},
        {"a\\b.txt", 1, {1, "a\\b.txt", nullptr}, ""},
        {"a*b", 1, {1, "a*b", nullptr}, ""},
        {"", 1, empty, ""},
        // A default scheme outside 1 to 10 names nothing.
        {"prefs.prop", 0, empty, ""},
        {"prefs.prop", 11, empty, ""},
        {"prefs.prop", -1, empty, ""},
        // Paths without a scheme are files under a canonical directory.
        {"\\a\\b.txt", 1, {2, "b.txt", Place(2, "///a/")}, ""},
        {"dir/sub/file.txt", 1, {2, "file.txt", Place(2, "//dir/sub/")}, ""},
        {"dir//sub/", 1, {2, "//dir/sub/", nullptr}, ""},
        {"/", 1, {2, "///", nullptr}, ""},
        {"/d/x?.txt", 1, empty, ""},
        // '!' ends the head; the tail is handed back.
        {"a!b", 1, {1, "a", nullptr}, "b"},
        {"a!b:c", 1, {1, "a", nullptr}, "b:c"},
        {"x<y!z", 1, empty, "z"},
        {"!a/b", 1, empty, "a/b"},
        {"/d/x.txt!m", 1, {2, "x.txt", Place(2, "///d/")}, "m"},
        // "file:" takes absolute and drive paths only.
        {"file:/abs/x.txt", 1, {2, "x.txt", Place(2, "///abs/")}, ""},
        {"file:/a/b/", 1, {2, "///a/b/", nullptr}, ""},
        {"file:rel/x.txt", 1, empty, ""},
        {"file:C:x", 1, empty, ""},
        {"C:/Games/x.arc", 1, {2, "x.arc", games}, ""},
        {"file:C:/Games/x.arc", 1, {2, "x.arc", games}, ""},
        {"file:///C:/Games/x.arc", 1, {2, "x.arc", games}, ""},
        {"C:\\Games\\x.arc", 1, {2, "x.arc", games}, ""},
        {"C:/Games/", 1, {2, "///C:/Games/", nullptr}, ""},
        {"//server/share:/dir/x.txt", 1, {2, "x.txt", Place(2, "//server/share:/dir/")}, ""},
        {"/a/b/c:/x", 1, empty, ""},
        {"/a/:/x", 1, empty, ""},
        {"///:/x", 1, empty, ""},
        {"C:/a//x.txt", 1, empty, ""},
        // The drive rule reads the whole text, so a '!' belongs to the path.
        {"C:/a!b/x.txt", 1, {2, "x.txt", Place(2, "///C:/a!b/")}, ""},
        {"C:/a/x!y", 1, empty, ""},
        // Logical locations.
        {"logical:<User>/prefs.prop", 1, {4, "prefs.prop", Place(4, "<User>/")}, ""},
        {"logical:<User>/", 1, {4, "<User>/", nullptr}, ""},
        {"logical:///<User>/a", 1, {4, "a", Place(4, "<User>/")}, ""},
        {"logical:<User>/sub/a", 1, {4, "a", Place(4, "<User>/sub/")}, ""},
        {"logical:User/x", 1, empty, ""},
        {"logical:<Us/x>", 1, empty, ""},
        {"logical:<>/", 1, empty, ""},
        {"logical:<User>", 1, empty, ""},
        {"logical:<User>//x", 1, empty, ""},
        {"logical:///", 1, empty, ""},
        // Self-contained schemes.
        {"cvcache:prefs.prop", 1, {5, "prefs.prop", nullptr}, ""},
        {"cvcache:///prefs.prop", 1, {5, "prefs.prop", nullptr}, ""},
        {"cvcache:a/b", 1, empty, ""},
        {"cvcache:///", 1, empty, ""},
        {"locator:///x", 2, {1, "x", nullptr}, ""},
        {"memory:blk", 1, {10, "blk", nullptr}, ""},
        {"ps3save:slot0", 1, {9, "slot0", nullptr}, ""},
        {"locator:", 1, empty, ""},
        {":x", 1, empty, ""},
        // Unknown scheme texts are names, scheme texts are case-sensitive.
        {"foo:bar", 1, {1, "foo:bar", nullptr}, ""},
        {"LOCATOR:x", 5, {5, "LOCATOR:x", nullptr}, ""},
        {"foo:bar", 0, empty, ""},
        // Network addresses keep their "//".
        {"http://host/x", 1, {3, "//host/x", nullptr}, ""},
        {"http:x", 1, empty, ""},
        {"http://", 1, empty, ""},
        // Archives and bundles.
        {"cvarch:file:/d/a.arc", 1, {6, "", archiveFile}, ""},
        {"cvarch:file:/d/a.arc!m.prop", 1, {6, "m.prop", archive}, ""},
        {"cvarch:file:/d/a.arc!m.prop!more", 1, {6, "m.prop", archive}, "more"},
        {"cvarch:file:/d/a.arc!dir/m.prop", 1, {6, "dir/m.prop", archive}, ""},
        {"cvarch:cvarch:file:/a.arc!b.arc!c.txt", 1, {6, "c.txt", innerArchive}, ""},
        {"bundle:save.bundle!default.save", 1, {7, "default.save", bundle}, ""},
        {"cvarch:", 1, empty, ""},
        {"cvarch:!x", 1, empty, "x"},
        {"cvarch:file:rel.arc!m", 1, empty, "m"},
        // Executables.
        {"winexe:C:/game.exe", 1, {8, "C:/game.exe", nullptr}, ""},
        {"winexe:game.exe!icon!rest", 1, {8, "icon", Place(8, "game.exe")}, "rest"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(std::string(c.mText) + " with default scheme " + std::to_string(c.mDefaultScheme));
        // Starts with text in it, so a parse that leaves the rest untouched fails the rows that
        // expect an empty one.
        String rest("not cleared");
        const ResourceAddressString parsed = ParseResourceAddress(c.mText, c.mDefaultScheme, rest);
        EXPECT_EQ(parsed.mScheme, c.mExpected.mScheme) << Describe(parsed);
        // Compares the spelling exactly, unlike the hashed comparisons below, which would accept a
        // name whose letter case had changed.
        EXPECT_STREQ(parsed.mName.c_str(), c.mExpected.mName.c_str());
        // A pointer comparison: it holds if the parser interned the directory or container under
        // exactly the canonical text the row used. An equal but separate copy would fail.
        EXPECT_EQ(parsed.mpParent, c.mExpected.mpParent) << Describe(parsed);
        EXPECT_STREQ(rest.c_str(), c.mRest);

        // The constructors give the same address and drop the rest.
        const ResourceAddressString constructed(c.mText, c.mDefaultScheme);
        EXPECT_TRUE(Hashed(constructed).Equals(Hashed(parsed)));
        ResourceAddress initialised;
        // The hashed address is filled straight from the text here, without going through the text
        // form, and has to agree with the converted result of the parser, including for rejected
        // texts.
        initialised.InitFromTextWithMode(c.mText, c.mDefaultScheme);
        EXPECT_TRUE(initialised.Equals(Hashed(parsed)));
    }
}

// Symbols hash without regard to letter case, so the hashed forms of two spellings are equal while
// the text form keeps what was written.
TEST(ResourceAddressParse, NamesCompareWithoutLetterCase) {
    ResourceAddress lower;
    ResourceAddress upper;
    lower.InitFromText("prefs.prop");
    upper.InitFromString(String("Prefs.PROP"));
    EXPECT_TRUE(lower.Equals(upper));
    EXPECT_TRUE(lower.Equals(ResourceAddress(1, Symbol("prefs.prop"), nullptr)));

    // For a path, equality needs more than equal file names: the parents must be the same pointer.
    // It holds because "Dir/Sub/" and "dir/sub/" lead to one interned directory.
    ResourceAddress file;
    ResourceAddress fileUpper;
    file.InitFromText("Dir/Sub/File.TXT");
    fileUpper.InitFromText("dir/sub/file.txt");
    EXPECT_TRUE(file.Equals(fileUpper));
    // The parsed text keeps its case.
    EXPECT_STREQ(ResourceAddressString("Dir/Sub/File.TXT").mName.c_str(), "File.TXT");
}

TEST(ResourceAddressParse, DirectoriesAreInternedOnce) {
    const ResourceAddressString first("q/r/one.txt");
    // The slash makes this text a path, and in a path the backslash separates as well, so the
    // directory is "//Q/R/". Without any slash, as in "a\b.txt" in the table above, a backslash in
    // the middle stays part of a plain name.
    const ResourceAddressString second("Q/R\\two.txt");
    ASSERT_NE(first.mpParent, nullptr);
    EXPECT_EQ(first.mpParent, second.mpParent);
    EXPECT_TRUE(first.mpParent->Equals(ResourceAddress(2, Symbol("//q/r/"), nullptr)));
}

TEST(ResourceAddressParse, NullAndZeroBytes) {
    // Begins with a non-empty address so that the null text has something to clear; an early
    // return that left the fields alone would be noticed.
    ResourceAddress address(3, Symbol("x"), nullptr);
    address.InitFromText(nullptr);
    EXPECT_TRUE(address.Equals(ResourceAddress::EmptyAddress));
    address.InitFromTextWithMode(nullptr, 2);
    EXPECT_TRUE(address.Equals(ResourceAddress::EmptyAddress));
    // A String is read as C text, up to its first zero byte.
    address.InitFromString(String("a.txt\0/b", 8));
    EXPECT_TRUE(address.Equals(ResourceAddress(1, Symbol("a.txt"), nullptr)));
}

// Joins count copies of piece; a count of zero or less gives an empty string.
std::string Repeat(const char* piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

TEST(ResourceAddressParse, NestingIsBounded) {
    const int limit = ResourceAddressString::kMaxNesting;
    // Each "cvarch:" prefix is paired with one "!m", so every level is opened and then named. With
    // a limit of 2 the text would be "cvarch:cvarch:file:/a.arc!m!m".
    const std::string allowed = Repeat("cvarch:", limit) + "file:/a.arc" + Repeat("!m", limit);
    const ResourceAddressString deepest(allowed.c_str());
    EXPECT_EQ(deepest.mScheme, 6);
    EXPECT_STREQ(deepest.mName.c_str(), "m");
    int chain = 0;
    // Walks the parents from the innermost member to the root. Each archive level adds two
    // ancestors, and the root directory adds one. For a single level they are the empty-named
    // archive, a.arc and "///", so 2 * 1 + 1 = 3.
    for (const ResourceAddress* parent = deepest.mpParent; parent != nullptr; parent = parent->mpParent) {
        ++chain;
    }
    EXPECT_EQ(chain, 2 * limit + 1);

    // Well formed like the text above and just one level deeper, so nesting depth is the sole
    // reason for the empty result.
    const std::string tooDeep = Repeat("cvarch:", limit + 1) + "file:/a.arc" + Repeat("!m", limit + 1);
    EXPECT_EQ(ResourceAddressString(tooDeep.c_str()).mScheme, 0);

    // Hostile depth: a clean empty answer, not a stack overflow or quadratic work.
    const std::string hostile = Repeat("cvarch:", 200000) + "x";
    // The text is 1,400,001 characters long, so work that grows with the square of the length
    // would show up in the time. The steady clock is used because it does not jump when the system
    // time is changed.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ResourceAddressString(hostile.c_str()).mScheme, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// The result is "//" followed by the path with runs of slashes reduced to one; an empty path
// counts as "/". No closing slash is added, so "a" gives "//a". Canonical text must not be passed
// in again when it is relative: "//a//b" is read as the rooted path "/a/b" and gives "///a/b".
TEST(ResourceAddressText, CanonicalDirectoryText) {
    const std::pair<const char*, const char*> cases[] = {
        {"dir//sub/", "//dir/sub/"},
        {"/a/b/", "///a/b/"},
        {"", "///"},
        {"/", "///"},
        {"///", "///"},
        {"a", "//a"},
        {"//a//b", "///a/b"},
        {"a/b/", "//a/b/"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_STREQ(CanonicalDirectoryText(path).c_str(), expected) << path;
    }
}

// A name may be empty and may hold colons, backslashes and spaces. The slash, '!', the wildcards
// and the angle brackets are refused, because they have a meaning in paths, containers, patterns
// or logical locations.
TEST(ResourceAddressText, ValidNamesAndSchemes) {
    for (const char* valid : {"", "a.txt", "a:b", "a\\b", "x y.z"}) {
        EXPECT_TRUE(IsValidResourceName(valid)) << valid;
    }
    for (const char* invalid : {"!", "a*", "a/b", "<a", "a>", "a?"}) {
        EXPECT_FALSE(IsValidResourceName(invalid)) << invalid;
    }
    // The position in this array is the scheme number, so the order matters, and the loop needs
    // one entry for each number below kResourceSchemeCount.
    const char* texts[] = {"",       "locator", "file",   "http",    "logical", "cvcache",
                           "cvarch", "bundle",  "winexe", "ps3save", "memory"};
    for (int32_t scheme = 0; scheme < kResourceSchemeCount; ++scheme) {
        EXPECT_STREQ(GetResourceSchemeText(scheme), texts[scheme]);
        EXPECT_EQ(FindResourceScheme(texts[scheme]), scheme);
        // Bit n of the mask is the expected answer for scheme n. 0x623 has bits 0, 1, 5, 9 and 10
        // set: the empty scheme, locator, cvcache, ps3save and memory.
        EXPECT_EQ(IsSelfContainedResourceScheme(scheme), ((0x623u >> scheme) & 1u) != 0) << scheme;
    }
    EXPECT_STREQ(GetResourceSchemeText(-1), "");
    EXPECT_STREQ(GetResourceSchemeText(11), "");
    EXPECT_FALSE(IsSelfContainedResourceScheme(-1));
    // 32 lies beyond the bits of a 32-bit mask. A lookup by shifting must check the range first,
    // since shifting by the full width or by a negative amount is undefined.
    EXPECT_FALSE(IsSelfContainedResourceScheme(32));
    // Unknown text gives 0, the same answer as the empty text. The match is exact, so a capital
    // letter or a trailing space is enough to miss.
    EXPECT_EQ(FindResourceScheme("Locator"), 0);
    EXPECT_EQ(FindResourceScheme("locator "), 0);
}

TEST(ResourceAddressQueries, ResourceNameAndContainerShapes) {
    const Symbol n("n");
    const ResourceAddress* dir = Place(2, "///d/");
    const ResourceAddress* file = Intern(2, n, dir);
    struct Case {
        ResourceAddress mAddress;
        bool mHasResourceName;
        bool mIsContainer;
        bool mIsConcrete;
    };
    // The same scheme can change its role with the other fields. Scheme 2 with a name and no
    // parent is a directory and so a container; with a parent it is a file with a resource name.
    // An archive or bundle needs an empty name and a parent to be a container. The bundle row is
    // not concrete because the scheme 1 file below it is not concrete.
    const Case cases[] = {
        {ResourceAddress::EmptyAddress, false, false, true},
        {{1, n, nullptr}, true, false, false},
        {{2, n, nullptr}, false, true, true},
        {{2, n, dir}, true, false, true},
        {{2, Symbol(), nullptr}, false, false, true},
        {{3, n, nullptr}, false, false, true},
        {{4, n, nullptr}, false, false, false},
        {{4, n, Place(4, "<User>/")}, true, false, false},
        {{5, n, nullptr}, true, false, true},
        {{6, Symbol(), file}, false, true, true},
        {{7, Symbol(), Intern(1, n)}, false, true, false},
        {{6, n, Intern(6, Symbol(), file)}, true, false, true},
        {{6, Symbol(), nullptr}, false, false, true},
        {{8, n, nullptr}, false, true, true},
        {{8, Symbol(), nullptr}, false, false, true},
        {{9, n, nullptr}, true, true, true},
        {{10, n, nullptr}, true, false, true},
        {{42, n, nullptr}, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mAddress.mScheme);
        // An address without a resource name answers with the empty symbol, even where its name
        // field is set, as for a directory.
        EXPECT_EQ(c.mAddress.GetResourceName(), c.mHasResourceName ? n : Symbol());
        EXPECT_EQ(c.mAddress.IsContainerAddress(), c.mIsContainer);
        EXPECT_EQ(c.mAddress.IsConcrete(), c.mIsConcrete);
    }

    // The text form follows the same rules but returns the name as written, and an empty string
    // for directories and logical locations themselves.
    EXPECT_STREQ(ResourceAddressString("logical:<User>/").GetResourceName().c_str(), "");
    EXPECT_STREQ(ResourceAddressString("logical:<User>/a.prop").GetResourceName().c_str(), "a.prop");
    EXPECT_STREQ(ResourceAddressString("/d/").GetResourceName().c_str(), "");
    EXPECT_STREQ(ResourceAddressString("Cache.Prop", 5).GetResourceName().c_str(), "Cache.Prop");
}

// Children and containers made in code equal what the parser gives for the same text.
TEST(ResourceAddressQueries, DerivedAddressesMatchParsedOnes) {
    // Uses the one-argument initialiser, whose default scheme is 1, so "prefs.prop" and "a.bundle"
    // below become scheme 1 names.
    auto parse = [](const char* text) {
        ResourceAddress address;
        address.InitFromText(text);
        return address;
    };
    ResourceAddress directory = parse("/d/");
    // The directory is a local variable, yet the child's parent must equal the interned pointer
    // the parser found. MakeChild therefore has to hang the child below the table's entry, not
    // below the object it was called on.
    EXPECT_TRUE(directory.MakeChild(Symbol("x.txt")).Equals(parse("/d/x.txt")));
    ResourceAddress archive = parse("cvarch:file:/d/a.arc");
    EXPECT_TRUE(archive.MakeChild(Symbol("m.prop")).Equals(parse("cvarch:file:/d/a.arc!m.prop")));
    ResourceAddress executable(8, Symbol("game.exe"), nullptr);
    EXPECT_TRUE(executable.MakeChild(Symbol("icon")).Equals(parse("winexe:game.exe!icon")));

    // The file becomes the parent of a new address with the requested scheme and an empty name,
    // the same shape the parser gives a "cvarch:" text without a member.
    EXPECT_TRUE(parse("file:/d/a.arc").MakeContainer(6).Equals(archive));
    EXPECT_TRUE(parse("a.bundle").MakeContainer(7).Equals(parse("bundle:a.bundle")));
    // There is nothing to wrap in an empty address, nor in an archive address that has neither
    // name nor parent, so both give the empty address instead of a container without contents.
    EXPECT_TRUE(ResourceAddress::EmptyAddress.MakeContainer(6).Equals(ResourceAddress::EmptyAddress));
    EXPECT_TRUE(ResourceAddress(6, Symbol(), nullptr).MakeContainer(6).Equals(ResourceAddress::EmptyAddress));

    // A file is not a container.
    EXPECT_TRUE(parse("/d/x.txt").MakeChild(Symbol("y")).Equals(ResourceAddress::EmptyAddress));
    EXPECT_TRUE(parse("prefs.prop").MakeChild(Symbol("y")).Equals(ResourceAddress::EmptyAddress));

    // The string version keeps the case of the member name. Its hashed form still equals the one
    // parsed from the lower-case text.
    const ResourceAddressString child = archive.MakeChildString("Member.Prop");
    EXPECT_EQ(child.mScheme, 6);
    EXPECT_STREQ(child.mName.c_str(), "Member.Prop");
    EXPECT_TRUE(Hashed(child).Equals(parse("cvarch:file:/d/a.arc!member.prop")));
    // Checks all three fields of the refusal, so no name or parent is left behind beside scheme 0.
    const ResourceAddressString none = parse("/d/x.txt").MakeChildString("y");
    EXPECT_EQ(none.mScheme, 0);
    EXPECT_TRUE(none.mName.empty());
    EXPECT_EQ(none.mpParent, nullptr);
}

// One object is reused for every initialiser, so each call has to replace the scheme and name that
// the call before it left.
TEST(ResourceAddressQueries, InitFromNames) {
    ResourceAddress address;
    address.InitFromName(Symbol("a"));
    EXPECT_TRUE(address.Equals(ResourceAddress(1, Symbol("a"), nullptr)));
    address.InitFromNameAndScheme(Symbol("b"), 5);
    EXPECT_TRUE(address.Equals(ResourceAddress(5, Symbol("b"), nullptr)));
    address.InitFromStringWithMode(String("dir/x"), 2);
    EXPECT_TRUE(address.Equals(ResourceAddress(2, Symbol("x"), Place(2, "//dir/"))));
    EXPECT_TRUE(ResourceAddressString::EmptyAddressString().mName.empty());
    EXPECT_EQ(ResourceAddressString::EmptyAddressString().mScheme, 0);
}

TEST(ResourceAddressOrder, SchemeThenUnsignedNameThenParent) {
    const ResourceAddress* low = Intern(2, Symbol("low"));
    const ResourceAddress* high = Intern(2, Symbol("high"));
    // Parents are ordered by their address in memory, which can differ from run to run. The two
    // are sorted here first; the names "low" and "high" say nothing about which comes first.
    const ResourceAddress* firstParent = low < high ? low : high;
    const ResourceAddress* secondParent = low < high ? high : low;
    // Has the top bit set, so a signed comparison would take it for a negative number and put it
    // before 1. The list expects it after 1.
    const Symbol big(uint64_t{0x8000000000000000ull});
    // Already in the expected order, with neighbours that differ in as few fields as possible. The
    // negative scheme comes first although its name and parent are the largest used, which shows
    // that the scheme decides before the rest.
    const std::vector<ResourceAddress> ordered = {
        {-1, big, secondParent},
        {0, Symbol(), nullptr},
        {1, Symbol(uint64_t{1}), secondParent},
        {1, big, nullptr},
        {1, big, firstParent},
        {1, big, secondParent},
        {2, Symbol(uint64_t{0}), nullptr},
    };
    // Compares every pair in both directions, and each element with itself, so the order is
    // checked to be strict and to agree with == and Equals.
    for (size_t i = 0; i < ordered.size(); ++i) {
        for (size_t j = 0; j < ordered.size(); ++j) {
            EXPECT_EQ(ordered[i] < ordered[j], i < j) << i << " " << j;
            EXPECT_EQ(ordered[i] == ordered[j], i == j) << i << " " << j;
            EXPECT_EQ(ordered[i].Equals(ordered[j]), i == j) << i << " " << j;
        }
    }
    // Filled from the back, so the set has to restore the order with operator< by itself.
    std::set<ResourceAddress> set(ordered.rbegin(), ordered.rend());
    EXPECT_TRUE(std::equal(set.begin(), set.end(), ordered.begin()));
}

TEST(ResourceAddressPrint, PrintedForms) {
    const ResourceAddress* c = Place(2, "///c/");
    const ResourceAddress* b = Intern(2, Symbol("b"), c);
    const ResourceAddress* container = Intern(6, Symbol(), b);
    const ResourceAddress* user = Place(4, "<User>/");
    // A file or logical name follows its parent's digits directly, while a member of a container
    // is set off by '!'. Scheme 5 prints without its parent. A scheme 4 name below an archive
    // takes the archive's text as its prefix, not "logical:". Schemes outside the known range
    // print as an empty string.
    const std::pair<ResourceAddress, std::string> cases[] = {
        {ResourceAddress::EmptyAddress, ""},
        {{11, Symbol("a"), nullptr}, ""},
        {{-3, Symbol("a"), nullptr}, ""},
        {{1, Symbol("a"), nullptr}, "locator:" + Digits("a")},
        {{1, Symbol(), nullptr}, "locator:0"},
        {{5, Symbol("a"), container}, "cvcache:" + Digits("a")},
        {{2, Symbol("///c/"), nullptr}, "file:" + Digits("///c/")},
        {{2, Symbol("b"), c}, "file:" + Digits("///c/") + Digits("b")},
        {{6, Symbol("a"), container}, "cvarch:file:" + Digits("///c/") + Digits("b") + "!" + Digits("a")},
        {{6, Symbol(), b}, "cvarch:file:" + Digits("///c/") + Digits("b")},
        {{4, Symbol("p"), user}, "logical:" + Digits("<User>/") + Digits("p")},
        {{4, Symbol("p"), container}, "cvarch:file:" + Digits("///c/") + Digits("b") + "!" + Digits("p")},
        {{8, Symbol("i"), Place(8, "g.exe")}, "winexe:" + Digits("g.exe") + "!" + Digits("i")},
    };
    for (const auto& [address, expected] : cases) {
        EXPECT_STREQ(address.ToString().c_str(), expected.c_str());
    }
    // The text form has readable names but prints hashes too, in the same layout as the hashed
    // address.
    EXPECT_STREQ(ResourceAddressString("cvarch:file:/c/b!a").ToString().c_str(),
                 ("cvarch:file:" + Digits("///c/") + Digits("b") + "!" + Digits("a")).c_str());
}

// A thread the engine did not create has no number ring; printing still gives digits.
TEST(ResourceAddressPrint, ForeignThreadPrintsDigits) {
    std::string printed;
    // The result is copied into a std::string inside the thread, so nothing belonging to that
    // thread is needed once it has ended. The join comes before the comparison, which makes the
    // write visible and rules out a race.
    std::thread thread([&printed] { printed = ResourceAddress(1, Symbol("a"), nullptr).ToString().c_str(); });
    thread.join();
    EXPECT_EQ(printed, "locator:" + Digits("a"));
}

} // namespace
