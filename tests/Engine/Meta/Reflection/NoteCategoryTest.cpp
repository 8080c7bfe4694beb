// UID::Owner's and NoteCategory's descriptions: what owners and categories report as their
// class, the member lists, the object functions through the descriptions, the map of categories
// by name, and a category's round trip through a stream.
#include "Meta/Reflection/NoteCategory.h"

#include "Containers/Templates/Map.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaMemberDescription.h"
#include "Meta/Reflection/UIDOwnerDescription.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace note_category_test {

// An owner that keeps UID::Owner's answer, as the dialog instances do, with the owner part
// second so that the owner's address is not the object's.
struct Tagged {
    // The virtual destructor gives Tagged a vtable pointer of its own, so it keeps the front of
    // InstanceLike. Without it the polymorphic UID::Owner could be laid out first, and the cast
    // test would no longer start from a shifted address.
    virtual ~Tagged() = default;
    int mTag = 7;
};
struct InstanceLike : Tagged, UID::Owner {};

// One member description flattened to plain values, so a test can check list order, type, offset
// and flags by index.
struct MemberRow {
    std::string mName;
    MetaClassDescription* mType;
    int64_t mOffset;
    uint32_t mFlags;
};

// Follows mpNext from mpFirstMember, so row order is list order and the indexes used by the tests
// depend on it. A class without members gives an empty vector.
std::vector<MemberRow> Members(const MetaClassDescription* description) {
    std::vector<MemberRow> rows;
    for (const MetaMemberDescription* m = description->mpFirstMember; m != nullptr; m = m->mpNext) {
        rows.push_back({m->mpName, m->mpMemberType, m->mOffset, m->mFlags});
    }
    return rows;
}

class NoteCategoryTest : public ::testing::Test {
protected:
    // The registry is emptied first, so descriptions left by an earlier test in the same process
    // cannot leak in, and the value types are then registered afresh. Since every test starts
    // over, description pointers are fetched inside each test and not kept between them.
    void SetUp() override {
        MetaClassDescription::ShutdownRegistry();
        MetaFillers::RegisterValueTypes();
    }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

TEST_F(NoteCategoryTest, OwnersReportTheOwnerDescriptionCategoriesTheirOwn) {
    MetaClassDescription* owner = GetMetaClassDescription<UID::Owner>();
    MetaClassDescription* category = GetMetaClassDescription<NoteCategory>();
    EXPECT_STREQ(owner->mpTypeName, "UID::Owner");
    EXPECT_STREQ(category->mpTypeName, "NoteCategory");
    // The registered bit is masked out because it records registry state; no other flag may be set
    // on either class.
    EXPECT_EQ(owner->GetFlags() & ~static_cast<uint32_t>(MetaFlag_Registered), 0u);
    EXPECT_EQ(category->GetFlags() & ~static_cast<uint32_t>(MetaFlag_Registered), 0u);

    InstanceLike instance;
    NoteCategory note;
    UID::Owner plain;
    EXPECT_EQ(plain.GetObjectMetaClassDescription(), owner);
    // InstanceLike overrides nothing, so the call through the base gives the owner description,
    // while NoteCategory answers with its own.
    EXPECT_EQ(static_cast<UID::Owner&>(instance).GetObjectMetaClassDescription(), owner);
    EXPECT_EQ(static_cast<UID::Owner&>(note).GetObjectMetaClassDescription(), category);

    // The cast through the owner's description reaches the complete object and its class.
    void* object = static_cast<UID::Owner*>(&instance);
    MetaClassDescription* concrete = nullptr;
    // Both object and concrete are updated in place. Here object moves from the owner part back to
    // the start of instance, yet concrete stays the owner description, so the returned address
    // need not be where an owner's member offsets apply.
    MetaClassDescription::CastToConcreteObject(owner, object, concrete);
    EXPECT_EQ(object, static_cast<void*>(&instance));
    EXPECT_EQ(concrete, owner);
    // The first call overwrote object, so it is set again; concrete still holds the owner
    // description, which shows that the second call replaces it.
    object = static_cast<UID::Owner*>(&note);
    MetaClassDescription::CastToConcreteObject(owner, object, concrete);
    EXPECT_EQ(object, static_cast<void*>(&note));
    EXPECT_EQ(concrete, category);
}

TEST_F(NoteCategoryTest, MemberLists) {
    MetaClassDescription* owner = GetMetaClassDescription<UID::Owner>();
    const std::vector<MemberRow> ownerMembers = Members(owner);
    ASSERT_EQ(ownerMembers.size(), 1u);
    EXPECT_EQ(ownerMembers[0].mName, "miUniqueID");
    EXPECT_EQ(ownerMembers[0].mType, GetMetaClassDescription<int32_t>());
    // The id comes right after the vtable pointer, at offset 8 where pointers have eight bytes.
    EXPECT_EQ(ownerMembers[0].mOffset, static_cast<int64_t>(sizeof(void*)));
    EXPECT_EQ(ownerMembers[0].mFlags, 0x20u);

    // Offsets are measured on a real object, because offsetof is only conditionally supported for
    // a class with virtual functions.
    const NoteCategory probe;
    auto offsetOf = [&](const void* member) {
        return static_cast<int64_t>(static_cast<const char*>(member) - reinterpret_cast<const char*>(&probe));
    };
    const std::vector<MemberRow> members = Members(GetMetaClassDescription<NoteCategory>());
    ASSERT_EQ(members.size(), 3u);
    // The base part appears as an ordinary row whose name is "Baseclass_" plus the type name; only
    // its flag marks it as a base.
    EXPECT_EQ(members[0].mName, "Baseclass_UID::Owner");
    EXPECT_EQ(members[0].mType, owner);
    EXPECT_EQ(members[0].mOffset, 0);
    EXPECT_EQ(members[0].mFlags, static_cast<uint32_t>(MetaMemberFlag_BaseClass));
    EXPECT_EQ(members[1].mName, "mName");
    EXPECT_EQ(members[1].mType, GetMetaClassDescription<String>());
    EXPECT_EQ(members[1].mOffset, offsetOf(&probe.mName));
    EXPECT_EQ(members[2].mName, "mColor");
    EXPECT_EQ(members[2].mType, GetMetaClassDescription<Color>());
    EXPECT_EQ(members[2].mOffset, offsetOf(&probe.mColor));
}

TEST_F(NoteCategoryTest, ObjectFunctionsKeepIdNameAndColour) {
    const MetaClassDescription* description = GetMetaClassDescription<NoteCategory>();
    auto* made = static_cast<NoteCategory*>(MetaClassDescription::New(description));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->miUniqueID, UID::UnassignedID);
    EXPECT_TRUE(made->mName.empty());
    EXPECT_EQ(made->mColor, Color(0.0f, 0.0f, 0.0f, 1.0f));

