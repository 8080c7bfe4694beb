// ScriptEnum: a value of a script enumeration, held as its text. Scripts and property sets name
// the enumerations ("ScriptEnum:<name>" descriptions of the reflection, which count as this one
// type); animated values key it over time, switching from one key's text to the next at the
// middle of a segment.
//
// Description: flags 0x200 (script enumeration); member mCurValue (String); operations 48
// (computed value), 9 (equal texts), 23 (the text), 10 (set from a text), installed in that
// order.
//
// Threads: a plain value; descriptions are built once by their getter (any thread).
#pragma once

#include "Animation/AnimatedValueTraits.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/String.h"
#include "Meta/Reflection/ComputedValue.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

struct ScriptEnum {
    String mCurValue;

    friend bool operator==(const ScriptEnum&, const ScriptEnum&) = default;

    // 48 (MetaCreateComputedValueRequest): an empty ComputedValueDerived<ScriptEnum> in the
    // caller's buffer when it holds the holder, else in a block of the size-class pool that
    // fits it; MetaOpResult_Failed with a null result when the pool gives none.
    static int32_t MetaOp_CreateComputedValue(void* object, MetaClassDescription* description,
                                              MetaMemberDescription* member, void* userData);
    // 9 (MetaEquivalence): equal when both texts have the same bytes.
    static int32_t MetaOp_Equivalence(void* object, MetaClassDescription* description,
                                      MetaMemberDescription* member, void* userData);
    // 23 (String): the text is mCurValue.
    static int32_t MetaOp_ToString(void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData);
    // 10 (String): mCurValue becomes the text.
    static int32_t MetaOp_FromString(void* object, MetaClassDescription* description,
                                     MetaMemberDescription* member, void* userData);

    static void DescribeMeta(MetaClassBuilder<ScriptEnum>& meta);

    // Gives a script-defined enumeration ("ScriptEnum:<name>", created at run time) the
    // operations of ScriptEnum's own description: 7 (its mixer, once start-up installed it), 48,
    // 9, 23 and 10, each in a record allocated here that the run-time description owns (freed
    // with it when the registry shuts down). Operations it has already stay; a description that
    // was not created at run time is left alone. Main thread.
    static void InstallOperations(MetaClassDescription* description);

    // The size-class pool computed values of this type come from (looked up once).
    static ObjectPool& GetComputedValuePool();
};

ENGINE_TYPE_NAME(ScriptEnum);

// Script enumerations switch at the middle of a segment, also on curves (the outer points do
// not change the result); the rate is the earlier key's text. Never scaled.
template <>
struct AnimatedValueTraits<ScriptEnum>
    : AnimatedValueTraitsBase<ScriptEnum, AnimatedValueTraits<ScriptEnum>> {
    static void Interpolate(const ScriptEnum& a, const ScriptEnum& b, float u, ScriptEnum& out) {
        out = u >= 0.5f ? b : a;
    }
    static void Curve(const ScriptEnum&, const ScriptEnum& p1, const ScriptEnum& p2, const ScriptEnum&,
                      float u, ScriptEnum& out) {
        out = u >= 0.5f ? p2 : p1;
    }
    static void KnotRate(const ScriptEnum& a, const ScriptEnum&, float, float, ScriptEnum& out) { out = a; }
    static void CurveRate(const ScriptEnum&, const ScriptEnum& p1, const ScriptEnum&, const ScriptEnum&,
                          float, ScriptEnum& out) {
        out = p1;
    }
};

// A script enumeration's record replaces the target at a weighted contribution of 0.5 or more.
template <>
struct ComputedValueBlend<ScriptEnum> : ComputedValueBlendDetail::ReplaceAtHalf<ScriptEnum> {};

// The computed value of a script enumeration, made in a caller's buffer or a pool block, which
// delete gives back.
template <>
class ComputedValueDerived<ScriptEnum> final : public ComputedValueBase, public ComputedValue<ScriptEnum> {
    ENGINE_POOL_ALLOCATED(ComputedValueDerived, ScriptEnum::GetComputedValuePool())

public:
    ComputedValueDerived() = default;

    void* GetValuePtr() override { return &mValue; }
    const void* GetValuePtrConst() const override { return &mValue; }
    float GetWeight() const override { return ComputedValue<ScriptEnum>::GetWeight(); }
    void CopyValueTo(void* target, float weight) const override {
        ComputedValueBlend<ScriptEnum>::Apply(*static_cast<ScriptEnum*>(target), *this, weight);
    }
};
