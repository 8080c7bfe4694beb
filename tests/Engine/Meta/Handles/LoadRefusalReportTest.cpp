// Refused loads through handles name the file and the reason once: read on the main thread (a
// handle's load, a revert again and again, a dependency read inside another resource's read),
// on a job thread by the asynchronous loader (where a refusal is no memory pressure and is not
// read again) and in the second pass; a missing resource and memory pressure say nothing.
#include "AsyncLoadManagerTestSupport.h"

#include "Core/Diagnostics/LoadRefusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace load_refusal_report_test {

using namespace async_load_manager_test;

// Values with a meaning to RefusingResource's reader.
constexpr int32_t kRefused = -1;           // refused with a reason (result 3, as a texture's reader)
constexpr int32_t kRefusedSilently = -2;   // refused without a reason (result 2)
constexpr int32_t kPressureOnce = -3;      // result 3 without a reason (memory pressure), once
constexpr int32_t kSecondPassRefused = -4; // the second pass refuses with a reason

std::atomic<int32_t> gPressure{0};
handle_test::MemoryLocation* gpLocation = nullptr;

// An int32, then the name of a resource of the same class read inside this one's read.
struct RefusingResource {
    int32_t mValue = 0;
    String mLink;
    HandleBase mhLink;

    static int32_t Serialize(void* object, MetaClassDescription* type, MetaMemberDescription*,
                             void* userData) {
        auto* self = static_cast<RefusingResource*>(object);
        auto* stream = static_cast<MetaStream*>(userData);
        if (stream->SerializeInt32(&self->mValue) != 4 || stream->SerializeString(&self->mLink) == 0) {
            return MetaOpResult_Error;
        }
        if (stream->GetMode() != MetaStream::eMetaStream_Read) {
            return MetaOpResult_Succeed;
        }
        if (self->mValue == kRefused) {
            RecordLoadRefusal("the value %d is below zero", self->mValue);
            return MetaOpResult_Failed;
        }
        if (self->mValue == kRefusedSilently) {
            return MetaOpResult_Error;
        }
        if (self->mValue == kPressureOnce && gPressure.fetch_sub(1) > 0) {
            return MetaOpResult_Failed;
        }
        if (!self->mLink.empty() && gpLocation != nullptr) {
            self->mhLink = HandleObjectCache::FindOrCreateInfo(
                gpLocation->GetAddress().MakeChild(Symbol(self->mLink.c_str())), type);
            self->mhLink.GetHandleObjectInfo()->LoadOrQueue(stream);
        }
        return MetaOpResult_Succeed;
    }

    static int32_t SecondPass(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* self = static_cast<RefusingResource*>(object);
        if (static_cast<MetaStream*>(userData)->GetMode() == MetaStream::eMetaStream_Read &&
            self->mValue == kSecondPassRefused) {
            RecordLoadRefusal("refused in the second pass");
            return MetaOpResult_Error;
        }
        return MetaOpResult_Succeed;
    }

    static void DescribeMeta(MetaClassBuilder<RefusingResource>& meta) {
        meta.Extension("refusingres")
            .DefaultObjectFunctions()
            .Member<&RefusingResource::mValue>("mValue")
            .Operation<MetaOperation_Serialize, &RefusingResource::Serialize>()
            .Operation<MetaOperation_SerializeSecondPass, &RefusingResource::SecondPass>()
            .Operation<MetaOperation_OpenResource, &Meta::DefaultOpenResource>()
            .Operation<MetaOperation_AddToCache, &Meta::DefaultAddToCache>()
            .Operation<MetaOperation_RemoveFromCache, &Meta::DefaultRemoveFromCache>()
            .Operation<MetaOperation_Destroy, &Meta::DefaultDestroy>();
    }
};

} // namespace load_refusal_report_test

ENGINE_TYPE_NAME_AS(load_refusal_report_test::RefusingResource, "LoadRefusalTest::RefusingResource");

namespace load_refusal_report_test {

// The resource as a stream holds it (the engine's own writer: the test is of the handle layer,
// not of a stored form).
ByteVector Bytes(int32_t value, const char* link = "") {
    RefusingResource object;
    object.mValue = value;
    object.mLink = String(link);
    Ptr<DataStream> stream = CreateMemoryStream(Symbol("refusal bytes"), nullptr);
    MetaStream meta;
    const bool compress = false;
    EXPECT_TRUE(meta.Attach(stream, MetaStream::eMetaStream_Write, &compress));
    EXPECT_EQ(Meta::SerializeObject(&meta, &object, GetMetaClassDescription<RefusingResource>()),
              MetaOpResult_Succeed);
    meta.Close();
    return handle_test::ReadAllBytes(stream);
}

std::mutex gLinesMutex;
std::vector<std::string> gLines;

void Collect(const char* line, void*) {
    std::lock_guard<std::mutex> lock(gLinesMutex);
    gLines.emplace_back(line);
}

class LoadRefusalReportTest : public AsyncLoadManagerTest {
protected:
    void SetUp() override {
        AsyncLoadManagerTest::SetUp();
        gpLocation = &mLocation;
        gPressure = 0;
        gLines.clear();
        ForgetReportedLoadRefusals();
        SetLoadRefusalSink(&Collect, nullptr);
    }
    void TearDown() override {
        SetLoadRefusalSink(nullptr, nullptr);
        ForgetReportedLoadRefusals();
        gpLocation = nullptr;
        AsyncLoadManagerTest::TearDown();
    }

