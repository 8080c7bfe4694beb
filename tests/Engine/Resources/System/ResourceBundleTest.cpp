// Resource bundles and their location: a bundle file made by hand from the layout is read and
// its members reached through the bundle's location; members made in memory are written in
// the background and read back; damaged files are refused; writes that keep failing are
// given up after a bounded number of attempts, leaving the members readable.
#include "Resources/System/ResourceBundle.h"

#include "Engine/Meta/Stream/MetaStreamTestSupport.h"
#include "ResourceBundleTestSupport.h"

#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace bundle_test {
namespace {

using handle_test::DirectResource;
using handle_test::ReadAllBytes;
using metastream_test::Bytes;

using ResourceBundleTest = BundleFixture;

uint64_t Hash(const char* text) {
    return Symbol(text).GetCRC();
}

// A nested stream holding one TestResource: header without classes, then the int32 and the
// String its serializer writes.
ByteVector TestResourceFile(int32_t value, const std::string& text) {
    Bytes section;
    section.U32(static_cast<uint32_t>(value)).Str(text);
    return Bytes()
        .Magic("6VSM")
        .U32(static_cast<uint32_t>(section.Size()))
        .U32(0)
        .U32(0)
        .U32(0)
        .Raw(section.mData)
        .mData;
}

struct MemberBytes {
    std::string mName;
    std::string mNameText; // the 16 stored bytes (padded with zeros)
    uint64_t mClassHash;
    ByteVector mBytes;
};

// Section 1 of a current-layout bundle (mVersion 1) and section 3 holding the members in order.
struct BundleSections {
    ByteVector mSection1;
    ByteVector mSection3;
};

BundleSections MakeSections(const std::vector<MemberBytes>& members) {
    Bytes table;
    Bytes data;
    table.U32(1).U32(static_cast<uint32_t>(members.size()));
    for (const MemberBytes& member : members) {
        table.U32(static_cast<uint32_t>(data.Size())).U32(static_cast<uint32_t>(member.mBytes.size()));
        std::string text = member.mNameText;
        text.resize(16, '\0');
        table.Raw(ByteVector(text.begin(), text.end()));
        table.U64(Hash(member.mName.c_str())).U64(member.mClassHash);
        data.Raw(member.mBytes);
    }
    return {table.mData, data.mData};
}

ByteVector BundleFile(const BundleSections& sections) {
    return Bytes()
        .Magic("6VSM")
        .U32(static_cast<uint32_t>(sections.mSection1.size()))
        .U32(0)
        .U32(static_cast<uint32_t>(sections.mSection3.size()))
        .U32(0)
        .Raw(sections.mSection1)
        .Raw(sections.mSection3)
        .mData;
}

// Sections 1 and 3 of a bundle file written by the engine (its header is skipped).
BundleSections ReadSections(const ByteVector& file) {
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24);
    };
    const uint32_t size1 = u32(4);
    const uint32_t size2 = u32(8);
    const uint32_t size3 = u32(12);
    const size_t start = 20 + static_cast<size_t>(u32(16)) * 12;
    EXPECT_EQ(file.size(), start + size1 + size2 + size3);
    BundleSections sections;
    sections.mSection1.assign(file.begin() + start, file.begin() + start + size1);
    sections.mSection3.assign(file.begin() + start + size1 + size2, file.end());
    return sections;
}

std::vector<MemberBytes> SampleMembers(MetaClassDescription* testType, MetaClassDescription* directType) {
    return {
        {"one.testres", "one.testres", MetaClassDescription::GetTypeSymbol(testType).GetCRC(),
         TestResourceFile(7, "seven")},
        {"raw.directres", "raw.directres", MetaClassDescription::GetTypeSymbol(directType).GetCRC(),
         ByteVector{'h', 'e', 'l', 'l', 'o'}},
        {"empty.directres", "empty.directres", MetaClassDescription::GetTypeSymbol(directType).GetCRC(), {}},
    };
}

