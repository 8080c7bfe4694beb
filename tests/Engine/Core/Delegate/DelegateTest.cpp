// Delegates: equality across forms, signatures and member-pointer adjustments, argument
// passing, calls through every entry, and the pools the delegate classes live in.
#include "Core/Delegate/FunctionImpl.h"
#include "Core/Delegate/MethodImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Every member of each delegate template, for the argument families the engine uses.
template class FunctionImpl<void(bool)>;
// An explicit instantiation compiles members that no test here calls, so an error in one of them
// stops the build.
template class FunctionImpl<void(float)>;
template class FunctionImpl<void(const std::string&)>;

namespace {

// Global, because a free function has no object to write to; a test that counts calls has to reset
// gIntCalls first.
int gLastInt = 0;
int gIntCalls = 0;
void TakeInt(int value) {
    gLastInt = value;
    ++gIntCalls;
}
// Negating keeps this body different from TakeInt's, so a linker that folds identical functions
// cannot give both the same address, which would upset the inequality test.
void TakeOtherInt(int value) {
    gLastInt = -value;
}

struct Plain {
    int mValue = 0;
    // The address the method received as this, compared later with the object the delegate was
    // made from.
    const void* mThis = nullptr;
    void Set(int value) {
        mValue = value;
        mThis = this;
    }
    void SetTwice(int value) { mValue = 2 * value; }
};

// A class whose second base starts after the first, so members of the second base carry a
// this-adjustment when reached through the derived class.
struct Left {
    // The virtual destructor and mLeft make Left non-empty, so Right cannot share the start of a
    // Both.
    virtual ~Left() = default;
    int mLeft = 1;
};
struct Right {
    virtual ~Right() = default;
    // Writes mRight while the override writes mOverride, so the field that changed tells which
    // version ran.
    virtual void Hook(int value) { mRight = value; }
    void Note(int value) {
        mRight = value;
        mThis = this;
    }
    int mRight = 0;
    const void* mThis = nullptr;
};
struct Both : Left, Right {
    void Hook(int value) override { mOverride = value; }
    int mOverride = 0;
};

// One base reached on two paths: the same function and the same object, but two
// adjustments that act on different subobjects.
struct Counter {
    int mCount = 0;
    void Bump(int value) { mCount += value; }
};
struct PathA : Counter {
    int mA = 0;
};
struct PathB : Counter {
    int mB = 0;
};
// Holds two separate Counter subobjects, so mCount has to be reached through a cast to PathA or
// PathB; naming it directly would be ambiguous.
struct TwoPaths : PathA, PathB {};

// Virtual inheritance: Middle holds a virtual base, and Bottom places Middle after another
// base, so Middle's members need an adjustment from a Bottom pointer.
struct Shared {
    virtual ~Shared() = default;
    int mShared = 0;
};
struct Middle : virtual Shared {
    void Touch(int value) {
        mMiddle = value;
        // The virtual base is located through the object itself, so this write lands in mShared
        // only if the method received a correctly adjusted Middle.
        mShared = value + 1;
    }
    int mMiddle = 0;
};
struct Filler {
    virtual ~Filler() = default;
    double mFill = 0;
};
struct Bottom : Filler, Middle {};

struct Payload {
    int mA;
    int mB;
};
// 70000 does not fit in 16 bits: a read cut to two bytes would give 4464, so the argument test
// would notice it.
enum TestEnum : int32_t { eTestEnum_A = 3, eTestEnum_B = 70000 };

TEST(FunctionImplTest, EqualityBySignatureAndFunction) {
    FunctionImpl<void(int)> a(&TakeInt);
    FunctionImpl<void(int)> same(&TakeInt);
    FunctionImpl<void(int)> other(&TakeOtherInt);
    // The same address under another signature is another delegate.
    FunctionImpl<void(unsigned)> otherSignature(reinterpret_cast<void (*)(unsigned)>(&TakeInt));
    EXPECT_TRUE(a.Equals(&same));
    EXPECT_TRUE(same.Equals(&a));
    EXPECT_FALSE(a.Equals(&other));
    EXPECT_FALSE(a.Equals(&otherSignature));
    EXPECT_FALSE(otherSignature.Equals(&a));
    EXPECT_FALSE(a.Equals(nullptr));
    // A free function is bound to no object, so there is none to report.
    EXPECT_EQ(a.GetObject(), nullptr);
    EXPECT_EQ(a.GetArgumentClassDescription(), nullptr);
}

TEST(FunctionImplTest, EveryCallEntryCallsTheTarget) {
    FunctionImpl<void(int)> delegate(&TakeInt);
    // The counter is shared by the whole program; starting from zero makes the total of 4 below
    // independent of other tests.
    gIntCalls = 0;
    int value = 11;
    delegate.CallTyped(&value, nullptr);
    EXPECT_EQ(gLastInt, 11);
    // A new value before each entry, so a call that never reached the target would leave the
    // previous number and fail.
    value = 12;
    delegate.CallDirect(&value);
    EXPECT_EQ(gLastInt, 12);
    value = 13;
    delegate.CallConvertA(&value);
    EXPECT_EQ(gLastInt, 13);
    value = 14;
    delegate.CallConvertB(&value);
    EXPECT_EQ(gLastInt, 14);
    EXPECT_EQ(gIntCalls, 4);
    // No value, no argument to read: the target is not called.
    delegate.CallTyped(nullptr, nullptr);
    delegate.CallDirect(nullptr);
    EXPECT_EQ(gIntCalls, 4);
}

// Arguments are read from the value pointer as the signature declares them.
struct ArgumentSink {
    bool mBool = false;
    float mFloat = 0;
    TestEnum mEnum = eTestEnum_A;
    Payload mCopy = {};
    const Payload* mReferenced = nullptr;
    // Kept as an integer because the parameter is gone once the method returns, and a pointer to
    // it would no longer be valid to use.
    uintptr_t mCopiedFrom = 0;
    const std::string* mString = nullptr;
    void OnBool(bool value) { mBool = value; }
    void OnFloat(float value) { mFloat = value; }
    void OnEnum(TestEnum value) { mEnum = value; }
    void OnPayloadRef(const Payload& value) { mReferenced = &value; }
    void OnPayloadCopy(Payload value) {
        mCopy = value;
        mCopiedFrom = reinterpret_cast<uintptr_t>(&value);
    }
    void OnMutable(Payload& value) { value.mA = 99; }
    void OnString(const std::string& value) { mString = &value; }
};

TEST(MethodDelegateTest, ArgumentsByValueAndByReference) {
    ArgumentSink sink;
    bool flag = true;
    float number = 2.5f;
    TestEnum enumValue = eTestEnum_B;
    Payload payload = {5, 6};
    std::string text = "Active Camera";

    // The delegate is a temporary that lives to the end of the statement: it is made, called once
    // and freed on each of these lines.
    MakeMethodDelegate(&sink, &ArgumentSink::OnBool)->CallTyped(&flag, nullptr);
    MakeMethodDelegate(&sink, &ArgumentSink::OnFloat)->CallTyped(&number, nullptr);
    MakeMethodDelegate(&sink, &ArgumentSink::OnEnum)->CallTyped(&enumValue, nullptr);
    MakeMethodDelegate(&sink, &ArgumentSink::OnPayloadRef)->CallTyped(&payload, nullptr);
    MakeMethodDelegate(&sink, &ArgumentSink::OnPayloadCopy)->CallTyped(&payload, nullptr);
    MakeMethodDelegate(&sink, &ArgumentSink::OnString)->CallTyped(&text, nullptr);
    EXPECT_TRUE(sink.mBool);
    EXPECT_EQ(sink.mFloat, 2.5f);
    EXPECT_EQ(sink.mEnum, eTestEnum_B);
    EXPECT_EQ(sink.mReferenced, &payload); // references get the value itself
    EXPECT_EQ(sink.mCopy.mA, 5);
    EXPECT_EQ(sink.mCopy.mB, 6);
    EXPECT_NE(sink.mCopiedFrom, reinterpret_cast<uintptr_t>(&payload)); // by-value arguments get a copy
    EXPECT_EQ(sink.mString, &text);

    // The write goes through the reference into the caller's payload, turning its mA from 5 into
    // 99.
    MakeMethodDelegate(&sink, &ArgumentSink::OnMutable)->CallTyped(&payload, nullptr);
    EXPECT_EQ(payload.mA, 99);
}

TEST(MethodDelegateTest, OptimizedWhenNoAdjustment) {
    Plain plain;
    std::unique_ptr<FunctionBase> delegate = MakeMethodDelegate(&plain, &Plain::Set);
    ASSERT_NE(delegate, nullptr);
    // The cast gives null for any other delegate form. The extra parentheses keep the comma in the
    // template arguments from splitting the macro's arguments.
    EXPECT_NE((dynamic_cast<MethodOptimizedImpl<Plain, void(int)>*>(delegate.get())), nullptr);
    EXPECT_EQ(delegate->GetObject(), &plain);
    int value = 7;
    delegate->CallTyped(&value, nullptr);
    EXPECT_EQ(plain.mValue, 7);
    EXPECT_EQ(plain.mThis, &plain);

    EXPECT_TRUE(delegate->Equals(MakeMethodDelegate(&plain, &Plain::Set).get()));
    EXPECT_FALSE(delegate->Equals(MakeMethodDelegate(&plain, &Plain::SetTwice).get()));
    Plain another;
    EXPECT_FALSE(delegate->Equals(MakeMethodDelegate(&another, &Plain::Set).get()));
    FunctionImpl<void(int)> freeFunction(&TakeInt);
    // Comparing across forms has to give false in both directions, not just when the method
    // delegate is asked.
    EXPECT_FALSE(delegate->Equals(&freeFunction));
    EXPECT_FALSE(freeFunction.Equals(delegate.get()));
    EXPECT_FALSE(delegate->Equals(nullptr));

    // A missing object or method yields no delegate at all, so callers have to test the result
    // before using it. The casts supply the types that a bare nullptr could not.
    EXPECT_EQ(MakeMethodDelegate(static_cast<Plain*>(nullptr), &Plain::Set), nullptr);
    EXPECT_EQ(MakeMethodDelegate(&plain, static_cast<void (Plain::*)(int)>(nullptr)), nullptr);
}

TEST(MethodDelegateTest, ComplexKeepsTheObjectAsGivenAndEqualsTheOptimizedForm) {
    Both both;
    Right* right = &both;
    ASSERT_NE(static_cast<void*>(right), static_cast<void*>(&both));

    // The same call bound in two ways: the first keeps the Both pointer and adjusts it when
    // calling, the second starts from the pointer already moved to Right. They compare equal
    // although GetObject differs.
    std::unique_ptr<FunctionBase> complex = MakeMethodDelegate(&both, &Right::Note);
    std::unique_ptr<FunctionBase> optimized = MakeMethodDelegate(right, &Right::Note);
    ASSERT_NE(complex, nullptr);
    ASSERT_NE(optimized, nullptr);
    EXPECT_NE((dynamic_cast<MethodComplexImpl<Both, void(int)>*>(complex.get())), nullptr);
    EXPECT_NE((dynamic_cast<MethodOptimizedImpl<Right, void(int)>*>(optimized.get())), nullptr);
    EXPECT_EQ(complex->GetObject(), &both);
    EXPECT_EQ(optimized->GetObject(), right);
    EXPECT_TRUE(complex->Equals(optimized.get()));
    EXPECT_TRUE(optimized->Equals(complex.get()));

    int value = 21;
    complex->CallTyped(&value, nullptr);
    EXPECT_EQ(both.mRight, 21);
    EXPECT_EQ(both.mThis, right); // the function received the adjusted object
}

TEST(MethodDelegateTest, VirtualFunctionsDispatchAndCompareBySlot) {
    Both both;
    // Hook is virtual in the second base: the delegate keeps the slot and the adjustment.
    std::unique_ptr<FunctionBase> hook = MakeMethodDelegate(&both, &Right::Hook);
    ASSERT_NE(hook, nullptr);
    int value = 8;
    hook->CallTyped(&value, nullptr);
    EXPECT_EQ(both.mOverride, 8);
    // Still 0, so the call went to the override in Both and not to the body in Right.
    EXPECT_EQ(both.mRight, 0);
    EXPECT_TRUE(hook->Equals(MakeMethodDelegate(static_cast<Right*>(&both), &Right::Hook).get()));
    EXPECT_FALSE(hook->Equals(MakeMethodDelegate(&both, &Right::Note).get()));
}

TEST(MethodDelegateTest, SameFunctionAndObjectThroughDifferentAdjustmentsDiffer) {
    TwoPaths object;
    // The declared types matter: &PathA::Bump by itself is a pointer to a member of Counter, and
    // the path would be lost. Converting it to a PathA or PathB member fixes which Counter is
    // meant.
    void (PathA::*viaA)(int) = &PathA::Bump;
    void (PathB::*viaB)(int) = &PathB::Bump;
    std::unique_ptr<FunctionBase> a = MakeMethodDelegate(&object, viaA);
    std::unique_ptr<FunctionBase> b = MakeMethodDelegate(&object, viaB);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->GetObject(), b->GetObject());
    EXPECT_FALSE(a->Equals(b.get()));
    EXPECT_FALSE(b->Equals(a.get()));
    EXPECT_TRUE(b->Equals(MakeMethodDelegate(&object, viaB).get()));

