// The emitter property link and the modifier enumeration: the link's shape, its value names
// (the modifier's and the particle count, which only the link names), its bytes written in
// driver-first order, its defaults, its lack of text and its equality.
#include "ParticleDescriptionsTestSupport.h"

#include "Containers/Templates/DCArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace particle_descriptions_test {

namespace {

// The names of member's values in the order a walk meets them.
std::vector<std::pair<std::string, int32_t>> ValueNames(const MetaMemberDescription* member) {
    // Checks the link between an emitter property and its driver, together with the modifier
    // enumeration that the link shares in part with a wrapper type. The two helpers read the chain
    // of value names hanging off a member description, and the shape test uses them to compare
    // names, values and order. The other tests go through the generic paths: adding and resetting
    // list elements, text conversion, writing and reading bytes, and equivalence. A newly made
    // link has fixed defaults, which the list test and the defaults test both expect.
    std::vector<std::pair<std::string, int32_t>> names;
    for (const MetaEnumDescription* value = member->mpEnumDescriptions; value != nullptr;
         value = value->mpNext) {
        names.emplace_back(value->mpName, value->mValue);
    }
    return names;
}

// Searches by number and returns the first match in walk order, or null when the chain has no such
// value. Callers rely on that null to show that a value is not named.
const char* NameOf(const MetaMemberDescription* member, int32_t wanted) {
    for (const MetaEnumDescription* value = member->mpEnumDescriptions; value != nullptr;
         value = value->mpNext) {
        if (value->mValue == wanted) {
            return value->mpName;
        }
    }
    return nullptr;
}

// The connection list an emitter keeps: registered at start-up under its own name, and an
// element added or set without a value starts as a new connection (burst time driving the
// effect scale from 0 to 1).
TEST_F(ParticleDescriptionsTest, PropConnectListMakesNewElementsAsDefaults) {
    // SetUp has already registered these types, so this call repeats the registration on a filled
    // registry. The lookups by name and by type below must still lead to the same description.
    RegisterParticleTypes();
    MetaClassDescription* list =
        MetaClassDescription::FindByTypeSymbol(Symbol("DCArray<ParticlePropConnect>"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list, GetMetaClassDescription<DCArray<ParticlePropConnect>>());
    DCArray<ParticlePropConnect> links;
    // With a null value pointer the list has to make the element itself, and it gets no element
    // description to help.
    ASSERT_TRUE(links.AddElement(0, nullptr, nullptr, nullptr));
    ParticlePropConnect changed;
    // Values away from the defaults, so the reset of element 1 is visible: the modifier goes from
    // 7 back to 1 and the invert flag from true back to false.
    changed.mModType = 7;
    changed.mInvert = true;
    ASSERT_TRUE(links.AddElement(1, nullptr, &changed, GetMetaClassDescription<ParticlePropConnect>()));
    links.SetElement(1, nullptr, nullptr, nullptr);
    // One element was added without a value and the other was reset without one. Both have to end
    // up in the same state.
    for (int32_t index = 0; index < 2; ++index) {
        const ParticlePropConnect& link = links[index];
        EXPECT_EQ(link.mModType, 1) << index;
        EXPECT_EQ(link.mModMin, 0.0f) << index;
        EXPECT_EQ(link.mModMax, 1.0f) << index;
        EXPECT_EQ(link.mDriveType, 3) << index;
        EXPECT_EQ(link.mDriveMin, 0.0f) << index;
        EXPECT_EQ(link.mDriveMax, 1.0f) << index;
        EXPECT_FALSE(link.mInvert) << index;
    }
}

} // namespace

TEST_F(ParticleDescriptionsTest, ModifierWrapperNamesEverythingButTheParticleCount) {
    CheckWrapper<EnumParticlePropModifier>("EnumParticlePropModifier");
    // The values run from 0 to 28, which would make 29, but the wrapper leaves out 5.
    EXPECT_EQ(std::size(EnumParticlePropModifier::kMetaEnumValues), 28u);
    EXPECT_EQ(ToText<EnumParticlePropModifier>(0), "ePartPropModifier_Constraint_Length");
    EXPECT_EQ(ToText<EnumParticlePropModifier>(28), "ePartPropModifier_Enable");
    // Primed with a number that the conversion has to replace by its own result code.
    int32_t result = -1;
    // A value without a name still produces text, the placeholder, but reports an error with it.
    EXPECT_EQ(ToText<EnumParticlePropModifier>(5, &result), "<none>");
    EXPECT_EQ(result, MetaOpResult_Error);
    // The name is unknown in the other direction as well, so the wrapper cannot be given the value
    // 5 through text.
    EXPECT_EQ(FromText<EnumParticlePropModifier>("ePartPropModifier_Max_Particles").mResult,
              MetaOpResult_Error);
}

TEST_F(ParticleDescriptionsTest, PropConnectShapeNamesAndBytes) {
    MetaClassDescription* description = GetMetaClassDescription<ParticlePropConnect>();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("ParticlePropConnect")), description);
    EXPECT_EQ(description->GetFlags(), 0u | MetaFlag_Registered);
    struct Row {
        const char* mpName;
        MetaClassDescription* mpType;
        uint32_t mFlags;
    };
    MetaClassDescription* int32Type = GetMetaClassDescription<int32_t>();
    MetaClassDescription* floatType = GetMetaClassDescription<float>();
    // Expected members in list order, with the driver's three before the modifier's three. The two
    // type members are plain int32 values that carry the enumeration flag, and it is this flag
    // that goes with the chains of names read further down.
    const Row rows[] = {
        {"mDriveType", int32Type, MetaMemberFlag_EnumValues},
        {"mDriveMin", floatType, 0},
        {"mDriveMax", floatType, 0},
        {"mModType", int32Type, MetaMemberFlag_EnumValues},
        {"mModMin", floatType, 0},
        {"mModMax", floatType, 0},
        {"mInvert", GetMetaClassDescription<bool>(), 0},
    };
    const MetaMemberDescription* member = description->mpFirstMember;
    const MetaMemberDescription* driver = nullptr;
    const MetaMemberDescription* modifier = nullptr;
    for (const Row& row : rows) {
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mpName, row.mpName);
        EXPECT_EQ(member->mpMemberType, row.mpType) << row.mpName;
        EXPECT_EQ(member->mFlags, row.mFlags) << row.mpName;
        // Remembers the two enumeration members during the walk, so that their name chains can be
        // examined afterwards.
        if (std::string(row.mpName) == "mDriveType") {
            driver = member;
        } else if (std::string(row.mpName) == "mModType") {
            modifier = member;
        }
        member = member->mpNext;
    }
    EXPECT_EQ(member, nullptr);
    // Both pointers stay null if the walk did not meet the names, and the helpers dereference them
    // without a check.
    ASSERT_NE(driver, nullptr);
    ASSERT_NE(modifier, nullptr);

    // Drivers 1 to 9; the modifier chain names 5, which the wrapper does not, and was listed 0
    // to 9, 13, 14, 10 to 12, then 15 to 28 (a walk meets the last listed first).
    EXPECT_EQ(ValueNames(driver).size(), 9u);
    EXPECT_STREQ(NameOf(driver, 9), "ePartPropDriver_DistanceToCamera");
    // Driver numbering starts at 1, so 0 has no name.
    EXPECT_EQ(NameOf(driver, 0), nullptr);
    const std::vector<std::pair<std::string, int32_t>> names = ValueNames(modifier);
    // One more than the wrapper's 28 names, the extra one being value 5.
    ASSERT_EQ(names.size(), 29u);
    std::vector<int32_t> walked;
    for (const auto& name : names) {
        walked.push_back(name.second);
    }
    // The order in which the values were listed, out of numerical order in the middle. These 15
    // entries and the 14 from 15 to 28 make up the 29 names.
    std::vector<int32_t> listed = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 14, 10, 11, 12};
    for (int32_t value = 15; value <= 28; ++value) {
        listed.push_back(value);
    }
    // The walk runs backwards through that list: 28 down to 15, then 12, 11, 10, 14, 13, and then
    // 9 down to 0. Moving a value in the listing changes this sequence even if its number and name
    // stay the same.
    EXPECT_EQ(walked, std::vector<int32_t>(listed.rbegin(), listed.rend()));
    EXPECT_STREQ(NameOf(modifier, 5), "ePartPropModifier_Max_Particles");
    EXPECT_STREQ(NameOf(modifier, 13), "ePartPropModifier_Sprite_Animation_Rate");

    // Written driver first, whatever the order in memory.
    ParticlePropConnect link;
    // Modifier fields are set first here, yet the bytes below start with the driver. All the
    // values differ, so a mix-up between the two halves shows.
    link.mModType = 10;
    link.mModMin = 0.5f;
    link.mModMax = 2.0f;
    link.mDriveType = 1;
    link.mDriveMin = -1.0f;
    link.mDriveMax = 4.0f;
    link.mInvert = true;
    ByteVector bytes;
    // The type members are int32 by description, so each is a bare 32-bit word with no block
    // around it. Six words and one character give 25 bytes.
    MetaSerializeTestSupport::PutU32(bytes, 1);
    PutFloat(bytes, -1.0f);
    PutFloat(bytes, 4.0f);
    MetaSerializeTestSupport::PutU32(bytes, 10);
    PutFloat(bytes, 0.5f);
    PutFloat(bytes, 2.0f);
    bytes.push_back('1'); // a flag is written as the character
    EXPECT_EQ(WrittenBytes(&link, description), bytes);
    ParticlePropConnect back;
    EXPECT_EQ(ReadBytes(bytes, &back, description), MetaOpResult_Succeed);
    EXPECT_EQ(back.mModType, 10);
    EXPECT_EQ(back.mModMax, 2.0f);
    EXPECT_EQ(back.mDriveType, 1);
    EXPECT_EQ(back.mDriveMin, -1.0f);
    EXPECT_TRUE(back.mInvert);
}

