// Helpers of the Map tests: a modified-callback counter, the key text of a key type, and the
// fixture that checks the counted elements.
#pragma once

#include "Containers/Templates/Map.h"

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Set.h"
#include "Core/Delegate/FunctionImpl.h"
#include "Core/Math/Vector2.h"
#include "Engine/Containers/ContainerTestSupport.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace map_test {

inline int gRingCalls = 0;

inline void CountCall(const Ptr<PtrBase>&) {
    ++gRingCalls;
}

inline void AddCounter(ContainerInterface& container) {
    ASSERT_TRUE(container.GetModifiedCallbacks().AddCallback(
        std::unique_ptr<FunctionBase>(new FunctionImpl<void(const Ptr<PtrBase>&)>(&CountCall))));
}

class MapTest : public ::testing::Test {
protected:
    void SetUp() override {
        gRingCalls = 0;
        ResetElementCounters();
    }
    void TearDown() override { ExpectNoLiveElements(); }
};

// The key text the key type's own operation 23 gives.
template <typename K>
String TextOf(K key) {
    String text;
    Meta::PerformOperation(&key, GetMetaClassDescription<K>(), nullptr, MetaOperation_ToString, &text);
    return text;
}

} // namespace map_test
