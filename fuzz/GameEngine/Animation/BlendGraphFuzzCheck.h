// The checks the blend-graph fuzz target runs on every input, shared with the test that replays
// the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a whole serialized file, read once as a blend graph ("bgh") and once as a
// blend-graph manager ("bgm"). Whatever the bytes, each read must end inside the section. A
// graph that failed to read keeps no lookup; one that was read keeps only the lookup form its
// geometry count names and at least min(dimensions, 3) dampening constants, is weighed at a few
// points (every weight the lookup gives must name a slot or be empty), and is written, read
// back and written again with the same bytes; so is a manager that was read. Out-of-bounds
// accesses, leaks and huge allocations are left to the sanitizers.
#pragma once

#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphTypeRegistration.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphWeights.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/SerializedObjectFuzz.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace BlendGraphFuzz {

template <typename T>
int32_t Read(const Ptr<DataStream>& file, T& object, const char*& failure) {
    MetaClassDescription* type = GetMetaClassDescription<T>();
    return serialized_object_fuzz::ReadObject(
        file, &object, type, Meta::GetOperation(type, MetaOperation_Serialize), nullptr, failure);
}

template <typename T>
std::vector<uint8_t> Write(T& object) {
    MetaClassDescription* type = GetMetaClassDescription<T>();
    return serialized_object_fuzz::WriteObject(&object, type,
                                               Meta::GetOperation(type, MetaOperation_Serialize));
}

// Null when the loaded graph keeps its invariants and weighs cleanly.
inline const char* CheckLoaded(const BlendGraph& graph) {
    if (graph.HasLookup() && static_cast<int32_t>(graph.mLookup.index()) != graph.mNumGeometryDimensions) {
        return "a lookup of another form than the geometry count was kept";
    }
    const int32_t padded = graph.mNumDimensions < 3 ? graph.mNumDimensions : 3;
    if (graph.mDampeningConstants.GetSize() < padded) {
        return "the dampening constants were not padded";
    }
    const Vector3 points[] = {Vector3(0.0f, 0.0f, 0.0f), Vector3(0.5f, -45.0f, 1.0f),
                              Vector3(1e30f, -1e30f, 3.0f), Vector3(std::nanf(""), 1.0f, 2.0f)};
    BlendGraphWeights weights;
    for (const Vector3& point : points) {
        weights.Compute(graph, 1.0f / 60.0f, point, graph.mDampen);
        weights.Backup();
        for (int32_t slot = 0; slot < BlendGridSlots::kSlotCount; ++slot) {
            if (weights.mSlots.mIndex[slot] < 0) {
                return "a slot holds an entry index below 0";
            }
        }
    }
    return nullptr;
}

} // namespace BlendGraphFuzz

// Null when the readers behaved; otherwise what went wrong.
inline const char* BlendGraphFuzzCheck(const uint8_t* data, size_t size) {
    RegisterBlendGraphTypes();
    {
        BlendGraph graph;
        int32_t result = 0;
        if (const char* failure = serialized_object_fuzz::ReadInput(
                data, size, graph, &BlendGraphFuzz::Read<BlendGraph>, result)) {
            return failure;
        }
        if (result != MetaOpResult_Succeed) {
            if (graph.HasLookup()) {
                return "a failed read kept a lookup";
            }
        } else {
            if (const char* broken = BlendGraphFuzz::CheckLoaded(graph)) {
                return broken;
            }
            if (const char* unstable = serialized_object_fuzz::CheckRewrite(
                    graph, &BlendGraphFuzz::Read<BlendGraph>, &BlendGraphFuzz::Write<BlendGraph>)) {
                return unstable;
            }
        }
    }
    BlendGraphManager manager;
    int32_t result = 0;
    if (const char* failure = serialized_object_fuzz::ReadInput(
            data, size, manager, &BlendGraphFuzz::Read<BlendGraphManager>, result)) {
        return failure;
    }
    if (result != MetaOpResult_Succeed) {
        return nullptr;
    }
    return serialized_object_fuzz::CheckRewrite(manager, &BlendGraphFuzz::Read<BlendGraphManager>,
                                                &BlendGraphFuzz::Write<BlendGraphManager>);
}
