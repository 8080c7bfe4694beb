/*
 * Starts threads through Thread::Create and checks what each one saw of itself against what its
 * creator sees from outside. Observe runs on the new thread and fills an Observation that the test
 * owns; the test reads it only after Join or deletion, and that wait is what makes the unlocked
 * reads valid. The fixture restarts the registry around each test, while the two slot indexes and
 * the record of destroyed values are shared by the whole process.
 */
#include "Core/Thread/Thread.h"

#include "Core/Memory/EngineHeap.h"
#include "Core/Thread/ThreadScratch.h"
#include "Engine/Core/Thread/ThreadTestSupport.h"

#include "PlatformThreading.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace thread_test {

// Both indexes are taken during static initialisation, before the fixture first sets the registry
// up. gSlot is given a destructor by the slot test and gPlainSlot never is.
const int32_t gSlot = Thread::AllocateSlotIndex();
const int32_t gPlainSlot = Thread::AllocateSlotIndex();

// Guards gDestroyed, because slot destructors run on the ending thread while the test reads the
// list from its own.
std::mutex gDestroyedMutex;
std::vector<uint64_t> gDestroyed;

void RecordDestroyed(uint64_t value) {
    std::lock_guard<std::mutex> lock(gDestroyedMutex);
    gDestroyed.push_back(value);
}

struct ThreadDeleter {
    void operator()(Thread* thread) const { delete thread; }
};
using ThreadPtr = std::unique_ptr<Thread, ThreadDeleter>;

// What a created thread saw of itself while it ran.
struct Observation {
    // 99 matches neither the role nor the flags the tests pass, so an entry that never ran cannot
    // look like a correct one. mIsMain starts true for the same reason.
    int32_t mRole = 99;
    int32_t mFlags = 99;
    bool mHasFlags = false;
    bool mIsMain = true;
    std::string mName;
    std::string mSystemName;
    std::string mCreatorSystemName;
    ThreadContext* mpContext = nullptr;
    uint64_t mThreadId = 0;
    uint32_t mScratchFree = 0;
    bool mScratchUsable = false;
};

void Observe(void* userData) {
    Observation& seen = *static_cast<Observation*>(userData);
    seen.mRole = Thread::GetCurrentRole();
    // Tests one bit of the 0x30 that CreateObserved sets: 0x30 & 0x10 is 0x10.
    seen.mHasFlags = Thread::HasFlags(0x10);
    seen.mIsMain = IsMainThread();
    seen.mName = Thread::GetCurrentThreadName();
    seen.mpContext = Thread::GetCurrentContext();
    // -99 marks a missing context, distinct from the initial 99 of an entry that never ran.
    seen.mFlags = seen.mpContext != nullptr ? seen.mpContext->mFlags : -99;
    seen.mThreadId = Thread::GetCurrentThreadId();
    // Has to be read here, on the live thread: its /proc entry goes away when it ends.
    seen.mSystemName = SystemThreadName(seen.mThreadId);
    // Read before the allocation below, so that the full size of the area is expected and not what
    // 64 bytes leave of it.
    seen.mScratchFree = ThreadScratchGetFree();
    void* block = ThreadScratchAlloc(64, 16);
    seen.mScratchUsable = block != nullptr;
}

// The thread writes to seen through a raw pointer, so seen must outlive the thread. Callers
// declare it before the ThreadPtr, which is then destroyed first and waits for the thread.
ThreadPtr CreateObserved(Observation& seen, const char* name, int32_t scratchSize = 0x2000) {
    ThreadCreateParams params;
    params.mName = name;
    params.mpEntry = &Observe;
    params.mpUserData = &seen;
    params.mRole = eThreadRole_Render;
    params.mFlags = 0x30;
    params.mScratchSize = scratchSize;
    return ThreadPtr(Thread::Create(params));
}

using ThreadCreate = ThreadRegistryTest;

