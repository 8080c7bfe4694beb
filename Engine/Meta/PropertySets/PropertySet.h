// PropertySet: the engine's keyed value container. Each key is a Symbol; each value is one
// object of any described class held in a PropertyValue. A set inherits the keys of its parent
// sets (searched depth-first in precedence order, the first holder winning), calls the key
// callbacks registered on it when a key it sees changes, and is what ".prop" files hold.
//
// Invariants:
// - mKeyMap holds at most one KeyInfo per key, ordered by the key's 64-bit hash as unsigned.
//   mKeyIndex maps the hash of every key in mKeyMap but the empty one to its KeyInfo, so that
//   most searches of the own keys read one row of tags; the two change together (AddKeyInfo,
//   RemoveKey and the key frees), and every walk over the keys in order goes through mKeyMap.
// - mpFirstParentInfo is the record of the first entry's handle in mParentList (null while the
//   list is empty); every change of the list goes through InsertParentInfo, RemoveParentInfo,
//   EraseParentEntry or UnlinkAllParents, which keep it in step, so a key walk through a set
//   with one parent goes straight to that parent's record instead of through the list's nodes.
// - A ParentInfo with mbLinked has its mpChildNode in that parent's mChildList; mChildList holds
//   exactly the sets that have this set as a linked parent. While mChildList is not empty this
//   set holds one lock on its own handle info.
// - The parent relation is meant to be acyclic. Files may still describe cycles, so every walk
//   through parents (and through key-creation targets) visits each set at most once per walk
//   and ends cleanly instead of recursing forever. Key walks use the per-set walk marks
//   (BeginWalk / MarkWalked), except along a chain of sets with one parent each, which they
//   pass unmarked for at most kUnmarkedChainSets sets; the parent operations, which start
//   other walks part-way through, keep a visited list of their own on the stack.
// - While mhKeyTarget is set, this set holds one lock on the target's handle info.
//
// Threads: main thread only. Nothing here is locked; loading a parent or target from another
// thread goes through the handle, which defers the load to the main thread.
//
// The members are implemented in several files, one per concern, named below at each group.
#pragma once

#include "Containers/Templates/List.h"
#include "Containers/Templates/Set.h"
#include "Containers/Templates/TaggedHashIndex.h"
#include "Core/Delegate/FunctionImpl.h"
#include "Core/Delegate/MethodImpl.h"
#include "Core/Job/JobCallbacks.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertyValue.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <boost/intrusive/set.hpp>

#include <cstdint>
#include <memory>

class ContainerInterface;
class DataStream;
class FunctionBase;
class HandleObjectInfo;
class MetaClassDescription;
struct MetaMemberDescription;
class MetaStream;
class PropertySet;
class PtrBase;
struct Rect;

// Sets are owned by their handle records, by the values that embed them or by their creators;
// a Ptr to a set does not count.
template <>
struct PtrTraits<PropertySet> : PtrHookNone<PropertySet> {};

#include "Meta/PropertySets/PropertySetCallbacks.h"

// The tag of the key map's hook (the map is the only intrusive container of KeyInfo records).
struct TagPropertyKeyInfoSet {};

class PropertySet {
    ENGINE_POOLED_CLASS(PropertySet, eObjectPoolClass_PropertySet)

public:
    using KeyCallbacks = PropertySetKeyCallbacks;

    // --- Bits of mPropertyFlags ---
    enum PropertyFlags : uint32_t {
        // Changes also set eNotify_Modified; container values report their modifications; the
        // parents are not written.
        ePropFlag_Runtime = 0x10,
        // A runtime set with this bit is not written into save bundles.
        ePropFlag_NotSavedInSaveGames = 0x200,
        // The serialized form carries a further set after the keys (read and dropped).
        ePropFlag_TrailingSet = 0x400,
        // Set by other subsystems at run time; a read from a file keeps its value.
        ePropFlag_RuntimeExternal = 0x8000,
        // Keys created here get eKeyFlag_FromExcludedSet; the set's keys are skipped by imports
        // and calls with current values; it is never linked by an import nor written as a parent.
        ePropFlag_Excluded = 0x10000,
        // Script-side key callbacks are bound to the set.
        ePropFlag_ScriptCallbacks = 0x200000,
        // A value change made the set's handle info non-purgable; cleared when written.
        ePropFlag_MadeNonPurgable = 0x400000,
        // The set is the value of a key of another set, with a cache entry of its own.
        ePropFlag_Embedded = 0x800000,
        // Key callbacks run inside the change instead of being queued.
        ePropFlag_Immediate = 0x1000000,
        // mpHandleInfo was made by GetHandle; the destructor releases it.
        ePropFlag_OwnsHandleInfo = 0x2000000,
        // The set is not written as a parent of another set.
        ePropFlag_NotWrittenAsParent = 0x8000000,
    };

