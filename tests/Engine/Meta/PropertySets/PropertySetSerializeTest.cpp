// The ".prop" form of PropertySet: hand-made byte fixtures read and written back identically,
// the old text-named form, failures on corrupt or unknown data, and the descriptions of the set
// and its supporting types.
#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include "Containers/DCArray.h"
#include "Containers/List.h"
#include "Containers/Map.h"
#include "Core/Job/JobCallbacks.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Thread/SleepMilliseconds.h"
#include "Core/Thread/SyncEventPool.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace property_set_serialize_test {

using namespace MetaSerializeTestSupport;

uint64_t Hash(const char* text) {
    return Symbol(text).GetCRC();
}

uint64_t TypeHash(MetaClassDescription* type) {
    return type->mHash;
}

// One group of the keys block: a type (hash or, for version 0, its name) and its keys.
struct GroupBytes {
    uint64_t mTypeHash = 0;
    std::string mTypeName;                                 // version 0 only
    std::vector<std::pair<std::string, ByteVector>> mKeys; // key name, value bytes
};

// A set in stream form: the two members, then the block.
ByteVector SetBytes(int32_t version, uint32_t flags, const std::vector<uint64_t>& parents,
                    const std::vector<GroupBytes>& groups, const ByteVector& trailing = {}) {
    ByteVector content;
    PutU32(content, static_cast<uint32_t>(parents.size()));
    for (uint64_t parent : parents) {
        PutU64(content, parent);
    }
    PutU32(content, static_cast<uint32_t>(groups.size()));
    for (const GroupBytes& group : groups) {
        if (version == 0) {
            PutString(content, group.mTypeName.c_str());
        } else {
            PutU64(content, group.mTypeHash);
        }
        PutU32(content, static_cast<uint32_t>(group.mKeys.size()));
        for (const auto& [name, value] : group.mKeys) {
            if (version == 0) {
                PutString(content, name.c_str());
            } else {
                PutU64(content, Hash(name.c_str()));
            }
            content.insert(content.end(), value.begin(), value.end());
        }
    }
    content.insert(content.end(), trailing.begin(), trailing.end());
    ByteVector bytes;
    PutU32(bytes, static_cast<uint32_t>(version));
    PutU32(bytes, flags);
    PutBlock(bytes, content);
    return bytes;
}

ByteVector IntBytes(int32_t value) {
    ByteVector bytes;
    PutU32(bytes, static_cast<uint32_t>(value));
    return bytes;
}

ByteVector FloatBytes(float value) {
    ByteVector bytes;
    PutFloat(bytes, value);
    return bytes;
}

ByteVector StringBytes(const char* text) {
    ByteVector bytes;
    PutString(bytes, text);
    return bytes;
}

// Keys sorted by hash, as a writer orders them.
std::vector<std::pair<std::string, ByteVector>>
SortedKeys(std::vector<std::pair<std::string, ByteVector>> keys) {
    std::sort(keys.begin(), keys.end(), [](const auto& left, const auto& right) {
        return Hash(left.first.c_str()) < Hash(right.first.c_str());
    });
    return keys;
}

// The job services a set's save needs (the write runs as a job and reports back through the
// main callback queue), for the tests that save.
class JobServices {
public:
    JobServices()
        : mbOwnEvents(SyncEventPool::Create()), mbOwnScheduler(JobScheduler::Create(2)),
          mbOwnHeap(AsyncLoadingHeap::Create()), mbOwnCallbacks(JobCallbacks::Create()) {}
    ~JobServices() {
        if (mbOwnCallbacks) {
            JobCallbacks::Destroy();
        }
        if (mbOwnScheduler) {
            JobScheduler::Destroy();
        }
        if (mbOwnHeap) {
            AsyncLoadingHeap::Destroy();
        }
        if (mbOwnEvents) {
            SyncEventPool::Destroy();
        }
    }
    JobServices(const JobServices&) = delete;
    JobServices& operator=(const JobServices&) = delete;

private:
    bool mbOwnEvents;
    bool mbOwnScheduler;
    bool mbOwnHeap;
    bool mbOwnCallbacks;
};

