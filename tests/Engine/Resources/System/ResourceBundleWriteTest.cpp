// Writes and copies of resource bundles: writes that keep failing (a full disk) are given up
// after a bounded number of attempts, leaving the members readable and the file at the target
// byte-identical; nested bundles sharing a name prefix; copies to another location, onto a full
// disk, from an unreadable source and of the source bundle's members.
#include "Resources/System/ResourceBundle.h"

#include "ResourceBundleTestSupport.h"

#include "Engine/Resources/Locations/ForwardingLocationDouble.h"

#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace bundle_test {

// A disk that is full: a location over another whose streams, opened or created for writing,
// take miWriteBudget bytes each (none at first) and fail beyond. Everything else goes to the
// location beneath, whose address it answers: made after it, this one is found first for that
// address.
class FullDiskLocation final : public location_test::ForwardingLocationDouble {
public:
    explicit FullDiskLocation(ResourceConcreteLocation* inner)
        : ForwardingLocationDouble("<FullDisk>/", inner) {
        miWriteBudget = 0;
    }
};

// A second in-memory location, "<Disk>/", and the full disk over it. Records bound there (a
// copy's) hold them, so they outlive the cache: they go after the fixture's tear-down.
class ResourceBundleDiskTest : public ResourceBundleTest {
protected:
    void SetUp() override {
        ResourceBundleTest::SetUp();
        mpDisk = std::make_unique<handle_test::MemoryLocation>("<Disk>/");
        mpFull = std::make_unique<FullDiskLocation>(mpDisk.get());
    }
    void TearDown() override {
        ResourceBundleTest::TearDown();
        mpFull.reset();
        mpDisk.reset();
    }
    handle_test::MemoryLocation& Disk() { return *mpDisk; }
    FullDiskLocation& Full() { return *mpFull; }

    std::unique_ptr<handle_test::MemoryLocation> mpDisk;
    std::unique_ptr<FullDiskLocation> mpFull;
};

// Counts the writes that ended, and those that failed.
struct WriteEnds {
    static inline int32_t sEnded = 0;
    static inline int32_t sFailed = 0;
    static void Install() {
        sEnded = 0;
        sFailed = 0;
        ResourceBundle::SetWriteHooks(nullptr, [](ResourceBundle*, bool succeeded) {
            ++sEnded;
            sFailed += succeeded ? 0 : 1;
        });
    }
};

// A save to a full disk is tried a bounded number of times, reports its failure once and leaves
// the file byte-identical, with no temporary behind; the members stay readable.
TEST_F(ResourceBundleDiskTest, FailingWritesAreRetriedABoundedNumberOfTimes) {
    HandleBase handle = NewBundle("fail.bundle");
    ResourceBundle* bundle = BundleOf(handle);
    ASSERT_NE(bundle, nullptr);
    AddTestMember(*bundle, "one.testres", 1, "uno");
    static int32_t sRetries;
    sRetries = 0;
    ResourceBundle::SetWriteRetryHook([](ResourceBundle*, int32_t) { ++sRetries; });
    WriteEnds::Install();

    handle_test::MemoryLocation& disk = Disk();
    disk.Put("fail.bundle", {'O', 'L', 'D'});
    {
        ResourceSaveRequest request;
        request.mpInfo = handle.GetHandleObjectInfo();
        request.mName = Symbol("fail.bundle");
        request.mpLocation = Ptr<ResourceConcreteLocation>(&Full());
        ASSERT_EQ(Meta::PerformOperation(bundle, mpBundleType, nullptr, MetaOperation_Save, &request),
                  MetaOpResult_Succeed);
        ResourceBundle::WaitForAllPendingJobs();
    }
    EXPECT_FALSE(bundle->HasPendingJob());
    EXPECT_FALSE(bundle->LastWriteSucceeded());
    bundle->Validate(); // the attempts stopped at their bound
    EXPECT_EQ(sRetries, ResourceBundle::kMaxWriteAttempts - 1);
    EXPECT_EQ(WriteEnds::sFailed, 1);
    EXPECT_EQ(ResourceBundle::GetWritesInProgress(), 0);
    EXPECT_EQ(handle.GetHandleObjectInfo()->GetLockCount(), 0);
    EXPECT_EQ(disk.Get("fail.bundle"), (ByteVector{'O', 'L', 'D'}));
    EXPECT_FALSE(disk.HasResource(Symbol("fail.bundle.saving")));
    // The members stay readable from the bytes that were produced.
    EXPECT_EQ(ReadAllBytes(bundle->OpenResourceStream(Symbol("one.testres"))), TestResourceFile(1, "uno"));
}