TEST_F(ThreadCreate, ThreadRunsWithItsOwnContext) {
    Observation seen;
    ThreadPtr thread = CreateObserved(seen, "RenderThread");
    ASSERT_NE(thread, nullptr);
    thread->Join();
    thread->Join(); // joining again does nothing

    EXPECT_EQ(seen.mpContext, &thread->GetContext());
    EXPECT_EQ(seen.mRole, eThreadRole_Render);
    EXPECT_EQ(seen.mFlags, 0x30);
    EXPECT_TRUE(seen.mHasFlags);
    EXPECT_FALSE(seen.mIsMain);
    EXPECT_EQ(seen.mName, "RenderThread");
    EXPECT_EQ(seen.mSystemName, "RenderThread");
    EXPECT_EQ(seen.mThreadId, thread->GetThreadId());
    EXPECT_NE(seen.mThreadId, PlatformGetCurrentThreadId());
    EXPECT_EQ(seen.mScratchFree, 0x2000u);
    EXPECT_TRUE(seen.mScratchUsable);
    // The thread freed its scratch area when it ended; the name stays.
    EXPECT_EQ(thread->GetContext().mScratch.mpBase, nullptr);
    EXPECT_EQ(thread->GetContext().mScratch.mSize, 0u);
    EXPECT_STREQ(thread->GetContext().mName, "RenderThread");
    // The creating thread is still the main thread.
    EXPECT_EQ(Thread::GetCurrentRole(), eThreadRole_Main);
}

TEST_F(ThreadCreate, LongNameIsKeptWholeInTheThreadAndCutInTheContext) {
    const std::string name = "A_forty_character_thread_name_0123456789";
    ASSERT_EQ(name.size(), 40u);
    Observation seen;
    ThreadPtr thread = CreateObserved(seen, name.c_str());
    ASSERT_NE(thread, nullptr);
    thread->Join();
    EXPECT_EQ(thread->GetParams().mName, name.c_str());
    // The context keeps the first 31 of the 40 characters.
    EXPECT_EQ(seen.mName, name.substr(0, 31));
    EXPECT_EQ(std::string(thread->GetContext().mName), name.substr(0, 31));
    // Linux limits a thread's name to 16 bytes with its terminator, which leaves 15 characters.
    EXPECT_EQ(seen.mSystemName, name.substr(0, 15));
}

// An unnamed thread keeps the name it inherited from its creator.
TEST_F(ThreadCreate, ThreadWithAnEmptyNameIsNotNamed) {
    Thread::NameCurrentThread("CreatorName");
    // Read back from the system before the thread starts. "CreatorName" has 11 characters, so the
    // 15-character limit does not cut it.
    const std::string creatorName = SystemThreadName(PlatformGetCurrentThreadId());
    Observation seen;
    ThreadPtr thread = CreateObserved(seen, "");
    ASSERT_NE(thread, nullptr);
    thread->Join();
    EXPECT_EQ(creatorName, "CreatorName");
    EXPECT_EQ(seen.mSystemName, creatorName);
    EXPECT_EQ(seen.mName, "");
    // The test's thread goes on to run other tests, and threads it creates inherit its system
    // name, so the name is set again here.
    Thread::NameCurrentThread("Main");
}

TEST_F(ThreadCreate, NamingAnotherThreadByIdDoesNothing) {
    Thread::SetDebuggerThreadName(PlatformGetCurrentThreadId(), "ByIdName");
    EXPECT_EQ(SystemThreadName(PlatformGetCurrentThreadId()), "ByIdName");
    Thread::SetDebuggerThreadName(PlatformGetCurrentThreadId() + 1, "Other");
    EXPECT_EQ(SystemThreadName(PlatformGetCurrentThreadId()), "ByIdName");
    Thread::NameCurrentThread("Main");
}

TEST_F(ThreadCreate, ScratchSizeZeroGivesNoScratchArea) {
    Observation seen;
    ThreadPtr thread = CreateObserved(seen, "NoScratch", 0);
    ASSERT_NE(thread, nullptr);
    thread->Join();
    EXPECT_EQ(seen.mScratchFree, 0u);
    EXPECT_FALSE(seen.mScratchUsable);
}