class PropertySetSerializeTest : public handle_test::CacheFixture {
protected:
    void SetUp() override {
        handle_test::CacheFixture::SetUp();
        PropertySetDescriptions::RegisterPropertySetTypes();
        mpSetType = GetMetaClassDescription<PropertySet>();
        mpIntType = GetMetaClassDescription<int32_t>();
        mpFloatType = GetMetaClassDescription<float>();
        mpStringType = GetMetaClassDescription<String>();
    }

    // A file holding section as its one object, with the class entries a reader needs.
    ByteVector File(const ByteVector& section) {
        return MakeFile({Current(mpSetType), Current(GetMetaClassDescription<Flags>())}, section);
    }

    // Groups of the three-class fixture, in ascending type-hash order.
    std::vector<GroupBytes> ThreeClassGroups() {
        std::vector<GroupBytes> groups = {
            {TypeHash(mpIntType), "int32", SortedKeys({{"alpha", IntBytes(5)}, {"beta", IntBytes(-7)}})},
            {TypeHash(mpFloatType), "float", SortedKeys({{"gamma", FloatBytes(0.5f)}})},
            {TypeHash(mpStringType), "String",
             SortedKeys({{"delta", StringBytes("text")}, {"eps", StringBytes("")}})},
        };
        std::sort(groups.begin(), groups.end(), [](const GroupBytes& left, const GroupBytes& right) {
            return left.mTypeHash < right.mTypeHash;
        });
        return groups;
    }

    void ExpectThreeClassKeys(PropertySet& set) {
        ASSERT_NE(set.GetKeyValue<int32_t>(Symbol("alpha")), nullptr);
        EXPECT_EQ(*set.GetKeyValue<int32_t>(Symbol("alpha")), 5);
        ASSERT_NE(set.GetKeyValue<int32_t>(Symbol("beta")), nullptr);
        EXPECT_EQ(*set.GetKeyValue<int32_t>(Symbol("beta")), -7);
        ASSERT_NE(set.GetKeyValue<float>(Symbol("gamma")), nullptr);
        EXPECT_EQ(*set.GetKeyValue<float>(Symbol("gamma")), 0.5f);
        ASSERT_NE(set.GetKeyValue<String>(Symbol("delta")), nullptr);
        EXPECT_STREQ(set.GetKeyValue<String>(Symbol("delta"))->c_str(), "text");
        ASSERT_NE(set.GetKeyValue<String>(Symbol("eps")), nullptr);
        EXPECT_EQ(set.GetNumKeys(false), 5);
    }

    MetaClassDescription* mpSetType = nullptr;
    MetaClassDescription* mpIntType = nullptr;
    MetaClassDescription* mpFloatType = nullptr;
    MetaClassDescription* mpStringType = nullptr;
};