TEST_F(ResourceBundleTest, HandMadeFileIsReadThroughTheBundleLocation) {
    MetaClassDescription* directType = GetMetaClassDescription<DirectResource>();
    const BundleSections sections = MakeSections(SampleMembers(mpTestType, directType));
    Location().Put("hand.bundle", BundleFile(sections));

    HandleBase handle = BundleHandle("hand.bundle");
    ResourceBundle* bundle = BundleOf(handle);
    ASSERT_NE(bundle, nullptr);
    ASSERT_EQ(bundle->GetMemberCount(), 3);
    EXPECT_EQ(bundle->mVersion, 1);
    EXPECT_EQ(bundle->mName, "hand.bundle");
    EXPECT_EQ(bundle->GetResourceType(Symbol("one.testres")), mpTestType);
    EXPECT_EQ(bundle->GetResourceType(Symbol("raw.directres")), directType);
    EXPECT_EQ(bundle->GetResourceNameText(Symbol("raw.directres")), "raw.directres");
    EXPECT_EQ(bundle->GetResourceCompressedSize(Symbol("raw.directres")), 5u);
    EXPECT_EQ(bundle->GetResourceCompressedSize(Symbol("absent")), 0u);
    EXPECT_TRUE(bundle->GetResource(Symbol("absent")).IsEmpty());

    // The members load through the ordinary handle machinery from their byte ranges.
    auto* one = static_cast<TestResource*>(bundle->GetResource(Symbol("one.testres")).GetObject());
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->mValue, 7);
    EXPECT_EQ(one->mText, "seven");
    auto* raw = static_cast<DirectResource*>(bundle->GetResource(Symbol("raw.directres")).GetObject());
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->mBytes, (ByteVector{'h', 'e', 'l', 'l', 'o'}));
    auto* empty = static_cast<DirectResource*>(bundle->GetResource(Symbol("empty.directres")).GetObject());
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->mBytes.empty()) << "a member of size 0 must not reach into the next one";
    EXPECT_EQ(ReadAllBytes(bundle->OpenResourceStream(Symbol("raw.directres"))),
              (ByteVector{'h', 'e', 'l', 'l', 'o'}));

    Set<Symbol> all;
    bundle->CollectResourceNames(all, nullptr);
    EXPECT_EQ(all.size(), 3u);
    Set<Symbol> direct;
    bundle->CollectResourceNames(direct, directType);
    EXPECT_EQ(direct.size(), 2u);
    EXPECT_FALSE(direct.contains(Symbol("one.testres")));

    // The location answers for the members.
    ResourceConcreteLocation* location = bundle->GetLocation().Get();
    ASSERT_NE(location, nullptr);
    EXPECT_TRUE(location->HasResource(Symbol("raw.directres")));
    EXPECT_FALSE(location->HasResource(Symbol("absent")));
    EXPECT_EQ(location->GetResourceAccess(Symbol("absent")), 0);
    EXPECT_EQ(location->GetResourceName(Symbol("one.testres")), "one.testres");
    ResourceInfoRecord info;
    ASSERT_TRUE(location->GetResourceInfo(Symbol("raw.directres"), info));
    EXPECT_EQ(info.mSize, 5u);
    EXPECT_FALSE(location->GetResourceInfo(Symbol("absent"), info));
    EXPECT_EQ(location->OpenResource(Symbol("raw.directres"), ResourceConcreteLocation::kOpenWrite, 0),
              nullptr);
    EXPECT_EQ(location->CreateResourceStream(String("new.directres"), ResourceConcreteLocation::kOpenWrite),
              nullptr);

    ResourceSymbolSet symbols;
    const String testPattern("*.testres");
    ASSERT_TRUE(location->GetResourceSymbols(symbols, &testPattern));
    EXPECT_EQ(symbols.size(), 1u);
    EXPECT_EQ(symbols.count(Symbol("one.testres")), 1u);
    symbols.clear();
    ASSERT_TRUE(location->GetResourceSymbols(symbols, nullptr));
    EXPECT_EQ(symbols.size(), 3u);
    const String noStar("testres");
    EXPECT_FALSE(location->GetResourceSymbols(symbols, &noStar));
    const String unknownExtension("*.nosuchclass");
    EXPECT_FALSE(location->GetResourceSymbols(symbols, &unknownExtension));

    EXPECT_TRUE(location->DeleteResource(Symbol("empty.directres")));
    EXPECT_FALSE(location->HasResource(Symbol("empty.directres")));
    EXPECT_FALSE(location->DeleteResource(Symbol("empty.directres")));
    EXPECT_EQ(bundle->GetMemberCount(), 2);
}

