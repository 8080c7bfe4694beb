/*
 * Describes, reads, writes and upgrades a blend graph, and makes the instances that play it. A
 * read clears the old contents, takes in the described members, converts older layouts, reads the
 * lookup in the form chosen by the dimension count, and last pads the dampening constants. That
 * order matters, because the conversion may set the dimension count the lookup depends on. A write
 * stamps the current version first and takes the same path without the conversion and the padding.
 */
#include "GameEngine/Animation/BlendGraph/BlendGraph.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Descriptions/MapDescriptions.h"
#include "Core/Diagnostics/LoadRefusal.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphInst.h"
#include "GameEngine/Chore/Chore.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

namespace {

// Runs the reflected serialize operation of T, so one call covers whichever of the three lookup
// forms std::visit hands over.
template <typename T>
int32_t SerializeValue(T& value, MetaStream& stream) {
    return Meta::PerformOperation(&value, GetMetaClassDescription<T>(), nullptr, MetaOperation_Serialize,
                                  &stream);
}

} // namespace

void BlendGraph::DescribeMeta(MetaClassBuilder<BlendGraph>& meta) {
    meta.Extension("bgh")
        .DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &BlendGraph::MetaOp_Serialize>()
        .Member<&BlendGraph::mParameters>("mParameters")
        .Member<&BlendGraph::mFrozenParameterNames>("mFrozenParameterNames")
        .Member<&BlendGraph::mDampeningConstants>("mDampeningConstants")
        .Member<&BlendGraph::mEntries>("mEntries")
        .Member<&BlendGraph::mBlendGraphType>("mBlendGraphType")
        .Member<&BlendGraph::mDampen>("mDampen")
        .Member<&BlendGraph::mfTimeScale>("mfTimeScale")
        .Member<&BlendGraph::mComment>("mComment")
        .Member<&BlendGraph::mhBlendGraphAuxiliaryChore>("mhBlendGraphAuxiliaryChore")
        .Member<&BlendGraph::mbInvertParameters>("mbInvertParameters", MetaMemberFlag_DialogMember)
        .Member<&BlendGraph::mVersion>("mVersion", MetaMemberFlag_DialogMember)
        .Member<&BlendGraph::mNumGeometryDimensions>("mNumGeometryDimensions", MetaMemberFlag_DialogMember)
        .Member<&BlendGraph::mNumDimensions>("mNumDimensions", MetaMemberFlag_DialogMember)
        .Member<&BlendGraph::mParameterOrder>("mParameterOrder", MetaMemberFlag_DialogMember);
}

// Leaves mVersion as the file had it, since SerializeLookup still tests it for 0 afterwards. A
// version 4 file skips the first step and takes the point conversion, and the frozen names too if
// it is one-shot.
void BlendGraph::UpgradeAfterRead(MetaStream& stream) {
    if (mVersion < 4) {
        mNumGeometryDimensions = mNumDimensions; // the lookup had as many levels as parameters
    }
    // Equal counts of frozen names and parameters make BlendGraphInst::Update keep the first
    // weights of a one-shot graph.
    if (mVersion < 5 && !IsLooping()) {
        mFrozenParameterNames = mParameters; // one-shot graphs read every parameter once
    }
    if (mVersion < 6) {
        for (int32_t entry = 0; entry < mEntries.GetSize(); ++entry) {
            DCArray<CorrespondencePoint>& points = mEntries[entry].mCorrespondencePoints;
            for (int32_t point = 0; point < points.GetSize(); ++point) {
                points[point].UnpackOldFlags();
            }
        }
    }
    // A version 8 file needs none of the steps above, yet it is still marked as converted.
    if (mVersion < kCurrentVersion) {
        stream.AddStreamFlags(MetaStream::kStreamFlag_ConvertedMember);
    }
}

