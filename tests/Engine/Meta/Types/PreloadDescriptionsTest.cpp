// The dependent-resource entry and the clip resource filter: layouts and hand-made bytes.
#include "Meta/Types/PreloadDescriptions.h"

#include "Engine/Meta/Types/TypeDescriptionTestSupport.h"
#include "Support/DescriptionInspection.h"

#include <gtest/gtest.h>

#include <string>

namespace preload_descriptions_test {

using namespace TypeDescriptionTestSupport;
using MetaSerializeTestSupport::PutBlock;
using MetaSerializeTestSupport::PutU32;
using MetaSerializeTestSupport::PutU64;

// Tests two preload types and a set built from one of them. The resource entry is compared with
// hand-made bytes, while the filter and the set are written to a file and read back. The set
// depends on the entry's ordering, which looks at the name hash alone, so two entries with one
// name collide whatever their other fields hold. The defaults are checked on several ways of
// making an entry, because direct construction, the description and the set must all agree. The
// fixture rebuilds the registry around each test.
class PreloadDescriptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        MetaClassDescription::ShutdownRegistry();
        RegisterPreloadTypes();
    }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

// Symbol and uint64 bare, the one-word bit set in a block, the bool as one character.
TEST_F(PreloadDescriptionsTest, DependentResourceBytes) {
    MetaClassDescription* description = GetMetaClassDescription<Meta::DependentResource>();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("Meta::DependentResource")), description);
    EXPECT_EQ(description->GetFlags(), 0u | MetaFlag_Registered);
    // The two arrays run in parallel with the member list, so a new member needs an entry in both
    // and a higher loop bound.
    const char* names[] = {"mResourceName", "mMetaClassDescriptionCrc", "mRenderQualities", "mVisible"};
    const uint32_t flags[] = {0, 0, 0x20, 0};
    const MetaMemberDescription* member = description->mpFirstMember;
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mpName, names[i]);
        EXPECT_EQ(member->mFlags, flags[i]) << names[i];
        member = member->mpNext;
    }
    // Nothing may follow the fourth member.
    EXPECT_EQ(member, nullptr);
    // Two steps along the chain lead to the third member, the bit set. The loop above has already
    // asserted that these links are not null.
    EXPECT_STREQ(description->mpFirstMember->mpNext->mpNext->mpMemberType->mpTypeName, "BitSetBase<1>");

    Meta::DependentResource resource;
    resource.mResourceName = Symbol("hero.d3dmesh");
    // All eight bytes of this number differ, so a wrong byte order cannot go unnoticed.
    resource.mMetaClassDescriptionCrc = 0x0123456789ABCDEFull;
    // A new entry already has bits 0 to 4 set, so they are cleared before bits 0 and 2 are chosen.
    // That gives 1 + 4 = 0x5, the word expected below.
    resource.mRenderQualities = BitSetBase<1>();
    resource.mRenderQualities.Set(0);
    resource.mRenderQualities.Set(2);
    const uint32_t qualities = 0x5u;
    resource.mVisible = true;
    ByteVector bytes;
    PutU64(bytes, Symbol("hero.d3dmesh").GetCRC());
    PutU64(bytes, 0x0123456789ABCDEFull);
    ByteVector word;
    PutU32(word, qualities);
    PutBlock(bytes, word);
    bytes.push_back('1');
    EXPECT_EQ(WrittenBytes(&resource, description), bytes);

    Meta::DependentResource back;
    // The bit set is the one member stored as a block, and its class is passed along for the read.
    EXPECT_EQ(ReadBytes(bytes, &back, description, {GetMetaClassDescription<BitSetBase<1>>()}),
              MetaOpResult_Succeed);
    EXPECT_EQ(back.mResourceName, resource.mResourceName);
    EXPECT_EQ(back.mMetaClassDescriptionCrc, 0x0123456789ABCDEFull);
    EXPECT_EQ(back.mRenderQualities, resource.mRenderQualities);
    EXPECT_TRUE(back.mVisible);
}