TEST_F(ResourceBundleTest, StoredMembersAreWrittenBackUnchanged) {
    MetaClassDescription* directType = GetMetaClassDescription<DirectResource>();
    const BundleSections sections = MakeSections(SampleMembers(mpTestType, directType));
    Location().Put("hand.bundle", BundleFile(sections));
    HandleBase handle = BundleHandle("hand.bundle");
    ASSERT_NE(BundleOf(handle), nullptr);

    // Nothing loaded: every member's stored bytes are copied as they are.
    ASSERT_TRUE(SaveAndWait(handle));
    const BundleSections again = ReadSections(Location().Get("hand.bundle"));
    EXPECT_EQ(again.mSection1, sections.mSection1);
    EXPECT_EQ(again.mSection3, sections.mSection3);
}

TEST_F(ResourceBundleTest, DamagedFilesAreRefused) {
    MetaClassDescription* directType = GetMetaClassDescription<DirectResource>();
    const uint64_t directHash = MetaClassDescription::GetTypeSymbol(directType).GetCRC();
    const BundleSections good =
        MakeSections({{"raw.directres", "raw.directres", directHash, {'a', 'b', 'c'}}});

    struct Case {
        const char* mName;
        ByteVector mFile;
    };
    auto withSection1 = [&](ByteVector section1) {
        return BundleFile({std::move(section1), good.mSection3});
    };
    ByteVector hugeCount = good.mSection1;
    hugeCount[4] = 0xFF;
    hugeCount[7] = 0x7F;
    ByteVector negativeCount = good.mSection1;
    negativeCount[7] = 0x80;
    ByteVector pastTheEnd = good.mSection1;
    pastTheEnd[12] = 4; // size 4 of a 3-byte section
    ByteVector offsetPast = good.mSection1;
    offsetPast[8] = 0xFF; // offset 255
    ByteVector truncated(good.mSection1.begin(), good.mSection1.end() - 9);
    const std::vector<Case> cases = {
        {"huge count", withSection1(hugeCount)},           {"negative count", withSection1(negativeCount)},
        {"member past the end", withSection1(pastTheEnd)}, {"offset past the end", withSection1(offsetPast)},
        {"table cut short", withSection1(truncated)},
    };
    for (const Case& c : cases) {
        const std::string name = std::string("bad") + std::to_string(&c - cases.data()) + ".bundle";
        Location().Put(name, c.mFile);
        HandleBase handle = BundleHandle(name.c_str());
        EXPECT_EQ(handle.GetObject(), nullptr) << c.mName;
    }
}

TEST_F(ResourceBundleTest, NameTextIsBoundedAndTerminated) {
    MetaClassDescription* directType = GetMetaClassDescription<DirectResource>();
    const uint64_t directHash = MetaClassDescription::GetTypeSymbol(directType).GetCRC();
    // Sixteen characters with no terminator in the file.
    Location().Put("names.bundle",
                   BundleFile(MakeSections(
                       {{"abcdefghijklmnopqrstu.directres", "abcdefghijklmnop", directHash, {'x'}}})));
    HandleBase handle = BundleHandle("names.bundle");
    ResourceBundle* bundle = BundleOf(handle);
    ASSERT_NE(bundle, nullptr);
    const Symbol name("abcdefghijklmnopqrstu.directres");
    EXPECT_EQ(bundle->GetResourceNameText(name), "abcdefghijklmno");
    EXPECT_EQ(bundle->GetLocation()->GetResourceName(name), "abcdefghijklmno");
    auto* object = static_cast<DirectResource*>(bundle->GetResource(name).GetObject());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->mBytes, ByteVector{'x'});
}

