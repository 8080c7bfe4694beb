// BlendGraph ("bgh"): a set of animations or chores, its entries, placed at points of a
// parameter space of one to three dimensions (for walking: how fast, how sharply turning), with
// a precomputed lookup from a parameter point to the entries around it. An instance reads the
// named agent properties each frame, weights the entries by the lookup and plays them in phase
// through their correspondence points.
//
// The lookup's form follows mNumGeometryDimensions: a keyframed value of entry indexes (1), a map
// of them keyed by the outer parameter (2), or a map of such maps (3); mParameterOrder says
// which parameter keys each level. Files carry mVersion; older layouts are upgraded on reading
// (see MetaOp_Serialize), and a written graph always carries the current version.
//
// Invariant: mLookup holds at most one form, the one the reader made for mNumGeometryDimensions
// (or the one a caller set); a copy copies it deeply. A loaded graph is not changed while
// instances use it.
//
// Threads: loaded by the loader's thread, used on the main thread.
#pragma once

#include "Animation/BlendGraphGridLookup.h"
#include "Containers/Templates/DCArray.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Animation/BlendGraph/BlendEntry.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaEnum.h"

#include <cstdint>
#include <memory>
#include <variant>

class Agent;
class BlendGraphInst;
class Chore;
class PlaybackController;
class MetaStream;

class BlendGraph {
public:
    // The layout version written.
    static constexpr int32_t kCurrentVersion = 9;
    // Smoothing constants of parameters 0, 1 and 2 that a file leaves out.
    static constexpr float kDefaultDampening[3] = {6.0f, 2.0f, 2.0f};

    enum : int32_t { eBlendgraph_Looping = 0, eBlendgraph_NonLooping = 1 };
    struct EnumBlendGraphType : EnumBase {
        int32_t mVal = eBlendgraph_Looping;
        static constexpr MetaEnumValue kMetaEnumValues[] = {
            {"eBlendgraph_Looping", eBlendgraph_Looping}, {"eBlendgraph_NonLooping", eBlendgraph_NonLooping}};
    };

    using Lookup = std::variant<std::monostate, BlendGridLookup1, BlendGridLookup2, BlendGridLookup3>;

    bool IsLooping() const { return mBlendGraphType.mVal != eBlendgraph_NonLooping; }
    bool HasLookup() const { return mLookup.index() != 0; }
    // The lookup of the given form, or null when the graph holds another form or none.
    const BlendGridLookup1* GetLookup1() const { return std::get_if<BlendGridLookup1>(&mLookup); }
    const BlendGridLookup2* GetLookup2() const { return std::get_if<BlendGridLookup2>(&mLookup); }
    const BlendGridLookup3* GetLookup3() const { return std::get_if<BlendGridLookup3>(&mLookup); }

    static void DescribeMeta(MetaClassBuilder<BlendGraph>& meta);

    // Remembers the handle this graph is loaded under, which its instances play through. The
    // owner of the graph's handle sets it before it makes instances.
    void SetSelfHandle(const Handle<BlendGraph>& self) { mhSelf = self; }
    const Handle<BlendGraph>& GetSelfHandle() const { return mhSelf; }
    // A new initialized instance playing this graph (through the self handle) for agent under
    // controller; mover values join its output when includeMoverValues is set. The caller owns it.
    std::unique_ptr<BlendGraphInst> CreateInstance(Agent* agent, const Ptr<PlaybackController>& controller,
                                                   bool includeMoverValues) const;

    // The file form: the members in description order (mVersion set to the current version when
    // writing), then on reading the upgrades of older layouts, then a bool saying whether a
    // lookup follows and the lookup in the form mNumGeometryDimensions names, and on reading
    // the dampening constants padded with the defaults up to min(mNumDimensions, 3). A graph
    // that could not be read whole is left without a lookup and the read fails, the reason
    // recorded for the load's refusal line.
    static int32_t MetaOp_Serialize(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);

    int32_t mNumDimensions = 0;
    int32_t mNumGeometryDimensions = 0;
    int32_t mVersion = 0;
    DCArray<Symbol> mParameters;
    // Parameters a one-shot graph reads once, when it starts.
    DCArray<Symbol> mFrozenParameterNames;
    // The spring constant of each parameter's smoothing.
    DCArray<float> mDampeningConstants;
    DCArray<BlendEntry> mEntries;
    Lookup mLookup;
    EnumBlendGraphType mBlendGraphType;
    bool mDampen = false;
    // Playback-rate factor, applied when above 0.
    float mfTimeScale = 1.0f;
    String mComment;
    Handle<Chore> mhBlendGraphAuxiliaryChore;
    // Stored as a 32-bit word (non-zero is true); kept for the file, not read by the evaluation.
    int32_t mbInvertParameters = 0;
    // For each lookup level, which parameter (0, 1 or 2) keys it.
    DCArray<int32_t> mParameterOrder;

private:
    // Not described: the run-time handle of this graph, set by SetSelfHandle.
    Handle<BlendGraph> mhSelf;

    // Upgrades a graph just read from a layout older than the current one; sets
    // MetaStream::kStreamFlag_ConvertedMember on stream for layouts before version 9.
    void UpgradeAfterRead(MetaStream& stream);
    // Reads or writes the lookup-present bool and the lookup.
    bool SerializeLookup(MetaStream& stream, bool reading);
};
ENGINE_TYPE_NAME(BlendGraph);
ENGINE_TYPE_NAME_AS(BlendGraph::EnumBlendGraphType, "BlendGraph::EnumBlendGraphType");