TEST_F(PreloadDescriptionsTest, ClipResourceFilterRoundTrip) {
    MetaClassDescription* description = GetMetaClassDescription<ClipResourceFilter>();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("ClipResourceFilter")), description);
    ASSERT_NE(description->mpFirstMember, nullptr);
    EXPECT_STREQ(description->mpFirstMember->mpName, "mResources");
    EXPECT_STREQ(description->mpFirstMember->mpMemberType->mpTypeName, "Set<Symbol,less<Symbol>>");
    // The next line follows this link, so the test has to stop here if it is null.
    ASSERT_NE(description->mpFirstMember->mpNext, nullptr);
    EXPECT_STREQ(description->mpFirstMember->mpNext->mpName, "mbExclusiveMode");

    // A new filter is exclusive with nothing listed: every resource passes.
    ClipResourceFilter fresh;
    EXPECT_TRUE(fresh.mbExclusiveMode);
    EXPECT_TRUE(fresh.IncludesResource(Symbol("any.anm")));
    // Creation through the description must give the same mode as the constructor, which a
    // zero-filled object would not.
    void* made = MetaClassDescription::New(description);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(static_cast<ClipResourceFilter*>(made)->mbExclusiveMode);
    MetaClassDescription::Delete(description, made);

    // Both modes go through a write and a read, the mode's character last in the section.
    for (const bool exclusive : {false, true}) {
        ClipResourceFilter filter;
        filter.mResources.insert(Symbol("a.anm"));
        filter.mResources.insert(Symbol("b.anm"));
        filter.mbExclusiveMode = exclusive;
        MetaSerializeTestSupport::WriteResult written = MetaSerializeTestSupport::Write(&filter, description);
        ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
        const ByteVector section = MetaSerializeTestSupport::Section1(written.mFile);
        ASSERT_FALSE(section.empty());
        // The flag is the second member, after the set, which puts its character at the very end.
        // The assertion above makes sure that there is a last byte to look at.
        EXPECT_EQ(section.back(), exclusive ? '1' : '0');

        ClipResourceFilter back;
        // Starts with the opposite mode, so the flag can match only if the read has set it.
        back.mbExclusiveMode = !exclusive;
        MetaSerializeTestSupport::ReadResult read =
            MetaSerializeTestSupport::Read(written.mFile, &back, description);
        EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
        EXPECT_TRUE(read.mbConsumedSection);
        EXPECT_EQ(back.mResources.size(), 2u);
        EXPECT_TRUE(back.mResources.contains(Symbol("b.anm")));
        EXPECT_EQ(back.mbExclusiveMode, exclusive);
        // The mode turns the meaning of the list around. In exclusive mode the listed a.anm is
        // refused and the unlisted c.anm passes. In the other mode a.anm passes and c.anm is
        // refused.
        EXPECT_EQ(back.IncludesResource(Symbol("a.anm")), !exclusive);
        EXPECT_EQ(back.IncludesResource(Symbol("c.anm")), exclusive);

        // A copy takes the set deeply, then the flag.
        ClipResourceFilter copy(back);
        // Clearing the source after the copy shows that the two do not share elements, as the copy
        // must still hold both.
        back.mResources.clear();
        EXPECT_EQ(copy.mResources.size(), 2u);
        EXPECT_EQ(copy.mbExclusiveMode, exclusive);
    }
}

