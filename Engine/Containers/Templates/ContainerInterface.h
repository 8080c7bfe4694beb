// ContainerInterface: the abstract base of every reflected container (DCArray, Map, Set, List,
// Deque). Code that knows nothing of the element type counts, walks, reads, inserts, removes,
// replaces and clears elements through its virtual operations, every element handed over as
// an untyped pointer plus the element type's MetaClassDescription. Scripts, the generic
// meta-operations and property sets (which hang a modified callback on a container held in a
// key) all go through it. SArray and DArray do not derive from it.
//
// Invariant: the modified-callback ring belongs to one container, never to its contents, and
// goes where the container goes: a copy (construction or assignment) never carries it (a copy
// starts with an empty ring, a copy-assigned target keeps its own), while a move (construction
// or assignment) carries it, so that a container relocated by the growth or shifting of an
// array that holds it keeps its callbacks and never hands them to a neighbour. A move-assigned
// target's own delegates are deleted; the source is left with an empty ring. The script-mirror
// flag belongs to the object at its address (a script mirror refers to the address): it is
// never copied or moved; a new object starts with it clear and assignment keeps the target's.
//
// Indexes are signed 32-bit and count from 0 in iteration order. Every index that scripts or
// data can reach is checked by the containers: an out-of-range GetElement / GetKey yields null,
// an out-of-range AddElement, SetElement or RemoveElement changes nothing and returns false.
//
// Only the five notifying members and the base ClearElements call the ring; the plain
// mutating operations never do.
//
// Threads: none of its own. A container is used by one thread at a time (the main thread, or
// the loading job that builds the object holding it); the ring and the script flag are
// touched only on the main thread.
#pragma once

#include "Core/Delegate/Callbacks.h"
#include "Core/Diagnostics/Check.h"
#include "Core/String.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>
#include <utility>

class MetaClassDescription;
struct MetaMemberDescription;

class ContainerInterface {
public:
    // The position record that the iterator operations fill and read. The container allocates
    // the state (an int32 index for index-based containers, a node cell for node-based ones)
    // and names the function that frees it. The record frees its state when destroyed.
    struct Iterator {
        void* mpState = nullptr;
        void (*mpFreeState)(void* state) = nullptr;

        Iterator() = default;
        Iterator(const Iterator&) = delete;
        Iterator& operator=(const Iterator&) = delete;
        ~Iterator() { Release(); }

        // Frees the state (when set) and nulls both fields.
        void Release();
        // The index of an index iterator (0 when the record holds no state).
        int32_t GetIndex() const { return mpState != nullptr ? *static_cast<const int32_t*>(mpState) : 0; }
    };

    // Construct / ConstructCopy: an empty ring and a clear script flag; nothing is taken from
    // the source.
    ContainerInterface() noexcept = default;
    ContainerInterface(const ContainerInterface&) noexcept {}
    // Assign: changes nothing; the target keeps its own ring and flag.
    ContainerInterface& operator=(const ContainerInterface&) noexcept { return *this; }
    // Move: the source's ring comes along (the source's is left empty); the script flag starts
    // clear and stays with the source.
    ContainerInterface(ContainerInterface&& source) noexcept
        : mModifiedCallbacks(std::move(source.mModifiedCallbacks)) {}
    // Move-assign: the target's delegates are deleted and the source's ring taken; the target
    // keeps its script flag. Moving into itself changes nothing.
    ContainerInterface& operator=(ContainerInterface&& source) noexcept {
        mModifiedCallbacks = std::move(source.mModifiedCallbacks);
        return *this;
    }
    // Destroy: empties the ring (its delegates are deleted). Derived containers release their
    // elements first.
    virtual ~ContainerInterface();

    // --- Element operations. ---
    // The element type's description (for maps, the value type's).
    virtual MetaClassDescription* GetContainerDataClassDescription() = 0;
    virtual int32_t GetNumberOfElements() = 0;
    // The element's name: "%d" of the index for unkeyed containers, whatever the index.
    virtual String GetElementName(int32_t index) = 0;
    // The element's address; null when the index is out of range.
    virtual void* GetElement(int32_t index) = 0;

    // --- Iterator operations. The base's are an index iterator. ---
    // Fills out with a new state at index 0 (the count is not looked at) and returns it.
    virtual Iterator& CreateIterator(Iterator& out);
    // Frees the old state and starts again at the first element.
    virtual void ResetIterator(Iterator& iterator);
    virtual bool IteratorIsAtEnd(const Iterator& iterator);
    // Steps on; true while the new position is an element.
    virtual bool IteratorNext(Iterator& iterator);
    virtual String GetIteratorElementName(const Iterator& iterator);
    virtual void* GetIteratorElement(const Iterator& iterator);
    virtual void* GetIteratorKey(const Iterator& iterator);

    // --- Key operations. The base is not keyed. ---
    virtual bool IsKeyed();
    virtual void* GetKey(int32_t index);
    virtual MetaClassDescription* GetContainerKeyClassDescription();

    // Answers true in every container; nothing in the engine asks it.
    virtual bool IsModifiable();