    // --- Bits of mNotifyFlags; the kind bits are NotifyChange's kind argument ---
    enum NotifyFlags : uint32_t {
        eNotify_Queued = 0x1,
        eNotify_KeyAdded = 0x2,
        eNotify_KeyRemoved = 0x4,
        eNotify_KeyChanged = 0x8,
        eNotify_ParentAdded = 0x10,
        eNotify_ParentRemoved = 0x20,
        eNotify_RecordPending = 0x40,
        eNotify_Modified = 0x80,
        // Kind argument only: do not run the callbacks of an immediate set at once.
        eNotify_Deferred = 0x100,
    };

    // --- GetKeyInfo modes ---
    enum KeyMode : int32_t {
        eKeyMode_Own = 1,     // own map only
        eKeyMode_Create = 2,  // own map, else create in the last key-creation target
        eKeyMode_Inherit = 4, // own map, else the parents depth-first
    };

    // One key: its name, flags and value. Allocated from the pool "PropertySet::KeyInfo"; new
    // gives null when the pool has nothing. Lives in exactly one set's mKeyMap.
    class KeyInfo
        : public boost::intrusive::set_base_hook<boost::intrusive::tag<TagPropertyKeyInfoSet>,
                                                 boost::intrusive::link_mode<boost::intrusive::normal_link>,
                                                 boost::intrusive::optimize_size<true>> {
        ENGINE_POOLED_CLASS(KeyInfo, eObjectPoolClass_PropertySetKeyInfo)

    public:
        enum KeyFlags : uint32_t {
            eKeyFlag_FromExcludedSet = 0x4, // created in a set with ePropFlag_Excluded
            eKeyFlag_Keep = 0x8,            // never removed by RemoveRedundantKeys
            eKeyFlag_Running = 0x10,        // the key's callbacks are running
            eKeyFlag_RemoveAfterRun = 0x20, // remove the key when its callbacks end
        };

        KeyInfo() = default;
        explicit KeyInfo(const Symbol& key, uint32_t flags) : mFlags(flags), mKeyName(key) {}
        KeyInfo(const KeyInfo&) = delete;
        KeyInfo& operator=(const KeyInfo&) = delete;

        // Stores a copy of *value (null: a default value) of class type into this key of owner,
        // suppressing the store of an equal value, keeping the owner's cache and container
        // bookkeeping, then notifies kind 8. Always true. (PropertySet.cpp)
        bool SetValue(PropertySet* owner, const void* value, MetaClassDescription* type);

        static void DescribeMeta(MetaClassBuilder<KeyInfo>& meta); // PropertySetDescriptions.cpp

        uint32_t mFlags = 0;
        Symbol mKeyName;
        PropertyValue mValue;
    };

    // The key map's key: the KeyInfo's name, ordered as an unsigned 64-bit hash.
    struct KeyInfoKeyOf {
        using type = Symbol;
        const Symbol& operator()(const KeyInfo& key) const { return key.mKeyName; }
    };
    // Links only: the set frees its KeyInfo records itself (ClearKeys, RemoveKey).
    using KeyMap = boost::intrusive::set<
        KeyInfo,
        boost::intrusive::base_hook<
            boost::intrusive::set_base_hook<boost::intrusive::tag<TagPropertyKeyInfoSet>,
                                            boost::intrusive::link_mode<boost::intrusive::normal_link>,
                                            boost::intrusive::optimize_size<true>>>,
        boost::intrusive::key_of_value<KeyInfoKeyOf>, boost::intrusive::compare<Symbol::CompareCRC>,
        boost::intrusive::constant_time_size<false>>;

    // One parent entry of mParentList.
    struct ParentInfo {
        Handle<PropertySet> mhParent;
        // This set is entered in the parent's mChildList at mpChildNode.
        bool mbLinked = false;
        ListNodeBase* mpChildNode = nullptr;

