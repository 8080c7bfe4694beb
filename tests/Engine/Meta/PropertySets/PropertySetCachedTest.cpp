// Cache bookkeeping of changed and embedded property sets, with the handle-object cache.
#include "PropertySetModelTestSupport.h"

#include <gtest/gtest.h>

namespace PropertySetModelTest {

// Ties property sets on the test's stack to entries in the handle-object cache and checks what the
// sets do to those entries. Cache makes the entry and links it to the set in both directions, then
// each test changes, replaces or removes values and reads the entry's flags or object pointer. The
// cache holds the address of a local set, so a test removes its entries with RemoveCachedInfo
// before that set goes out of scope. TearDown drains the shared callback queue while the base
// fixture is still up.
class PropertySetCached : public handle_test::CacheFixture {
protected:
    void TearDown() override {
        PropertySet::ProcessPendingCallbacks();
        CacheFixture::TearDown();
    }
    // Gives set a cached record named name, purgable, as a loaded ".prop" file would have.
    HandleObjectInfo* Cache(PropertySet& set, const char* name) {
        HandleBase handle =
            HandleObjectCache::SetCachedObject(Symbol(name), &set, GetMetaClassDescription<PropertySet>());
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        EXPECT_NE(info, nullptr);
        EXPECT_NE(info, HandleObjectCache::GetNullInfo());
        // Starts from a cleared flag, so a non-purgable entry seen later can only come from a
        // change to the set.
        info->SetNonPurgable(false);
        set.SetHandleInfo(info);
        return info;
    }
};

TEST_F(PropertySetCached, ChangedSetsStayInMemoryAndAreNamed) {
    PropertySet set;
    HandleObjectInfo* info = Cache(set, "settings.prop");
    ASSERT_EQ(set.GetHandleInfo(), info);
    // The name is the symbol's CRC printed in decimal, not the text "settings.prop".
    EXPECT_EQ(set.GetName(), String(std::to_string(Symbol("settings.prop").GetCRC()).c_str()));

    EXPECT_FALSE(info->HasFlags(HandleObjectInfo::eNonPurgable));
    set.SetKeyValue<int32_t>(Symbol("a"), 1);
    EXPECT_TRUE(info->HasFlags(HandleObjectInfo::eNonPurgable));
    EXPECT_NE(set.GetPropertyFlags() & PropertySet::ePropFlag_MadeNonPurgable, 0u);
    Meta::RemoveCachedInfo(info);
}

TEST_F(PropertySetCached, EmbeddedSetsGetAndLoseCacheEntries) {
    PropertySet owner;
    HandleObjectInfo* ownerInfo = Cache(owner, "owner.prop");
    const Symbol key("inner");

    owner.SetKeyValue(key, PropertySet());
    // The owner stores its own set, not the temporary passed in, so the embedded one has to be
    // fetched from the key.
    auto* embedded = owner.GetKeyValue<PropertySet>(key, false);
    ASSERT_NE(embedded, nullptr);
    EXPECT_NE(embedded->GetPropertyFlags() & PropertySet::ePropFlag_Embedded, 0u);
    HandleObjectInfo* entry = embedded->GetHandleInfo();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetObjectPointer(), embedded);
    EXPECT_EQ(entry->GetObjectName(), PropertySet::GetEmbeddedName(Symbol("owner.prop"), key));

    // Replaced by a value of another class: the entry must not keep the dead set.
    owner.SetKeyValue<int32_t>(key, 1);
    // The entry outlives the set it pointed to: it can still be read here, while embedded is
    // dangling and must not be used.
    EXPECT_EQ(entry->GetObjectPointer(), nullptr);

    // Removed: the same.
    owner.SetKeyValue(key, PropertySet());
    // The key holds a new embedded set now, so its entry is fetched again.
    entry = owner.GetKeyValue<PropertySet>(key, false)->GetHandleInfo();
    ASSERT_NE(entry, nullptr);
    // Without this check, an entry that never pointed to a set would pass the null check after the
    // removal.
    EXPECT_NE(entry->GetObjectPointer(), nullptr);
    EXPECT_TRUE(owner.RemoveKey(key));
    EXPECT_EQ(entry->GetObjectPointer(), nullptr);

    // Cleared: the same.
    owner.SetKeyValue(key, PropertySet());
    entry = owner.GetKeyValue<PropertySet>(key, false)->GetHandleInfo();
    owner.ClearKeys(true);
    EXPECT_EQ(entry->GetObjectPointer(), nullptr);
    Meta::RemoveCachedInfo(ownerInfo);
}

TEST_F(PropertySetCached, RemovingAnEmbeddedSetHandsItsChildrenToTheInheritedOne) {
    // parent.prop and child.prop both hold an embedded set under k (B and E, E inheriting
    // from B); grand.prop's embedded F inherits from E. Removing E moves F over to B.
    const Symbol key("k");
    PropertySet parent;
    PropertySet child;
    PropertySet grand;
    HandleObjectInfo* parentInfo = Cache(parent, "parent.prop");
    HandleObjectInfo* childInfo = Cache(child, "child.prop");
    HandleObjectInfo* grandInfo = Cache(grand, "grand.prop");
    ASSERT_TRUE(child.AddParent(HandleOf(parent), false, false, false, false));
    parent.SetKeyValue(key, PropertySet());
    child.SetKeyValue(key, PropertySet());
    grand.SetKeyValue(key, PropertySet());
    PropertySet* b = parent.GetKeyValue<PropertySet>(key, false);
    PropertySet* e = child.GetKeyValue<PropertySet>(key, false);
    PropertySet* f = grand.GetKeyValue<PropertySet>(key, false);
    ASSERT_TRUE(b != nullptr && e != nullptr && f != nullptr);
    const Handle<PropertySet> bHandle = HandleOf(*b);
    ASSERT_TRUE(e->AddParent(bHandle, false, true, false, false));
    ASSERT_TRUE(f->AddParent(HandleOf(*e), false, true, false, false));

    // Destroys E, so e dangles from here on. F's parent list goes from {E} to {B} and B's child
    // list from {E} to {F}; both sizes stay 1, which is why the parent's handle is compared too.
    EXPECT_TRUE(child.RemoveKey(key));
    ASSERT_EQ(f->GetParentList().GetSize(), 1u);
    EXPECT_TRUE(f->GetParentList().begin()->mhParent.Equals(bHandle));
    EXPECT_TRUE(f->GetParentList().begin()->mbLinked);
    EXPECT_EQ(b->GetChildList().GetSize(), 1u) << "only F: E is gone";

    // Goes from the inheriting end up: F is destroyed before B, its parent by now, and the owners'
    // cache entries go last.
    grand.ClearKeys(true);
    child.ClearKeys(true);
    parent.ClearKeys(true);
    for (HandleObjectInfo* info : {grandInfo, childInfo, parentInfo}) {
        Meta::RemoveCachedInfo(info);
    }
}

} // namespace PropertySetModelTest