    // --- Mutating operations. None of them calls the ring. ---
    // Sets the element count to count: elements that come into use are default-constructed,
    // elements that leave are destroyed. False (nothing changed) when unsupported (the base)
    // or when storage cannot be had.
    virtual bool Resize(int32_t count);
    // Removes every element. The base removes the last element first, one by one, calling
    // the ring after each removal (never for an empty container).
    virtual void ClearElements();
    // Removes the element at index; false (nothing changed) when index is out of range.
    virtual bool RemoveElement(int32_t index) = 0;
    // Inserts value (null: the element type's default) before index; index == count appends.
    // key is used only by keyed containers; valueDescription is carried for callers and
    // ignored by the containers (value must point at an element-typed value). False when
    // nothing was added (index out of range, no storage).
    virtual bool AddElement(int32_t index, const void* key, const void* value,
                            MetaClassDescription* valueDescription) = 0;
    // Replaces the element at index with value (null: the default). False when unchanged.
    virtual bool SetElement(int32_t index, const void* key, const void* value,
                            MetaClassDescription* valueDescription) = 0;

    // The description of the concrete container class, built on first use; the base answers
    // its own.
    virtual MetaClassDescription* GetObjectMetaClassDescription();
    // The complete object that GetObjectMetaClassDescription describes.
    virtual void* GetMetaObjectPointer();

    // --- Notifying members: the operation, then the ring. ---
    // The ring is called only when Resize succeeded; returns Resize's result.
    bool ResizeAndNotify(int32_t count);
    // These return the number of callbacks called.
    uint32_t ClearElementsAndNotify();
    uint32_t RemoveElementAndNotify(int32_t index);
    uint32_t AddElementAndNotify(int32_t index, const void* key, const void* value,
                                 MetaClassDescription* valueDescription);
    uint32_t SetElementAndNotify(int32_t index, const void* key, const void* value,
                                 MetaClassDescription* valueDescription);

    // Calls every delegate of the ring with a Ptr<PtrBase> cell holding this container (no
    // reference is taken) and the description of Ptr<PtrBase>; returns the number called.
    uint32_t NotifyModified();

    // The ring of modified callbacks; its owners (property sets) add and remove delegates.
    Callbacks& GetModifiedCallbacks() { return mModifiedCallbacks; }

    // Validating builds: checks the container's invariants (its header's); the base checks
    // the ring. Containers reached only through this interface (a property value, a member)
    // are validated through it.
    virtual void Validate() const;
    bool HasScriptObject() const { return mbHasScriptObject; }
    // The scripting layer's function that destroys the script object of an address; the
    // destructor calls it while the script-object flag is set. Installed once at start-up
    // (main thread); null until then.
    using ScriptObjectDestroyer = void (*)(void* object);
    static void SetScriptObjectDestroyer(ScriptObjectDestroyer destroyer);

    // --- Meta-operations of the ContainerInterface description (user data per id). ---
    // 18: sets the script-object flag; 1.
    static int32_t MetaOperation_AttachScriptObject(void* object, MetaClassDescription* description,
                                                    MetaMemberDescription* member, void* userData);
    // 19: clears it; 1.
    static int32_t MetaOperation_DetachScriptObject(void* object, MetaClassDescription* description,
                                                    MetaMemberDescription* member, void* userData);
    // 28: the element type's operation 28 (or its default, when there is one) on every
    // element with the caller's argument; 1.
    static int32_t MetaOperation_CollectObjectsOfType(void* object, MetaClassDescription* description,
                                                      MetaMemberDescription* member, void* userData);
    // 15 (MetaObjectStateChecksum): folds the first 4 bytes of every element (fewer for smaller
    // elements) into the running CRC-32; 1.
    static int32_t MetaOperation_ObjectState(void* object, MetaClassDescription* description,
                                             MetaMemberDescription* member, void* userData);
    // 23 (user data: String): the container text form leaves the text as it is; 1.
    static int32_t ToString(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* userData);
    // 10 (user data: String): keyed containers are left alone (1). Unkeyed ones are cleared,
    // the ring is called once and the answer is 1, whatever the text holds. A text without a
    // comma leaves the container empty; a text with commas is cut at each ',' and every piece
    // that the element type's operation 10 converts becomes an element, in order (pieces that
    // do not convert are left out).
    static int32_t FromString(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                              void* userData);

    // The CastToConcreteObject of ContainerInterface: replaces object and description with
    // the complete container and its concrete description.
    static void CastToConcrete(void*& object, MetaClassDescription*& description);

    // The description filler of ContainerInterface (an abstract class: New gives null,
    // Construct and CopyConstruct do nothing, Delete / Destroy run the virtual destructor).
    static void DescribeMeta(MetaClassBuilder<ContainerInterface>& meta);

private:
    // Owned delegates, called by the notifying members and the base ClearElements.
    Callbacks mModifiedCallbacks;
    // Set while a script object mirrors this container by reference.
    bool mbHasScriptObject = false;
};

ENGINE_TYPE_NAME(ContainerInterface);

// Object functions shared by every class with a virtual destructor: Delete runs the deleting
// destructor (null ignored), Destroy the destructor without freeing. T is the class that
// declares the virtual destructor (so any described derived object may be passed).
template <typename T>
struct VirtualObjectFunctions {
    static void VirtualObjectDelete(void* object) { delete static_cast<T*>(object); }
    static void VirtualObjectDestroy(void* object) { static_cast<T*>(object)->~T(); }
};