TEST_F(ResourceBundleTest, CreatedMembersAreFoundButNotOpenedUntilWritten) {
    HandleBase handle = NewBundle("made.bundle");
    ResourceBundle* bundle = BundleOf(handle);
    ASSERT_NE(bundle, nullptr);
    AddTestMember(*bundle, "one.testres", 1, "uno");
    const int32_t live = handle_test::TestResourceCounters().mLive.load();
    HandleBase again = bundle->CreateResource(String("one.testres"), mpTestType);
    EXPECT_EQ(again, bundle->GetResource(Symbol("one.testres")));
    EXPECT_EQ(handle_test::TestResourceCounters().mLive.load(), live) << "an existing member makes no object";

    ResourceConcreteLocation* location = bundle->GetLocation().Get();
    EXPECT_TRUE(location->HasResource(Symbol("one.testres")));
    EXPECT_EQ(location->OpenResource(Symbol("one.testres"), ResourceConcreteLocation::kOpenRead, 0), nullptr);
    EXPECT_EQ(bundle->OpenResourceStream(Symbol("one.testres")), nullptr);
    EXPECT_TRUE(again.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));

    ASSERT_TRUE(SaveAndWait(handle));
    EXPECT_FALSE(again.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));
    Ptr<DataStream> stored =
        location->OpenResource(Symbol("one.testres"), ResourceConcreteLocation::kOpenRead, 0);
    ASSERT_TRUE(stored);
    EXPECT_EQ(ReadAllBytes(stored), TestResourceFile(1, "uno"));

    EXPECT_TRUE(bundle->RemoveResource(again));
    EXPECT_FALSE(bundle->RemoveResource(again));
    EXPECT_EQ(bundle->GetMemberCount(), 0);
}

TEST_F(ResourceBundleTest, ManyMembersAreWrittenInTheBackgroundAndReadBack) {
    constexpr int32_t kCount = 600;
    const std::string padding(80, 'p');
    HandleBase handle = NewBundle("many.bundle");
    ResourceBundle* bundle = BundleOf(handle);
    ASSERT_NE(bundle, nullptr);
    for (int32_t i = 0; i < kCount; ++i) {
        const std::string name = "member" + std::to_string(i) + ".testres";
        AddTestMember(*bundle, name.c_str(), i, (padding + std::to_string(i)).c_str());
    }
    int32_t started = 0;
    int32_t ended = 0;
    static int32_t* sStarted;
    static int32_t* sEnded;
    sStarted = &started;
    sEnded = &ended;
    ResourceBundle::SetWriteHooks([](ResourceBundle*) { ++*sStarted; },
                                  [](ResourceBundle*, bool succeeded) { *sEnded += succeeded ? 1 : 100; });

    ASSERT_TRUE(handle.Save());
    EXPECT_EQ(started, 1);
    // While the copy may still run, the members are read from the new bytes.
    EXPECT_EQ(ReadAllBytes(bundle->OpenResourceStream(Symbol("member5.testres"))),
              TestResourceFile(5, padding + "5"));
    bundle->WaitForPendingJob();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(ResourceBundle::GetWritesInProgress(), 0);
    EXPECT_EQ(handle.GetHandleObjectInfo()->GetLockCount(), 0) << "the pending write's lock is given back";

    // A second record over the written file: its members are mounted through a location of
    // their own and read back, the stored section being compressed.
    const ByteVector file = Location().Get("many.bundle");
    EXPECT_LT(file.size(), static_cast<size_t>(kCount) * padding.size()) << "section 3 is compressed";
    Location().Put("many-copy.bundle", file);
    HandleBase copyHandle = BundleHandle("many-copy.bundle");
    ResourceBundle* copy = BundleOf(copyHandle);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->GetMemberCount(), kCount);
    EXPECT_NE(copy->GetLocation().Get(), bundle->GetLocation().Get());
    for (int32_t i = 0; i < kCount; i += 37) {
        const std::string name = "member" + std::to_string(i) + ".testres";
        HandleBase member;
        member.SetObjectFromAddress(copy->GetLocation()->GetAddress().MakeChild(Symbol(name.c_str())),
                                    mpTestType);
        auto* object = static_cast<TestResource*>(member.GetObject());
        ASSERT_NE(object, nullptr) << name;
        EXPECT_EQ(object->mValue, i);
        EXPECT_EQ(object->mText, String((padding + std::to_string(i)).c_str()));
    }
}

