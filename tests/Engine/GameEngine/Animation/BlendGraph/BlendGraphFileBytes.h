// Blend-graph ("bgh") and blend-graph manager ("bgm") files built byte by byte from their stored
// layouts, for tests that read them or hand them to the engine program as game files; never
// from the engine's writers. The types must be registered (the class table and the layout CRCs
// come from their descriptions) while a builder runs.
//
// Section 1 of a "bgh", member by member: mParameters (block: count, Symbols),
// mFrozenParameterNames (block), mDampeningConstants (block: count, floats), mEntries (block:
// count, then per entry mParameterValues (three floats), mAnimOrChore (block: the two handles,
// each a block of one Symbol), mCorrespondencePoints (block: count, then per point its seven
// flag words, mfTime and mComment in a block), mfAnimOrChoreLength, mComment (block)),
// mBlendGraphType (block: mVal), mDampen (one byte '0' or '1'), mfTimeScale, mComment (block),
// mhBlendGraphAuxiliaryChore (block: Symbol), mbInvertParameters, mVersion,
// mNumGeometryDimensions, mNumDimensions, mParameterOrder (block: count, int32s); then the
// lookup-present byte and the lookup: one dimension stores one keyframed list of entry indexes,
// two a map's count, then per key the float and its keyframed list (the keyframed form: the
// base parts in blocks (name, flags), min and max, the samples in a block: count, then time,
// interpolate byte, tangent mode, entry index).
//
// Section 1 of a "bgm": mfTransitionTime, mIdleAnimOrChore (block of two handle blocks),
// mbUseAnimationMoverData (byte), the four graph handles (blocks), mVersion,
// mbUseAlgorithmicHeadTurn (byte), then the two steering velocities, the two leans and the walk
// and run speed scales (floats).
#pragma once

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include "Animation/KeyframedValue.h"
#include "Core/Math/Vector3.h"
#include "GameEngine/Animation/BlendGraph/BlendGraph.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"
#include "GameEngine/Chore/Chore.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace blend_graph_bytes {

using namespace MetaSerializeTestSupport;

template <typename T>
MetaClassDescription* TypeOf() {
    return GetMetaClassDescription<T>();
}

inline void PutSymbol(ByteVector& bytes, const char* text) {
    PutU64(bytes, text[0] == 0 ? 0 : Symbol(text).GetCRC());
}

inline void PutBlockedString(ByteVector& bytes, const char* text) {
    ByteVector content;
    PutString(content, text);
    PutBlock(bytes, content);
}

// A handle: a block of its name's Symbol (0 for none).
inline void PutHandle(ByteVector& bytes, const char* name) {
    ByteVector handle;
    PutSymbol(handle, name);
    PutBlock(bytes, handle);
}

// An animation-or-chore: the animation handle's block, then the chore's.
inline void PutAnimOrChore(ByteVector& bytes, const char* animation, const char* chore = "") {
    ByteVector both;
    PutHandle(both, animation);
    PutHandle(both, chore);
    PutBlock(bytes, both);
}

// One point: mFlags, the four ease words, steering and transition, time, empty comment.
struct PointBytes {
    uint32_t mFlags = 0;
    uint32_t mEaseOutOpen = 0;
    uint32_t mEaseOutClose = 0;
    uint32_t mEaseInOpen = 0;
    uint32_t mEaseInClose = 0;
    uint32_t mSteering = 0;
    uint32_t mTransition = 0;
    float mTime = 0.0f;
};

struct EntryBytes {
    float mSpeed;
    float mTurn;
    const char* mAnimation;
    float mLength;
    std::vector<PointBytes> mPoints;
    int32_t mClaimedPoints = -1; // a count other than the points that follow
};

// A keyed list of entry indexes: (coordinate, entry).
using KeyList = std::vector<std::pair<float, int32_t>>;