// A copy onto a full disk starts, then reports its failure: an existing file at the target
// keeps its bytes and a new one is not left behind empty; neither leaves a temporary. With
// room, the same copy replaces the file.
TEST_F(ResourceBundleDiskTest, CopyOntoAFullDiskLeavesTheTargetAsItWas) {
    HandleBase handle = NewBundle("orig.bundle");
    AddTestMember(*BundleOf(handle), "one.testres", 1, "uno");
    ASSERT_TRUE(SaveAndWait(handle));
    WriteEnds::Install();
    ResourceBundle::SetWriteRetryHook([](ResourceBundle*, int32_t) {});

    handle_test::MemoryLocation& disk = Disk();
    const ByteVector kept{'K', 'E', 'E', 'P'};
    disk.Put("kept.bundle", kept);
    FullDiskLocation& full = Full();
    full.miWriteBudget = 40;
    auto to = [&](const char* name) {
        return ResourceAddressString(eResourceScheme_File, String(name),
                                     disk.GetAddress().MakeChild(Symbol("x")).mpParent);
    };
    for (const char* name : {"kept.bundle", "new.bundle"}) {
        SCOPED_TRACE(name);
        WriteEnds::sEnded = 0;
        WriteEnds::sFailed = 0;
        EXPECT_TRUE(HandleObjectCache::CopyResource(handle, to(name))); // started
        ResourceBundle::WaitForAllPendingJobs();
        EXPECT_EQ(WriteEnds::sEnded, 1);
        EXPECT_EQ(WriteEnds::sFailed, 1);
        EXPECT_FALSE(disk.HasResource(Symbol(std::string(name) + ".saving")));
        EXPECT_EQ(ResourceBundle::GetWritesInProgress(), 0);
    }
    EXPECT_EQ(disk.Get("kept.bundle"), kept);
    EXPECT_FALSE(disk.HasResource(Symbol("new.bundle")));

    full.miWriteBudget = FullDiskLocation::kUnlimited;
    WriteEnds::sFailed = 0;
    ASSERT_TRUE(HandleObjectCache::CopyResource(handle, to("kept.bundle")));
    ResourceBundle::WaitForAllPendingJobs();
    EXPECT_EQ(WriteEnds::sFailed, 0);
    EXPECT_FALSE(disk.HasResource(Symbol("kept.bundle.saving")));
    Location().Put("check.bundle", disk.Get("kept.bundle"));
    HandleBase check = BundleHandle("check.bundle");
    ASSERT_NE(BundleOf(check), nullptr);
    auto* one = static_cast<TestResource*>(BundleOf(check)->GetResource(Symbol("one.testres")).GetObject());
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->mText, "uno");
}

// A write still pending when the callback queues close is finished by the wait for it: its
// temporary is put into place (nothing else could run its completion any more).
TEST_F(ResourceBundleTest, AWritePendingWhenTheQueuesCloseIsFinishedByTheWait) {
    HandleBase handle = NewBundle("late.bundle");
    AddTestMember(*BundleOf(handle), "one.testres", 1, "uno");
    Location().Put("late.bundle", {'O', 'L', 'D'});
    WriteEnds::Install();
    ASSERT_TRUE(handle.Save());
    ResourceBundle* bundle = BundleOf(handle);
    JobCallbacks::Destroy();
    bundle->WaitForPendingJob();
    JobCallbacks::Create();
    EXPECT_FALSE(bundle->HasPendingJob());
    EXPECT_TRUE(bundle->LastWriteSucceeded());
    EXPECT_EQ(WriteEnds::sEnded, 1);
    EXPECT_EQ(ResourceBundle::GetWritesInProgress(), 0);
    EXPECT_EQ(handle.GetHandleObjectInfo()->GetLockCount(), 0);
    EXPECT_FALSE(Location().HasResource(Symbol("late.bundle.saving")));
    Location().Put("check.bundle", Location().Get("late.bundle"));
    HandleBase check = BundleHandle("check.bundle");
    ASSERT_NE(BundleOf(check), nullptr);
    auto* one = static_cast<TestResource*>(BundleOf(check)->GetResource(Symbol("one.testres")).GetObject());
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->mText, "uno");
}

