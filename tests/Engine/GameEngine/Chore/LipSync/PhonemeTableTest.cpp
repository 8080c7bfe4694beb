// Phoneme tables: a new table's defaults, "ptable" bytes made by hand (read, checked, written back), damaged
// files, the lookups that never insert, the visit that reaches every entry, and the fuzz corpus
// replayed.
#include "GameEngine/Chore/LipSync/PhonemeTable.h"
#include "Animation/PhonemeKey.h"
#include "Engine/GameEngine/Chore/Acting/ActingTestSupport.h"
#include "Engine/Meta/Types/TypeDescriptionTestSupport.h"
#include "GameEngine/Chore/LipSync/PhonemeTableFuzzCheck.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace acting_test {
namespace {

using TypeDescriptionTestSupport::ReadBytes;
using TypeDescriptionTestSupport::WrittenBytes;

// --- PhonemeTable ---

class PhonemeTableTest : public ActingFixture {};

// Either name may be null. A null name reads back as an empty handle, which the round-trip test
// checks for XX's animation.
struct PhonemeEntryForm {
    const char* mPhoneme;
    const char* mAnim;
    const char* mChore;
    float mContribution;
    float mTime;
};

// The section of a "ptable" file: mName in a block, mContributionScaler bare, then the map in a
// block: the count, and per entry (ascending Symbol order) the key, the AnimOrChore block and
// both scales bare. storedCount replaces the count when not -1.
ByteVector TableSection(const char* name, float scaler, std::vector<PhonemeEntryForm> entries,
                        int64_t storedCount = -1) {
    // The vector is taken by value, so this sorts a copy and callers can list phonemes in whatever
    // order reads best. The order must match the map's own key order, because the round-trip test
    // compares the bytes one for one: XX, appended last by ThirteenEntries, lands wherever its CRC
    // puts it.
    std::sort(entries.begin(), entries.end(), [](const PhonemeEntryForm& a, const PhonemeEntryForm& b) {
        return Symbol(a.mPhoneme).GetCRC() < Symbol(b.mPhoneme).GetCRC();
    });
    ChoreBytes b;
    b.TextBlock(name);
    b.Float(scaler);
    const size_t map = b.Begin();
    // Only the count is replaced; the loop below still writes exactly the entries given. A
    // storedCount of 3 with one entry thus promises two entries that never follow. The parameter
    // is 64 bits wide so that -1 cannot collide with a count that fits the 32-bit field.
    b.U32(static_cast<uint32_t>(storedCount != -1 ? storedCount : static_cast<int64_t>(entries.size())));
    for (const PhonemeEntryForm& entry : entries) {
        b.U64(Symbol(entry.mPhoneme).GetCRC());
        AnimOrChoreBlock(b, entry.mAnim, entry.mChore);
        b.Float(entry.mContribution);
        b.Float(entry.mTime);
    }
    b.End(map);
    return b.mData;
}

// The twelve defaults, AA and MM with animations and scales, and one more phoneme XX with a chore.
std::vector<PhonemeEntryForm> ThirteenEntries() {
    std::vector<PhonemeEntryForm> entries;
    for (const char* phoneme : PhonemeTable::kDefaultPhonemes) {
        entries.push_back({phoneme, nullptr, nullptr, 1.0f, 1.0f});
    }
    // Slots 0 and 5 are overwritten whole, phoneme included, so this relies on kDefaultPhonemes
    // having AA first and MM sixth. With another order, one default would drop out of the list and
    // AA or MM would appear twice.
    entries[0] = {"AA", "mouth_aa.anm", nullptr, 0.5f, 2.0f};
    entries[5] = {"MM", "mouth_mm.anm", nullptr, 1.0f, 0.75f};
    entries.push_back({"XX", nullptr, "mouth_xx.chore", 1.25f, 1.0f});
    return entries;
}

TEST_F(PhonemeTableTest, NewTableHoldsTheTwelveDefaults) {
    const PhonemeTable table;
    EXPECT_TRUE(table.mName.empty());
    EXPECT_EQ(table.mContributionScaler, 1.0f);
    // The exact size together with the lookups below shows that the table holds the defaults and
    // nothing besides. ASSERT stops here because the later checks mean little on a table of
    // another size.
    ASSERT_EQ(table.mAnimations.size(), 12u);
    for (const char* phoneme : PhonemeTable::kDefaultPhonemes) {
        const PhonemeTable::PhonemeEntry* entry = table.FindEntry(Symbol(phoneme));
        ASSERT_NE(entry, nullptr) << phoneme;
        EXPECT_TRUE(entry->mAnimation.mhAnim.IsEmpty() && entry->mAnimation.mhChore.IsEmpty()) << phoneme;
        EXPECT_EQ(entry->mContributionScalar, 1.0f);
        EXPECT_EQ(entry->mTimeScalar, 1.0f);
    }
    // Keys are ordered by their 64-bit value.
    uint64_t previous = 0;
    // The strict comparison starting from 0 rejects equal neighbours and a first key of value 0,
    // as well as a wrong order.
    for (const auto& [phoneme, entry] : table.mAnimations) {
        EXPECT_GT(phoneme.GetCRC(), previous);
        previous = phoneme.GetCRC();
    }
    // The default key's phoneme is not among them.
    EXPECT_EQ(table.FindEntry(PhonemeKey().mPhoneme), nullptr);
}

TEST_F(PhonemeTableTest, DescriptionIsThePtableLayout) {
    MetaClassDescription* description = Type<PhonemeTable>();
    EXPECT_STREQ(description->mpExtension, "ptable");
    EXPECT_EQ(MetaClassDescription::FindByExtension("ptable"), description);
    const std::vector<std::pair<const char*, const char*>> members = {
        {"mName", "String"},
        {"mContributionScaler", "float"},
        {"mAnimations", "Map<Symbol,PhonemeTable::PhonemeEntry,less<Symbol>>"},
    };
    // The members form a linked list, walked here in step with the expected names and types. Their
    // order matters as much as their presence, since TableSection lays out the name, the scaler
    // and the map in this same sequence.
    const MetaMemberDescription* member = description->mpFirstMember;
    for (const auto& [name, type] : members) {
        ASSERT_NE(member, nullptr) << name;
        EXPECT_STREQ(member->mpName, name);
        EXPECT_STREQ(MetaClassDescription::GetTypeNameString(member->mpMemberType).c_str(), type);
        member = member->mpNext;
    }
    // After three steps the list must be at its end, so a fourth member added to the description
    // fails here.
    EXPECT_EQ(member, nullptr);
    // Masking tests this one bit of mName's flags and leaves the others free to change.
    EXPECT_EQ(description->mpFirstMember->mFlags & 0x20u, 0x20u);
    EXPECT_NE(MetaClassDescription::FindByTypeSymbol(Symbol("Handle<PhonemeTable>")), nullptr);
}

TEST_F(PhonemeTableTest, HandMadeTableOfThirteenRoundTripsByteIdentically) {
    const ByteVector bytes = TableSection("mouth.ptable", 0.75f, ThirteenEntries());
    PhonemeTable table;
    ASSERT_EQ(ReadBytes(bytes, &table, Type<PhonemeTable>()), MetaOpResult_Succeed);
    // Comparing the written bytes covers every stored field at once, including the entries that
    // have no check of their own below.
    EXPECT_EQ(WrittenBytes(&table, Type<PhonemeTable>()), bytes);

    EXPECT_EQ(table.mName, String("mouth.ptable"));
    EXPECT_EQ(table.mContributionScaler, 0.75f);
    // The table already held twelve entries before the read, so 13 means the twelve stored
    // defaults replaced their namesakes and XX alone was added.
    ASSERT_EQ(table.mAnimations.size(), 13u);
    const PhonemeTable::PhonemeEntry* aa = table.FindEntry(Symbol("aa")); // names ignore case
    ASSERT_NE(aa, nullptr);
    // The handle is compared by the CRC of its resource name, so the check does not go through the
    // animation object.
    EXPECT_EQ(aa->mAnimation.mhAnim.GetNameValue(), Symbol("mouth_aa.anm").GetCRC());
    EXPECT_EQ(aa->mContributionScalar, 0.5f);
    EXPECT_EQ(aa->mTimeScalar, 2.0f);
    const PhonemeTable::PhonemeEntry* xx = table.FindEntry(Symbol("XX"));
    ASSERT_NE(xx, nullptr);
    EXPECT_EQ(xx->mAnimation.mhChore.GetNameValue(), Symbol("mouth_xx.chore").GetCRC());
    EXPECT_TRUE(xx->mAnimation.mhAnim.IsEmpty());

    // A whole file written reads back into the same bytes.
    PhonemeTable back;
    ASSERT_EQ(ReadBytes(WrittenBytes(&table, Type<PhonemeTable>()), &back, Type<PhonemeTable>()),
              MetaOpResult_Succeed);
    EXPECT_EQ(WrittenBytes(&back, Type<PhonemeTable>()), bytes);
}

TEST_F(PhonemeTableTest, FileListingOnlyAAAndXXReadsAsThirteenEntries) {
    const ByteVector bytes = TableSection(
        "", 1.0f, {{"AA", "mouth_aa.anm", nullptr, 0.5f, 2.0f}, {"XX", "x.anm", nullptr, 1.0f, 1.0f}});
    PhonemeTable table;
    ASSERT_EQ(ReadBytes(bytes, &table, Type<PhonemeTable>()), MetaOpResult_Succeed);
    // Reading merges into the defaults instead of clearing them: the stored AA overwrites the
    // existing one and XX is new, which gives 12 + 1 = 13.
    ASSERT_EQ(table.mAnimations.size(), 13u);
    for (const char* phoneme : PhonemeTable::kDefaultPhonemes) {
        const PhonemeTable::PhonemeEntry* entry = table.FindEntry(Symbol(phoneme));
        ASSERT_NE(entry, nullptr) << phoneme;
        // The conversion to std::string makes this compare text; two const char pointers would be
        // compared by address.
        if (std::string(phoneme) != "AA") {
            EXPECT_TRUE(entry->mAnimation.mhAnim.IsEmpty()) << phoneme;
            EXPECT_EQ(entry->mContributionScalar, 1.0f) << phoneme;
        }
    }
    EXPECT_EQ(table.FindEntry(Symbol("AA"))->mContributionScalar, 0.5f);
    EXPECT_EQ(table.FindEntry(Symbol("XX"))->mAnimation.mhAnim.GetNameValue(), Symbol("x.anm").GetCRC());
}

TEST_F(PhonemeTableTest, DamagedFilesFailCleanly) {
    const ByteVector whole = TableSection("mouth.ptable", 0.75f, ThirteenEntries());
    std::vector<std::pair<std::string, ByteVector>> damaged;
    // The cuts run from an empty section to one that lacks just its last byte, so running out of
    // data has to be noticed at the very end too.
    for (size_t cut : {size_t{0}, size_t{3}, size_t{20}, whole.size() / 2, whole.size() - 1}) {
        damaged.emplace_back("cut at " + std::to_string(cut), ByteVector(whole.begin(), whole.begin() + cut));
    }
    damaged.emplace_back("huge count", TableSection("", 1.0f, {{"AA", nullptr, nullptr, 1, 1}}, 0x7FFFFFFF));
    // The first entry is complete, so the failure has to come from looking for a second one.
    damaged.emplace_back("count past the entries",
                         TableSection("", 1.0f, {{"AA", nullptr, nullptr, 1, 1}}, 3));
    for (const auto& [label, bytes] : damaged) {
        PhonemeTable table;
        std::vector<ClassEntry> classes{Current(Type<PhonemeTable>())};
        // The class list handed to MakeFile is the same for each case, so the damage lies in the
        // section bytes alone.
        const ReadResult read = Read(MakeFile(classes, bytes), &table, Type<PhonemeTable>());
        EXPECT_NE(read.mResult, MetaOpResult_Succeed) << label;
        // A failed read may leave part of its entries behind; the table need not be rolled back.
        // The bound is the twelve defaults plus XX, so a stored count of 0x7FFFFFFF must not fill
        // the map.
        EXPECT_LE(table.mAnimations.size(), 13u) << label;
    }
}

TEST_F(PhonemeTableTest, EditingAndLookupsNeverInsertForALookup) {
    PhonemeTable table;
    // The result is dropped on purpose: the call is here for its possible side effect, which the
    // size check after the three lookups would reveal.
    table.FindEntry(Symbol("QQ"));
    EXPECT_EQ(table.GetPhonemeLength(Symbol("QQ")), 0.0f);
    EXPECT_TRUE(table.GetPhonemeAnimationName(Symbol("QQ")).IsEmpty());
    EXPECT_EQ(table.mAnimations.size(), 12u);

    Handle<Animation> anim;
    anim.SetObjectFromAddress(AddressOf("a.anm"), Type<Animation>());
    Handle<Chore> chore;
    chore.SetObjectFromAddress(AddressOf("c.chore"), Type<Chore>());
    table.SetPhonemeAnimation(Symbol("aa"), anim);
    // AA exists already, so operator[] returns its entry here, whereas an unknown phoneme would be
    // inserted. The scale is changed between the two setters so that the check below can tell
    // whether SetPhonemeChore keeps it.
    table.mAnimations[Symbol("AA")].mContributionScalar = 0.25f;
    table.SetPhonemeChore(Symbol("AA"), chore);
    const PhonemeTable::PhonemeEntry* entry = table.FindEntry(Symbol("AA"));
    // Setting the chore emptied the animation set just before, so the entry refers to one or the
    // other, not both.
    EXPECT_TRUE(entry->mAnimation.mhAnim.IsEmpty());
    EXPECT_EQ(entry->mAnimation.mhChore.GetNameValue(), Symbol("c.chore").GetCRC());
    EXPECT_EQ(entry->mContributionScalar, 0.25f);
    EXPECT_EQ(table.mAnimations.size(), 12u);
    // A phoneme set on demand is a new entry with both scales 1.
    table.SetPhonemeAnimation(Symbol("ZZ"), anim);
    EXPECT_EQ(table.mAnimations.size(), 13u);
    EXPECT_EQ(table.FindEntry(Symbol("ZZ"))->mTimeScalar, 1.0f);
}

TEST_F(PhonemeTableTest, HandleTextTakesThePtableExtension) {
    Handle<PhonemeTable> handle;
    String text("mouth");
    EXPECT_EQ(Meta::PerformOperation(&handle, Type<Handle<PhonemeTable>>(), nullptr, MetaOperation_FromString,
                                     &text),
              MetaOpResult_Succeed);
    // The text had no extension, and the handle ends up naming "mouth.ptable".
    EXPECT_EQ(handle.GetNameValue(), Symbol("mouth.ptable").GetCRC());
    // The handle still names a resource at this point, so the check below proves that this text,
    // leading space included, clears it.
    String empty(" (empty)");
    Meta::PerformOperation(&handle, Type<Handle<PhonemeTable>>(), nullptr, MetaOperation_FromString, &empty);
    EXPECT_TRUE(handle.IsEmpty());
}

// A location that holds nothing and counts how often it is asked whether it holds one name.
class ExistenceCountingLocation final : public ResourceConcreteLocation {
public:
    explicit ExistenceCountingLocation(const char* watched)
        : ResourceConcreteLocation(Symbol("<PhonemeVisitTest>/"), 1), mWatched(watched) {}
    bool GetResourceSymbols(ResourceSymbolSet&, const String*) override { return true; }
    ResourceAddress GetAddress() override { return ResourceAddress(); }
    bool HasResource(const Symbol& name) override {
        // Counting the watched name alone keeps questions about other resources out of the result.
        mQueries += name == mWatched ? 1 : 0;
        return false;
    }
    int32_t GetResourceAccess(const Symbol&) override { return 0; }
    bool SetResourceAccess(const Symbol&, int32_t) override { return false; }
    bool PrepareForWrite(const Symbol&, int32_t, int32_t) override { return false; }
    String GetResourceName(const Symbol&) override { return String(); }
    Ptr<DataStream> OpenResource(const Symbol&, int32_t, int32_t) override { return nullptr; }
    bool DeleteResource(const Symbol&) override { return false; }
    Ptr<DataStream> CreateResourceStream(const String&, int32_t) override { return nullptr; }

