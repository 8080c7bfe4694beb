// The handle meta-operations through the handle descriptions: stream forms read from
// hand-made bytes and written back, text conversion, computed values, names, checksums,
// equality, loading with a lock, and the lock moves of HandleLock.
#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Engine/Meta/Stream/MetaStreamTestSupport.h"

#include "Core/Delegate/MethodImpl.h"
#include "Core/Hash/Crc32.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Handles/HandleMetaOperations.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using handle_test::CacheFixture;
using handle_test::DirectResource;
using handle_test::MemoryLocation;
using handle_test::TestResource;
using metastream_test::Bytes;
using metastream_test::StreamOf;
using metastream_test::WriteFile;

// A resource class without a file extension.
struct PlainResource {
    int32_t mValue = 0;
    static void DescribeMeta(MetaClassBuilder<PlainResource>& meta) { meta.DefaultObjectFunctions(); }
};

// A resource that a location double opens by name and whose operation 13 records the lock
// count of the record it was reached through.
struct ProbeResource {
    static inline HandleObjectInfo* spWatched = nullptr;
    static inline int32_t sLockCountSeen = -1;
    static inline int32_t sNestedResult = MetaOpResult_Succeed;
    static inline int32_t sNestedCalls = 0;

    static int32_t Open(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* request = static_cast<ResourceOpenRequest*>(userData);
        if (!request->mpLocation) {
            request->mpLocation = ResourceFindLocation(request->mName);
        }
        const bool held = request->mpLocation && request->mpLocation->HasResource(request->mName);
        if (request->mMode == ResourceOpenRequest::kModeExists) {
            request->mbFound = held;
            return MetaOpResult_Succeed;
        }
        if (request->mMode != ResourceOpenRequest::kModeLoad) {
            return MetaOpResult_Succeed;
        }
        if (!held) {
            return MetaOpResult_Failed;
        }
        request->mbFound = true;
        request->mpObject = new ProbeResource();
        return MetaOpResult_Succeed;
    }
    static int32_t Destroy(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
        delete static_cast<ProbeResource*>(object);
        return MetaOpResult_Succeed;
    }
    static int32_t LoadAndLock(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
        ++sNestedCalls;
        sLockCountSeen = spWatched != nullptr ? spWatched->GetLockCount() : -1;
        return sNestedResult;
    }
    static void DescribeMeta(MetaClassBuilder<ProbeResource>& meta) {
        meta.Extension("probe")
            .DefaultObjectFunctions()
            .Operation<MetaOperation_OpenResource, &ProbeResource::Open>()
            .Operation<MetaOperation_Destroy, &ProbeResource::Destroy>()
            .Operation<MetaOperation_LoadAndLockResources, &ProbeResource::LoadAndLock>();
    }
};

} // namespace

ENGINE_TYPE_NAME(PlainResource);
ENGINE_TYPE_NAME(ProbeResource);

// Every member of the handle templates, so rarely used members compile too.
template class Handle<TestResource>;
template class HandleLock<TestResource>;
template class ComputedValueDerived<Handle<TestResource>>;

namespace {

using TestHandle = Handle<TestResource>;
using TestLock = HandleLock<TestResource>;

int32_t Perform(void* object, MetaClassDescription* description, int32_t id, void* userData) {
    return Meta::PerformOperation(object, description, nullptr, id, userData);
}

template <typename H>
int32_t Perform(H& handle, int32_t id, void* userData) {
    return Perform(&handle, GetMetaClassDescription<H>(), id, userData);
}

uint32_t ReadU32(const std::vector<uint8_t>& file, size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, file.data() + offset, 4);
    return value;
}

// Section 1 of a written file: "6VSM", three section sizes, the class count and 12 bytes per
// class entry come first.
std::vector<uint8_t> DataSection(const std::vector<uint8_t>& file) {
    const size_t begin = 20 + 12 * static_cast<size_t>(ReadU32(file, 16));
    const size_t size = ReadU32(file, 4);
    return std::vector<uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(begin),
                                file.begin() + static_cast<std::ptrdiff_t>(begin + size));
}