TEST_F(ResourceBundleTest, NestedBundlesSharingANamePrefixGetLocationsOfTheirOwn) {
    // Two inner bundles whose names agree in their first 15 characters.
    const char* names[2] = {"shared_prefix_nameA.bundle", "shared_prefix_nameB.bundle"};
    HandleBase inner[2];
    for (int i = 0; i < 2; ++i) {
        inner[i] = NewBundle(names[i]);
        AddTestMember(*BundleOf(inner[i]), "x.testres", 10 + i, i == 0 ? "a" : "b");
        ASSERT_TRUE(SaveAndWait(inner[i]));
    }
    HandleBase outer = NewBundle("outer.bundle");
    for (const HandleBase& handle : inner) {
        BundleOf(outer)->AddResource(handle);
    }
    ASSERT_TRUE(SaveAndWait(outer));

    Location().Put("outer-copy.bundle", Location().Get("outer.bundle"));
    HandleBase copy = BundleHandle("outer-copy.bundle");
    ASSERT_NE(BundleOf(copy), nullptr);
    ResourceConcreteLocation* locations[2] = {};
    for (int i = 0; i < 2; ++i) {
        HandleBase nestedHandle = BundleOf(copy)->GetResource(Symbol(names[i]));
        ResourceBundle* nested = BundleOf(nestedHandle);
        ASSERT_NE(nested, nullptr) << names[i];
        locations[i] = nested->GetLocation().Get();
        auto* object = static_cast<TestResource*>(nested->GetResource(Symbol("x.testres")).GetObject());
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->mValue, 10 + i);
    }
    EXPECT_NE(locations[0], locations[1]);
}

TEST_F(ResourceBundleTest, CopyToAnotherLocationIsWrittenThereInTheBackground) {
    HandleBase handle = NewBundle("orig.bundle");
    AddTestMember(*BundleOf(handle), "one.testres", 1, "uno");
    AddTestMember(*BundleOf(handle), "two.testres", 2, "dos");
    ASSERT_TRUE(SaveAndWait(handle));

    static int32_t sStarted;
    static int32_t sSucceeded;
    sStarted = 0;
    sSucceeded = 0;
    ResourceBundle::SetWriteHooks([](ResourceBundle*) { ++sStarted; },
                                  [](ResourceBundle*, bool succeeded) { sSucceeded += succeeded ? 1 : 100; });
    const ResourceAddressString to(eResourceScheme_File, String("copied.bundle"),
                                   Location().GetAddress().MakeChild(Symbol("x")).mpParent);
    ASSERT_TRUE(HandleObjectCache::CopyResource(handle, to));
    ResourceBundle::WaitForAllPendingJobs();
    EXPECT_EQ(sStarted, 1);
    EXPECT_EQ(sSucceeded, 1) << "the copy ends once, when its bytes are written";

    Location().Put("check.bundle", Location().Get("copied.bundle"));
    HandleBase check = BundleHandle("check.bundle");
    ASSERT_NE(BundleOf(check), nullptr);
    auto* two = static_cast<TestResource*>(BundleOf(check)->GetResource(Symbol("two.testres")).GetObject());
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->mValue, 2);
    EXPECT_EQ(two->mText, "dos");
}

// The bytes of another stream, whose reads fail from byte miLimit on.
class ShortReadStream final : public DataStream {
public:
    ShortReadStream(Ptr<DataStream> inner, uint64_t limit)
        : DataStream(inner->GetResourceAddress()), mpInner(std::move(inner)), miLimit(limit) {}
    bool DoRead(DataStreamOp& op) override {
        if (op.mOffset + op.mLength > miLimit) {
            op.mDoneCount = 0;
            return false;
        }
        return mpInner->DoRead(op);
    }
    bool DoWrite(DataStreamOp&) override { return false; }
    void GetInfo(DataStreamInfo& info, uint32_t query) override { mpInner->GetInfo(info, query); }

private:
    Ptr<DataStream> mpInner;
    uint64_t miLimit;
};