        static void DescribeMeta(MetaClassBuilder<ParentInfo>& meta); // PropertySetDescriptions.cpp
    };
    using ParentList = List<ParentInfo>;
    using ChildList = List<Ptr<PropertySet>>;

    // ======================= Model and key access (PropertySet.cpp) =======================
    PropertySet();
    // Takes the source's ePropFlag_Embedded and ePropFlag_Immediate, then imports its keys and
    // links its parents.
    PropertySet(const PropertySet& other);
    PropertySet& operator=(const PropertySet& other);
    ~PropertySet();

    // Finds key by mode (KeyMode); both outputs null when not found. owner may be null.
    void GetKeyInfo(const Symbol& key, KeyInfo** keyInfo, PropertySet** owner, int32_t mode);
    // The KeyInfo of key in this set's own map, created (flags only, no value) when absent;
    // notifies kind 2 either way. Null when no record could be allocated.
    KeyInfo* AddKeyInfo(const Symbol& key);
    // Sets key (in the last key-creation target) to a default value of type; the value
    // pointer, null for a null type.
    void* CreateKey(const Symbol& key, MetaClassDescription* type);
    // CreateKey unless the key exists here or in a parent (then its current value pointer).
    void* CreateKeyIfAbsent(const Symbol& key, MetaClassDescription* type);
    // Stores a copy of *value as key's value; with overwrite off an existing (also inherited)
    // key is left as it is.
    void SetKeyValue(const Symbol& key, const void* value, MetaClassDescription* type, bool overwrite);
    template <typename T>
    void SetKeyValue(const Symbol& key, const T& value, bool overwrite = true) {
        SetKeyValue(key, &value, GetMetaClassDescription<T>(), overwrite);
    }
    // Stores a copy of *value (of class type) as key's value when force is set or neither the
    // set nor its parents hold the key; otherwise leaves the set as it is. Attaches no key
    // callback, whatever the name says: the name is kept for the callers that know it by it.
    void EnsureKeyWithCallback(const Symbol& key, const void* value, MetaClassDescription* type, bool force);
    // The value of key here (or, when asked, in the parents); null when absent or empty.
    void* GetKeyValuePtr(const Symbol& key, bool withParents);
    // The value of key as a T: the first entry of the key found (here, then, when asked, in the
    // parents in order, depth first, each loaded on demand) when it holds a T, else null; an
    // entry of another class ends the search.
    template <typename T>
    T* GetKeyValuePtr(const Symbol& key, bool withParents) {
        return GetKeyValue<T>(key, withParents);
    }
    // The value as a T when the key (here or in the parents) holds a T; else null.
    template <typename T>
    T* GetKeyValue(const Symbol& key, bool withParents = true) {
        KeyInfo* info = nullptr;
        GetKeyInfo(key, &info, nullptr, withParents ? eKeyMode_Inherit : eKeyMode_Own);
        return info != nullptr ? info->mValue.GetPtr<T>() : nullptr;
    }
    // Copies the value of key into out when the key (in the parents too when searchOption is 1)
    // holds a T; false, out unchanged, when it is absent, empty or of another type. out may be
    // the stored value itself.
    template <typename T>
    bool GetKeyValue(const Symbol& key, T& out, int32_t searchOption) {
        const T* value = GetKeyValue<T>(key, searchOption == 1);
        if (value == nullptr) {
            return false;
        }
        if (value != &out) {
            out = *value;
        }
        return true;
    }
    // The class of the value key has here or in the parents; null when absent.
    MetaClassDescription* GetKeyMetaClassDescription(const Symbol& key);
    // Removes key from the last key-creation target's own map; false when it is not there. A
    // key whose callbacks are running is only marked and removed when they end.
    bool RemoveKey(const Symbol& key);
    // Notifies kind 8 for key (found here or in the parents) without changing anything.
    void TouchKey(const Symbol& key);
    // Frees every key of the last key-creation target (and, when asked, this set's callback
    // records). A key whose callbacks are running is only marked and goes when they end.
    void ClearKeys(bool withCallbacks);
    // Unlinks and drops every parent, detaches the children, drops script callbacks, then
    // ClearKeys(true). kind 1 notifies 0x120, else 0x20.
    void Clear(int32_t kind);
    // A handle to this set, making an uncached handle info when the set has none.
    void GetHandle(Handle<PropertySet>& out);
    // Records info as the set's own handle info when none is recorded yet.
    void SetHandleInfo(HandleObjectInfo* info);
    HandleObjectInfo* GetHandleInfo() const { return mpHandleInfo; }
    // The decimal resource-name hash, or "<anonymous at address: %p>" without a cached info.
    String GetName() const;

