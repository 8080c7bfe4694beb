/*
 * Evaluates the curves that reshape a transition's progress, gives each group its priority and
 * supplies built-in property sets for both jobs. RegisterModuleDefaults runs at start-up and
 * caches the built-in sets under their file names; FillGroupPriorities later asks for the
 * resource-group set by the same name, so it works alike with the game's file or the built-in one.
 * Remap needs neither set, only the curve stored in the map.
 */
#include "GameEngine/Animation/Playback/TransitionMap.h"

#include "Animation/UnitBoneWeights.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/ComputedValue.h"

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

// One row of the table below; it has no alpha, which BuildResourceGroupDefaults sets to 1.
struct DefaultGroup {
    uint64_t mKey;
    float mR, mG, mB;
    int32_t mPriority;
};

constexpr DefaultGroup kDefaultGroups[] = {
    {0xFDD033CA83C7CC60ull, 1.0f, 1.0f, 1.0f, 3}, {0x7AD0E8E64D6CABEEull, 1.0f, 1.0f, 1.0f, 3},
    {0x0F50922E6477143Bull, 1.0f, 1.0f, 1.0f, 1}, {0x8A9036F7BCFD7AB3ull, 1.0f, 1.0f, 1.0f, 1},
    {0x2EF0563AB7780155ull, 1.0f, 1.0f, 1.0f, 6}, {0xD766A5C40F201556ull, 1.0f, 1.0f, 1.0f, 6},
    {0x45C088C7AFC1C5A2ull, 1.0f, 1.0f, 1.0f, 5}, {0x09878FE96AE9C6D5ull, 1.0f, 1.0f, 1.0f, 6},
    {0xE2E7C39F4B5829E2ull, 1.0f, 1.0f, 1.0f, 6}, {0x7E23A497CC8AD9A0ull, 1.0f, 1.0f, 1.0f, 5},
    {0x9E992D90A9EC7560ull, 1.0f, 1.0f, 1.0f, 4}, {0x6ADD162AB8166D49ull, 1.0f, 1.0f, 1.0f, 5},
    {0x600E10E7529B1FF2ull, 1.0f, 1.0f, 1.0f, 5}, {0x6533C11BB1C71CB4ull, 0.85f, 0.9f, 1.0f, 4},
    {0x8AD72C8D60925751ull, 1.0f, 1.0f, 1.0f, 5}, {0x83AF6069B7C5829Aull, 1.0f, 1.0f, 1.0f, 5},
    {0x06EF8597BC4434C7ull, 1.0f, 1.0f, 1.0f, 3}, {0x96A935BA0E535536ull, 1.0f, 1.0f, 1.0f, 3},
    {0x9854D6240AAA96DAull, 1.0f, 1.0f, 1.0f, 4}, {0x79B93BD7D3511C18ull, 1.0f, 1.0f, 1.0f, 4},
    {0xAC117633A8CC4BFCull, 1.0f, 1.0f, 1.0f, 4}, {0xCEEA01C1175FD3D4ull, 0.6f, 0.8f, 1.0f, 3},
    {0x97F7BCC2CFC25406ull, 1.0f, 1.0f, 1.0f, 6}, {0x5CA71C1DCC0A5387ull, 1.0f, 1.0f, 1.0f, 6},
    {0x94C7B1675F57225Bull, 1.0f, 1.0f, 1.0f, 2}, {0xABBB9BB1A3425532ull, 1.0f, 1.0f, 1.0f, 2},
    {0x0DE8CDE290439CFCull, 1.0f, 1.0f, 1.0f, 5}, {0x16FC55CE88D82BDDull, 0.4f, 0.6f, 0.95f, 2},
    {0xC8103D8109BF1619ull, 1.0f, 1.0f, 1.0f, 2}, {0x000DBCBC9B1C0029ull, 1.0f, 1.0f, 1.0f, 2},
    {0xB842BB0F0BF13ACFull, 1.0f, 1.0f, 1.0f, 2}, {0x5CD6D053D121F4E5ull, 1.0f, 1.0f, 1.0f, 2},
    {0x540D53220EEA6FAEull, 1.0f, 1.0f, 1.0f, 3}, {0xCEA62D9A39C5B699ull, 1.0f, 1.0f, 1.0f, 6},
    {0x61981360040A876Aull, 1.0f, 1.0f, 1.0f, 6},
};
// A row added or removed without changing the count in the header stops the build.
static_assert(std::size(kDefaultGroups) == TransitionMap::kDefaultGroupCount);

