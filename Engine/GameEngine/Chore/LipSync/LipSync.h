// LipSync: the first lip-sync driver. It lives on one agent (object data of the agent's node)
// and moves the agent's mouth from four of the agent's properties: two phoneme-key properties
// ("Phoneme" and "Phoneme Override"), the phoneme table and an on/off switch. For every table
// the agent has named it keeps a table entry: one mixer animation played on the agent under a
// table controller, and one child controller per phoneme instance whose contribution follows a
// curve up to the key's target, around it and back to zero, once per frame.
//
// Invariants: an instance is either idle (stopped, contribution 0, priority 11000, in its
// entry's idle map) or active (playing, in its entry's active list, oldest first); instances are
// freed only with their entry. mCurrentTable is null or an entry of mTableEntries. An entry
// that is neither current nor playing a phoneme is destroyed by the next update. While no
// phoneme plays in any entry after an update, mNextPriority is back at 11100.
//
// Lifetime: created by the module set-up of agents inheriting "module_lipsync.prop" and owned
// by the agent's node, which deletes it; destruction destroys every entry (killing its
// controllers) and removes the key callbacks. A copy (the reflected copy-construct) takes the
// agent, the current key, the priority counter and the switch, but no entries and no callbacks.
// Threads: main thread only.
#pragma once

#include "Animation/PhonemeKey.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Periodic.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Chore/LipSync/PhonemeTable.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>
#include <map>

class Agent;
class PropertySet;
class ResourceConcreteLocation;

class LipSync : public Periodic {
public:
    // The module's keys (Symbol values; its mouth animation key is
    // ActingNames::kMumbleMouthAnimation); the last exists only as its value.
    static constexpr uint64_t kPhonemeKey = 0x5838DDBED0B5F83Dull;
    static constexpr uint64_t kPhonemeOverrideKey = 0x897169E25D17F0A4ull;
    static constexpr uint64_t kPhonemeTableKey = 0x1641E320E6AB658Dull;
    static constexpr uint64_t kPhonemeEnableKey = 0x03A705213E7CB2A7ull;
    static constexpr uint64_t kSecondMumbleAnimationKey = 0x70B9C4B9E5879A67ull;
    static constexpr const char* kModuleFileName =
        ModulePropertyNames::GetText(ModulePropertyName::ModuleLipSync);

    static constexpr int32_t kIdlePriority = 11000;
    static constexpr int32_t kFirstPhonemePriority = 11100;
    static constexpr int32_t kPriorityStep = 100;

    // One phoneme animation under its own controller (a child of the table controller).
    struct PhonemeInstance {
        PhonemeInstance* mpPrev = nullptr;
        PhonemeInstance* mpNext = nullptr;
        Ptr<PlaybackController> mpController;
        Symbol mPhoneme;
        float mElapsed = 0.0f;
        float mFadeInTime = 0.0f;
        float mHoldTime = 0.0f;
        float mFadeOutTime = 0.0f;
        float mTargetContribution = 0.0f;
    };

    // The driver's state for one phoneme table. Owned by mTableEntries (counted, deleted when
    // the map lets it go); its table's record holds one lock more while it exists.
    struct TableEntry {
        TableEntry() = default;
        TableEntry(const TableEntry&) = delete;
        TableEntry& operator=(const TableEntry&) = delete;
        // Kills and releases the table controller and every phoneme controller that is not
        // externally driven, frees the instances, gives back the lock.
        ~TableEntry();

        Handle<PhonemeTable> mhTable;
        Animation mMixAnimation;
        Ptr<PlaybackController> mpTableController;
        std::multimap<Symbol, PhonemeInstance*, Symbol::CompareCRC> mIdleInstances;
        int32_t mActiveCount = 0;
        PhonemeInstance* mpFirstActive = nullptr;
        PhonemeInstance* mpLastActive = nullptr;
        // References held by Ptr values; the entry is deleted at zero.
        AtomicRefCount mRefCount;
    };

    LipSync() = default;
    LipSync(const LipSync& other);
    LipSync& operator=(const LipSync&) = delete;
    ~LipSync() override;

    // Builds the module's property set with its six keys and defaults, in order.
    static void BuildModuleProperties(PropertySet& set);
    // Stores that set as "module_lipsync.prop" in location; false when it was not written.
    static bool RegisterModuleProperties(const Ptr<ResourceConcreteLocation>& location);
    // When the agent inherits moduleFile: a new driver bound to the agent, owned by its node.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
    // The module set-up installed under slot 20: SetupAgent, then LipSync2::CreateForAgent.
    static void SetupModule(Agent* agent, const Handle<PropertySet>& moduleFile);
    // The driver on an agent's node; null when it has none.
    static LipSync* Of(Agent* agent);

    // Detaches from the previous agent, keeps agent, registers the four key callbacks and calls
    // them once with the keys' current values.
    void SetAgent(Agent* agent);
    void DetachFromAgent();

    void OnPhonemeChanged(const PhonemeKey& key);
    void OnPhonemeTableChanged(const Handle<PhonemeTable>& table);
    void OnPhonemeEnableChanged(bool enabled);

    void Update() override;
    // The per-frame work with an explicit delta in seconds (Update passes the frame's delta).
    void UpdateWithDelta(float delta);

    // The contribution of a phoneme at elapsed seconds t for fade-in a, hold h, fade-out o and
    // target g: the uniform Catmull-Rom segments through 0, g, g, 0 at 0, a, a + h, a + h + o.
    static float CurveContribution(float t, float a, float h, float o, float g);

    Agent* GetAgent() const { return mAgent.Get(); }
    TableEntry* GetCurrentTable() const { return mCurrentTable; }
    int32_t GetTableEntryCount() const { return static_cast<int32_t>(mTableEntries.size()); }
    TableEntry* FindTableEntry(const Symbol& tableName) const;
    int32_t GetNextPriority() const { return mNextPriority; }
    const PhonemeKey& GetCurrentKey() const { return mCurrentKey; }
    bool IsEnabled() const { return mbEnabled; }

    static void DescribeMeta(MetaClassBuilder<LipSync>& meta);

private:
    // A new entry for a table that loads; null otherwise.
    Ptr<TableEntry> CreateTableEntry(const Handle<PhonemeTable>& table);
    // A new idle instance of key's phoneme in entry; null when the phoneme shows nothing.
    PhonemeInstance* CreatePhonemeInstance(TableEntry& entry, const PhonemeKey& key);
    PhonemeInstance* ActivatePhoneme(TableEntry& entry, const PhonemeKey& key);
    void UpdateTableEntry(TableEntry& entry, float delta);
    static void Deactivate(TableEntry& entry, PhonemeInstance* instance);

    Ptr<Agent> mAgent;
    TableEntry* mCurrentTable = nullptr;
    // Keyed by the table resource's name; owns the entries.
    Map<Symbol, Ptr<TableEntry>> mTableEntries;
    int32_t mNextPriority = kFirstPhonemePriority;
    PhonemeKey mCurrentKey;
    bool mbEnabled = true;
};

ENGINE_TYPE_NAME(LipSync);
ENGINE_TYPE_NAME(LipSync::TableEntry);

template <>
struct PtrTraits<LipSync::TableEntry>
    : PtrHookCountedDeleting<LipSync::TableEntry, &LipSync::TableEntry::mRefCount> {};

// The lip-sync types and the module set-up of slot 20 (the lip-sync module): the first driver,
// then the second (LipSync2::CreateForAgent).
void RegisterLipSyncTypes();