    uint32_t GetPropertyFlags() const { return mPropertyFlags; }
    void SetPropertyFlags(uint32_t bits) { mPropertyFlags |= bits; }
    void ClearPropertyFlags(uint32_t bits) { mPropertyFlags &= ~bits; }
    uint32_t GetNotifyFlags() const { return mNotifyFlags; }
    // Clears change bits, such as the modified bit once a save holds the set's state.
    void ClearNotifyFlags(uint32_t bits) { mNotifyFlags &= ~bits; }
    int32_t GetPropVersion() const { return mPropVersion; }
    // Whether a background save of this set is still running (its completion not yet run).
    bool IsSaving() const { return mpSaveJob.IsSet(); }
    void SetPropVersion(int32_t version) { mPropVersion = version; }
    // Sets (or clears, with an empty handle) the key-creation target, moving the lock.
    void SetKeyTarget(const Handle<PropertySet>& target);
    const Handle<PropertySet>& GetKeyTarget() const { return mhKeyTarget; }
    // The last set of the key-creation target chain that loads (this set when none).
    PropertySet* GetLastKeyTarget();
    // Keys are added and removed only through the set (AddKeyInfo, RemoveKey, ClearKeys), which
    // keeps its index in step: the map is read-only outside.
    const KeyMap& GetKeyMap() const { return mKeyMap; }
    // The KeyInfo of key in this set's own map, or null.
    KeyInfo* FindOwnKeyInfo(const Symbol& key) const {
        // The index finds nothing for the empty key nor once it is incomplete (then the map
        // holds the truth), so those cases cost only on a miss.
        if (void* found = mKeyIndex.Find(key.GetCRC())) {
            return static_cast<KeyInfo*>(found);
        }
        return key.IsEmpty() || !mKeyIndex.IsComplete() ? FindOwnKeyInfoInMap(key) : nullptr;
    }
    const ParentList& GetParentList() const { return mParentList; }
    const ChildList& GetChildList() const { return mChildList; }

    // Validating builds: checks the invariants above from this set's side (the key map in
    // hash order and its index in step, the first parent's record, every linked parent's
    // child node naming this set and every child linked to it, the locks that children and
    // the key target hold), that each callback record at rest is in both its containers, and
    // each value (a container value and an embedded set through their own Validate). The
    // parents are not walked: each set is validated on its own. Main thread.
    void Validate() const;
    // Validating builds: Validate on every set the handle cache holds loaded. Main thread.
    static void ValidateLoadedSets();

    // The set a handle names, loading it when needed; null when it does not load.
    static PropertySet* LoadSet(const HandleBase& handle);
    // Drops the script-side key callbacks bound to a set (ePropFlag_ScriptCallbacks) and clears
    // the flag. The scripting layer installs it when it binds its first callback; the
    // destructor and Clear call it. Main thread.
    using ScriptCallbackDetacher = void (*)(PropertySet* set);
    static void SetScriptCallbackDetacher(ScriptCallbackDetacher detacher);
    // The scripting layer's function that destroys the script object bound to an address; the
    // destructor calls it for the handle record the set made for itself while a script object
    // is bound to that record. Installed by the scripting layer; null until then.
    using ScriptObjectDestroyer = void (*)(void* object);
    static void SetScriptObjectDestroyer(ScriptObjectDestroyer destroyer);
    // The switch of KeyInfo::SetValue's equality short cut: on, every value is stored.
    static void SetAlwaysStoreValues(bool on);