struct GraphBytes {
    int32_t mVersion = 9;
    int32_t mType = 0; // looping
    std::vector<const char*> mParameters = {"speed", "turn"};
    std::vector<float> mDampening = {6.0f, 2.0f};
    std::vector<EntryBytes> mEntries;
    int32_t mGeometryDimensions = 2;
    int32_t mDimensions = 2;
    std::vector<int32_t> mOrder = {0, 1};
    bool mLookup = true;
    // The lookup: one list when mGeometryDimensions is 1; else the outer keys, each with its list.
    KeyList mLookup1;
    std::vector<std::pair<float, KeyList>> mLookup2;
    int32_t mClaimedEntries = -1; // a count other than the entries that follow
};

inline void PutPoint(ByteVector& bytes, const PointBytes& point) {
    for (uint32_t word : {point.mFlags, point.mEaseOutOpen, point.mEaseOutClose, point.mEaseInOpen,
                          point.mEaseInClose, point.mSteering, point.mTransition}) {
        PutU32(bytes, word);
    }
    PutFloat(bytes, point.mTime);
    PutBlockedString(bytes, "");
}

inline void PutEntry(ByteVector& bytes, const EntryBytes& entry) {
    PutFloat(bytes, entry.mSpeed);
    PutFloat(bytes, entry.mTurn);
    PutFloat(bytes, 0.0f);
    PutAnimOrChore(bytes, entry.mAnimation);
    ByteVector points;
    PutU32(points,
           static_cast<uint32_t>(entry.mClaimedPoints >= 0 ? entry.mClaimedPoints
                                                           : static_cast<int32_t>(entry.mPoints.size())));
    for (const PointBytes& point : entry.mPoints) {
        PutPoint(points, point);
    }
    PutBlock(bytes, points);
    PutFloat(bytes, entry.mLength);
    PutBlockedString(bytes, "");
}

// A keyframed list of entry indexes: interpolating keys, tangent unknown.
inline void PutKeys(ByteVector& bytes, const KeyList& keys) {
    ByteVector base;
    PutU64(base, 0); // mName
    PutU32(base, 0); // mFlags
    ByteVector animated;
    PutBlock(animated, base);
    PutBlock(bytes, animated);
    PutU32(bytes, 0); // mMinVal
    PutU32(bytes, 0); // mMaxVal
    ByteVector samples;
    PutU32(samples, static_cast<uint32_t>(keys.size()));
    for (const auto& [time, entry] : keys) {
        PutFloat(samples, time);
        samples.push_back('1');
        PutU32(samples, 0);
        PutU32(samples, static_cast<uint32_t>(entry));
    }
    PutBlock(bytes, samples);
}

inline void PutLookup(ByteVector& bytes, const GraphBytes& graph) {
    if (graph.mGeometryDimensions == 1) {
        PutKeys(bytes, graph.mLookup1);
        return;
    }
    PutU32(bytes, static_cast<uint32_t>(graph.mLookup2.size()));
    for (const auto& [key, list] : graph.mLookup2) {
        PutFloat(bytes, key);
        PutKeys(bytes, list);
    }
}

inline ByteVector GraphSection(const GraphBytes& graph) {
    ByteVector section;
    ByteVector parameters;
    PutU32(parameters, static_cast<uint32_t>(graph.mParameters.size()));
    for (const char* parameter : graph.mParameters) {
        PutSymbol(parameters, parameter);
    }
    PutBlock(section, parameters);
    ByteVector frozen;
    PutU32(frozen, 0);
    PutBlock(section, frozen);
    ByteVector dampening;
    PutU32(dampening, static_cast<uint32_t>(graph.mDampening.size()));
    for (float constant : graph.mDampening) {
        PutFloat(dampening, constant);
    }
    PutBlock(section, dampening);
    ByteVector entries;
    PutU32(entries,
           static_cast<uint32_t>(graph.mClaimedEntries >= 0 ? graph.mClaimedEntries
                                                            : static_cast<int32_t>(graph.mEntries.size())));
    for (const EntryBytes& entry : graph.mEntries) {
        PutEntry(entries, entry);
    }
    PutBlock(section, entries);
    ByteVector type;
    PutU32(type, static_cast<uint32_t>(graph.mType));
    PutBlock(section, type);
    section.push_back('0');  // mDampen
    PutFloat(section, 1.0f); // mfTimeScale
    PutBlockedString(section, "walk");
    PutHandle(section, ""); // mhBlendGraphAuxiliaryChore
    PutU32(section, 0);     // mbInvertParameters
    PutU32(section, static_cast<uint32_t>(graph.mVersion));
    PutU32(section, static_cast<uint32_t>(graph.mGeometryDimensions));
    PutU32(section, static_cast<uint32_t>(graph.mDimensions));
    ByteVector order;
    PutU32(order, static_cast<uint32_t>(graph.mOrder.size()));
    for (int32_t level : graph.mOrder) {
        PutU32(order, static_cast<uint32_t>(level));
    }
    PutBlock(section, order);
    section.push_back(graph.mLookup ? '1' : '0');
    if (graph.mLookup) {
        PutLookup(section, graph);
    }
    return section;
}

