// ResourcePatchSet: a named, prioritised resource set. Each of its mappings places a source
// location (a folder, an archive, a logical location) inside a destination logical location;
// while the set is enabled every mapping is a child entry of its destination, added under the
// set's name at the set's priority, so turning sets on and off changes which file a resource
// name resolves to. Base data, patches, downloadable content, localisations and the user's
// folder are all sets.
//
// Changing what is mapped first tries to unload the loaded resources that the change could
// redirect (those the affected sources supply), and every change ends with a refresh of the
// handle cache's lookup locations. Enabled sets are remembered in the engine preferences when
// a preferences source is installed.
//
// Invariants:
// - A set is on the global list (in creation order) from construction to destruction; the
//   registry maps a name to the newest set given that name, and an entry never outlives the
//   set it points to.
// - A set is on the unresolved list exactly when its last resolve failed.
// - While the set is enabled, its first miAppliedCount mappings are child entries of their
//   destinations under the set's name; mappings added later wait for the next apply.
// - Counted references (Ptr) do not own a set: sets are deleted explicitly (directly, by
//   Reconfigure for sets marked for destruction, or by DestroyAll at shut-down).
//
// Threads: main thread only, except the reference count, which changes atomically. The
// locations guard their own child entries.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/TypeName.h"
#include "Resources/Locations/ResourceAddress.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLogicalLocation.h"

#include <cstdint>
#include <set>
#include <vector>

class PropertySet;
class ResourcePatchSet;

// Adds delta to the set's reference count (atomic); nothing happens at zero.
void ResourcePatchSetPtrAdjustRefCount(ResourcePatchSet* set, int32_t delta) noexcept;

template <>
struct PtrTraits<ResourcePatchSet> {
    static void AdjustRefCount(ResourcePatchSet* set, int32_t delta) noexcept {
        ResourcePatchSetPtrAdjustRefCount(set, delta);
    }
};

class ResourcePatchSet {
public:
    enum Flag : uint32_t {
        eEnabled = 0x2,
        eDynamic = 0x4,
        eBootable = 0x8,
        eSticky = 0x10,
        eMarkedForDestroy = 0x20,
    };

    // One mapping: the location named mSrcLocation is placed in the logical location named
    // mDstLocation. Both are looked up by name among all locations when the set is applied.
    struct SetData {
        Symbol mSrcLocation;
        Symbol mDstLocation;

        static void DescribeMeta(MetaClassBuilder<SetData>& meta) {
            meta.Member<&SetData::mSrcLocation>("mSrcLocation")
                .Member<&SetData::mDstLocation>("mDstLocation");
        }
    };

    // The sets a reconfiguration disables and enables.
    using SetList =
        std::set<ResourcePatchSet*, std::less<ResourcePatchSet*>, StdAllocator<ResourcePatchSet*>>;

    // Keys of the engine preferences that remember the enabled sets: name -> priority of every
    // enabled set (Map<Symbol,int>), and the names of the enabled sticky sets (Set<Symbol>).
    static constexpr uint64_t kEnabledSetsKey = 0x457A3C9CA3A91D71ull;
    static constexpr uint64_t kStickySetsKey = 0x0DB43AF135F77F7Full;

    // Empty name, priority 0, no flags, no mappings; appended to the global list.
    ResourcePatchSet();
    // Erases the registry entry that points to this set and leaves both lists. The set's
    // entries in its destinations are not removed: disable the set first.
    virtual ~ResourcePatchSet();
    ResourcePatchSet(const ResourcePatchSet&) = delete;
    ResourcePatchSet& operator=(const ResourcePatchSet&) = delete;

    // Moves the set's registry entry from its old name to name (none for the empty name); an
    // entry of another set under name now points here.
    void SetName(const Symbol& name);
    const Symbol& GetName() const { return mName; }
    // Stored with '\\' turned into '/'; a folder of the machine's, so its letter case is kept.
    void SetDirectory(const String& directory);
    const String& GetDirectory() const { return mDirectory; }
    void SetPriority(int32_t priority) { miPriority = priority; }
    int32_t GetPriority() const { return miPriority; }
    uint32_t GetFlags() const { return mFlags; }
    void SetFlags(uint32_t flags) { mFlags |= flags; }
    void ClearFlags(uint32_t flags) { mFlags &= ~flags; }
    bool IsEnabled() const { return (mFlags & eEnabled) != 0; }
    int32_t GetRefCount() const { return mRefCount.Get(); }

    // Appends a mapping. Added while the set is enabled, it takes effect at the next apply.
    void AddMapping(const Symbol& source, const Symbol& destination);
    const DCArray<SetData>& GetMappings() const { return mMappings; }

    // Looks every mapping's locations up; false (and the set joins the unresolved list) when
    // one is missing, true (and the set leaves that list) otherwise.
    bool Resolve();
    bool IsUnresolved() const;