// A location whose streams refuse every write, counting how often one was opened.
class FailingLocation final : public ResourceConcreteLocation {
public:
    FailingLocation() : ResourceConcreteLocation(Symbol("<Failing>/"), kSearchedList) {
        mAddress.InitFromNameAndScheme(Symbol("<Failing>/"), eResourceScheme_File);
    }
    class FailingStream final : public DataStream {
    public:
        explicit FailingStream(const ResourceAddress& address) : DataStream(address) {}
        bool DoRead(DataStreamOp&) override { return false; }
        bool DoWrite(DataStreamOp& op) override {
            op.mDoneCount = op.mLength / 2;
            return false;
        }
        void GetInfo(DataStreamInfo& info, uint32_t) override { info.mSize = 0; }
    };
    ResourceAddress GetAddress() override { return mAddress; }
    bool HasResource(const Symbol&) override { return true; }
    int32_t GetResourceAccess(const Symbol&) override { return kAccessRead | kAccessWrite; }
    bool SetResourceAccess(const Symbol&, int32_t) override { return true; }
    bool PrepareForWrite(const Symbol&, int32_t, int32_t) override { return true; }
    String GetResourceName(const Symbol&) override { return String("failing"); }
    Ptr<DataStream> OpenResource(const Symbol& name, int32_t mode, int32_t) override {
        if ((mode & kOpenWrite) == 0) {
            return nullptr;
        }
        ++miOpens;
        return Ptr<DataStream>(new FailingStream(mAddress.MakeChild(name)));
    }
    bool DeleteResource(const Symbol&) override { return false; }
    Ptr<DataStream> CreateResourceStream(const String&, int32_t) override { return nullptr; }

    int32_t miOpens = 0;

private:
    ResourceAddress mAddress;
};