// A set of dependent resources is ordered by the resource names' hashes as unsigned 64-bit
// numbers and nothing else: entries of one resource are one element, the first one kept; and it
// writes and reads its elements in that order.
TEST_F(PreloadDescriptionsTest, DependentResourceSetOrdersByNameHash) {
    using ResourceSet = Set<Meta::DependentResource>;
    ResourceSet resources;
    bool sawHighBit = false;
    for (int i = 0; i < 16; ++i) {
        Meta::DependentResource resource;
        resource.mResourceName = Symbol(("resource" + std::to_string(i) + ".d3dmesh").c_str());
        // Stores the loop index as a tag, so that it can be told later which entry the set has
        // kept.
        resource.mMetaClassDescriptionCrc = static_cast<uint64_t>(i);
        // The shift leaves just the top bit of the hash. Read as signed numbers, such hashes would
        // be negative and sort before the others.
        sawHighBit = sawHighBit || (resource.mResourceName.GetCRC() >> 63) != 0;
        // The insert reports whether the element was new. Success for all 16 also shows that their
        // hashes differ from one another.
        EXPECT_TRUE(resources.insert(resource).second);
    }
    ASSERT_TRUE(sawHighBit) << "the names must include hashes that a signed order would put first";
    Meta::DependentResource again;
    // Repeats the name of entry 3 with another visibility. The order ignores that field, so the
    // set treats the two as the same element and refuses this one.
    again.mResourceName = Symbol("resource3.d3dmesh");
    again.mVisible = true;
    again.mRenderQualities.Set(4);
    EXPECT_FALSE(resources.insert(again).second);
    ASSERT_EQ(resources.size(), 16u);

    // Zero is the smallest unsigned value, so the first element passes whatever its hash is.
    uint64_t previous = 0;
    for (const Meta::DependentResource& resource : resources) {
        EXPECT_GE(resource.mResourceName.GetCRC(), previous);
        previous = resource.mResourceName.GetCRC();
        if (resource.mResourceName == again.mResourceName) {
            EXPECT_FALSE(resource.mVisible); // the first entry stayed
            // The tag of the entry inserted with index 3, which the refused duplicate did not
            // carry.
            EXPECT_EQ(resource.mMetaClassDescriptionCrc, 3u);
        }
    }

    MetaClassDescription* description = GetMetaClassDescription<ResourceSet>();
    // The comparison type is part of the registered name, even though the C++ declaration leaves
    // it at its default.
    EXPECT_EQ(MetaClassDescription::GetTypeNameString(description),
              "Set<Meta::DependentResource,less<Meta::DependentResource>>");
    EXPECT_EQ(resources.GetContainerDataClassDescription(),
              GetMetaClassDescription<Meta::DependentResource>());
    MetaSerializeTestSupport::WriteResult written = MetaSerializeTestSupport::Write(&resources, description);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    ResourceSet back;
    MetaSerializeTestSupport::ReadResult read =
        MetaSerializeTestSupport::Read(written.mFile, &back, description);
    EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    // The loop below advances an iterator over the original without testing for its end. Equal
    // sizes keep it in range, so a mismatch has to stop the test here.
    ASSERT_EQ(back.size(), resources.size());
    auto original = resources.begin();
    // Walks both sets side by side, which compares the order as well as the contents. The tag
    // shows that the other fields travelled with the name.
    for (const Meta::DependentResource& resource : back) {
        EXPECT_EQ(resource.mResourceName, original->mResourceName);
        EXPECT_EQ(resource.mMetaClassDescriptionCrc, original->mMetaClassDescriptionCrc);
        ++original;
    }
}

// A new entry, made directly, through its description or by the set's add without a value,
// names no resource and is needed at all five render qualities (0x1F). The set's description
// installs 74, 75 and 9 and is the one its elements' container reports.
TEST_F(PreloadDescriptionsTest, DependentResourceDefaultsAndTheSetsDescription) {
    // One check shared by the three ways of making an entry, so that they cannot drift apart. 0x1F
    // has bits 0 to 4 set, one for each quality.
    const auto expectDefault = [](const Meta::DependentResource& resource) {
        EXPECT_TRUE(resource.mResourceName.IsEmpty());
        EXPECT_EQ(resource.mRenderQualities.mWords[0], 0x1Fu);
    };
    expectDefault(Meta::DependentResource());
    MetaClassDescription* type = GetMetaClassDescription<Meta::DependentResource>();
    void* made = MetaClassDescription::New(type);
    ASSERT_NE(made, nullptr);
    expectDefault(*static_cast<Meta::DependentResource*>(made));
    MetaClassDescription::Delete(type, made);

    using ResourceSet = Set<Meta::DependentResource>;
    ResourceSet resources;
    // No value is given, so the set has to insert an entry of its own making.
    ASSERT_TRUE(resources.AddElement(0, nullptr, nullptr, type));
    // Must hold before the first element is dereferenced on the next line.
    ASSERT_EQ(resources.size(), 1u);
    expectDefault(*resources.begin());

    MetaClassDescription* description = GetMetaClassDescription<ResourceSet>();
    // Asked through the object, the set must name the same description that the type lookup gives.
    EXPECT_EQ(resources.GetObjectMetaClassDescription(), description);
    EXPECT_NE(description->GetFlags() & MetaFlag_ContainerType, 0u);
    ASSERT_NE(description->mpFirstMember, nullptr);
    // The container base is the set's sole described member. The elements are reached through the
    // container interface and are not listed as members.
    EXPECT_STREQ(description->mpFirstMember->mpName, "Baseclass_ContainerInterface");
    EXPECT_EQ(description->mpFirstMember->mFlags, 0x10u);
    EXPECT_EQ(description->mpFirstMember->mpNext, nullptr);
    // Compares the sequence and not just the presence of the three operations, so installing them
    // in another order fails.
    EXPECT_EQ(test::InstallationOrder(description), (std::vector<int32_t>{74, 75, 9}));
}

} // namespace preload_descriptions_test