    int value = 4;
    a->CallTyped(&value, nullptr);
    b->CallTyped(&value, nullptr);
    b->CallTyped(&value, nullptr);
    // One call through a gives 4 and two through b give 4 + 4 = 8, so swapped or merged paths
    // would show up in the counts.
    EXPECT_EQ(static_cast<PathA&>(object).mCount, 4);
    EXPECT_EQ(static_cast<PathB&>(object).mCount, 8);
}

TEST(MethodDelegateTest, MemberOfAClassWithAVirtualBase) {
    Bottom bottom;
    std::unique_ptr<FunctionBase> touch = MakeMethodDelegate(&bottom, &Middle::Touch);
    ASSERT_NE(touch, nullptr);
    EXPECT_NE((dynamic_cast<MethodComplexImpl<Bottom, void(int)>*>(touch.get())), nullptr);
    EXPECT_EQ(touch->GetObject(), &bottom);
    // Binding through a Middle pointer needs no step from Bottom, yet it names the same call and
    // so compares equal.
    EXPECT_TRUE(touch->Equals(MakeMethodDelegate(static_cast<Middle*>(&bottom), &Middle::Touch).get()));
    int value = 30;
    touch->CallTyped(&value, nullptr);
    EXPECT_EQ(bottom.mMiddle, 30);
    EXPECT_EQ(bottom.mShared, 31);
}