// A current-form file whose section 1 is section.
std::vector<uint8_t> VersionSixFile(const Bytes& section) {
    return Bytes()
        .Magic("6VSM")
        .U32(static_cast<uint32_t>(section.Size()))
        .U32(0)
        .U32(0)
        .U32(0)
        .Raw(section.mData)
        .mData;
}
// A version-4 file whose section 1 is section.
std::vector<uint8_t> VersionFourFile(const Bytes& section) {
    return Bytes().Magic("4VSM").U32(0).U32(0).U32(0).Raw(section.mData).mData;
}

// Runs operation 74 of H on handle over a read stream of file.
template <typename H>
void ReadInto(H& handle, const std::vector<uint8_t>& file) {
    MetaStream meta;
    ASSERT_TRUE(meta.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
    EXPECT_EQ(Perform(handle, MetaOperation_Serialize, &meta), MetaOpResult_Succeed);
    EXPECT_EQ(meta.GetPos(), meta.GetSize());
    EXPECT_FALSE(meta.HasReadError());
}

// The data section H's operation 74 writes for handle.
template <typename H>
std::vector<uint8_t> WriteHandle(H& handle) {
    const std::vector<uint8_t> file = WriteFile([&](MetaStream& meta) {
        EXPECT_EQ(Perform(handle, MetaOperation_Serialize, &meta), MetaOpResult_Succeed);
    });
    return DataSection(file);
}

std::vector<uint8_t> LittleEndian(uint64_t value) {
    return Bytes().U64(value).mData;
}

class HandleMetaTest : public CacheFixture {
protected:
    void SetUp() override {
        CacheFixture::SetUp();
        mpLocation = std::make_unique<MemoryLocation>("handle meta test location");
    }
    void TearDown() override {
        // Loaded records hold the location: the cache goes first.
        mpCache.reset();
        mpLocation.reset();
        CacheFixture::TearDown();
    }

    HandleObjectInfo* Record(const HandleBase& handle) { return handle.GetHandleObjectInfo(); }

    std::unique_ptr<MemoryLocation> mpLocation;
};

TEST_F(HandleMetaTest, EmptyHandleWritesEightZeroBytesAndReadingThemKeepsTheHandle) {
    TestHandle empty;
    EXPECT_EQ(WriteHandle(empty), std::vector<uint8_t>(8, 0));

    TestHandle set("hero.testres");
    HandleObjectInfo* before = Record(set);
    ASSERT_NE(before, nullptr);
    ReadInto(set, VersionSixFile(Bytes().U64(0)));
    EXPECT_EQ(Record(set), before);
    // An empty name in an old stream leaves it as well.
    ReadInto(set, VersionFourFile(Bytes().Str("")));
    EXPECT_EQ(Record(set), before);
}

TEST_F(HandleMetaTest, OldStreamNamesAndCurrentStreamHashesBindTheSameRecord) {
    const uint64_t hash = Symbol("hero.testres").GetCRC();
    TestHandle fromOld;
    TestHandle fromNew;
    TestHandle fromOtherCase;
    ReadInto(fromOld, VersionFourFile(Bytes().Str("hero.testres")));
    ReadInto(fromNew, VersionSixFile(Bytes().U64(hash)));
    ReadInto(fromOtherCase, VersionFourFile(Bytes().Str("Hero.TESTRES")));
    ASSERT_NE(Record(fromOld), nullptr);
    EXPECT_EQ(Record(fromOld), Record(fromNew));
    EXPECT_EQ(Record(fromOld), Record(fromOtherCase));
    EXPECT_EQ(fromNew.GetTypeDescription(), GetMetaClassDescription<TestResource>());
    // Reading binds only: nothing was opened.
    EXPECT_FALSE(fromNew.IsLoaded());
    EXPECT_EQ(mpLocation->OpenReads(), 0);
    // The handle read from text is written again as the hash.
    EXPECT_EQ(WriteHandle(fromOld), LittleEndian(hash));
    EXPECT_EQ(Record(fromOld)->GetRefCount(), 1 + 3); // the cache's own and three handles
}

TEST_F(HandleMetaTest, DamagedRecordsBindNothing) {
    const std::vector<uint8_t> files[] = {
        VersionSixFile(Bytes().U32(0x1234)),                              // half a hash
        VersionFourFile(Bytes().U32(0xFFFFFFFF).Raw({'a', 'b'})),         // a name longer than the file
        VersionSixFile(Bytes().U64(Symbol("x.testres").GetCRC()).U32(7)), // a lock without its type
    };
    for (const std::vector<uint8_t>& file : files) {
        TestHandle handle;
        TestLock lock;
        for (HandleBase* target : {static_cast<HandleBase*>(&handle), static_cast<HandleBase*>(&lock)}) {
            MetaClassDescription* type = target == &handle ? GetMetaClassDescription<TestHandle>()
                                                           : GetMetaClassDescription<TestLock>();
            MetaStream meta;
            ASSERT_TRUE(meta.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
            EXPECT_EQ(Perform(target, type, MetaOperation_Serialize, &meta), MetaOpResult_Succeed);
        }
        // The third file holds a whole hash, which the typed handle reads; the lock needs more.
        if (&file != &files[2]) {
            EXPECT_TRUE(handle.IsEmpty());
        }
        EXPECT_TRUE(lock.IsEmpty());
    }
}

struct FromStringCase {
    const char* mText;
    const char* mTextAfter;
    int32_t mResult;
    const char* mBoundName; // null: the handle ends empty
};

TEST_F(HandleMetaTest, FromStringCompletesBareNamesAndRejectsOtherClasses) {
    // Another class's record under a name of its own extension.
    Handle<DirectResource> other("taken.directres");
    const FromStringCase cases[] = {
        {"hero", "hero.testres", 1, "hero.testres"},
        {"hero.testres", "hero.testres", 1, "hero.testres"},
        {" (empty)", " (empty)", 1, nullptr},
        {"hero.directres", "hero.directres", 0, nullptr},
        {"taken.directres", "taken.directres", 0, nullptr},
        {"hero.unknownext", "hero.unknownext", 0, "previous"},
    };
    for (const FromStringCase& test : cases) {
        SCOPED_TRACE(test.mText);
        TestHandle handle("previous");
        String text(test.mText);
        EXPECT_EQ(Perform(handle, MetaOperation_FromString, &text), test.mResult);
        EXPECT_EQ(text, test.mTextAfter);
        if (test.mBoundName == nullptr) {
            EXPECT_TRUE(handle.IsEmpty());
        } else if (std::string(test.mBoundName) == "previous") {
            // No class owns the extension: the handle is unchanged.
            EXPECT_EQ(handle.GetNameValue(), Symbol("previous").GetCRC());
        } else {
            EXPECT_EQ(handle.GetNameValue(), Symbol(test.mBoundName).GetCRC());
            EXPECT_EQ(handle.GetTypeDescription(), GetMetaClassDescription<TestResource>());
        }
    }
    // The record of the other class was not touched.
    EXPECT_EQ(other.GetTypeDescription(), GetMetaClassDescription<DirectResource>());
}

TEST_F(HandleMetaTest, FromStringPassesEmptyTextOnAndNeverExtendsForClassesWithoutExtension) {
    TestHandle handle;
    String empty;
    Perform(handle, MetaOperation_FromString, &empty);
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(handle.IsEmpty());

    Handle<PlainResource> plain;
    String bare("bare");
    Perform(plain, MetaOperation_FromString, &bare);
    EXPECT_EQ(bare, "bare");
}

TEST_F(HandleMetaTest, ComputedValueUsesBuffersOfThirtyTwoBytesAndThePoolOtherwise) {
    ObjectPool& pool = HandleMeta::GetComputedValuePool();
    EXPECT_EQ(&pool, ObjectPool::FindForSize(32));

    alignas(16) unsigned char buffer[64];
    std::memset(buffer, 0xAB, sizeof(buffer));
    MetaCreateComputedValueRequest inBuffer;
    inBuffer.mpBuffer = buffer;
    inBuffer.mBufferSize = 32;
    TestHandle handle;
    EXPECT_EQ(Perform(handle, MetaOperation_CreateComputedValue, &inBuffer), MetaOpResult_Succeed);
    EXPECT_EQ(static_cast<void*>(inBuffer.mpResult), static_cast<void*>(buffer));
    EXPECT_EQ(buffer[32], 0xAB); // only the block was touched

    MetaCreateComputedValueRequest tooSmall;
    tooSmall.mpBuffer = buffer;
    tooSmall.mBufferSize = 31;
    EXPECT_EQ(Perform(handle, MetaOperation_CreateComputedValue, &tooSmall), MetaOpResult_Succeed);
    ASSERT_NE(tooSmall.mpResult, nullptr);
    EXPECT_NE(static_cast<void*>(tooSmall.mpResult), static_cast<void*>(buffer));

    MetaCreateComputedValueRequest noBuffer;
    EXPECT_EQ(Perform(handle, MetaOperation_CreateComputedValue, &noBuffer), MetaOpResult_Succeed);
    ASSERT_NE(noBuffer.mpResult, nullptr);

    for (ComputedValueBase* value : {inBuffer.mpResult, tooSmall.mpResult, noBuffer.mpResult}) {
        // Starts empty, with the weight flag off.
        EXPECT_TRUE(static_cast<const TestHandle*>(value->GetValuePtrConst())->IsEmpty());
        EXPECT_EQ(value->GetWeight(), 0.0f);
    }

    // The holder keeps a reference on its value and gives it back when destroyed.
    TestHandle named("held.testres");
    HandleObjectInfo* record = Record(named);
    const int32_t references = record->GetRefCount();
    *static_cast<TestHandle*>(noBuffer.mpResult->GetValuePtr()) = named;
    auto* typed = static_cast<ComputedValueDerived<TestHandle>*>(noBuffer.mpResult);
    typed->mContribution = 0.25f;
    EXPECT_EQ(typed->GetWeight(), 1.0f);
    EXPECT_EQ(typed->mAdditiveFactor, 1.0f);
    TestHandle copied;
    typed->CopyValueTo(&copied, 0.0f); // a handle is replaced even with weight 0
    EXPECT_EQ(Record(copied), record);
    EXPECT_EQ(record->GetRefCount(), references + 2);

    const uint64_t usedBefore = pool.GetUsedBytes();
    delete noBuffer.mpResult; // back to the pool
    delete tooSmall.mpResult;
    EXPECT_EQ(record->GetRefCount(), references + 1);
    EXPECT_EQ(pool.GetUsedBytes() + 64, usedBefore); // two 32-byte blocks went back
    inBuffer.mpResult->~ComputedValueBase();         // the caller's storage stays the caller's
}

// A pool that can give no block: its first page is empty and a growth page would need more
// bytes than any heap hands out.
class RefusingPool : public ObjectPool {
public:
    RefusingPool() : ObjectPool(false, "RefusingComputedValues", 1 << 30, 0, 1 << 30, 0) {}
};

// Made nothing, reported failure: the operation's body with a pool that refuses gives no
// holder and MetaOpResult_Failed; a large enough caller buffer needs no pool.
TEST_F(HandleMetaTest, ComputedValueReportsFailureWhenThePoolGivesNoBlock) {
    RefusingPool refusing;
    ASSERT_EQ(refusing.Alloc(), nullptr);
    auto construct = [](void* block) -> ComputedValueBase* {
        return ::new (block) ComputedValueDerived<TestHandle>();
    };
    alignas(16) unsigned char stale[32];
    MetaCreateComputedValueRequest request;
    request.mpResult = reinterpret_cast<ComputedValueBase*>(stale); // a result left from before
    EXPECT_EQ(HandleMeta::PlaceComputedValue(&request, refusing, construct), MetaOpResult_Failed);
    EXPECT_EQ(request.mpResult, nullptr);

    alignas(16) unsigned char small[16];
    request.mpBuffer = small;
    request.mBufferSize = sizeof(small);
    EXPECT_EQ(HandleMeta::PlaceComputedValue(&request, refusing, construct), MetaOpResult_Failed);
    EXPECT_EQ(request.mpResult, nullptr);

    alignas(16) unsigned char buffer[32];
    request.mpBuffer = buffer;
    request.mBufferSize = sizeof(buffer);
    EXPECT_EQ(HandleMeta::PlaceComputedValue(&request, refusing, construct), MetaOpResult_Succeed);
    EXPECT_EQ(static_cast<void*>(request.mpResult), static_cast<void*>(buffer));
    request.mpResult->~ComputedValueBase();

    EXPECT_EQ(HandleMeta::PlaceComputedValue(nullptr, refusing, construct), MetaOpResult_Error);
}

TEST_F(HandleMetaTest, NameIsTheDecimalHashAndEmptyHandlesLeaveTheText) {
    TestHandle handle("hero.testres");
    String text("unchanged");
    TestHandle empty;
    EXPECT_EQ(Perform(empty, MetaOperation_GetObjectName, &text), MetaOpResult_Succeed);
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(Perform(handle, MetaOperation_GetObjectName, &text), MetaOpResult_Succeed);
    EXPECT_EQ(std::string(text.c_str()), std::to_string(Symbol("hero.testres").GetCRC()));
}

TEST_F(HandleMetaTest, ObjectStateFoldsTheNameHashAndEqualityComparesRecords) {
    TestHandle handle("hero.testres");
    TestHandle same("Hero.testres");
    TestHandle other("villain.testres");
    TestHandle empty;

    MetaObjectStateChecksum crc = 0x1234;
    EXPECT_EQ(Perform(empty, MetaOperation_ObjectState, &crc), MetaOpResult_Succeed);
    EXPECT_EQ(crc, 0x1234u);
    EXPECT_EQ(Perform(handle, MetaOperation_ObjectState, &crc), MetaOpResult_Succeed);
    const std::vector<uint8_t> bytes = LittleEndian(Symbol("hero.testres").GetCRC());
    EXPECT_EQ(crc, CRC32Update(0x1234, bytes.data(), bytes.size()));

    struct Pair {
        const TestHandle* mLeft;
        const TestHandle* mRight;
        bool mEqual;
    };
    const Pair pairs[] = {
        {&handle, &same, true}, {&handle, &other, false}, {&handle, &empty, false}, {&empty, &empty, true}};
    for (const Pair& pair : pairs) {
        MetaEquivalence record{!pair.mEqual, pair.mRight};
        EXPECT_EQ(Perform(const_cast<TestHandle&>(*pair.mLeft), MetaOperation_Equivalence, &record),
                  MetaOpResult_Succeed);
        EXPECT_EQ(record.mbEqual, pair.mEqual);
    }

    float priority = 1.0f;
    EXPECT_EQ(Perform(empty, MetaOperation_VisitResourceHandles, &priority), 0);
    EXPECT_EQ(Perform(handle, MetaOperation_VisitResourceHandles, &priority), 1);
    EXPECT_FALSE(handle.IsLoaded()); // a preload request loads nothing
}

TEST_F(HandleMetaTest, LoadAndLockHoldsOneLockOnlyWhileTheNestedOperationRuns) {
    mpLocation->Put("probe.probe", {1, 2, 3});
    Handle<ProbeResource> handle("probe.probe");
    ProbeResource::spWatched = Record(handle);
    ProbeResource::sNestedCalls = 0;

    struct Case {
        int32_t mNested;
        int32_t mResult;
    };
    for (const Case& test : {Case{MetaOpResult_Succeed, 1}, Case{MetaOpResult_Skipped, 1},
                             Case{MetaOpResult_Failed, 0}, Case{MetaOpResult_Error, 0}}) {
        SCOPED_TRACE(test.mNested);
        ProbeResource::sNestedResult = test.mNested;
        ProbeResource::sLockCountSeen = -1;
        EXPECT_EQ(Perform(handle, MetaOperation_LoadAndLockResources, nullptr), test.mResult);
        EXPECT_EQ(ProbeResource::sLockCountSeen, 1);
        EXPECT_EQ(Record(handle)->GetLockCount(), 0);
        EXPECT_TRUE(handle.IsLoaded());
    }
    EXPECT_EQ(ProbeResource::sNestedCalls, 4);
    ProbeResource::spWatched = nullptr;

    // A class without its own operation 13 counts as done; an empty handle and a resource that
    // cannot be loaded fail.
    mpLocation->Put("plain.directres", {7});
    Handle<DirectResource> direct("plain.directres");
    EXPECT_EQ(Perform(direct, MetaOperation_LoadAndLockResources, nullptr), 1);
    Handle<ProbeResource> empty;
    EXPECT_EQ(Perform(empty, MetaOperation_LoadAndLockResources, nullptr), 0);
    Handle<ProbeResource> missing("missing.probe");
    EXPECT_EQ(Perform(missing, MetaOperation_LoadAndLockResources, nullptr), 0);
    EXPECT_EQ(ProbeResource::sNestedCalls, 4);
}

TEST_F(HandleMetaTest, ConvertFromTextOtherHandlesAndOtherValues) {
    TestHandle handle;
    String name("converted.testres");
    MetaConvertFromInfo fromText{&name, GetMetaClassDescription<String>()};
    EXPECT_EQ(Perform(handle, MetaOperation_ConvertFrom, &fromText), MetaOpResult_Succeed);
    EXPECT_EQ(handle.GetNameValue(), Symbol("converted.testres").GetCRC());

    // Another handle type: the same name, re-targeted to the class of the handle.
    Handle<PlainResource> plain("retarget");
    MetaConvertFromInfo fromHandle{&plain, GetMetaClassDescription<Handle<PlainResource>>()};
    TestHandle retargeted;
    EXPECT_EQ(Perform(retargeted, MetaOperation_ConvertFrom, &fromHandle), MetaOpResult_Succeed);
    // The name is known with class PlainResource, so the cache answers with its null record.
    EXPECT_NE(Record(retargeted), Record(plain));

    // A handle of the same class shares the record.
    MetaConvertFromInfo fromSameClass{&handle, GetMetaClassDescription<TestHandle>()};
    TestHandle same;
    EXPECT_EQ(Perform(same, MetaOperation_ConvertFrom, &fromSameClass), MetaOpResult_Succeed);
    EXPECT_EQ(Record(same), Record(handle));

    // A value of no handle class goes to the default conversion, which leaves the handle.
    int32_t number = 5;
    MetaConvertFromInfo fromNumber{&number, GetMetaClassDescription<int32_t>()};
    EXPECT_NE(Perform(handle, MetaOperation_ConvertFrom, &fromNumber), MetaOpResult_Succeed);
    EXPECT_EQ(handle.GetNameValue(), Symbol("converted.testres").GetCRC());
}

TEST_F(HandleMetaTest, LockStreamFormCarriesTheClassAndReadingMovesTheLock) {
    TestLock empty;
    EXPECT_EQ(WriteHandle(empty), std::vector<uint8_t>(8, 0));

    TestLock lock(TestHandle("first.testres"));
    HandleObjectInfo* first = Record(lock);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetLockCount(), 1);
    std::vector<uint8_t> expected = LittleEndian(Symbol("first.testres").GetCRC());
    const std::vector<uint8_t> typeHash = LittleEndian(GetMetaClassDescription<TestResource>()->mHash);
    expected.insert(expected.end(), typeHash.begin(), typeHash.end());
    EXPECT_EQ(WriteHandle(lock), expected);

    // A 0 name keeps the lock where it is.
    ReadInto(lock, VersionSixFile(Bytes().U64(0)));
    EXPECT_EQ(Record(lock), first);
    EXPECT_EQ(first->GetLockCount(), 1);

    TestHandle keepFirst(lock);
    ReadInto(lock, VersionSixFile(Bytes()
                                      .U64(Symbol("second.testres").GetCRC())
                                      .U64(GetMetaClassDescription<TestResource>()->mHash)));
    HandleObjectInfo* second = Record(lock);
    ASSERT_NE(second, first);
    EXPECT_EQ(second->GetTypeDescription(), GetMetaClassDescription<TestResource>());
    EXPECT_EQ(second->GetLockCount(), 1);
    EXPECT_EQ(first->GetLockCount(), 0);

    // A record of another class, or of a class this program does not know, is not kept.
    for (uint64_t typeHash :
         {GetMetaClassDescription<DirectResource>()->mHash, uint64_t{0x0123456789ABCDEF}}) {
        TestLock other(TestHandle("kept.testres"));
        HandleObjectInfo* kept = Record(other);
        ReadInto(other, VersionSixFile(Bytes().U64(Symbol("foreign.directres").GetCRC()).U64(typeHash)));
        EXPECT_TRUE(other.IsEmpty());
        EXPECT_EQ(kept->GetLockCount(), 0);
    }

    // Old streams name the class by the extension.
    ReadInto(lock, VersionFourFile(Bytes().Str("third.testres")));
    EXPECT_EQ(lock.GetNameValue(), Symbol("third.testres").GetCRC());
    EXPECT_EQ(second->GetLockCount(), 0);
    EXPECT_EQ(Record(lock)->GetLockCount(), 1);
}

TEST_F(HandleMetaTest, LockFromTextAndConversionMoveOneLock) {
    TestLock lock;
    String first("one.testres");
    EXPECT_EQ(Perform(lock, MetaOperation_FromString, &first), MetaOpResult_Succeed);
    HandleObjectInfo* one = Record(lock);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->GetLockCount(), 1);
    const int32_t references = one->GetRefCount();
    // The same name again leaves the counts.
    EXPECT_EQ(Perform(lock, MetaOperation_FromString, &first), MetaOpResult_Succeed);
    EXPECT_EQ(one->GetLockCount(), 1);
    EXPECT_EQ(one->GetRefCount(), references);

    TestHandle keepOne(lock);
    String second("two.testres");
    MetaConvertFromInfo fromText{&second, GetMetaClassDescription<String>()};
    EXPECT_EQ(Perform(lock, MetaOperation_ConvertFrom, &fromText), MetaOpResult_Succeed);
    HandleObjectInfo* two = Record(lock);
    EXPECT_NE(two, one);
    EXPECT_EQ(two->GetLockCount(), 1);
    EXPECT_EQ(one->GetLockCount(), 0);

    MetaConvertFromInfo fromHandle{&keepOne, GetMetaClassDescription<TestHandle>()};
    TestHandle keepTwo(lock);
    EXPECT_EQ(Perform(lock, MetaOperation_ConvertFrom, &fromHandle), MetaOpResult_Succeed);
    EXPECT_EQ(Record(lock), one);
    EXPECT_EQ(one->GetLockCount(), 1);
    EXPECT_EQ(two->GetLockCount(), 0);

    // A text naming a resource the cache holds under another class empties the lock and gives
    // its lock back.
    Handle<DirectResource> elsewhere("elsewhere.directres");
    String otherClass("elsewhere.directres");
    EXPECT_EQ(Perform(lock, MetaOperation_FromString, &otherClass), 0);
    EXPECT_TRUE(lock.IsEmpty());
    EXPECT_EQ(one->GetLockCount(), 0);
}