TEST_F(ResourceBundleTest, FailingWritesAreRetriedABoundedNumberOfTimes) {
    HandleBase handle = NewBundle("fail.bundle");
    ResourceBundle* bundle = BundleOf(handle);
    ASSERT_NE(bundle, nullptr);
    AddTestMember(*bundle, "one.testres", 1, "uno");
    static int32_t sRetries;
    static int32_t sFailures;
    sRetries = 0;
    sFailures = 0;
    ResourceBundle::SetWriteRetryHook([](ResourceBundle*, int32_t) { ++sRetries; });
    ResourceBundle::SetWriteHooks(nullptr,
                                  [](ResourceBundle*, bool succeeded) { sFailures += succeeded ? 0 : 1; });

    {
        FailingLocation failing;
        ResourceSaveRequest request;
        request.mpInfo = handle.GetHandleObjectInfo();
        request.mName = Symbol("fail.bundle");
        request.mpLocation = Ptr<ResourceConcreteLocation>(&failing);
        ASSERT_EQ(Meta::PerformOperation(bundle, mpBundleType, nullptr, MetaOperation_Save, &request),
                  MetaOpResult_Succeed);
        ResourceBundle::WaitForAllPendingJobs();
        request.mpLocation = nullptr;
    }
    EXPECT_FALSE(bundle->HasPendingJob());
    EXPECT_FALSE(bundle->LastWriteSucceeded());
    EXPECT_EQ(sRetries, ResourceBundle::kMaxWriteAttempts - 1);
    EXPECT_EQ(sFailures, 1);
    EXPECT_EQ(ResourceBundle::GetWritesInProgress(), 0);
    EXPECT_EQ(handle.GetHandleObjectInfo()->GetLockCount(), 0);
    // The members stay readable from the bytes that were produced.
    EXPECT_EQ(ReadAllBytes(bundle->OpenResourceStream(Symbol("one.testres"))), TestResourceFile(1, "uno"));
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

SerializedVersionInfo::MemberDesc StoredMember(const char* name, MetaClassDescription* type, bool blocked,
                                               int32_t size) {
    SerializedVersionInfo::MemberDesc member;
    member.mName = name;
    member.mTypeSymbolCrc = type->mHash;
    member.mbBlocked = blocked;
    member.mSize = size;
    return member;
}

TEST_F(ResourceBundleTest, OlderLayoutTakesItsTableFromTheOlderMemberNames) {
    // Layout version 0: the table is the described array, whose elements named the member
    // mResName and its class mDescSymbol.
    constexpr uint32_t kOldBundle = 0x0B0B0B0B;
    constexpr uint32_t kOldInfo = 0x0C0C0C0C;
    MetaClassDescription* infoType = GetMetaClassDescription<ResourceBundle::ResourceInfo>();
    MetaClassDescription* arrayType = GetMetaClassDescription<DCArray<ResourceBundle::ResourceInfo>>();
    MetaClassDescription* symbolType = GetMetaClassDescription<Symbol>();
    MetaClassDescription* uintType = GetMetaClassDescription<uint32_t>();
    MetaClassDescription* directType = GetMetaClassDescription<DirectResource>();

    SerializedVersionInfo bundleLayout;
    bundleLayout.mTypeSymbolCrc = mpBundleType->mHash;
    bundleLayout.mVersionCrc = kOldBundle;
    bundleLayout.mbBlocked = true;
    bundleLayout.mMembers.push_back(StoredMember("mVersion", GetMetaClassDescription<int32_t>(), false, 4));
    bundleLayout.mMembers.push_back(StoredMember("mResourceInfo", arrayType, true, 8));
    ASSERT_NE(SerializedVersionInfo::AddToDatabase(bundleLayout), nullptr);
    SerializedVersionInfo infoLayout;
    infoLayout.mTypeSymbolCrc = infoType->mHash;
    infoLayout.mVersionCrc = kOldInfo;
    infoLayout.mbBlocked = true;
    infoLayout.mMembers.push_back(StoredMember("mResName", symbolType, false, 8));
    infoLayout.mMembers.push_back(StoredMember("mDescSymbol", symbolType, false, 8));
    infoLayout.mMembers.push_back(StoredMember("mStreamOffset", uintType, false, 4));
    infoLayout.mMembers.push_back(StoredMember("mStreamSize", uintType, false, 4));
    ASSERT_NE(SerializedVersionInfo::AddToDatabase(infoLayout), nullptr);

    Bytes array;
    array.U32(2);
    array.U64(Hash("first.directres"))
        .U64(MetaClassDescription::GetTypeSymbol(directType).GetCRC())
        .U32(0)
        .U32(2);
    array.U64(Hash("second.directres"))
        .U64(MetaClassDescription::GetTypeSymbol(directType).GetCRC())
        .U32(2)
        .U32(3);
    Bytes section1;
    section1.U32(0).U32(static_cast<uint32_t>(array.Size() + 4)).Raw(array.mData);
    const ByteVector section3 = {'a', 'b', 'c', 'd', 'e'};
    Location().Put("old.bundle", Bytes()
                                     .Magic("6VSM")
                                     .U32(static_cast<uint32_t>(section1.Size()))
                                     .U32(0)
                                     .U32(static_cast<uint32_t>(section3.size()))
                                     .U32(2)
                                     .U64(mpBundleType->mHash)
                                     .U32(kOldBundle)
                                     .U64(infoType->mHash)
                                     .U32(kOldInfo)
                                     .Raw(section1.mData)
                                     .Raw(section3)
                                     .mData);

    HandleBase handle = BundleHandle("old.bundle");
    ResourceBundle* bundle = BundleOf(handle);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->mVersion, 0);
    ASSERT_EQ(bundle->GetMemberCount(), 2);
    EXPECT_EQ(bundle->GetResourceType(Symbol("second.directres")), directType);
    EXPECT_EQ(bundle->GetResourceNameText(Symbol("second.directres")), "") << "the older layout kept no text";
    auto* second = static_cast<DirectResource*>(bundle->GetResource(Symbol("second.directres")).GetObject());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->mBytes, (ByteVector{'c', 'd', 'e'}));
}