TEST_F(PropertySetSerializeTest, EmptySetIsTwoMembersAndAnEightByteBlock) {
    PropertySet set;
    WriteResult written = Write(&set, mpSetType);
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    const ByteVector expected = {2, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Section1(written.mFile), expected);

    PropertySet read;
    ReadResult result = Read(written.mFile, &read, mpSetType);
    EXPECT_EQ(result.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(result.mbConsumedSection);
    EXPECT_EQ(read.GetNumKeys(false), 0);
    EXPECT_TRUE(read.GetParentList().IsEmpty());
}

// A hand-made file with a parent and keys of three classes reads into those keys, leaves the
// parent entry unlinked until the second pass, and writes back to the same bytes.
TEST_F(PropertySetSerializeTest, ThreeClassesWithParentRoundTripByteForByte) {
    const ByteVector section = SetBytes(2, 0, {Hash("parent.prop")}, ThreeClassGroups());
    PropertySet set;
    ReadResult result = Read(File(section), &set, mpSetType);
    ASSERT_EQ(result.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(result.mbConsumedSection);
    ExpectThreeClassKeys(set);
    ASSERT_EQ(set.GetParentList().GetSize(), 1u);
    const PropertySet::ParentInfo& parent = *set.GetParentList().begin();
    EXPECT_FALSE(parent.mbLinked);
    ASSERT_NE(parent.mhParent.GetObjectName(), nullptr);
    EXPECT_EQ(parent.mhParent.GetObjectName()->GetCRC(), Hash("parent.prop"));

    WriteResult written = Write(&set, mpSetType);
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Section1(written.mFile), section);

    // Read back: an equal set.
    PropertySet again;
    ASSERT_EQ(Read(written.mFile, &again, mpSetType).mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(again.Equals(set));
    MetaEquivalence equivalence{false, &set};
    EXPECT_EQ(Meta::PerformOperation(&again, mpSetType, nullptr, MetaOperation_Equivalence, &equivalence),
              MetaOpResult_Succeed);
    EXPECT_TRUE(equivalence.mbEqual);
}

TEST_F(PropertySetSerializeTest, VersionZeroNamesReadAsTheHashedForm) {
    PropertySet hashed;
    ASSERT_EQ(Read(File(SetBytes(2, 0, {}, ThreeClassGroups())), &hashed, mpSetType).mResult,
              MetaOpResult_Succeed);

    // Type names as an older writer spelled them: blanks and "class " are normalised away.
    std::vector<GroupBytes> groups = ThreeClassGroups();
    for (GroupBytes& group : groups) {
        if (group.mTypeName == "String") {
            group.mTypeName = "class String";
        }
    }
    PropertySet named;
    ReadResult result = Read(File(SetBytes(0, 0, {}, groups)), &named, mpSetType);
    ASSERT_EQ(result.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(result.mbConsumedSection);
    ExpectThreeClassKeys(named);
    EXPECT_TRUE(named.Equals(hashed));

    // A version above 2 is the hashed form.
    PropertySet later;
    EXPECT_EQ(Read(File(SetBytes(7, 0, {}, ThreeClassGroups())), &later, mpSetType).mResult,
              MetaOpResult_Succeed);
    ExpectThreeClassKeys(later);
}

// A class nobody registered fails the read; the keys before it stay and the stream still ends
// at the block's end, so that whatever follows the set stays readable.
TEST_F(PropertySetSerializeTest, UnregisteredClassFailsAndKeepsEarlierKeys) {
    std::vector<GroupBytes> groups = {
        {TypeHash(mpIntType), "", {{"kept", IntBytes(1)}}},
        {Hash("NoSuchClass"), "", {{"lost", IntBytes(2)}}},
    };
    PropertySet set;
    ReadResult result = Read(File(SetBytes(2, 0, {}, groups)), &set, mpSetType);
    EXPECT_EQ(result.mResult, MetaOpResult_Error);
    EXPECT_TRUE(result.mbConsumedSection);
    ASSERT_NE(set.GetKeyValue<int32_t>(Symbol("kept")), nullptr);
    EXPECT_EQ(set.GetKeyValuePtr(Symbol("lost"), false), nullptr);
}

// Counts that cannot fit in the bytes left, and values cut short, fail cleanly without
// reserving what the count asks for.
TEST_F(PropertySetSerializeTest, CorruptCountsAndShortValuesFail) {
    struct Case {
        const char* mpName;
        ByteVector mContent;
    };
    auto content = [](std::initializer_list<uint32_t> words) {
        ByteVector bytes;
        for (uint32_t word : words) {
            PutU32(bytes, word);
        }
        return bytes;
    };
    ByteVector shortString = content({0, 1});
    PutU64(shortString, TypeHash(mpStringType));
    PutU32(shortString, 1);
    PutU64(shortString, Hash("key"));
    PutU32(shortString, 1000); // a String length past the end
    const std::vector<Case> cases = {
        {"huge parent count", content({0x7FFFFFFF, 0})},
        {"negative parent count", content({0xFFFFFFFF, 0})},
        {"huge group count", content({0, 0x10000000})},
        {"huge key count",
         [&] {
             ByteVector bytes = content({0, 1});
             PutU64(bytes, TypeHash(mpIntType));
             PutU32(bytes, 0x40000000);
             return bytes;
         }()},
        {"value cut short", shortString},
        {"block missing its counts", ByteVector{}},
    };
    for (const Case& test : cases) {
        ByteVector section;
        PutU32(section, 2);
        PutU32(section, 0);
        PutBlock(section, test.mContent);
        PropertySet set;
        set.InsertParentInfo(Handle<PropertySet>(), false, nullptr, false);
        ReadResult result = Read(File(section), &set, mpSetType);
        EXPECT_EQ(result.mResult, MetaOpResult_Error) << test.mpName;
        EXPECT_TRUE(result.mbConsumedSection) << test.mpName;
    }

    // A refused parent list leaves the parents as they were.
    ByteVector section;
    PutU32(section, 2);
    PutU32(section, 0);
    PutBlock(section, content({3, 0}));
    PropertySet set;
    set.InsertParentInfo(Handle<PropertySet>("kept.prop"), false, nullptr, false);
    EXPECT_EQ(Read(File(section), &set, mpSetType).mResult, MetaOpResult_Error);
    ASSERT_EQ(set.GetParentList().GetSize(), 1u);
    EXPECT_EQ(set.GetParentList().begin()->mhParent.GetObjectName()->GetCRC(), Hash("kept.prop"));
}

// Sets held as values nest; a file nesting them without end is refused instead of exhausting
// the stack.
TEST_F(PropertySetSerializeTest, NestedSetsReadUpToADepthBound) {
    auto nested = [&](int32_t depth) {
        ByteVector bytes = SetBytes(2, 0, {}, {{TypeHash(mpIntType), "", {{"leaf", IntBytes(depth)}}}});
        for (int32_t level = 0; level < depth; ++level) {
            bytes = SetBytes(2, 0, {}, {{TypeHash(mpSetType), "", {{"child", bytes}}}});
        }
        return bytes;
    };
    PropertySet shallow;
    ASSERT_EQ(Read(File(nested(3)), &shallow, mpSetType).mResult, MetaOpResult_Succeed);
    PropertySet* level = &shallow;
    for (int32_t i = 0; i < 3; ++i) {
        level = level->GetKeyValue<PropertySet>(Symbol("child"));
        ASSERT_NE(level, nullptr);
    }
    ASSERT_NE(level->GetKeyValue<int32_t>(Symbol("leaf")), nullptr);
    EXPECT_EQ(*level->GetKeyValue<int32_t>(Symbol("leaf")), 3);

    WriteResult written = Write(&shallow, mpSetType);
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Section1(written.mFile), nested(3));

    PropertySet deep;
    ReadResult result = Read(File(nested(200)), &deep, mpSetType);
    EXPECT_EQ(result.mResult, MetaOpResult_Error);
    EXPECT_TRUE(result.mbConsumedSection);
}

// Flag 0x400: a further set follows the keys; it is read and dropped, and a set carrying the
// flag writes an empty one, so its bytes read back the same way.
TEST_F(PropertySetSerializeTest, TrailingSetIsReadDroppedAndWrittenEmpty) {
    const ByteVector trailing = SetBytes(2, 0, {}, {});
    const ByteVector section = SetBytes(2, PropertySet::ePropFlag_TrailingSet, {},
                                        {{TypeHash(mpIntType), "", {{"own", IntBytes(4)}}}}, trailing);
    PropertySet set;
    ReadResult result = Read(File(section), &set, mpSetType);
    ASSERT_EQ(result.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(result.mbConsumedSection);
    EXPECT_EQ(set.GetNumKeys(false), 1);
    EXPECT_NE(set.GetPropertyFlags() & PropertySet::ePropFlag_TrailingSet, 0u);
    EXPECT_EQ(Section1(Write(&set, mpSetType).mFile), section);

    // The keys of a non-empty trailing set are not taken.
    const ByteVector full =
        SetBytes(2, PropertySet::ePropFlag_TrailingSet, {}, {},
                 SetBytes(2, 0, {}, {{TypeHash(mpIntType), "", {{"dropped", IntBytes(1)}}}}));
    PropertySet other;
    ASSERT_EQ(Read(File(full), &other, mpSetType).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(other.GetNumKeys(false), 0);
}

TEST_F(PropertySetSerializeTest, FlagsReadKeepTheRuntimeBits) {
    const uint32_t fileFlags = PropertySet::ePropFlag_Runtime | PropertySet::ePropFlag_OwnsHandleInfo;
    PropertySet set;
    set.SetPropertyFlags(PropertySet::ePropFlag_RuntimeExternal);
    ASSERT_EQ(Read(File(SetBytes(2, fileFlags, {}, {})), &set, mpSetType).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(set.GetPropertyFlags(),
              PropertySet::ePropFlag_Runtime | PropertySet::ePropFlag_RuntimeExternal);

    PropertySet cleared;
    ASSERT_EQ(
        Read(File(SetBytes(2, PropertySet::ePropFlag_RuntimeExternal, {}, {})), &cleared, mpSetType).mResult,
        MetaOpResult_Succeed);
    EXPECT_EQ(cleared.GetPropertyFlags(), 0u);
}

// Which parents are written: none for a runtime set; not those flagged not to be written nor
// sets outside the cache; entries that do not load are written as they are.
TEST_F(PropertySetSerializeTest, ParentsWritten) {
    PropertySet runtime;
    runtime.SetPropertyFlags(PropertySet::ePropFlag_Runtime);
    runtime.InsertParentInfo(Handle<PropertySet>("a.prop"), false, nullptr, false);
    EXPECT_EQ(Section1(Write(&runtime, mpSetType).mFile),
              SetBytes(2, PropertySet::ePropFlag_Runtime, {}, {}));

    PropertySet uncachedParent;
    Handle<PropertySet> uncachedHandle;
    uncachedParent.GetHandle(uncachedHandle);
    PropertySet set;
    set.InsertParentInfo(Handle<PropertySet>("missing.prop"), false, nullptr, false);
    set.InsertParentInfo(uncachedHandle, false, nullptr, false);
    set.InsertParentInfo(Handle<PropertySet>(), false, nullptr, false);
    EXPECT_EQ(Section1(Write(&set, mpSetType).mFile), SetBytes(2, 0, {Hash("missing.prop"), 0}, {}));
    set.ClearParents(0);
}

// End to end through the cache: a ".prop" resource whose parent is another resource loads,
// links its parent in the second pass and sees the parent's keys.
TEST_F(PropertySetSerializeTest, LoadedSetLinksItsParent) {
    JobServices jobs;
    Location().Put("base.prop",
                   File(SetBytes(2, 0, {}, {{TypeHash(mpIntType), "", {{"inherited", IntBytes(9)}}}})));
    Location().Put("child.prop", File(SetBytes(2, 0, {Hash("base.prop")},
                                               {{TypeHash(mpIntType), "", {{"own", IntBytes(1)}}}})));
    {
        Handle<PropertySet> child("child.prop");
        PropertySet* set = child.GetObject();
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->GetParentList().GetSize(), 1u);
        EXPECT_TRUE(set->GetParentList().begin()->mbLinked);
        ASSERT_NE(set->GetKeyValue<int32_t>(Symbol("inherited")), nullptr);
        EXPECT_EQ(*set->GetKeyValue<int32_t>(Symbol("inherited")), 9);
        Handle<PropertySet> base("base.prop");
        ASSERT_NE(base.GetObject(), nullptr);
        EXPECT_EQ(base.GetObject()->GetChildList().GetSize(), 1u);

        // Saved back in place (the write runs as a job), the child's bytes are those it was
        // read from.
        const ByteVector before = Section1(Location().Get("child.prop"));
        EXPECT_TRUE(child.Save());
        // The bytes are read once the save's completion has run, not while the job writes.
        for (int32_t attempt = 0; attempt < 5000 && set->IsSaving(); ++attempt) {
            JobCallbacks::Get()->RunPending(JobCallbacks::kMainQueue);
            SleepMilliseconds(1);
        }
        ASSERT_FALSE(set->IsSaving());
        const ByteVector file = Location().Get("child.prop");
        ASSERT_GE(file.size(), 20u);
        EXPECT_EQ(Section1(file), before);
    }
}

TEST_F(PropertySetSerializeTest, EmbeddedNameText) {
    EXPECT_EQ(PropertySet::GetEmbeddedName(Symbol(uint64_t{12}), Symbol(uint64_t{34})),
              Symbol("12-34 Embedded Properties"));
}

// A set held as a key value of a cached set gets a cache entry of its own while its owner is
// loaded; unloading the owner takes the entry away again.
TEST_F(PropertySetSerializeTest, EmbeddedSetsEnterAndLeaveTheCache) {
    const ByteVector inner = SetBytes(2, 0, {}, {{TypeHash(mpIntType), "", {{"x", IntBytes(1)}}}});
    Location().Put("owner.prop", File(SetBytes(2, 0, {}, {{TypeHash(mpSetType), "", {{"sub", inner}}}})));
    Handle<PropertySet> owner("owner.prop");
    PropertySet* set = owner.GetObject();
    ASSERT_NE(set, nullptr);
    PropertySet* sub = set->GetKeyValue<PropertySet>(Symbol("sub"));
    ASSERT_NE(sub, nullptr);
    EXPECT_NE(sub->GetPropertyFlags() & PropertySet::ePropFlag_Embedded, 0u);
    const Symbol name = PropertySet::GetEmbeddedName(Symbol("owner.prop"), Symbol("sub"));
    ASSERT_NE(sub->GetHandleInfo(), nullptr);
    EXPECT_EQ(sub->GetHandleInfo()->GetObjectName(), name);
    {
        Handle<PropertySet> byName(name);
        EXPECT_EQ(byName.GetObject(), sub);
    }

    HandleObjectInfo* entry = sub->GetHandleInfo();
    ASSERT_TRUE(HandleObjectCache::Unload(owner));
    EXPECT_EQ(entry->GetObjectPointer(), nullptr);
}

// A change at run time pins the set's record; writing the set lets it go again.
TEST_F(PropertySetSerializeTest, WritingMakesAChangedSetPurgableAgain) {
    Location().Put("pinned.prop", File(SetBytes(2, 0, {}, {})));
    Handle<PropertySet> handle("pinned.prop");
    PropertySet* set = handle.GetObject();
    ASSERT_NE(set, nullptr);
    set->SetKeyValue(Symbol("changed"), int32_t{1});
    ASSERT_NE(set->GetPropertyFlags() & PropertySet::ePropFlag_MadeNonPurgable, 0u);
    ASSERT_TRUE(handle.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));
    EXPECT_EQ(Write(set, mpSetType).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(set->GetPropertyFlags() & PropertySet::ePropFlag_MadeNonPurgable, 0u);
    EXPECT_FALSE(handle.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));
}

// Files may name parents in a cycle (a set its own parent, or two sets each other's): loading,
// looking up and writing such sets ends cleanly.
TEST_F(PropertySetSerializeTest, CyclicParentsFromFilesEndCleanly) {
    Location().Put("self.prop", File(SetBytes(2, 0, {Hash("self.prop")},
                                              {{TypeHash(mpIntType), "", {{"s", IntBytes(1)}}}})));
    Location().Put("a.prop",
                   File(SetBytes(2, 0, {Hash("b.prop")}, {{TypeHash(mpIntType), "", {{"a", IntBytes(2)}}}})));
    Location().Put("b.prop",
                   File(SetBytes(2, 0, {Hash("a.prop")}, {{TypeHash(mpIntType), "", {{"b", IntBytes(3)}}}})));
    for (const char* name : {"self.prop", "a.prop", "b.prop"}) {
        Handle<PropertySet> handle(name);
        PropertySet* set = handle.GetObject();
        ASSERT_NE(set, nullptr) << name;
        EXPECT_EQ(set->GetKeyValuePtr(Symbol("absent"), true), nullptr) << name;
        EXPECT_FALSE(set->ExistKey(Symbol("absent"), true)) << name;
        set->GetNumKeys(true);
        EXPECT_EQ(Write(set, mpSetType).mResult, MetaOpResult_Succeed) << name;
    }
    Handle<PropertySet> a("a.prop");
    ASSERT_NE(a.GetObject(), nullptr);
    EXPECT_NE(a.GetObject()->GetKeyValue<int32_t>(Symbol("b")), nullptr);
}

// Copying a set to another location reads it again from its bytes and writes it there;
// deleting it removes the resource.
TEST_F(PropertySetSerializeTest, CopyAndDeleteASet) {
    JobServices jobs;
    // The copy goes to the same location (locations must outlive the cache's records).
    handle_test::MemoryLocation& target = Location();
    target.Put("to.prop", {});
    Location().Put("from.prop", File(SetBytes(2, 0, {}, {{TypeHash(mpIntType), "", {{"k", IntBytes(6)}}}})));
    {
        Handle<PropertySet> handle("from.prop");
        ASSERT_NE(handle.GetObject(), nullptr);
        const ResourceAddressString to(eResourceScheme_File, String("to.prop"),
                                       target.GetAddress().MakeChild(Symbol("x")).mpParent);
        ASSERT_TRUE(HandleObjectCache::CopyResource(handle, to));
        Handle<PropertySet> copy;
        copy.SetObjectFromAddress(target.GetAddress().MakeChild(Symbol("to.prop")), mpSetType);
        ASSERT_NE(copy.GetObject(), nullptr);
        ASSERT_NE(copy.GetObject()->GetKeyValue<int32_t>(Symbol("k")), nullptr);
        EXPECT_EQ(*copy.GetObject()->GetKeyValue<int32_t>(Symbol("k")), 6);

        EXPECT_TRUE(HandleObjectCache::DeleteResource(handle));
        EXPECT_EQ(Location().Deletes(), 1);
        EXPECT_FALSE(Location().HasResource(Symbol("from.prop")));
    }
}

TEST_F(PropertySetSerializeTest, ObjectStateFollowsKeyValues) {
    auto checksum = [&](PropertySet& set) {
        MetaObjectStateChecksum crc = 0;
        EXPECT_EQ(Meta::PerformOperation(&set, mpSetType, nullptr, MetaOperation_ObjectState, &crc),
                  MetaOpResult_Succeed);
        return crc;
    };
    PropertySet first;
    PropertySet second;
    first.SetKeyValue(Symbol("a"), int32_t{1});
    second.SetKeyValue(Symbol("a"), int32_t{1});
    EXPECT_EQ(checksum(first), checksum(second));
    second.SetKeyValue(Symbol("a"), int32_t{2});
    EXPECT_NE(checksum(first), checksum(second));
    // A key without a value adds nothing and does not fail the walk.
    const MetaObjectStateChecksum before = checksum(first);
    first.AddKeyInfo(Symbol("empty"));
    EXPECT_EQ(checksum(first), before);
}

TEST_F(PropertySetSerializeTest, Descriptions) {
    EXPECT_STREQ(mpSetType->mpExtension, "prop");
    EXPECT_EQ(mpSetType->mClassSize, sizeof(PropertySet));
    EXPECT_EQ(MetaClassDescription::FindByExtension("prop"), mpSetType);
    std::vector<std::string> members;
    for (MetaMemberDescription* member = mpSetType->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        members.push_back(member->mpName);
    }
    EXPECT_EQ(members, (std::vector<std::string>{"mPropVersion", "mPropertyFlags", "mKeyMap"}));
    MetaMemberDescription* keyMap = MetaClassDescription::FindMember(mpSetType, "mKeyMap");
    ASSERT_NE(keyMap, nullptr);
    EXPECT_EQ(keyMap->mFlags & MetaMemberFlag_NotSerialized, MetaMemberFlag_NotSerialized);
    EXPECT_EQ(keyMap->mpMemberType->mClassSize, 24u);
    EXPECT_NE(keyMap->mpMemberType->GetFlags() & MetaFlag_NotSerialized, 0u);

    MetaClassDescription* keyType = GetMetaClassDescription<PropertySet::KeyInfo>();
    EXPECT_EQ(keyType->mClassSize, 88u);
    EXPECT_STREQ(keyType->mpFirstMember->mpName, "mKeyName");
    MetaClassDescription* parentType = GetMetaClassDescription<PropertySet::ParentInfo>();
    EXPECT_EQ(parentType->mClassSize, 24u);
    EXPECT_EQ(parentType->mpFirstMember, nullptr);

    // A handle to a set from a bare name takes the set's extension.
    Handle<PropertySet> fromText;
    String text("settings");
    EXPECT_EQ(Meta::PerformOperation(&fromText, GetMetaClassDescription<Handle<PropertySet>>(), nullptr,
                                     MetaOperation_FromString, &text),
              MetaOpResult_Succeed);
    ASSERT_NE(fromText.GetObjectName(), nullptr);
    EXPECT_EQ(*fromText.GetObjectName(), Symbol("settings.prop"));

    // Every registered type is found by its type Symbol, as a stream naming it would.
    for (MetaClassDescription* type :
         {mpSetType, keyType, parentType, GetMetaClassDescription<Handle<PropertySet>>(),
          GetMetaClassDescription<List<Handle<PropertySet>>>(), GetMetaClassDescription<DCArray<String>>(),
          GetMetaClassDescription<Map<Symbol, PropertySet>>(), GetMetaClassDescription<Map<String, int>>()}) {
        EXPECT_EQ(MetaClassDescription::FindByTypeCrc(type->mHash), type) << type->mpTypeName;
    }
}

// The containers of sets: their value class is PropertySet; element sets are copied in,
// assigned and destroyed through the set's own functions.
TEST_F(PropertySetSerializeTest, ContainersOfSets) {
    Map<Symbol, PropertySet> bySymbol;
    Map<int, PropertySet> byInt;
    List<PropertySet> list;
    DCArray<PropertySet> array;
    for (ContainerInterface* container :
         std::initializer_list<ContainerInterface*>{&bySymbol, &byInt, &list, &array}) {
        EXPECT_EQ(container->GetContainerDataClassDescription(), mpSetType);
    }

    PropertySet value;
    value.SetKeyValue(Symbol("k"), int32_t{3});
    const Symbol key("entry");
    ASSERT_TRUE(bySymbol.AddElement(0, &key, &value, mpSetType));
    ASSERT_EQ(bySymbol.GetNumberOfElements(), 1);
    PropertySet& stored = bySymbol.begin()->second;
    EXPECT_EQ(stored.GetNumKeys(false), 1);
    ASSERT_TRUE(bySymbol.SetElement(0, &key, nullptr, mpSetType));
    EXPECT_TRUE(bySymbol.RemoveElement(0));
    EXPECT_EQ(bySymbol.GetNumberOfElements(), 0);

    // The maps from String to 4-byte numbers store 0 for an element set without a value.
    Map<String, int> ints;
    Map<String, float> floats;
    const String name("n");
    const int one = 1;
    const float half = 0.5f;
    ASSERT_TRUE(ints.AddElement(0, &name, &one, GetMetaClassDescription<int>()));
    ASSERT_TRUE(floats.AddElement(0, &name, &half, GetMetaClassDescription<float>()));
    ASSERT_TRUE(ints.SetElement(0, &name, nullptr, GetMetaClassDescription<int>()));
    ASSERT_TRUE(floats.SetElement(0, &name, nullptr, GetMetaClassDescription<float>()));
    EXPECT_EQ(ints.begin()->second, 0);
    EXPECT_EQ(floats.begin()->second, 0.0f);

    const int intKey = 4;
    ASSERT_TRUE(byInt.AddElement(0, &intKey, &value, mpSetType));
    EXPECT_TRUE(byInt.RemoveElement(0));
    EXPECT_EQ(byInt.GetNumberOfElements(), 0);
}

} // namespace property_set_serialize_test
