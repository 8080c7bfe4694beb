// ChoreResource: one resource on a chore's time line (an animation, sound, language line,
// camera, another chore ...) played in timed blocks, with its control curves ("time",
// "contribution" ...) and per-resource properties (enabling rule, clip filter, agent remap,
// keyed set-up values). Owned by its chore, which addresses resources by index.
//
// Stored form (its own serialize operation): the members mVersion to mAAStatus, each in its own
// block unless its class is stored bare; then, only when mbEmbedded is true, the embedded
// object: the Symbol of its concrete class, the Symbol of the handle's class (both as String
// texts in a version 0 record) and the object in its concrete class's form. A writer decides
// whether the object is there before the members are written, so a record never announces an
// object that does not follow. Every write stores version 2.
//
// Invariants: an embedded resource's handle names an uncached record holding its object, with
// one lock and the never-unload mark taken by this resource; an agent resource holds no handle.
//
// Threads: main thread only.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Meta/Types/EngineInlineDescriptions.h"
#include "Meta/Types/EnumDescriptions.h"

#include <cstdint>

class Chore;
class Rule;

class ChoreResource {
public:
    // Bits of mFlags.
    static constexpr uint32_t kFlag_ControllerFlag10000 = 0x4;
    static constexpr uint32_t kFlag_Blocking = 0x10;
    static constexpr uint32_t kFlag_PathBlocking = 0x800;
    static constexpr uint32_t kFlag_Cut = 0x1000;
    static constexpr uint32_t kFlag_FromBaseChore = 0x2000;
    static constexpr uint32_t kFlag_MasterCut = 0x4000;
    static constexpr uint32_t kFlag_ControllerFlag8000000 = 0x10000;
    static constexpr uint32_t kFlag_ControllerFlag10000000 = 0x20000;
    static constexpr uint32_t kFlag_StartFromAgentTransform = 0x40000;

    // The version every write stores.
    static constexpr int32_t kWriteVersion = 2;

    // The keys of mResourceProperties read by chores, known by their Symbols only.
    static constexpr uint64_t kEnabledRuleKey = 0xEB5C378A30AAB3CCull;
    static constexpr uint64_t kClipFilterKey = 0xED39F3E4AC2A7429ull;
    static constexpr uint64_t kAgentRemapKey = 0xD3F307F7BC0FEEA8ull;
    static constexpr uint64_t kKeyedValuesKey = 0xA0CDEF2C704C1F56ull;

    // One block of the time line.
    struct Block {
        float mStartTime = 0.0f;
        float mEndTime = 0.0f;
        bool mbLoopingBlock = false;
        float mScale = 1.0f;
        // Editor selection; never stored.
        bool mbSelected = false;

        static void DescribeMeta(MetaClassBuilder<Block>& meta);
    };

    ChoreResource();
    ChoreResource(const ChoreResource&) = delete;
    ChoreResource& operator=(const ChoreResource&) = delete;
    // Releases the handle first (ReleaseResourceHandle).
    ~ChoreResource();

    Animation& GetControlAnimation() { return mControlAnimation; }
    // The control value of that name and kind (0: any kind), or null.
    AnimationValueInterfaceBase* FindControlValue(const Symbol& name, int32_t kind) const;
    // The first block's start when there is a block and it is above 0, else 0.
    float GetStartTime() const;
    void SetChore(Chore* chore) { mpChore = chore; }
    Chore* GetChore() const { return mpChore; }
    void SetEnabled(bool enabled) { mbEnabled = enabled; }
    void SetPriority(int32_t priority) { mPriority = priority; }
    void SetIsAgentResource(bool on) { mbIsAgentResource = on; }
    void SetResourceHandle(const HandleBase& handle) { mhObject = handle; }

    // Whether the enabling-rule key is in the properties or their parents.
    bool HasEnabledRule();
    // The enabling rule, its key created (class Rule) when missing; rule flag 0x40 set. Null only
    // when the key holds another class or cannot be made.
    Rule* GetEnabledRule();
    // With kFlag_FromBaseChore, the per-agent clip filter under its key (parents searched), else
    // null.
    PerAgentClipResourceFilter* GetClipFilter();
    // The agent remap (parents searched), or null.
    Map<String, String>* GetAgentRemap();

    // Lets go of the object: nothing for an agent resource or an empty handle; an embedded
    // object loses this resource's lock and never-unload mark and is unloaded; the handle is
    // cleared.
    void ReleaseResourceHandle();
    // ReleaseResourceHandle, then no blocks.
    void Reset();
    // For an enabled resource whose object is loaded or loads: runs the object's own
    // load-and-lock operation on it. Nothing otherwise.
    void LoadAndLockResource();

    // Binds the resource to the object of that name and class (class null: the cache decides):
    // unless the resource is an agent resource, embedded or from the base chore, the handle is
    // looked up by name. Without keepLength the length comes from the object's length operation
    // and the object's class sets up the control curves (operation 2); without an object the
    // length is 0 and the default curves are added (agent resources excepted). A chore object's
    // master cut gives the length of a chore resource not from the base chore.
    void SetResource(const Symbol& name, MetaClassDescription* type, bool keepLength);
    // A non-empty name marks the resource embedded (once) and binds it with no class, taking a
    // lock and the never-unload mark on the object's record; an empty name undoes that.
    void SetEmbedded(const Symbol& name);

    // The default of operation 2: adds the control curves "time" (kind 1) and "contribution"
    // (kind 2), KeyframedValue<float> with bounds 0 and 1, each only when no value of that name
    // exists. userData is the ChoreResource. Always 1.
    static int32_t DefaultSetupChoreResource(void* object, MetaClassDescription* description,
                                             MetaMemberDescription* member, void* userData);
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<ChoreResource>& meta);

    // Owning chore; not stored.
    Chore* mpChore = nullptr;
    int32_t mVersion = 0;
    Symbol mResName;
    float mResLength = 2.0f;
    int32_t mPriority = 1;
    Flags mFlags;
    String mResourceGroup;
    HandleBase mhObject;
    Animation mControlAnimation;
    DCArray<Block> mBlocks;
    bool mbNoPose = false;
    bool mbEmbedded = false;
    bool mbEnabled = true;
    bool mbIsAgentResource = false;
    bool mbViewGraphs = false;
    bool mbViewEmptyGraphs = true;
    bool mbViewProperties = false;
    bool mbViewResourceGroups = false;
    PropertySet mResourceProperties;
    Map<Symbol, float> mResourceGroupInclude;
    AutoActStatus mAAStatus;

private:
    int32_t ReadEmbedded(MetaStream& stream);
    int32_t WriteEmbedded(MetaStream& stream);
};

template <>
struct PtrTraits<ChoreResource> : PtrHookNone<ChoreResource> {};

ENGINE_TYPE_NAME(ChoreResource);
ENGINE_TYPE_NAME_AS(ChoreResource::Block, "ChoreResource::Block");