TEST_F(ParticleDescriptionsTest, PropConnectDefaultsTextAndEquality) {
    MetaClassDescription* description = GetMetaClassDescription<ParticlePropConnect>();
    void* created = MetaClassDescription::New(description);
    ASSERT_NE(created, nullptr);
    const ParticlePropConnect& fresh = *static_cast<ParticlePropConnect*>(created);
    EXPECT_EQ(fresh.mModType, 1);
    EXPECT_EQ(fresh.mModMin, 0.0f);
    EXPECT_EQ(fresh.mModMax, 1.0f);
    EXPECT_EQ(fresh.mDriveType, 3);
    EXPECT_EQ(fresh.mDriveMin, 0.0f);
    EXPECT_EQ(fresh.mDriveMax, 1.0f);
    EXPECT_FALSE(fresh.mInvert);
    MetaClassDescription::Delete(description, created);

    ParticlePropConnect link;
    String text("kept");
    EXPECT_EQ(Perform(description, MetaOperation_ToString, &link, &text), MetaOpResult_Error);
    EXPECT_EQ(text, "kept");
    String in("1 2 3");
    // Parsing is refused as well, and the link's minimum stays 0 instead of taking a number from
    // the text.
    EXPECT_EQ(Perform(description, MetaOperation_FromString, &link, &in), MetaOpResult_Error);
    EXPECT_EQ(link.mModMin, 0.0f);

    const float nan = std::nanf("");
    // Makes a default link, applies one change and returns the result by value, so a table row
    // differs from the default link in the named member alone.
    auto with = [](auto change) {
        ParticlePropConnect changed;
        change(changed);
        return changed;
    };
    struct Row {
        const char* mpWhat;
        ParticlePropConnect mRight;
        bool mbEqual;
    };
    // A NaN is neither less nor greater than the default 0, so that row counts as equal. The
    // remaining rows show that a single differing member makes two links unequal, whether it is an
    // integer, a float or the flag.
    const Row rows[] = {
        {"the same", ParticlePropConnect{}, true},
        {"a NaN drive minimum", with([&](ParticlePropConnect& l) { l.mDriveMin = nan; }), true},
        {"another modifier", with([](ParticlePropConnect& l) { l.mModType = 2; }), false},
        {"another driver", with([](ParticlePropConnect& l) { l.mDriveType = 9; }), false},
        {"inverted", with([](ParticlePropConnect& l) { l.mInvert = true; }), false},
        {"another modifier maximum", with([](ParticlePropConnect& l) { l.mModMax = 2.0f; }), false},
        {"another drive maximum", with([](ParticlePropConnect& l) { l.mDriveMax = 0.5f; }), false},
    };
    for (const Row& row : rows) {
        ParticlePropConnect left;
        // The verdict starts out wrong on purpose, so the operation must write it for the row to
        // pass.
        MetaEquivalence record{!row.mbEqual, &row.mRight};
        EXPECT_EQ(Perform(description, MetaOperation_Equivalence, &left, &record), MetaOpResult_Succeed);
        EXPECT_EQ(record.mbEqual, row.mbEqual) << row.mpWhat;
    }
}

} // namespace particle_descriptions_test
