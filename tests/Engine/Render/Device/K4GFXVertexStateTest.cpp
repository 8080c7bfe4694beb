#include "Render/Device/K4GFXVertexState.h"

#include "../../Meta/Stream/MetaSerializeTestSupport.h"
#include "GFXDevice_Null.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/VertexStateFuzzCheck.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

namespace {

using namespace MetaSerializeTestSupport;

struct VertexStateTest : ::testing::Test {
    GFXDevice_Null device;
    void SetUp() override { GFXPlatformInitialize(&device); }
    void TearDown() override { GFXPlatformShutdown(); }
    MetaClassDescription* Type() { return GetMetaClassDescription<K4GFXVertexState>(); }

    std::vector<std::unique_ptr<ByteVector>> mFiles;
    int32_t ReadState(const ByteVector& file, K4GFXVertexState& state) {
        mFiles.push_back(std::make_unique<ByteVector>(file));
        Ptr<DataStream> buffer =
            CreateBufferStream(Symbol("K4GFXVertexStateTest"), mFiles.back()->data(), mFiles.back()->size());
        MetaStream stream;
        if (!stream.Attach(buffer, MetaStream::eMetaStream_Read, nullptr)) {
            return -1;
        }
        const int32_t result = K4GFXVertexState::MetaSerialize(&state, Type(), nullptr, &stream);
        stream.Close();
        return result;
    }
};

// A buffer description by hand: resource usage, format, usage, count, stride, then its data
// block.
void PutBuffer(ByteVector& bytes, int32_t resourceUsage, int32_t format, uint32_t usage, uint32_t count,
               uint32_t stride, const ByteVector& data) {
    PutU32(bytes, static_cast<uint32_t>(resourceUsage));
    PutU32(bytes, static_cast<uint32_t>(format));
    PutU32(bytes, usage);
    PutU32(bytes, count);
    PutU32(bytes, stride);
    PutBlock(bytes, data);
}

struct Attribute {
    int32_t mSemantic, mFormat, mIndex, mBuffer, mOffset;
};

// A state by hand: counts, attributes, then index buffers and vertex buffers.
ByteVector StateFile(uint32_t indexBuffers, uint32_t vertexBuffers, const std::vector<Attribute>& attributes,
                     uint32_t vertexBytes = 12, uint32_t attributeCount = ~0u) {
    ByteVector section;
    PutU32(section, 0);
    PutU32(section, indexBuffers);
    PutU32(section, vertexBuffers);
    PutU32(section, attributeCount == ~0u ? static_cast<uint32_t>(attributes.size()) : attributeCount);
    for (const Attribute& a : attributes) {
        for (int32_t v : {a.mSemantic, a.mFormat, a.mIndex, a.mBuffer, a.mOffset}) {
            PutU32(section, static_cast<uint32_t>(v));
        }
    }
    for (uint32_t i = 0; i < indexBuffers; ++i) {
        PutBuffer(section, 0, 16, 0x2, 3, 2, {0, 0, 1, 0, 2, 0});
    }
    for (uint32_t i = 0; i < vertexBuffers; ++i) {
        PutBuffer(section, 0, 0, 0x1, 3, 4, ByteVector(vertexBytes, static_cast<uint8_t>(i + 1)));
    }
    return MakeFile({Current(GetMetaClassDescription<K4GFXVertexState>())}, section);
}

TEST_F(VertexStateTest, HandMadeStateReadsAndMakesItsBuffers) {
    K4GFXVertexState state;
    ASSERT_EQ(MetaOpResult_Succeed, ReadState(StateFile(1, 2, {{0, 3, 0, 0, 0}, {6, 2, 0, 1, 0}}), state));
    EXPECT_EQ(2u, state.mAttributeCount);
    ASSERT_NE(nullptr, state.GetIndexBuffer(0));
    EXPECT_TRUE(state.GetIndexBuffer(0)->GetDeviceBuffer());
    EXPECT_TRUE(state.GetVertexBuffer(1)->GetDeviceBuffer());
    EXPECT_EQ(0, state.mJobOwner.GetResult());
    EXPECT_NE(0u, state.GetLayoutHash(0));
    EXPECT_EQ(16, state.GetLayout(0).mIndexFormat);
    EXPECT_EQ(4u, state.GetLayout(0).mStrides[1]);
    EXPECT_EQ(3u, state.GetMaxVertexCount());

    // Without index buffers there are no layouts.
    K4GFXVertexState none;
    ASSERT_EQ(MetaOpResult_Succeed, ReadState(StateFile(0, 1, {{0, 3, 0, 0, 0}}), none));
    EXPECT_EQ(0u, none.GetLayoutHash(0));
}

TEST_F(VertexStateTest, BadStatesFailTheirRead) {
    struct Case {
        const char* mWhat;
        ByteVector mFile;
    };
    const Case cases[] = {
        {"33 attributes", StateFile(0, 1, {}, 12, 33)},
        {"33 vertex buffers", StateFile(0, 33, {})},
        {"5 index buffers", StateFile(5, 0, {})},
        {"buffer index out of range", StateFile(0, 1, {{0, 3, 0, 1, 0}})},
        {"negative buffer index", StateFile(0, 1, {{0, 3, 0, -1, 0}})},
        {"format out of range", StateFile(0, 1, {{0, 43, 0, 0, 0}})},
        {"semantic out of range", StateFile(0, 1, {{7, 3, 0, 0, 0}})},
        {"data shorter than count x stride", StateFile(0, 1, {{0, 3, 0, 0, 0}}, 8)},
    };
    for (const Case& c : cases) {
        K4GFXVertexState state;
        EXPECT_NE(MetaOpResult_Succeed, ReadState(c.mFile, state)) << c.mWhat;
        EXPECT_EQ(0u, state.mAttributeCount) << c.mWhat;
        EXPECT_EQ(nullptr, state.GetVertexBuffer(0)) << c.mWhat;
    }
    // A stride whose count makes more than 32 bits of bytes.
    ByteVector section;
    for (uint32_t v : {0u, 0u, 1u, 0u}) {
        PutU32(section, v);
    }
    PutBuffer(section, 0, 0, 0x1, 0x10000, 0x10000, {});
    K4GFXVertexState state;
    EXPECT_NE(MetaOpResult_Succeed,
              ReadState(MakeFile({Current(GetMetaClassDescription<K4GFXVertexState>())}, section), state));
}

TEST_F(VertexStateTest, AttributesBuffersAndCompaction) {
    auto* state = new K4GFXVertexState();
    state->AdjustRefCount(1);
    const int32_t slot = state->AddAttribute(0, 0);
    state->mAttributes[slot].mFormat = 3;
    EXPECT_EQ(slot, state->AddAttribute(0, 0));
    EXPECT_EQ(3, state->mAttributes[slot].mFormat); // kept until the caller overwrites it

    const K4GFXVertexState::AttributeDesc interleaved[2] = {{3, 0, 0}, {28, 5, 0}};
    int32_t slots[2];
    K4GFXBuffer* first = state->AddInterleavedBuffer(10, interleaved, 2, 2, 7, 0, slots);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(16u, first->mStride); // 12, then 1 rounded up to 4
    EXPECT_EQ(12, state->mAttributes[slots[1]].mBufferOffset);
    EXPECT_EQ(7, state->mAttributes[slots[1]].mCarried);
    const K4GFXVertexState::AttributeDesc single[1] = {{2, 6, 0}};
    K4GFXBuffer* unused = state->AddInterleavedBuffer(10, single, 1, 2, 0, 0, nullptr);
    EXPECT_EQ(2, unused->mBufferFormat);
    const K4GFXVertexState::AttributeDesc third[1] = {{2, 6, 1}};
    state->AddInterleavedBuffer(10, third, 1, 2, 0, 0, nullptr);
    EXPECT_EQ(3u, state->mVertexBufferCount);
    // Buffer 1 loses its only attribute: compaction keeps buffers 0 and 2, the second as 1.
    state->mAttributes[state->FindAttributeSlot(6, 0)].mAttribute = -1;
    state->CompactVertexBuffers();
    EXPECT_EQ(2u, state->mVertexBufferCount);
    EXPECT_EQ(1, state->mAttributes[state->FindAttributeSlot(6, 1)].mBufferIndex);

    EXPECT_EQ(-1, state->CloneAttribute(6, 1, 0, 0)); // exists already
    const int32_t clone = state->CloneAttribute(6, 1, 6, 2);
    ASSERT_GE(clone, 0);
    EXPECT_EQ(1, state->mAttributes[clone].mBufferIndex);

    const float values[4] = {1, 0, 0, 1};
    const int32_t constant = state->AddConstantAttribute({38, 5, 1}, values);
    ASSERT_GE(constant, 0);
    EXPECT_EQ(1u, state->GetVertexBuffer(2)->mCount);

    K4GFXVertexState* derived = K4GFXVertexState::CreateDerived(state);
    derived->AdjustRefCount(1);
    EXPECT_EQ(state->mAttributeCount, derived->mAttributeCount);
    EXPECT_EQ(state->GetVertexBuffer(0), derived->GetVertexBuffer(0));
    EXPECT_EQ(2, state->GetVertexBuffer(0)->GetRefCount()); // one for each state
    derived->AdjustRefCount(-1);
    state->AdjustRefCount(-1);
}

// The states whose device objects were released, in order (the release hook's record).
std::vector<const K4GFXVertexState*> gReleasedStates;
void RecordReleasedState(const K4GFXVertexState* state) {
    gReleasedStates.push_back(state);
}

// A state with one vertex buffer of its own and a reference held by the test.
K4GFXVertexState* HeldStateWithABuffer() {
    auto* state = new K4GFXVertexState();
    state->AdjustRefCount(1);
    const K4GFXVertexState::AttributeDesc position[1] = {{3, 0, 0}};
    EXPECT_NE(nullptr, state->AddInterleavedBuffer(4, position, 1, 2, 0, 0, nullptr));
    return state;
}

// Frames in flight may still draw with a state when its last reference goes: its layouts and
// buffers stay until the sweep deletes it past the last frame that used it, and deleting it
// then lets its buffers and parent go in the same sweep (or, at shut-down, in the same
// destruction of the manager).
TEST_F(VertexStateTest, ARetiredStateKeepsItsLayoutsAndBuffersUntilTheSweepDeletesIt) {
    K4GFXResource::CreateManager();
    K4GFXVertexState::SetReleaseHook(&RecordReleasedState);
    gReleasedStates.clear();

    K4GFXVertexState* state = HeldStateWithABuffer();
    EXPECT_EQ(2, K4GFXResource::GetListCount(0));
    state->MarkUsed(5);
    state->AdjustRefCount(-1);
    // Retired, but the layouts and the buffer are still there for frame 5.
    EXPECT_TRUE(gReleasedStates.empty());
    EXPECT_EQ(1, K4GFXResource::GetListCount(0));
    EXPECT_EQ(1, K4GFXResource::GetListCount(1));
    K4GFXResource::ProcessUnused(4, UINT32_MAX);
    EXPECT_TRUE(gReleasedStates.empty());
    EXPECT_EQ(1, K4GFXResource::GetListCount(1));
    // Frame 5 has executed: the state goes, and its buffer with it.
    K4GFXResource::ProcessUnused(5, UINT32_MAX);
    EXPECT_EQ(std::vector<const K4GFXVertexState*>{state}, gReleasedStates);
    EXPECT_EQ(0, K4GFXResource::GetListCount(0));
    EXPECT_EQ(0, K4GFXResource::GetListCount(1));

    // A derived state retired with its parent held only through it: destroying the manager
    // deletes both (the parent is let go of while the unused list is being deleted).
    gReleasedStates.clear();
    K4GFXVertexState* parent = HeldStateWithABuffer();
    K4GFXVertexState* derived = K4GFXVertexState::CreateDerived(parent);
    derived->AdjustRefCount(1);
    parent->AdjustRefCount(-1);
    derived->MarkUsed(9);
    derived->AdjustRefCount(-1);
    EXPECT_TRUE(gReleasedStates.empty());
    K4GFXResource::DestroyManager();
    EXPECT_EQ((std::vector<const K4GFXVertexState*>{derived, parent}), gReleasedStates);
    K4GFXVertexState::SetReleaseHook(nullptr);
}

TEST_F(VertexStateTest, WrittenStatesReadBack) {
    auto* state = new K4GFXVertexState();
    state->AdjustRefCount(1);
    const K4GFXVertexState::AttributeDesc position[1] = {{3, 0, 0}};
    K4GFXBuffer* buffer = state->AddInterleavedBuffer(2, position, 1, 0, 0, 0, nullptr);
    auto* copy = static_cast<float*>(buffer->EnsureCPUCopy(2));
    for (int32_t i = 0; i < 6; ++i) {
        copy[i] = static_cast<float>(i);
    }
    K4GFXBuffer* index = K4GFXBuffer::CreateIndexBuffer(3, 16, 0);
    static_cast<uint16_t*>(index->EnsureCPUCopy(3))[2] = 1;
    state->SetIndexBuffer(0, index);
    const WriteResult written = Write(state, Type());
    ASSERT_EQ(MetaOpResult_Succeed, written.mResult);
    K4GFXVertexState read;
    ASSERT_EQ(MetaOpResult_Succeed, ReadState(written.mFile, read));
    EXPECT_EQ(state->GetLayoutHash(0), read.GetLayoutHash(0));
    EXPECT_TRUE(read.GetVertexBuffer(0)->GetDeviceBuffer());
    state->AdjustRefCount(-1);
}

TEST_F(VertexStateTest, BuffersWriteTheirCountsElementsAndFailWithoutThem) {
    const K4GFXVertexState::AttributeDesc position[1] = {{3, 0, 0}};
    // A CPU copy larger than the count writes the count's elements only, as the reader takes
    // them: the written file is the same as for a copy of the exact size.
    auto write = [&](uint32_t capacity, bool withCopy) {
        auto* state = new K4GFXVertexState();
        state->AdjustRefCount(1);
        K4GFXBuffer* buffer = state->AddInterleavedBuffer(2, position, 1, 0, 0, 0, nullptr);
        if (withCopy) {
            auto* copy = static_cast<float*>(buffer->EnsureCPUCopy(capacity));
            for (uint32_t i = 0; i < capacity * 3; ++i) {
                copy[i] = static_cast<float>(i);
            }
        }
        WriteResult written = Write(state, Type());
        state->AdjustRefCount(-1);
        return written;
    };
    const WriteResult exact = write(2, true);
    const WriteResult larger = write(5, true);
    ASSERT_EQ(MetaOpResult_Succeed, exact.mResult);
    ASSERT_EQ(MetaOpResult_Succeed, larger.mResult);
    EXPECT_EQ(exact.mFile, larger.mFile);
    // Without a copy holding the elements the buffer cannot be written, and says so.
    EXPECT_NE(MetaOpResult_Succeed, write(0, false).mResult);
}

std::vector<std::pair<const char*, ByteVector>> VertexStateSeeds() {
    return {{"hand-vertexstate", StateFile(1, 2, {{0, 3, 0, 0, 0}, {6, 2, 0, 1, 0}})},
            {"hand-vertexstate-bad-index", StateFile(0, 1, {{0, 3, 0, 1, 0}})}};
}

// The fuzz target's checks over its corpus and mutations of it.
TEST_F(VertexStateTest, FuzzCorpusAndMutations) {
    for (const auto& [name, input] : VertexStateSeeds()) {
        EXPECT_EQ(nullptr, VertexStateFuzzCheck(input.data(), input.size())) << name;
    }
    test::ReplayFuzzCorpus("VertexState", VertexStateFuzzCheck);
    test::ReplayMutatedFuzzCorpus("VertexState", 114, 1500, VertexStateFuzzCheck);
}

// Writes the seeds into the vertex-state corpus and the serialization stream's corpus when
// ENGINE_WRITE_FUZZ_CORPUS is set (run with --gtest_also_run_disabled_tests).
TEST(VertexStateFuzzSeeds, DISABLED_WriteSeedCorpus) {
    if (std::getenv("ENGINE_WRITE_FUZZ_CORPUS") == nullptr) {
        GTEST_SKIP();
    }
    for (const char* corpus : {"/VertexState/", "/MetaStream/"}) {
        for (const auto& [name, input] : VertexStateSeeds()) {
            std::ofstream out(std::string(ENGINE_FUZZ_CORPUS_DIR) + corpus + name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(input.data()),
                      static_cast<std::streamsize>(input.size()));
        }
    }
}

} // namespace