    made->miUniqueID = 12;
    made->mName = "a category name long enough for heap text";
    made->mColor = Color(0.25f, 0.5f, 0.75f, 0.5f);
    // Raw aligned bytes with no object in them yet: CopyConstruct builds the category in place.
    alignas(NoteCategory) unsigned char storage[sizeof(NoteCategory)];
    MetaClassDescription::CopyConstruct(description, storage, made);
    auto* copy = std::launder(reinterpret_cast<NoteCategory*>(storage));
    EXPECT_EQ(copy->miUniqueID, 12);
    EXPECT_EQ(copy->mName, made->mName);
    // Equal text at a different address means the copy has its own buffer, so destroying it leaves
    // the name in made intact.
    EXPECT_NE(copy->mName.c_str(), made->mName.c_str());
    EXPECT_EQ(copy->mColor, made->mColor);
    // Destroy ends the copy's lifetime without releasing memory, as the storage is on the stack;
    // the object from New goes through Delete instead.
    MetaClassDescription::Destroy(description, copy);
    // Deleting through the owner's description frees the whole category, name included.
    MetaClassDescription::Delete(GetMetaClassDescription<UID::Owner>(), static_cast<UID::Owner*>(made));
}

TEST_F(NoteCategoryTest, MapOfCategoriesByName) {
    using CategoryMap = Map<String, NoteCategory>;
    MetaClassDescription* description = GetMetaClassDescription<CategoryMap>();
    EXPECT_STREQ(description->mpTypeName, "Map<String,NoteCategory,less<String>>");

    CategoryMap categories;
    EXPECT_EQ(categories.GetContainerDataClassDescription(), GetMetaClassDescription<NoteCategory>());
    // Looking up an absent key inserts a default category. The key is not copied into mName, which
    // stays empty.
    const NoteCategory& fresh = categories[String("Todo")];
    EXPECT_EQ(fresh.miUniqueID, -1);
    EXPECT_TRUE(fresh.mName.empty());
    EXPECT_EQ(fresh.mColor, Color(0.0f, 0.0f, 0.0f, 1.0f));

    NoteCategory bug;
    bug.miUniqueID = 3;
    bug.mName = "Bug";
    bug.mColor = Color(1.0f, 0.0f, 0.0f, 1.0f);
    // The entry is default-constructed and then assigned, so this relies on copy assignment
    // carrying the id; copying the map below relies on the copy constructor doing so.
    categories[String("Bug")] = bug;
    const CategoryMap copy = categories;
    ASSERT_EQ(copy.size(), 2u);
    const NoteCategory& copied = copy.find(String("Bug"))->second;
    EXPECT_EQ(copied.miUniqueID, 3);
    EXPECT_EQ(copied.mName, "Bug");
    EXPECT_EQ(copied.mColor, bug.mColor);
}

TEST_F(NoteCategoryTest, RoundTripThroughAStream) {
    using namespace MetaSerializeTestSupport;
    MetaClassDescription* description = GetMetaClassDescription<NoteCategory>();
    NoteCategory written;
    written.miUniqueID = 41;
    written.mName = "Writing";
    written.mColor = Color(0.125f, 0.25f, 0.5f, 1.0f);
    const WriteResult file = Write(&written, description);
    ASSERT_EQ(file.mResult, MetaOpResult_Succeed);

    // Section 1 holds the owner part and the name, each in a block (neither class is written
    // bare), then the colour's four floats without one.
    ByteVector expected;
    // Each block's content is collected in its own buffer and then appended to expected, in
    // member-list order: owner part, name, colour. Reordering the described members would change
    // these bytes.
    ByteVector owner;
    PutU32(owner, 41);
    PutBlock(expected, owner);
    ByteVector name;
    PutString(name, "Writing");
    PutBlock(expected, name);
    // These are the components of written.mColor in order; all are sums of powers of two, so they
    // compare exactly.
    for (float value : {0.125f, 0.25f, 0.5f, 1.0f}) {
        PutFloat(expected, value);
    }
    EXPECT_EQ(Section1(file.mFile), expected);

    // A fresh category has id -1 and an empty name, so the values matched below must have come
    // from the stream.
    NoteCategory read;
    const ReadResult result = Read(file.mFile, &read, description);
    EXPECT_EQ(result.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(result.mbConsumedSection);
    EXPECT_EQ(read.miUniqueID, 41);
    EXPECT_EQ(read.mName, "Writing");
    EXPECT_EQ(read.mColor, written.mColor);
}

} // namespace note_category_test