// Puts the set build makes in the memory cache under name, unless a resource of that name loads.
void RegisterDefaultSet(const char* name, void (*build)(PropertySet&)) {
    const Symbol symbol(name);
    // Asking this handle for its object is what tries the load; only a null answer lets the
    // built-in set in.
    Handle<PropertySet> own(symbol);
    if (own.IsEmpty() || own.GetObject() != nullptr) {
        return; // no cache, or the game's own file
    }
    // Held by the unique_ptr until the cache is seen to have taken it, so the paths that do not
    // end in the cache free it.
    auto set = std::make_unique<PropertySet>();
    build(*set);
    const HandleBase made =
        HandleObjectCache::SetCachedObject(symbol, set.get(), GetMetaClassDescription<PropertySet>());
    // Ownership passes only if the cached object is this very set. Releasing it in other cases
    // would leak it, and keeping it after the cache took it would delete it twice.
    if (made.GetHandleObjectInfo() != nullptr &&
        made.GetHandleObjectInfo()->GetObjectPointer() == set.get()) {
        set.release(); // the cache owns it
    }
}

} // namespace

TransitionRemapper::TransitionRemapper() {
    mRemapKeys.mName = Symbol("transition map");
    mRemapKeys.SetValueKind(2);
    // The limits match the values of the two keys below; a change to one needs the other changed
    // too.
    mRemapKeys.mMinVal = 0.0f;
    mRemapKeys.mMaxVal = 1.0f;
    mRemapKeys.AddKey(0.0f, 0.0f, eTangentKnot);
    mRemapKeys.AddKey(1.0f, 1.0f, eTangentSmooth);
}

void TransitionRemapper::DescribeMeta(MetaClassBuilder<TransitionRemapper>& meta) {
    meta.DefaultObjectFunctions().Member<&TransitionRemapper::mRemapKeys>("mRemapKeys");
}

float TransitionMap::TransitionMapInfo::Remap(float t) {
    ComputedValue<float> record;
    // Evaluated without a controller and at unit weight, so the result depends on t and the curve
    // alone.
    mRemapper.mRemapKeys.ComputeValue(&record, nullptr, t, UnitBoneWeights);
    const float value = record.mValue + record.mAdditiveValue;
    // The curve can overshoot: parts of 0.9 and 0.3 sum to 1.2 and give 1. Testing for above zero
    // first is what catches a NaN, which std::min alone would pass on.
    return value > 0.0f ? std::min(value, 1.0f) : 0.0f; // a NaN gives 0
}

void TransitionMap::TransitionMapInfo::DescribeMeta(MetaClassBuilder<TransitionMapInfo>& meta) {
    meta.DefaultObjectFunctions().Member<&TransitionMapInfo::mRemapper>("mRemapper");
}

void TransitionMap::DescribeMeta(MetaClassBuilder<TransitionMap>& meta) {
    meta.Extension("tmap").DefaultObjectFunctions().Member<&TransitionMap::mTransitionRemappers>(
        "mTransitionRemappers");
}

void TransitionMap::FillGroupPriorities() {
    Handle<PropertySet> groups{Symbol(kResourceGroupFileName)};
    PropertySet* properties = groups.GetObject();
    if (properties == nullptr) {
        return;
    }
    for (auto& [group, info] : mTransitionRemappers) {
        const ResourceGroupInfo* found = properties->GetKeyValue<ResourceGroupInfo>(group, true);
        // A group that is not found is written as well, so it drops to 0 instead of keeping the
        // priority of an earlier call.
        info.miGroupPriority = found != nullptr ? found->mPriority : 0;
    }
}

void TransitionMap::RegisterModuleDefaults() {
    // The result is dropped; the call is made for its effect, ahead of BuildModuleDefaults storing
    // a value of this handle type.
    GetMetaClassDescription<Handle<TransitionMap>>();
    RegisterDefaultSet(kModuleFileName, &BuildModuleDefaults);
    RegisterDefaultSet(kResourceGroupFileName, &BuildResourceGroupDefaults);
}

void TransitionMap::BuildModuleDefaults(PropertySet& out) {
    out.SetKeyValue(Symbol(kModuleKey), Handle<TransitionMap>());
}

// The row with 0.85, 0.9, 1.0 and 4 becomes an opaque colour of those parts with priority 4.
void TransitionMap::BuildResourceGroupDefaults(PropertySet& out) {
    for (const DefaultGroup& group : kDefaultGroups) {
        ResourceGroupInfo info;
        info.mColor = Color(group.mR, group.mG, group.mB, 1.0f);
        info.mPriority = group.mPriority;
        out.SetKeyValue(Symbol(group.mKey), info);
    }
}