TEST(DelegatePoolTest, EachFormComesFromItsPool) {
    EXPECT_STREQ(FunctionImpl<void(int)>::GetObjectPool().GetName(), "Block24");
    EXPECT_STREQ((MethodOptimizedImpl<Plain, void(int)>::GetObjectPool().GetName()), "FunctionBase");
    EXPECT_EQ((MethodOptimizedImpl<Plain, void(int)>::GetObjectPool().GetElementSize()), 32);
    EXPECT_STREQ((MethodComplexImpl<Both, void(int)>::GetObjectPool().GetName()), "Block40");
    // Every instantiation shares its form's pool.
    EXPECT_EQ(&FunctionImpl<void(bool)>::GetObjectPool(), &FunctionImpl<void(int)>::GetObjectPool());
    // Both the class and the signature differ here, and the pool is still the same one.
    EXPECT_EQ((&MethodOptimizedImpl<ArgumentSink, void(bool)>::GetObjectPool()),
              (&MethodOptimizedImpl<Plain, void(int)>::GetObjectPool()));
}

// Delegates are made and freed on many threads at once, each thread owning its own, so
// the pools see allocation and release from everywhere.
thread_local int tThreadCalls = 0;
void CountOnThread(int) {
    // Each thread has its own counter, so no locking is needed and the total can be checked per
    // thread.
    ++tThreadCalls;
}