    // ===================== Parents and inheritance (PropertySetParents.cpp) =====================
    bool AddParent(const Handle<PropertySet>& parent, bool notifyKeys, bool uniqueChild, bool atFront,
                   bool withEmbedded);
    // mode 0: the entry only; mode 1 (or 2): also the own keys whose origin is that parent.
    void RemoveParent(const Handle<PropertySet>& parent, int32_t mode, bool withEmbedded);
    void ClearParents(int32_t kind);
    bool MoveParentToFront(const Handle<PropertySet>& parent);
    bool IsMyParent(const Handle<PropertySet>& handle, bool recursive);
    void GetParents(Set<Handle<PropertySet>>& out, bool recursive);
    void RemoveUnloadableParents();
    void DetachChildren();
    // The parent side of linking: enters child in mChildList (unless unique and present).
    struct AddChildResult {
        bool mbEntered = false;
        ListNodeBase* mpNode = nullptr;
    };
    AddChildResult AddChild(PropertySet* child, const Handle<PropertySet>& parentHandle, bool unique);
    void RemoveChildNode(ListNodeBase* node);
    ParentList::iterator InsertParentInfo(const Handle<PropertySet>& parent, bool linked,
                                          ListNodeBase* childNode, bool atFront);
    void RemoveParentInfo(ParentList::iterator entry);
    // Erases one entry of mParentList and returns the entry after it.
    ParentList::iterator EraseParentEntry(ParentList::iterator entry);
    void AttachToParents();
    bool ExistKey(const Symbol& key, bool withParents);
    bool IsKeyInherited(const Symbol& key);
    bool IsKeyNotInherited(const Symbol& key) { return !IsKeyInherited(key); }
    Handle<PropertySet> FindKeyOwner(const Symbol& key, bool includeSelf);
    Handle<PropertySet> GetKeyOrigin(const Symbol& key);
    PropertySet* FindEmbeddedSet(const Symbol& key, bool withParents);
    // The Rect under key: this set's own entry when it holds a Rect (or a compatible class), else
    // the first such entry of the parents in order, depth first, each loaded on demand; an
    // entry of another class does not end the search. Null when none holds one.
    const Rect* FindRectInParents(const Symbol& key);
    void GetKeys(Set<Symbol>& out, bool withParents);
    int32_t GetNumKeys(bool withParents);
    KeyInfo* MakeKeyLocal(const Symbol& key);
    void ImportKeyValues(PropertySet& source, bool withParentKeys, bool withParentLinks,
                         const Handle<PropertySet>& filter, bool overwrite, bool invertFilter);
    int32_t RemoveRedundantKeys();
    bool ContainsAllKeys(PropertySet& other);
    // Gives every key of other a value of other's class for it here: a key this set lacks (here
    // and in its parents) gets a copy of other's value, one of another class is converted
    // (SetKeyValueConverted) and left as it is when it cannot be. True when other holds a value.
    bool AdoptKeyTypes(PropertySet& other);
    // Stores under key a new value of class type converted from value by the class's
    // ConvertFrom; false, the set unchanged, when value is empty or cannot be converted.
    bool SetKeyValueConverted(const Symbol& key, const PropertyValue& value, MetaClassDescription* type);
    bool Equals(PropertySet& other);

    // ============== Key callbacks and change notification (PropertySetCallbacks.cpp) ==============
    bool AddKeyCallback(Symbol key, std::unique_ptr<FunctionBase> callback, bool checkKey = false);
    // The same with a delegate made here: of a free function, or of a member function bound to
    // object. False (nothing registered) when the delegate's pool has no room.
    template <class Arg>
    bool AddKeyCallback(Symbol key, void (*function)(Arg), bool checkKey = false) {
        std::unique_ptr<FunctionBase> delegate(new FunctionImpl<void(Arg)>(function));
        return delegate != nullptr && AddKeyCallback(key, std::move(delegate), checkKey);
    }
    template <class Class, class MethodClass, class Arg>
    bool AddKeyCallback(Symbol key, Class* object, void (MethodClass::*method)(Arg), bool checkKey = false) {
        std::unique_ptr<FunctionBase> delegate = MakeMethodDelegate(object, method);
        return delegate != nullptr && AddKeyCallback(key, std::move(delegate), checkKey);
    }
    bool RemoveKeyCallback(Symbol key, const FunctionBase& callback);
    bool RemoveAllCallbacks(const void* targetObject, Symbol key = Symbol());
    bool HasKeyCallback(Symbol key, const FunctionBase* callback = nullptr) const;
    // key may be null (records only the kind bits, here and in the children).
    void NotifyChange(uint32_t kind, PropertySet* source, KeyInfo* key);
    int32_t RunPendingCallbacks(bool withChildren);
    static void ProcessPendingCallbacks();
    // The global pass counter that script waits read.
    static uint32_t GetCallbackPassCount();
    // Calls with current values. A null targetObject calls every callback, and then a key
    // without a value calls none; the callbacks of chosen objects are called for such a key as
    // well, with a null value and a null type. A key that is absent calls nothing.
    void CallAllCallbacks(const void* targetObject = nullptr);
    void CallCallbacksForObjects(const Set<const void*>& targetObjects);
    void CallKeyCallbacksForObject(Symbol key, const void* targetObject);
    // Hands value (of class valueType) to the callbacks of key that belong to targetObject, as
    // if the key held it; the key's own value is neither read nor changed. Nothing when the key
    // has no callback of that object or value is null.
    void CallKeyCallbacksForObject(Symbol key, const void* targetObject, void* value,
                                   const MetaClassDescription* valueType);