// The stored layouts of the blend-graph classes, from their member lists.
inline ClassEntry GraphLayout() {
    const uint32_t graph =
        LayoutCrc(true, {{"mParameters", TypeOf<DCArray<Symbol>>(), true},
                         {"mFrozenParameterNames", TypeOf<DCArray<Symbol>>(), true},
                         {"mDampeningConstants", TypeOf<DCArray<float>>(), true},
                         {"mEntries", TypeOf<DCArray<BlendEntry>>(), true},
                         {"mBlendGraphType", TypeOf<BlendGraph::EnumBlendGraphType>(), true},
                         {"mDampen", TypeOf<bool>(), false},
                         {"mfTimeScale", TypeOf<float>(), false},
                         {"mComment", TypeOf<String>(), true},
                         {"mhBlendGraphAuxiliaryChore", TypeOf<Handle<Chore>>(), true},
                         {"mbInvertParameters", TypeOf<int32_t>(), false},
                         {"mVersion", TypeOf<int32_t>(), false},
                         {"mNumGeometryDimensions", TypeOf<int32_t>(), false},
                         {"mNumDimensions", TypeOf<int32_t>(), false},
                         {"mParameterOrder", TypeOf<DCArray<int32_t>>(), true}});
    return {TypeOf<BlendGraph>()->mHash, graph};
}

inline ClassEntry EntryLayout() {
    const uint32_t entry =
        LayoutCrc(true, {{"mParameterValues", TypeOf<Vector3>(), false},
                         {"mAnimOrChore", TypeOf<AnimOrChore>(), true},
                         {"mCorrespondencePoints", TypeOf<DCArray<CorrespondencePoint>>(), true},
                         {"mfAnimOrChoreLength", TypeOf<float>(), false},
                         {"mComment", TypeOf<String>(), true}});
    return {TypeOf<BlendEntry>()->mHash, entry};
}

inline ClassEntry PointLayout() {
    const uint32_t point = LayoutCrc(true, {{"mFlags", TypeOf<Flags>(), false},
                                            {"mEaseOutStartFlags", TypeOf<Flags>(), false},
                                            {"mEaseOutEndFlags", TypeOf<Flags>(), false},
                                            {"mEaseInStartFlags", TypeOf<Flags>(), false},
                                            {"mEaseInEndFlags", TypeOf<Flags>(), false},
                                            {"mSteeringFlags", TypeOf<Flags>(), false},
                                            {"mTransitionFlags", TypeOf<Flags>(), false},
                                            {"mfTime", TypeOf<float>(), false},
                                            {"mComment", TypeOf<String>(), true}});
    return {TypeOf<CorrespondencePoint>()->mHash, point};
}

// The classes of the lookup's keyed lists of entry indexes, as they are first met.
inline std::vector<ClassEntry> LookupClasses() {
    return {Current(TypeOf<KeyframedValue<int32_t>>()), Current(TypeOf<AnimatedValueInterface<int32_t>>()),
            Current(TypeOf<AnimationValueInterfaceBase>()),
            Current(TypeOf<KeyframedValue<int32_t>::Sample>())};
}

