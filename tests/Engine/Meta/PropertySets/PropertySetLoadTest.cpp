// Property sets in files with their parents and embedded sets: parents written and linked on
// load, embedded sets entering and leaving the cache, a written set purgable again, and cyclic
// parents from files ending cleanly.
#include "PropertySetSerializeTestSupport.h"

#include <gtest/gtest.h>

namespace property_set_serialize_test {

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

} // namespace property_set_serialize_test
