// Saves whose writes fail: a write that fails half-way leaves the previous save intact, and the
// temporary is flushed before the rename and the folder after it.
#include "SaveLoadManagerTestSupport.h"

#include <gtest/gtest.h>

namespace save_load_test {

// A stream that passes the first miBudget bytes to the real file and then fails every write.
class HalfWriteStream final : public DataStream {
public:
    HalfWriteStream(Ptr<DataStream> inner, uint64_t budget)
        : DataStream(ResourceAddress()), mpInner(std::move(inner)), miBudget(budget) {}
    bool DoRead(DataStreamOp& op) override { return mpInner->DoRead(op); }
    bool DoWrite(DataStreamOp& op) override {
        if (op.mOffset + op.mLength > miBudget) {
            DataStreamOp part = op;
            part.mLength = op.mOffset < miBudget ? static_cast<uint32_t>(miBudget - op.mOffset) : 0;
            if (part.mLength != 0) {
                mpInner->DoWrite(part);
            }
            op.mDoneCount = part.mLength;
            return false;
        }
        return mpInner->DoWrite(op);
    }
    void GetInfo(DataStreamInfo& info, uint32_t query) override { mpInner->GetInfo(info, query); }

private:
    Ptr<DataStream> mpInner;
    uint64_t miBudget;
};

// A location over a folder that can fail: streams opened or created for writing fail after
// miWriteBudget bytes, and flushes fail when asked to; it notes the flushes and renames asked of it. It
// answers the folder's address, so an address naming the folder finds it first.
class FaultyFolderLocation final : public ResourceConcreteLocation {
public:
    explicit FaultyFolderLocation(ResourceConcreteLocation* inner)
        : ResourceConcreteLocation(Symbol("<Faulty>"), kSearchedList), mpInner(inner) {}
    ResourceAddress GetAddress() override { return mpInner->GetAddress(); }
    bool HasResource(const Symbol& name) override { return mpInner->HasResource(name); }
    int32_t GetResourceAccess(const Symbol& name) override { return mpInner->GetResourceAccess(name); }
    bool SetResourceAccess(const Symbol& name, int32_t access) override {
        return mpInner->SetResourceAccess(name, access);
    }
    bool PrepareForWrite(const Symbol& name, int32_t a, int32_t b) override {
        return mpInner->PrepareForWrite(name, a, b);
    }
    String GetResourceName(const Symbol& name) override { return mpInner->GetResourceName(name); }
    Ptr<DataStream> OpenResource(const Symbol& name, int32_t mode, int32_t option) override {
        return Cut(mpInner->OpenResource(name, mode, option), mode);
    }
    bool DeleteResource(const Symbol& name) override { return mpInner->DeleteResource(name); }
    bool RenameResource(const Symbol& name, const String& newName) override {
        mJournal.push_back("rename " + std::string(mpInner->GetResourceName(name).c_str()) + " " +
                           newName.c_str());
        return mpInner->RenameResource(name, newName);
    }
    bool FlushResource(const Symbol& name) override {
        mJournal.push_back("flush " + std::string(mpInner->GetResourceName(name).c_str()));
        return !mbFailFlush && mpInner->FlushResource(name);
    }
    bool FlushLocation() override {
        mJournal.push_back("flush location");
        return !mbFailFlushLocation && mpInner->FlushLocation();
    }
    Ptr<DataStream> CreateResourceStream(const String& name, int32_t mode) override {
        return Cut(mpInner->CreateResourceStream(name, mode), mode);
    }

    static constexpr uint64_t kUnlimited = ~0ull;
    uint64_t miWriteBudget = kUnlimited;
    bool mbFailFlush = false;
    bool mbFailFlushLocation = false;
    std::vector<std::string> mJournal;

private:
    Ptr<DataStream> Cut(Ptr<DataStream> stream, int32_t mode) const {
        if (!stream || (mode & kOpenWrite) == 0 || miWriteBudget == kUnlimited) {
            return stream;
        }
        return Ptr<DataStream>(new HalfWriteStream(stream, miWriteBudget));
    }

    ResourceConcreteLocation* mpInner;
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