// Reads file into a bundle outside the cache; on success checks what the reader promises.
bool ReadBundleChecked(const ByteVector& file) {
    MetaStream meta;
    if (!meta.Attach(metastream_test::StreamOf(file), MetaStream::eMetaStream_Read, nullptr)) {
        return false;
    }
    ResourceBundle bundle;
    const bool read = Meta::PerformOperation(&bundle, GetMetaClassDescription<ResourceBundle>(), nullptr,
                                             MetaOperation_Serialize, &meta) == MetaOpResult_Succeed;
    meta.Close();
    if (read) {
        const uint64_t available = bundle.GetDataStream() ? bundle.GetDataStream()->GetSize() : 0;
        for (int32_t index = 0; index < bundle.GetMemberCount(); ++index) {
            const ResourceBundle::ResourceInfo& entry = bundle.GetMember(index);
            EXPECT_LE(static_cast<uint64_t>(entry.mStreamOffset) + entry.mStreamSize, available);
            EXPECT_EQ(entry.mNameText[ResourceBundle::ResourceInfo::kNameTextSize - 1], 0);
        }
    }
    return read;
}

TEST_F(ResourceBundleTest, CutAndCorruptedFilesNeverBreakTheReader) {
    MetaClassDescription* directType = GetMetaClassDescription<DirectResource>();
    const ByteVector file = BundleFile(MakeSections(SampleMembers(mpTestType, directType)));
    ASSERT_TRUE(ReadBundleChecked(file));
    for (size_t length = 0; length < file.size(); ++length) {
        EXPECT_FALSE(
            ReadBundleChecked(ByteVector(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length))))
            << "cut at " << length;
    }
    uint32_t state = 12345;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int round = 0; round < 2000; ++round) {
        ByteVector bad = file;
        const int flips = 1 + static_cast<int>(next() % 4);
        for (int flip = 0; flip < flips; ++flip) {
            bad[next() % bad.size()] = static_cast<uint8_t>(next());
        }
        ReadBundleChecked(bad);
    }
}

TEST_F(ResourceBundleTest, DeletingTheBundleUnloadsItsMembersAndRemovesTheFile) {
    HandleBase handle = NewBundle("gone.bundle");
    AddTestMember(*BundleOf(handle), "one.testres", 1, "uno");
    ASSERT_TRUE(SaveAndWait(handle));
    HandleBase member = BundleOf(handle)->GetResource(Symbol("one.testres"));
    ASSERT_NE(member.GetObject(), nullptr);

    ASSERT_TRUE(HandleObjectCache::DeleteResource(handle));
    EXPECT_FALSE(Location().HasResource(Symbol("gone.bundle")));
    EXPECT_FALSE(member.IsLoaded()) << "members of the deleted bundle are unloaded";
}

} // namespace
} // namespace bundle_test