TEST(DelegatePoolTest, ConcurrentMakeCallAndFree) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 3000;
    // Three delegates are added per round, so a batch fills after 32 rounds; 3000 rounds make 93
    // full batches and a last one of 72.
    constexpr size_t kBatch = 96;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&failures] {
            Plain plain;
            Both both;
            int expectedFreeCalls = 0;
            std::vector<std::unique_ptr<FunctionBase>> held;
            for (int round = 0; round < kRounds; ++round) {
                held.push_back(MakeMethodDelegate(&plain, &Plain::Set));
                held.push_back(MakeMethodDelegate(&both, &Right::Note));
                held.push_back(std::unique_ptr<FunctionBase>(new FunctionImpl<void(int)>(&CountOnThread)));
                if (held.size() >= kBatch || round + 1 == kRounds) {
                    for (const std::unique_ptr<FunctionBase>& delegate : held) {
                        // A null entry is counted and skipped, since calling through it would
                        // crash the test instead of reporting a failure.
                        if (delegate == nullptr) {
                            ++failures;
                            continue;
                        }
                        // The value is the round in which the batch is called, not the one in
                        // which the delegate was made, so the last batch leaves 2999 in both
                        // objects.
                        int value = round;
                        delegate->CallDirect(&value);
                    }
                    // One delegate in three is the free function: a full batch of 96 adds 32.
                    expectedFreeCalls += static_cast<int>(held.size() / 3);
                    held.clear();
                }
            }
            if (plain.mValue != kRounds - 1 || both.mRight != kRounds - 1 ||
                tThreadCalls != expectedFreeCalls) {
                ++failures;
            }
        });
    }
    // The threads hold a reference to failures, so they must all end before it is read or goes out
    // of scope.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