    // Enabled already: true. Otherwise resolves (false when that fails); with check, unloads
    // the loaded resources the set's sources supply; applies when check is off, the unload
    // succeeded or force is on, then refreshes the cache and answers true; otherwise false
    // and nothing is mapped.
    bool Enable(bool check, bool force);
    // Unloads the loaded resources the set's sources supply; when one stays loaded and force
    // is off, appends the names left to failed (when given) and answers false, changing
    // nothing. Otherwise removes the set's mappings, refreshes the cache and answers true.
    bool Disable(bool force, DCArray<Symbol>* failed = nullptr);
    // The next Reconfigure disables and deletes the set.
    void MarkForDestroy() { mFlags |= eMarkedForDestroy; }

    // The first source location, in mapping order, that finds name (only mounted sources when
    // activeOnly); null when none does.
    Ptr<ResourceConcreteLocation> FindLocation(const Symbol& name, bool activeOnly);
    // The address of name inside the location FindLocation (all sources) finds; the empty
    // address when none does.
    ResourceAddress GetResourceAddress(const Symbol& name);

    // The set registered under name, or null.
    static Ptr<ResourcePatchSet> Find(const Symbol& name);
    // Disables toDisable and every set marked for destruction, deletes the marked ones,
    // enables toEnable (in creation order, so equal priorities keep a stable precedence),
    // unloads what the change redirects and refreshes the cache once. Sets of toEnable that
    // do not resolve stay disabled and wait on the unresolved list. The pointers must be live
    // sets.
    static void Reconfigure(const SetList& toDisable, const SetList& toEnable);
    // Shut-down: empties the unresolved list, deletes every set, oldest first.
    static void DestroyAll();
    // The names of all sets; the names and sets. A non-null second argument collects nothing.
    static void CollectAll(Set<Symbol>& names, const void* mustBeNull = nullptr);
    static void CollectAll(Map<Symbol, Ptr<ResourcePatchSet>>& sets, const void* mustBeNull = nullptr);
    // The number of sets whose last resolve failed.
    static int32_t GetUnresolvedCount();
    // Retries every unresolved set that is not enabled yet: enables (check and force) those
    // that resolve now. Run after new locations have been made.
    static void RetryUnresolved();
    // The unresolved sets as they are now, and the retry of just those (sets deleted since
    // the snapshot are skipped): a caller that makes locations and sets in between retries
    // only the sets that were waiting before.
    using SetSnapshot = std::vector<ResourcePatchSet*, StdAllocator<ResourcePatchSet*>>;
    static SetSnapshot SnapshotUnresolved();
    static void RetryUnresolved(const SetSnapshot& snapshot);
    // Validating builds: every set is listed once, the unresolved ones once among them, each
    // registry entry names a listed set of that name, and a disabled set has applied no
    // mapping. Main thread.
    static void ValidateAll();

    // The engine preferences (null: the preference step is skipped). Installed by the
    // application core at start-up, removed (null) at shut-down.
    using PreferencesSource = PropertySet* (*)();
    static void SetPreferencesSource(PreferencesSource source);
    // Called at the end of every refresh, after the handle cache: the sound system's
    // mapping-changed notice and the disk cache's update. Null: nothing is called.
    using RefreshHook = void (*)();
    static void SetRefreshHooks(RefreshHook soundMappingChanged, RefreshHook diskCacheUpdate);

private:
    friend void ResourcePatchSetPtrAdjustRefCount(ResourcePatchSet*, int32_t) noexcept;
    struct Resolved;

    bool ResolveInto(Resolved& resolved);
    // Adds every mapping entry, sets the enabled flag and records the set in the preferences.
    void Apply(const Resolved& resolved);
    // Removes the applied mapping entries, clears the enabled flag and the preference entries.
    void Unapply();
    // Adds to affected every resource (name -> address) of the sources whose destination is
    // mounted, mounting those sources first.
    void CollectAffected(ResourceAddressMap& affected);
    void RecordInPreferences(bool enabled);
    // Unloads what it can of affected (emptying it of what is dealt with); true when nothing
    // is left, else the names left are appended to failed (when given).
    static bool UnloadAffected(ResourceAddressMap& affected, DCArray<Symbol>* failed);
    static bool CheckAffected(ResourcePatchSet& set, DCArray<Symbol>* failed);
    static void Refresh();

    Symbol mName;
    int32_t miPriority = 0;
    uint32_t mFlags = 0;
    String mDirectory;
    DCArray<SetData> mMappings;
    // How many mappings (from the first) the last apply added to their destinations.
    int32_t miAppliedCount = 0;
    AtomicRefCount mRefCount;
};

ENGINE_TYPE_NAME(ResourcePatchSet);
ENGINE_TYPE_NAME_AS(ResourcePatchSet::SetData, "ResourcePatchSet::SetData");