// A copy whose source members cannot be read fails before the target is touched: the file at
// the target keeps its bytes, nothing is announced and nothing is left pending.
TEST_F(ResourceBundleTest, CopyWhoseSourceCannotBeReadLeavesTheTargetUntouched) {
    HandleBase handle = NewBundle("unreadable.bundle");
    AddTestMember(*BundleOf(handle), "one.testres", 1, "uno");
    ASSERT_TRUE(SaveAndWait(handle));
    const ByteVector file = Location().Get("unreadable.bundle");
    const uint64_t membersStart = file.size() - ReadSections(file).mSection3.size();
    ASSERT_TRUE(BundleOf(handle)->ReloadFromStream(
        Ptr<DataStream>(new ShortReadStream(handle_test::StreamOfBytes(file), membersStart))));

    static int32_t sStarted;
    static int32_t sRetries;
    sStarted = 0;
    sRetries = 0;
    ResourceBundle::SetWriteHooks([](ResourceBundle*) { ++sStarted; }, nullptr);
    ResourceBundle::SetWriteRetryHook([](ResourceBundle*, int32_t) { ++sRetries; });
    Location().Put("kept.bundle", {'K', 'E', 'E', 'P'});
    const ResourceAddressString to(eResourceScheme_File, String("kept.bundle"),
                                   Location().GetAddress().MakeChild(Symbol("x")).mpParent);
    EXPECT_FALSE(HandleObjectCache::CopyResource(handle, to));
    ResourceBundle::WaitForAllPendingJobs();
    EXPECT_EQ(Location().Get("kept.bundle"), (ByteVector{'K', 'E', 'E', 'P'}));
    EXPECT_EQ(sStarted, 0);
    EXPECT_EQ(sRetries, ResourceBundle::kMaxWriteAttempts - 1);
    EXPECT_EQ(ResourceBundle::GetWritesInProgress(), 0);
    // No record at the target holds a half-made copy.
    EXPECT_FALSE(HandleObjectCache::Exists(AddressOf("kept.bundle")));

    // Nor can a source whose stored bytes are gone (its data stream dropped): its members
    // would be written empty.
    BundleOf(handle)->DropDataStreams();
    EXPECT_FALSE(HandleObjectCache::CopyResource(handle, to));
    ResourceBundle::WaitForAllPendingJobs();
    EXPECT_EQ(Location().Get("kept.bundle"), (ByteVector{'K', 'E', 'E', 'P'}));
    EXPECT_EQ(sStarted, 0);
    EXPECT_FALSE(HandleObjectCache::Exists(AddressOf("kept.bundle")));

    // A readable source is copied there.
    ASSERT_TRUE(BundleOf(handle)->ReloadFromStream(handle_test::StreamOfBytes(file)));
    ASSERT_TRUE(HandleObjectCache::CopyResource(handle, to));
    ResourceBundle::WaitForAllPendingJobs();
    EXPECT_EQ(sStarted, 1);
    Location().Put("check.bundle", Location().Get("kept.bundle"));
    HandleBase check = BundleHandle("check.bundle");
    ASSERT_NE(BundleOf(check), nullptr);
    auto* one = static_cast<TestResource*>(BundleOf(check)->GetResource(Symbol("one.testres")).GetObject());
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->mText, "uno");
}

TEST_F(ResourceBundleTest, MembersFromTheSourceBundleAreCopiedUnchanged) {
    MetaClassDescription* directType = GetMetaClassDescription<DirectResource>();
    const uint64_t directHash = MetaClassDescription::GetTypeSymbol(directType).GetCRC();
    Location().Put(
        "source.bundle",
        BundleFile(MakeSections({{"kept.directres", "kept.directres", directHash, {'k', 'e', 'p', 't'}},
                                 {"none.directres", "none.directres", directHash, {}}})));
    HandleBase source = BundleHandle("source.bundle");
    ASSERT_NE(BundleOf(source), nullptr);
    ResourceBundle::SetSourceBundle(source);
    EXPECT_EQ(source.GetHandleObjectInfo()->GetLockCount(), 1);

    HandleBase handle = NewBundle("next.bundle");
    ResourceBundle* bundle = BundleOf(handle);
    for (const char* name : {"kept.directres", "none.directres"}) {
        HandleBase member;
        member.SetObjectFromAddress(BundleOf(source)->GetLocation()->GetAddress().MakeChild(Symbol(name)),
                                    directType);
        bundle->AddResourceFromSource(member);
    }
    ASSERT_TRUE(SaveAndWait(handle));
    EXPECT_EQ(ReadAllBytes(bundle->OpenResourceStream(Symbol("kept.directres"))),
              (ByteVector{'k', 'e', 'p', 't'}));
    ASSERT_NE(bundle->FindMember(Symbol("none.directres")), nullptr);
    EXPECT_EQ(bundle->FindMember(Symbol("none.directres"))->mStreamSize, 0u);
    EXPECT_EQ(bundle->FindMember(Symbol("kept.directres"))->mState,
              ResourceBundle::ResourceInfo::eState_Stored);
    ResourceBundle::SetSourceBundle(HandleBase());
    EXPECT_EQ(source.GetHandleObjectInfo()->GetLockCount(), 0);
}

} // namespace bundle_test
