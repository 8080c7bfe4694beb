// The save record's place in its bundle: the record member is made once, empty, in a bundle
// that has a location of its own; a loose bundle or a member of that name of another class
// gives no record.
#include "Resources/System/SaveGame.h"

#include "ResourceBundleTestSupport.h"

#include <gtest/gtest.h>

namespace bundle_test {

using SaveGameBundleTest = BundleFixture;

TEST_F(SaveGameBundleTest, RecordMemberIsMadeOnceInABundleWithALocation) {
    ResourceBundle loose;
    EXPECT_TRUE(GetSaveGameFromBundle(loose, String(SaveGame::kMemberName)).IsEmpty());
    EXPECT_EQ(loose.GetMemberCount(), 0);

    HandleBase handle = NewBundle("slot.bundle");
    ResourceBundle* bundle = BundleOf(handle);
    ASSERT_NE(bundle, nullptr);
    const Handle<SaveGame> first = GetSaveGameFromBundle(*bundle, String(SaveGame::kMemberName));
    ASSERT_FALSE(first.IsEmpty());
    SaveGame* record = first.GetObject();
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->mLuaDoFile.empty());
    EXPECT_EQ(record->mAgentInfo.GetSize(), 0);
    EXPECT_TRUE(record->mRuntimePropNames.empty());
    EXPECT_TRUE(record->mEnabledDynamicSets.empty());
    const Symbol member(SaveGame::kMemberName);
    EXPECT_EQ(bundle->GetResourceType(member), GetMetaClassDescription<SaveGame>());
    EXPECT_TRUE(bundle->GetLocation()->HasResource(member));

    // The second call finds the record the first made, with what was put in it.
    record->mLuaDoFile = String("boot.lua");
    const Handle<SaveGame> again = GetSaveGameFromBundle(*bundle, String(SaveGame::kMemberName));
    ASSERT_FALSE(again.IsEmpty());
    EXPECT_EQ(again.GetObject(), record);
    EXPECT_EQ(bundle->GetMemberCount(), 1);

    // A member of the asked name that is not a record is left alone.
    AddTestMember(*bundle, "other.save", 7, "seven");
    EXPECT_TRUE(GetSaveGameFromBundle(*bundle, String("other.save")).IsEmpty());
    EXPECT_EQ(bundle->GetResourceType(Symbol("other.save")), mpTestType);
    EXPECT_EQ(bundle->GetMemberCount(), 2);
}

} // namespace bundle_test
