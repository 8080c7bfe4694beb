// Lookup maps: which dialog holds an id, loaded dialogs first; registering a dialog.
#include "GameEngine/Localization/LanguageLookupMap.h"
#include "Engine/GameEngine/Localization/LocalizationTestSupport.h"
#include "GameEngine/Dialog/Model/Dlg.h"

#include <gtest/gtest.h>

namespace language_lookup_map_test {

using localization_test::LocalizationFixture;

LanguageDB* gRegisteredDatabase = nullptr;
LanguageDB* RegisteredDatabase(const HandleBase&) {
    return gRegisteredDatabase;
}

class LanguageLookupMapTest : public LocalizationFixture {
protected:
    void SetUp() override {
        LocalizationFixture::SetUp();
        mLoaded = Handle<Dlg>(HandleObjectCache::AddNamedObject(new Dlg(), GetMetaClassDescription<Dlg>(),
                                                                true, Symbol("loaded.dlog")));
        ASSERT_TRUE(mLoaded.IsLoaded());
        mUnloadedA = Handle<Dlg>("unloaded_a.dlog");
        mUnloadedB = Handle<Dlg>("unloaded_b.dlog");
        ASSERT_FALSE(mUnloadedA.IsLoaded());
    }
    void TearDown() override {
        mLoaded.Clear();
        mUnloadedA.Clear();
        mUnloadedB.Clear();
        gRegisteredDatabase = nullptr;
        LocalizationFixture::TearDown();
    }

    // Appends without looking for an existing set of the dialog, so one dialog can hold several
    // sets. The search case relies on this: its first and fourth sets both belong to the same
    // unloaded dialog.
    void AddSet(LanguageLookupMap& map, const Handle<Dlg>& dialog, TRange<unsigned int> range,
                std::initializer_list<unsigned int> ids) {
        LanguageLookupMap::DlgIDSet* set = map.mIDSets.AppendDefault();
        set->mhDlg = dialog;
        set->mIDRange = range;
        for (unsigned int id : ids) {
            set->mAdditionalIDs.insert(id);
        }
    }

    Handle<Dlg> mLoaded;
    Handle<Dlg> mUnloadedA;
    Handle<Dlg> mUnloadedB;
};

TEST_F(LanguageLookupMapTest, LoadedDialogsWinAndOtherwiseTheLastMatchAnswers) {
    LanguageLookupMap map;
    AddSet(map, mUnloadedA, {10, 20}, {});
    AddSet(map, mLoaded, {15, 30}, {});
    AddSet(map, mUnloadedB, {0, 0}, {12, 40});
    AddSet(map, mUnloadedA, {50, LocalizeLimits::kOpenMaximum}, {});
    struct Case {
        uint32_t mId;
        const Handle<Dlg>* mDialog; // null: empty
    };
    const Case cases[] = {
        {16, &mLoaded},    // in two ranges: the loaded dialog
        {12, &mUnloadedB}, // a range of an unloaded dialog, then an additional id: the second pass wins
        {11, &mUnloadedA}, // one unloaded match
        {40, &mUnloadedB}, {1000000, &mUnloadedA}, // an open maximum
        {0, &mUnloadedB},                          // {0, 0} holds 0 itself, and no other id
        {45, nullptr},
    };
    for (const Case& c : cases) {
        Handle<Dlg> found = map.FindDlg(c.mId);
        if (c.mDialog == nullptr) {
            EXPECT_TRUE(found.IsEmpty()) << c.mId;
        } else {
            EXPECT_TRUE(found.Equals(*c.mDialog)) << c.mId;
        }
    }
}

TEST_F(LanguageLookupMapTest, RegisteringADialogTakesItsRecordIds) {
    LanguageDB database;
    // Id 0 is there to be left out: each registered set ends with the two ids 7 and 9.
    for (uint32_t id : {0u, 7u, 9u}) {
        database.EditResources()[static_cast<ULong32>(id)].mID = id;
    }
    gRegisteredDatabase = &database;
    LocalizationHooks::Get().mpGetDialogLangDB = &RegisteredDatabase;
    LanguageLookupMap map;
    AddSet(map, mUnloadedA, {1, 5}, {3});
    map.AddDlg(mLoaded);
    map.AddDlg(mUnloadedA);
    // The unloaded dialog already had a set with range {1, 5} and id 3. Registering it refills
    // that set, so the count is 2 and not 3, and the old range and id are gone.
    ASSERT_EQ(map.mIDSets.GetSize(), 2);
    for (const LanguageLookupMap::DlgIDSet& set : map.mIDSets) {
        EXPECT_EQ(set.mIDRange, (TRange<unsigned int>{0, 0}));
        EXPECT_EQ(set.mAdditionalIDs.size(), 2u);
        EXPECT_TRUE(set.mAdditionalIDs.contains(9));
    }
    // Both sets hold 7 and the unloaded dialog's comes first, yet the loaded dialog answers.
    EXPECT_TRUE(map.FindDlg(7).Equals(mLoaded));
    EXPECT_EQ(map.FindSet(mUnloadedB, false), nullptr);
    map.Clear();
    EXPECT_EQ(map.mIDSets.GetSize(), 0);
}

} // namespace language_lookup_map_test