    // ============ Serialized form and meta-operations (PropertySetSerialize.cpp) ============
    static int32_t MetaOp_Serialize(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);
    static int32_t MetaOp_SerializeSecondPass(void* object, MetaClassDescription* description,
                                              MetaMemberDescription* member, void* userData);
    static int32_t MetaOp_AddToCache(void* object, MetaClassDescription* description,
                                     MetaMemberDescription* member, void* userData);
    static int32_t MetaOp_RemoveFromCache(void* object, MetaClassDescription* description,
                                          MetaMemberDescription* member, void* userData);
    static int32_t MetaOp_Save(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData);
    static int32_t MetaOp_ReadFromLocation(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData);
    static int32_t MetaOp_DeleteResource(void* object, MetaClassDescription* description,
                                         MetaMemberDescription* member, void* userData);
    static int32_t MetaOp_VisitResourceHandles(void* object, MetaClassDescription* description,
                                               MetaMemberDescription* member, void* userData);
    static int32_t MetaOp_Equivalence(void* object, MetaClassDescription* description,
                                      MetaMemberDescription* member, void* userData);
    // 15 of the key map and of KeyInfo.
    static int32_t MetaOp_KeyMapObjectState(void* object, MetaClassDescription* description,
                                            MetaMemberDescription* member, void* userData);
    static int32_t MetaOp_KeyInfoObjectState(void* object, MetaClassDescription* description,
                                             MetaMemberDescription* member, void* userData);
    void RegisterEmbeddedSets(HandleObjectInfo* entry);
    void UnregisterEmbeddedSets();
    // The cache name of the set held under keyName of the set named ownerName:
    // "<owner hash>-<key hash> Embedded Properties" (decimal hashes).
    static Symbol GetEmbeddedName(Symbol ownerName, Symbol keyName);
    static void DescribeMeta(MetaClassBuilder<PropertySet>& meta); // PropertySetDescriptions.cpp

    // ======================== JSON import (PropertySetJson.cpp) ========================
    // The most keys (nested sets included) and nested sets one import may make.
    static constexpr int32_t kMaxJsonImportValues = 65536;
    static constexpr int32_t kMaxJsonImportSets = 16384;
    // Fills set from the JSON text of stream; true when the whole text parsed. On any failure
    // the set is left as it was.
    static bool ImportJSON(PropertySet* set, const Ptr<DataStream>& stream);

private:
    // --- MetaOp_Serialize's two directions and their parts (PropertySetSerialize.cpp) ---
    // The members, then in one block the parents, the key groups and a trailing set; a part
    // that fails still completes the block.
    int32_t WriteSerialized(MetaClassDescription* description, MetaMemberDescription* member,
                            MetaStream& stream);
    bool WriteParents(MetaStream& stream);
    bool WriteKeyGroups(MetaStream& stream);
    // The same read back; a failure leaves the stream at the block's end and the keys read so far
    // in the set. False from a part: what it read was refused.
    int32_t ReadSerialized(MetaClassDescription* description, MetaMemberDescription* member,
                           MetaStream& stream);
    bool ReadParents(MetaStream& stream, bool handleNames);
    bool ReadKeyGroups(MetaStream& stream, bool names);
    // Starts the loads of the parents read, now or as dependencies of stream's load.
    void LoadParentsOfStream(MetaStream& stream);

    // --- Walk marks (PropertySet.cpp owns the counter) ---
    // Every walk through parents or key-creation targets takes a fresh id and visits a set
    // only when MarkWalked answers true, so a cycle read from a file ends the walk. A nested
    // walk takes its own id; the outer one may then revisit sets, which still terminates.
    static uint32_t BeginWalk();
    bool MarkWalked(uint32_t walk) const {
        if (mWalkMark == walk) {
            return false;
        }
        mWalkMark = walk;
        return true;
    }