    HandleObjectInfo* Resource(const char* name) {
        mHandles.push_back(HandleObjectCache::FindOrCreateInfo(mLocation.GetAddress().MakeChild(Symbol(name)),
                                                               GetMetaClassDescription<RefusingResource>()));
        return mHandles.back().GetHandleObjectInfo();
    }
    static std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(gLinesMutex);
        return gLines;
    }
};

TEST_F(LoadRefusalReportTest, AResourceRefusedOnTheMainThreadIsNamedOnceWithItsReason) {
    const ByteVector good = Bytes(5);
    // The file ends with the link's length (0); one of 16 reads past the end of the data.
    ByteVector cut = good;
    ASSERT_EQ(cut[cut.size() - 4], 0);
    cut[cut.size() - 4] = 16;
    ByteVector unmarked = good;
    unmarked[0] = 'X';
    struct Case {
        const char* mName;
        ByteVector mBytes;
        std::string mLine; // empty: nothing is said
    };
    const Case cases[] = {
        {"refused.refusingres", Bytes(kRefused), "refused.refusingres: the value -1 is below zero\n"},
        {"quiet.refusingres", Bytes(kRefusedSilently),
         std::string("quiet.refusingres: ") + kLoadRefusalUnreadable + "\n"},
        {"cut.refusingres", cut, std::string("cut.refusingres: ") + Meta::kReadErrorRefusal + "\n"},
        {"unmarked.refusingres", unmarked,
         "unmarked.refusingres: the file begins with 0x" +
             [&] {
                 char text[9];
                 std::snprintf(text, sizeof(text), "%02x%02x%02x%02x", unmarked[3], unmarked[2], unmarked[1],
                               unmarked[0]);
                 return std::string(text);
             }() +
             ", no mark of a resource file\n"},
        {"good.refusingres", good, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        mLocation.Put(c.mName, c.mBytes);
        gLines.clear();
        HandleObjectInfo* info = Resource(c.mName);
        // Read again and again (a script reverting it every frame): one line.
        for (int32_t frame = 0; frame < 20; ++frame) {
            info->Revert();
        }
        EXPECT_EQ(info->HasFlags(HandleObjectInfo::eLoadFailed), !c.mLine.empty());
        EXPECT_EQ(Lines(), c.mLine.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.mLine});
    }
    // A resource that is not there is only missing.
    gLines.clear();
    HandleObjectInfo* missing = Resource("missing.refusingres");
    EXPECT_FALSE(missing->Load(BlowfishPtr()));
    EXPECT_TRUE(Lines().empty());
}

// A dependency read inside another resource's read on the main thread has a reason of its own:
// the refused dependency is named with it, and the resource that names it loads without a word.
TEST_F(LoadRefusalReportTest, ADependencyRefusedInsideAnotherReadIsNamedWithItsOwnReason) {
    mLocation.Put("parent.refusingres", Bytes(3, "child.refusingres"));
    mLocation.Put("child.refusingres", Bytes(kRefused));
    HandleObjectInfo* parent = Resource("parent.refusingres");
    ASSERT_TRUE(parent->Load(BlowfishPtr()));
    EXPECT_EQ(Lines(), std::vector<std::string>{"child.refusingres: the value -1 is below zero\n"});
}

// On a job thread: the reason reaches the line; a reader's result 3 with a reason is a refusal,
// so the record fails and a later request reads nothing; result 3 without one stays memory
// pressure: the record stays loadable, says nothing and loads when asked again.
TEST_F(LoadRefusalReportTest, AResourceRefusedOnAJobThreadIsNamedOnceAndNotReadAgain) {
    mLocation.Put("async.refusingres", Bytes(kRefused));
    mLocation.Put("pressed.refusingres", Bytes(kPressureOnce));
    mLocation.Put("second.refusingres", Bytes(kSecondPassRefused));
    gPressure = 1;
    HandleObjectInfo* refused = Resource("async.refusingres");
    HandleObjectInfo* pressed = Resource("pressed.refusingres");
    HandleObjectInfo* second = Resource("second.refusingres");
    for (HandleObjectInfo* info : {refused, pressed, second}) {
        ASSERT_TRUE(AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo>(info), Request(0, 0.0f)));
    }
    RunUntilIdle();
    EXPECT_TRUE(refused->HasFlags(HandleObjectInfo::eLoadFailed));
    EXPECT_TRUE(second->HasFlags(HandleObjectInfo::eLoadFailed));
    EXPECT_FALSE(pressed->HasFlags(HandleObjectInfo::eLoadFailed | HandleObjectInfo::eLoaded));
    std::vector<std::string> lines = Lines();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"async.refusingres: the value -1 is below zero\n",
                                               "second.refusingres: refused in the second pass\n"}));

    // Asked for again, every frame: the refused record reads nothing; the pressed one loads.
    const int32_t reads = mLocation.OpenReads();
    for (int32_t frame = 0; frame < 10; ++frame) {
        EXPECT_FALSE(AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo>(refused), Request(0, 0.0f)));
        AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo>(pressed), Request(0, 0.0f));
        RunUntilIdle();
    }
    EXPECT_EQ(mLocation.OpenReads(), reads + 1);
    EXPECT_TRUE(pressed->HasFlags(HandleObjectInfo::eLoaded));
    EXPECT_EQ(Lines().size(), 2u);
}

} // namespace load_refusal_report_test
