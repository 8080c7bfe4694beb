// Saves whose writes fail: a write that fails half-way leaves the previous save intact, and the
// temporary is flushed before the rename and the folder after it.
#include "SaveLoadManagerTestSupport.h"

#include "Engine/Resources/Locations/ForwardingLocationDouble.h"

#include <gtest/gtest.h>

namespace save_load_test {

// A location over a folder that can fail: streams opened or created for writing fail after
// miWriteBudget bytes, and flushes fail when asked to; it notes the flushes and renames asked of it. It
// answers the folder's address, so an address naming the folder finds it first.
class FaultyFolderLocation final : public location_test::ForwardingLocationDouble {
public:
    explicit FaultyFolderLocation(ResourceConcreteLocation* inner)
        : ForwardingLocationDouble("<Faulty>", inner) {}
    bool RenameResource(const Symbol& name, const String& newName) override {
        mJournal.push_back("rename " + std::string(GetResourceName(name).c_str()) + " " + newName.c_str());
        return ForwardingLocationDouble::RenameResource(name, newName);
    }
    bool FlushResource(const Symbol& name) override {
        mJournal.push_back("flush " + std::string(GetResourceName(name).c_str()));
        return !mbFailFlush && ForwardingLocationDouble::FlushResource(name);
    }
    bool FlushLocation() override {
        mJournal.push_back("flush location");
        return !mbFailFlushLocation && ForwardingLocationDouble::FlushLocation();
    }

    bool mbFailFlush = false;
    bool mbFailFlushLocation = false;
    std::vector<std::string> mJournal;
};

TEST_F(SaveLoadManagerTest, FailedSaveLeavesThePreviousSaveIntact) {
    ResourceConcreteLocation* folder = Folder("<Saves>/", "saves");
    ASSERT_TRUE(SaveLoadManager::Save(ResourceAddressString("logical:<Saves>/slot1.bundle")));
    const std::string before = FileText(mFolder / "saves" / "slot1.bundle");
    ASSERT_FALSE(before.empty());

    auto* failing = new FaultyFolderLocation(folder);
    failing->miWriteBudget = 16;
    Own(failing);
    SaveLoadManager::GetRuntimeProperties(Symbol("changed")).GetObject()->SetKeyValue(Symbol("k"), 7);
    Calls().clear();
    EXPECT_FALSE(SaveLoadManager::Save(ResourceAddressString("logical:<Saves>/slot1.bundle")));
    EXPECT_EQ(SaveLoadManager::GetOperationDepth(), 0);
    EXPECT_EQ(std::find(Calls().begin(), Calls().end(), "preferences"), Calls().end());
    EXPECT_EQ(FileText(mFolder / "saves" / "slot1.bundle"), before);
    EXPECT_FALSE(fs::exists(mFolder / "saves" / "slot1.bundle.saving"));

    // A first save that fails leaves no empty file behind.
    EXPECT_FALSE(SaveLoadManager::Save(ResourceAddressString("logical:<Saves>/slot2.bundle")));
    EXPECT_FALSE(fs::exists(mFolder / "saves" / "slot2.bundle"));
}

// The save reaches the medium: the temporary is flushed before it replaces the old save and
// the folder's names after; a flush that fails fails the save, and one that fails before the
// rename leaves the previous save byte-identical.
TEST_F(SaveLoadManagerTest, SaveFlushesTheTemporaryBeforeTheRenameAndTheFolderAfter) {
    ResourceConcreteLocation* folder = Folder("<Saves>/", "saves");
    ASSERT_TRUE(SaveLoadManager::Save(ResourceAddressString("logical:<Saves>/slot1.bundle")));
    auto* watched = new FaultyFolderLocation(folder);
    Own(watched);
    Handle<PropertySet> changed = SaveLoadManager::GetRuntimeProperties(Symbol("changed"));
    changed.GetObject()->SetKeyValue(Symbol("k"), 1);
    ASSERT_TRUE(SaveLoadManager::Save(ResourceAddressString("logical:<Saves>/slot1.bundle")));
    EXPECT_EQ(watched->mJournal,
              (std::vector<std::string>{"flush slot1.bundle.saving",
                                        "rename slot1.bundle.saving slot1.bundle", "flush location"}));

    struct Case {
        const char* name;
        bool failFlush;
        bool failFlushLocation;
    };
    const Case cases[] = {{"the temporary cannot be flushed", true, false},
                          {"the folder cannot be flushed", false, true}};
    int32_t value = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = FileText(mFolder / "saves" / "slot1.bundle");
        watched->mbFailFlush = c.failFlush;
        watched->mbFailFlushLocation = c.failFlushLocation;
        changed.GetObject()->SetKeyValue(Symbol("k"), value++);
        Calls().clear();
        EXPECT_FALSE(SaveLoadManager::Save(ResourceAddressString("logical:<Saves>/slot1.bundle")));
        EXPECT_EQ(std::find(Calls().begin(), Calls().end(), "preferences"), Calls().end());
        EXPECT_FALSE(fs::exists(mFolder / "saves" / "slot1.bundle.saving"));
        if (c.failFlush) {
            EXPECT_EQ(FileText(mFolder / "saves" / "slot1.bundle"), before);
        }
    }
}

} // namespace save_load_test