    // --- Model helpers (PropertySet.cpp) ---
    // FindOwnKeyInfo through the ordered map (the empty key, or an index that could not grow).
    KeyInfo* FindOwnKeyInfoInMap(const Symbol& key) const;
    // Calls the script-callback detacher for a set with ePropFlag_ScriptCallbacks; the flag is
    // clear afterwards.
    void DetachScriptCallbacks();
    // The next set of the key-creation target chain within walk: the target when it loads and
    // was not yet visited (it is marked), else null.
    PropertySet* NextKeyTarget(uint32_t walk) const;
    // The first holder of key among the parents, depth-first (a mode-4 search once the own
    // map missed); null when none holds it. Starts a walk of its own.
    KeyInfo* FindInParents(const Symbol& key, PropertySet** owner);
    // How many sets of single parents FindInParents passes before it takes walk marks.
    static constexpr int32_t kUnmarkedChainSets = 64;
    // Mode-4 search below this set (own map, then parents), within walk.
    KeyInfo* FindInherited(const Symbol& key, PropertySet** owner, uint32_t walk);
    // Step 2 of ClearKeys on this set's own keys.
    void ReleaseKeyValueHooks();
    // ClearKeys; keepRunning off (the destructor) also frees keys whose callbacks run.
    void ClearKeysOf(bool withCallbacks, bool keepRunning);
    // Frees every KeyInfo of the own map (values destroyed); with keepRunning, a key whose
    // callbacks are running is only marked for removal after the run.
    void FreeAllKeys(bool keepRunning);
    // Releases what a value of this set's key holds outside the set (the cache entry of an
    // embedded set, this set's delegate on a container) before the value goes.
    void ReleaseValueHooks(KeyInfo& key, bool embeddedAlways);
    // The delegate put on container values of a runtime set.
    void OnContainerModified(const Ptr<PtrBase>& container);
    // Whether the set's handle info is inside the cache and not in a bundle.
    bool IsHandleInfoCacheable() const;
    static bool IsInfoCacheable(const HandleObjectInfo* info);
    // Unlinks every linked parent whose set loads and empties mParentList; true when there
    // were entries.
    bool UnlinkAllParents();
    // Sets mpFirstParentInfo from mParentList after the list changed.
    void FirstParentChanged();

    // --- Callback helpers (PropertySetCallbacks.cpp) ---
    int32_t RunPendingRecords();
    void LeavePendingQueue();

    int32_t mPropVersion = 0;
    uint32_t mPropertyFlags = 0;
    uint32_t mNotifyFlags = 0;
    // The id of the last walk that visited this set (fills the padding before the index).
    mutable uint32_t mWalkMark = 0;
    PropertySetKeyCallbackIndex mCallbackIndex;
    PropertySetKeyCallbackList mCallbackList;
    ParentList mParentList;
    // The record of mParentList's first entry's handle; see the invariants above.
    HandleObjectInfo* mpFirstParentInfo = nullptr;
    ChildList mChildList;
    KeyMap mKeyMap;
    TaggedHashIndex mKeyIndex;
    HandleObjectInfo* mpHandleInfo = nullptr;
    JobCallbackPtr mpSaveJob;
    Handle<PropertySet> mhKeyTarget;
};

static_assert(sizeof(PropertySet::KeyInfo) == 88, "a KeyInfo is its hook, flags, name and a 48-byte value");
static_assert(sizeof(PropertySet::KeyMap) == 24,
              "the key map is three words: root with colour, leftmost, rightmost");
static_assert(sizeof(PropertySet::ParentInfo) == 24, "a ParentInfo is a handle, a flag and a node");

ENGINE_TYPE_NAME(PropertySet);
ENGINE_TYPE_NAME_AS(PropertySet::KeyInfo, "PropertySet::KeyInfo");
ENGINE_TYPE_NAME_AS(PropertySet::ParentInfo, "PropertySet::ParentInfo");
ENGINE_TYPE_NAME_AS(PropertySet::KeyMap,
                    "IntrusiveSet<Symbol,PropertySet::KeyInfo,TagPropertyKeyInfoSet,Symbol::CompareCRC>");