// Job threads bind handles from text and streams and make computed values at the same time;
// every reference they took is given back.
TEST_F(HandleMetaTest, OperationsOnSeveralThreadsShareRecordsAndBalanceReferences) {
    TestHandle anchor("shared.testres");
    HandleObjectInfo* record = Record(anchor);
    const int32_t references = record->GetRefCount();
    const std::vector<uint8_t> file = VersionSixFile(Bytes().U64(Symbol("shared.testres").GetCRC()));
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int32_t i = 0; i < 200; ++i) {
                TestHandle fromText;
                String text("shared");
                EXPECT_EQ(Perform(fromText, MetaOperation_FromString, &text), MetaOpResult_Succeed);
                TestHandle fromStream;
                MetaStream meta;
                EXPECT_TRUE(meta.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
                Perform(fromStream, MetaOperation_Serialize, &meta);
                EXPECT_EQ(Record(fromText), record);
                EXPECT_EQ(Record(fromStream), record);
                MetaCreateComputedValueRequest request;
                Perform(fromText, MetaOperation_CreateComputedValue, &request);
                if (request.mpResult != nullptr) {
                    request.mpResult->CopyValueTo(&fromStream, 1.0f);
                    *static_cast<TestHandle*>(request.mpResult->GetValuePtr()) = fromText;
                    delete request.mpResult;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(record->GetRefCount(), references);
}

// A receiver of handles through a member delegate.
struct HandleReceiver {
    void Take(Handle<TestResource> handle) {
        mReceived = handle;
        mReferencesDuringCall = handle.GetHandleObjectInfo()->GetRefCount();
    }
    Handle<TestResource> mReceived;
    int32_t mReferencesDuringCall = 0;
};

TEST_F(HandleMetaTest, DelegateCallsPassHandlesByValueAndBalanceReferences) {
    HandleReceiver receiver;
    std::unique_ptr<FunctionBase> delegate = MakeMethodDelegate(&receiver, &HandleReceiver::Take);
    ASSERT_NE(delegate, nullptr);
    TestHandle handle("passed.testres");
    HandleObjectInfo* record = Record(handle);
    const int32_t references = record->GetRefCount();
    delegate->CallTyped(&handle, GetMetaClassDescription<TestHandle>());
    delegate->CallDirect(&handle);
    delegate->CallConvertA(&handle);
    delegate->CallConvertB(&handle);
    EXPECT_EQ(Record(receiver.mReceived), record);
    EXPECT_GT(receiver.mReferencesDuringCall, references);
    EXPECT_EQ(record->GetRefCount(), references + 1); // the receiver's copy only
}

} // namespace
