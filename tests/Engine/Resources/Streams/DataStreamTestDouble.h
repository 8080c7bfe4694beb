// Test doubles of the stream and job tests: a memory-backed stream with switches for failed
// and short transfers that counts its calls, an allocator that counts (and can refuse) its
// blocks, and a fixture that brings up the thread registry, the job scheduler and the
// asynchronous-loading heap around each test.
#pragma once

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Memory/CVAllocator.h"
#include "Core/Symbol.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"
#include "Resources/Streams/DataStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

// Streams of this type alive, so tests can check that references drop to deletion.
inline std::atomic<int32_t>& LiveTestStreams() {
    static std::atomic<int32_t> live{0};
    return live;
}

// A stream over a byte vector. Reads deliver min(requested, bytes left, read cap); writes
// grow the vector and take min(requested, write cap). The failure switches make the
// transfer return false after it moved its bytes, so the done count is what it reported.
class TestStream final : public DataStream {
public:
    explicit TestStream(std::vector<uint8_t> bytes = {}, int32_t kind = DataStreamInfo::kKindMemory,
                        int32_t subKind = -1)
        : DataStream(ResourceAddress()), mBytes(std::move(bytes)), mKind(kind), mSubKind(subKind) {
        LiveTestStreams().fetch_add(1);
    }
    ~TestStream() override { LiveTestStreams().fetch_sub(1); }

    bool DoRead(DataStreamOp& op) override {
        mReadCalls.fetch_add(1);
        std::lock_guard<std::mutex> lock(mMutex);
        mReadLengths.push_back(op.mLength);
        uint64_t count = 0;
        if (op.mOffset < mBytes.size()) {
            count = std::min<uint64_t>({op.mLength, mBytes.size() - op.mOffset, mReadCap});
        }
        if (count != 0) {
            std::memcpy(op.mpBuffer, mBytes.data() + op.mOffset, count);
        }
        op.mDoneCount = static_cast<uint32_t>(count);
        return !mFailReads;
    }
    bool DoWrite(DataStreamOp& op) override {
        mWriteCalls.fetch_add(1);
        std::lock_guard<std::mutex> lock(mMutex);
        mWriteFlags.push_back(op.mFlags);
        mWriteLengths.push_back(op.mLength);
        const uint64_t count = std::min<uint64_t>(op.mLength, mWriteCap);
        if (count != 0) {
            if (mBytes.size() < op.mOffset + count) {
                mBytes.resize(op.mOffset + count);
            }
            std::memcpy(mBytes.data() + op.mOffset, op.mpBuffer, count);
        }
        op.mDoneCount = static_cast<uint32_t>(count);
        return !mFailWrites;
    }
    void GetInfo(DataStreamInfo& info, uint32_t query) override {
        std::lock_guard<std::mutex> lock(mMutex);
        if ((query & DataStreamInfo::kQuerySize) != 0) {
            info.mSize = mBytes.size();
        }
        info.mKind = mKind;
        info.mSubKind = mSubKind;
    }

    std::vector<uint8_t> Bytes() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mBytes;
    }

    std::mutex mMutex;
    std::vector<uint8_t> mBytes;
    int32_t mKind;
    int32_t mSubKind;
    uint64_t mReadCap = UINT64_MAX;
    uint64_t mWriteCap = UINT64_MAX;
    bool mFailReads = false;
    bool mFailWrites = false;
    std::atomic<int32_t> mReadCalls{0};
    std::atomic<int32_t> mWriteCalls{0};
    std::vector<uint32_t> mReadLengths;
    std::vector<uint16_t> mWriteFlags;
    std::vector<uint32_t> mWriteLengths;
};

template <>
struct PtrTraits<TestStream> {
    static void AdjustRefCount(TestStream* stream, int32_t delta) noexcept {
        DataStreamPtrAdjustRefCount(stream, delta);
    }
};

// Deterministic pseudo-random bytes (incompressible).
inline std::vector<uint8_t> Pattern(uint32_t size, uint32_t seed = 1) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 12345u;
    for (uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 16);
    }
    return bytes;
}

// Counts its blocks and refuses every request while mRefuse is set.
class CountingAllocator final : public CVAllocator {
public:
    void* Alloc(uint64_t size, uint64_t alignment) override {
        if (mRefuse.load()) {
            return nullptr;
        }
        void* block = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
        if (block != nullptr) {
            mAllocs.fetch_add(1);
            mLastAlignment.store(alignment);
        }
        return block;
    }
    void Free(void* block) override {
        if (block != nullptr) {
            mFrees.fetch_add(1);
            std::free(block);
        }
    }

    std::atomic<bool> mRefuse{false};
    std::atomic<int32_t> mAllocs{0};
    std::atomic<int32_t> mFrees{0};
    std::atomic<uint64_t> mLastAlignment{0};
};

// Thread registry, event pool, a 4-group scheduler and the asynchronous-loading heap around
// each test; checks that every test stream was deleted.
class StreamJobFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Thread::InitializeRegistry();
        mOwnEventPool = SyncEventPool::Create();
        ASSERT_TRUE(JobScheduler::Create(4));
        mOwnHeap = AsyncLoadingHeap::Create();
        mLiveAtStart = LiveTestStreams().load();
    }
    void TearDown() override {
        JobScheduler::Destroy();
        if (mOwnHeap) {
            AsyncLoadingHeap::Destroy();
        }
        if (mOwnEventPool) {
            SyncEventPool::Destroy();
        }
        EXPECT_EQ(LiveTestStreams().load(), mLiveAtStart) << "a test stream was not deleted";
    }

    // A new stream held by a Ptr (streams must always be held through one).
    static Ptr<TestStream> MakeStream(std::vector<uint8_t> bytes = {},
                                      int32_t kind = DataStreamInfo::kKindMemory, int32_t subKind = -1) {
        return Ptr<TestStream>(new TestStream(std::move(bytes), kind, subKind));
    }

private:
    bool mOwnEventPool = false;
    bool mOwnHeap = false;
    int32_t mLiveAtStart = 0;
};