// The variant's index doubles as the dimension count: BlendGridLookup1 is alternative 1, and so on
// up to 3. Reordering the alternatives of Lookup would break the comparison made when writing.
bool BlendGraph::SerializeLookup(MetaStream& stream, bool reading) {
    bool present = false;
    if (!reading) {
        // Only the form the file's dimension count names can be read back; any other is left out.
        present = HasLookup() && (mNumGeometryDimensions < 1 || mNumGeometryDimensions > 3 ||
                                  static_cast<int32_t>(mLookup.index()) == mNumGeometryDimensions);
    }
    stream.SerializeBool(&present);
    if (reading) {
        mLookup = std::monostate();
        // The bool is consumed even for version 0, but no lookup is read after it.
        if (!present || mVersion == 0) {
            return true;
        }
        switch (mNumGeometryDimensions) {
        case 1:
            mLookup.emplace<BlendGridLookup1>();
            break;
        case 2:
            mLookup.emplace<BlendGridLookup2>();
            break;
        case 3:
            mLookup.emplace<BlendGridLookup3>();
            break;
        default:
            return true; // no form is stored for other counts
        }
    } else if (!present || mNumGeometryDimensions < 1 || mNumGeometryDimensions > 3) {
        // With a count outside 1 to 3 the bool may have been written as true although no lookup
        // follows; the reader's default case matches this.
        return true;
    }
    return std::visit(
        [&stream](auto& lookup) {
            if constexpr (std::is_same_v<std::decay_t<decltype(lookup)>, std::monostate>) {
                return true;
            } else {
                return SerializeValue(lookup, stream) == MetaOpResult_Succeed;
            }
        },
        mLookup);
}

int32_t BlendGraph::MetaOp_Serialize(void* object, MetaClassDescription* description,
                                     MetaMemberDescription* member, void* userData) {
    if (object == nullptr || userData == nullptr) {
        return MetaOpResult_Error;
    }
    BlendGraph& graph = *static_cast<BlendGraph*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    const bool reading = stream.GetMode() == MetaStream::eMetaStream_Read;
    if (!reading) {
        // Writing changes the graph itself: its version in memory becomes the current one before
        // the members go out.
        graph.mVersion = kCurrentVersion;
    } else {
        // What is read replaces what the graph held (the array readers append).
        graph.mLookup = std::monostate();
        graph.mParameters.ClearElements();
        graph.mFrozenParameterNames.ClearElements();
        graph.mDampeningConstants.ClearElements();
        graph.mEntries.ClearElements();
        graph.mParameterOrder.ClearElements();
    }
    if (Meta::DefaultSerialize(object,
                               description != nullptr ? description : GetMetaClassDescription<BlendGraph>(),
                               member, &stream) != MetaOpResult_Succeed ||
        (reading && stream.HasReadError())) {
        if (reading) {
            RecordLoadRefusal("the blend graph's members could not be read");
        }
        return MetaOpResult_Error;
    }
    if (reading) {
        graph.UpgradeAfterRead(stream);
    }
    const bool lookupDone = graph.SerializeLookup(stream, reading);
    if (!reading) {
        return lookupDone ? MetaOpResult_Succeed : MetaOpResult_Error;
    }
    if (!lookupDone || stream.HasReadError()) {
        graph.mLookup = std::monostate();
        RecordLoadRefusal("the blend graph's lookup is damaged or cut short");
        return MetaOpResult_Error;
    }
    // A file with one constant and three dimensions keeps its own first value and gains 2 and 2;
    // one with no constants and two dimensions gets 6 and 2. Constants already present are not
    // replaced.
    for (int32_t index = graph.mDampeningConstants.GetSize(); index < graph.mNumDimensions && index < 3;
         ++index) {
        graph.mDampeningConstants.Push(kDefaultDampening[index]);
    }
    return MetaOpResult_Succeed;
}

// The instance reaches the graph through mhSelf, not through this object. While that handle is
// empty, Initialize returns early and the instance comes back without entries.
std::unique_ptr<BlendGraphInst> BlendGraph::CreateInstance(Agent* agent,
                                                           const Ptr<PlaybackController>& controller,
                                                           bool includeMoverValues) const {
    auto instance = std::make_unique<BlendGraphInst>(agent, controller, mhSelf);
    instance->Initialize(includeMoverValues);
    return instance;
}