    Symbol mWatched;
    int32_t mQueries = 0;
};

// The table's visit reaches each entry's own visit, which asks whether an animation that is not
// loaded exists; the table succeeds whatever the entries answer.
TEST_F(PhonemeTableTest, VisitingTheTableVisitsEveryEntry) {
    ExistenceCountingLocation location("visit_aa.anm");
    ResourceCreateMasterLocation()->AddChild(Symbol("PhonemeVisitTest"), 1,
                                             Ptr<ResourceLogicalLocation>(&location));
    PhonemeTable table;
    // The other eleven entries keep empty handles, so this is the one entry that can ask about the
    // watched name.
    table.mAnimations[Symbol("AA")].mAnimation.mhAnim.SetObjectFromAddress(AddressOf("visit_aa.anm"),
                                                                           Type<Animation>());
    float start = 1.5f;
    // EXPECT is needed here, as a failing ASSERT would leave the test before RemoveChild.
    EXPECT_EQ(Meta::PerformOperation(&table, Type<PhonemeTable>(), nullptr,
                                     MetaOperation_VisitResourceHandles, &start),
              MetaOpResult_Succeed);
    // The location is a local variable, so it must be taken out of the master location before the
    // test returns, or the tree would keep a pointer to a destroyed object.
    ResourceGetMasterLocation()->RemoveChild(Symbol("PhonemeVisitTest"),
                                             Ptr<ResourceLogicalLocation>(&location));
    // Zero would mean that the visit never got from the table to the AA entry; two would mean that
    // the entry asked twice.
    EXPECT_EQ(location.mQueries, 1);
}

TEST_F(PhonemeTableTest, PhonemeTableFuzzCorpusReplays) {
    // Both replays use the same corpus name and the same check, so mutated inputs are held to the
    // same conditions as the stored ones.
    test::ReplayFuzzCorpus("PhonemeTable", PhonemeTableFuzzCheck);
    test::ReplayMutatedFuzzCorpus("PhonemeTable", 63u, 400, PhonemeTableFuzzCheck);
}

} // namespace
} // namespace acting_test