// A class list with the lookup's classes added at its end when the graph has a lookup.
inline std::vector<ClassEntry> WithLookup(std::vector<ClassEntry> classes, bool lookup) {
    if (lookup) {
        const std::vector<ClassEntry> keyed = LookupClasses();
        classes.insert(classes.end(), keyed.begin(), keyed.end());
    }
    return classes;
}

// The class list a reader needs: the layouts of the graph, its entries and points, then the
// anim-or-chore, the graph-type enum and the lookup's classes (when the graph has one).
inline std::vector<ClassEntry> GraphClasses(bool lookup = true) {
    return WithLookup({GraphLayout(), EntryLayout(), PointLayout(), Current(TypeOf<AnimOrChore>()),
                       Current(TypeOf<BlendGraph::EnumBlendGraphType>())},
                      lookup);
}

inline ByteVector GraphFile(const GraphBytes& graph) {
    return MakeFile(GraphClasses(), GraphSection(graph));
}

struct ManagerBytes {
    float mTransitionTime = 0.3f;
    const char* mIdleAnimation = "";
    bool mbUseAnimationMoverData = true;
    const char* mStartGraph = "";
    const char* mLoopGraph = "";
    const char* mStopGraph = "";
    const char* mTurnToFaceGraph = "";
    int32_t mVersion = 0;
    bool mbUseAlgorithmicHeadTurn = false;
    // Steering velocities (max, min, degrees), leans (max, min, percent), walk and run scales.
    float mTail[6] = {700.0f, 100.0f, 100.0f, 50.0f, 1.1f, 1.37f};
};

inline ByteVector ManagerSection(const ManagerBytes& manager) {
    ByteVector section;
    PutFloat(section, manager.mTransitionTime);
    PutAnimOrChore(section, manager.mIdleAnimation);
    section.push_back(manager.mbUseAnimationMoverData ? '1' : '0');
    for (const char* graph :
         {manager.mStartGraph, manager.mLoopGraph, manager.mStopGraph, manager.mTurnToFaceGraph}) {
        PutHandle(section, graph);
    }
    PutU32(section, static_cast<uint32_t>(manager.mVersion));
    section.push_back(manager.mbUseAlgorithmicHeadTurn ? '1' : '0');
    for (float value : manager.mTail) {
        PutFloat(section, value);
    }
    return section;
}

inline std::vector<ClassEntry> ManagerClasses() {
    const uint32_t layout = LayoutCrc(true, {{"mfTransitionTime", TypeOf<float>(), false},
                                             {"mIdleAnimOrChore", TypeOf<AnimOrChore>(), true},
                                             {"mbUseAnimationMoverData", TypeOf<bool>(), false},
                                             {"mhFreewalkStartGraph", TypeOf<Handle<BlendGraph>>(), true},
                                             {"mhFreewalkLoopGraph", TypeOf<Handle<BlendGraph>>(), true},
                                             {"mhFreewalkStopGraph", TypeOf<Handle<BlendGraph>>(), true},
                                             {"mhTurnToFaceGraph", TypeOf<Handle<BlendGraph>>(), true},
                                             {"mVersion", TypeOf<int32_t>(), false},
                                             {"mbUseAlgorithmicHeadTurn", TypeOf<bool>(), false},
                                             {"mfMaxManualSteeringVelocityInDegrees", TypeOf<float>(), false},
                                             {"mfMinManualSteeringVelocityInDegrees", TypeOf<float>(), false},
                                             {"mfMaxLeanInPercentVelocity", TypeOf<float>(), false},
                                             {"mfMinLeanInPercentVelocity", TypeOf<float>(), false},
                                             {"mfWalkSpeedScale", TypeOf<float>(), false},
                                             {"mfRunSpeedScale", TypeOf<float>(), false}});
    return {{TypeOf<BlendGraphManager>()->mHash, layout}, Current(TypeOf<AnimOrChore>())};
}

inline ByteVector ManagerFile(const ManagerBytes& manager) {
    return MakeFile(ManagerClasses(), ManagerSection(manager));
}

} // namespace blend_graph_bytes