// The scratch area is on the heap once Create returns: a thread started and ended after
// that takes nothing from the heap, however late the system first runs it, and its area is
// its own and whole when its entry runs.
TEST_F(ThreadCreate, TheScratchAreaIsMadeBeforeCreateReturns) {
    constexpr int kThreads = 8;
    for (int i = 0; i < kThreads; ++i) {
        // Declared before the thread, so it is still alive if the thread is joined by its deleter.
        std::atomic<uint32_t> free{0};
        ThreadCreateParams params;
        params.mName = "Scratch";
        params.mScratchSize = 0x4000;
        params.mpUserData = &free;
        // Captures nothing, as it must to convert to a plain function pointer; the result travels
        // through mpUserData instead.
        params.mpEntry = [](void* data) {
            static_cast<std::atomic<uint32_t>*>(data)->store(ThreadScratchGetFree());
        };
        ThreadPtr thread(Thread::Create(params));
        ASSERT_NE(thread, nullptr);
        // Counting starts only after Create has returned and goes on through Join, so it covers
        // the thread's end as well. The thread may already be running by now; the eight rounds
        // give the timing a chance to vary.
        EngineHeap::BeginPeakMeasure();
        thread->Join();
        const int64_t allocations = EngineHeap::GetMeasuredAllocations();
        EngineHeap::EndPeakMeasure();
        EXPECT_EQ(allocations, 0) << "thread " << i << " took from the heap after Create returned";
        EXPECT_EQ(free.load(), 0x4000u) << i;
        EXPECT_EQ(thread->GetContext().mScratch.mpBase, nullptr) << "freed when the thread ended";
    }
}

// At its end a thread runs the destructors of its non-zero slots; slots without one keep
// their value.
TEST_F(ThreadCreate, SlotDestructorsRunWhenTheThreadEnds) {
    // The indexes are used directly as positions in mSlots below, so a negative one must stop the
    // test here.
    ASSERT_GE(gSlot, 0);
    ASSERT_GE(gPlainSlot, 0);
    Thread::SetSlotDestructor(gSlot, &RecordDestroyed);
    ThreadCreateParams params;
    params.mName = "Slots";
    params.mpEntry = [](void*) {
        ThreadContext* context = Thread::GetCurrentContext();
        // A value wider than 32 bits shows that the destructor receives the slot whole.
        context->mSlots[gSlot] = 0xABCDEF0123ull;
        context->mSlots[gPlainSlot] = 5;
    };
    ThreadPtr thread(Thread::Create(params));
    ASSERT_NE(thread, nullptr);
    thread->Join();
    {
        std::lock_guard<std::mutex> lock(gDestroyedMutex);
        // Exactly one element: the destructor ran once, and the value 5 in the plain slot was not
        // passed to it.
        EXPECT_EQ(gDestroyed, std::vector<uint64_t>{0xABCDEF0123ull});
        // The list outlives the test, so a repeated run in the same process would otherwise find
        // the old value.
        gDestroyed.clear();
    }
    // The slot with a destructor reads 0 after the thread's end, while the plain one still holds
    // its 5.
    EXPECT_EQ(thread->GetContext().mSlots[gSlot], 0u);
    EXPECT_EQ(thread->GetContext().mSlots[gPlainSlot], 5u);
    Thread::SetSlotDestructor(gSlot, nullptr);
}

// Deleting a thread that was not joined waits for it; many threads at once each get their
// own context.
TEST_F(ThreadCreate, ManyThreadsEachSeeTheirOwnContext) {
    constexpr int kThreads = 8;
    // Sized once and never grown: each running thread holds a pointer to its element, and a
    // reallocation would leave it dangling.
    std::vector<Observation> seen(kThreads);
    std::vector<ThreadPtr> threads;
    for (int i = 0; i < kThreads; ++i) {
        const std::string name = "Worker" + std::to_string(i);
        threads.push_back(CreateObserved(seen[i], name.c_str()));
        ASSERT_NE(threads.back(), nullptr);
    }
    std::vector<const ThreadContext*> contexts;
    for (ThreadPtr& thread : threads) {
        // The address is taken while the thread object still exists and is only compared later,
        // never dereferenced. All eight objects exist before the first is deleted, so no two
        // contexts can share an address.
        contexts.push_back(&thread->GetContext());
        thread.reset(); // joins
    }
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(seen[i].mpContext, contexts[i]);
        EXPECT_EQ(seen[i].mName, "Worker" + std::to_string(i));
        EXPECT_TRUE(seen[i].mScratchUsable);
    }
}

// Creating a thread brings the registry up when nobody did, with the creator as main thread.
TEST_F(ThreadCreate, CreateInitialisesTheRegistry) {
    // Undoes the fixture's SetUp, so that Create starts without a registry.
    Thread::ShutdownRegistry();
    Observation seen;
    ThreadPtr thread = CreateObserved(seen, "Early");
    ASSERT_NE(thread, nullptr);
    thread->Join();
    EXPECT_TRUE(Thread::IsRegistryInitialized());
    EXPECT_TRUE(IsMainThread());
    EXPECT_EQ(seen.mRole, eThreadRole_Render);
}

} // namespace thread_test
