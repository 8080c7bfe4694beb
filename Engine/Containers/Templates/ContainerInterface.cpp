/*
 * Builds index-based iteration, the notifying wrappers and the generic meta-operations on the
 * element operations that derived containers supply. The static meta-operations get an untyped
 * object, view it as a container through AsContainer and walk it with the virtual iterator, so a
 * container with its own iterator state works too. Text import runs from FromString through
 * ForEachPiece to AppendElementFromText, which converts each piece in a TemporaryElement and
 * passes it to AddElement. The wrappers change the container first and call NotifyModified
 * afterwards, so delegates see the new contents.
 */
#include "Containers/Templates/ContainerInterface.h"

#include "Containers/Templates/ContainerElementPolicy.h"
#include "Core/Hash/Crc32.h"
#include "Core/Memory/EngineHeap.h"
#include "Meta/Reflection/MetaOperations.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

void FreeIndexState(void* state) {
    delete static_cast<int32_t*>(state);
}

// Puts a fresh index state at 0 into iterator (freeing the old one). When the heap refuses, the
// record holds no state and reads as index 0.
void StartIndexIterator(ContainerInterface::Iterator& iterator) {
    // The old state may have been made by another kind of container, so it must go through its own
    // mpFreeState before both fields are overwritten.
    iterator.Release();
    int32_t* index = new (std::nothrow) int32_t(0);
    if (index != nullptr) {
        iterator.mpState = index;
        iterator.mpFreeState = &FreeIndexState;
    }
}

// A cast from void* adjusts nothing, so object must be the address of the ContainerInterface part
// itself. A class that has this base at another offset must convert its pointer before it becomes
// untyped.
ContainerInterface* AsContainer(void* object) {
    return static_cast<ContainerInterface*>(object);
}

void ConstructNothing(void*) {}
void CopyConstructNothing(void*, const void*) {}

// One element value made by the element type's own object functions in heap storage, for
// handing to AddElement. Released on scope exit.
class TemporaryElement {
public:
    // Storage is kept only when a constructor function exists and the heap delivers. A non-null
    // Get therefore means a constructed element, and the destructor can use the same test to
    // decide whether to destroy and free.
    explicit TemporaryElement(MetaClassDescription* description) : mpDescription(description) {
        const MetaObjectFunctions* functions = description->mpObjectFunctions;
        if (functions == nullptr || functions->mpConstruct == nullptr) {
            return;
        }
        // A class size of 0 still asks for one byte. The type's own alignment is not consulted, so
        // the block gets the largest value alignment.
        const uint64_t size = std::max<uint64_t>(description->mClassSize, 1);
        mpStorage = HeapAllocAligned(size, AllocRequest{-1, kMaxValueAlignment});
        if (mpStorage != nullptr) {
            MetaClassDescription::Construct(description, mpStorage);
        }
    }
    ~TemporaryElement() {
        if (mpStorage != nullptr) {
            MetaClassDescription::Destroy(mpDescription, mpStorage);
            EngineHeap::Free(mpStorage);
        }
    }
    // A copy would share mpStorage and destroy and free the same element twice.
    TemporaryElement(const TemporaryElement&) = delete;
    TemporaryElement& operator=(const TemporaryElement&) = delete;

    void* Get() const { return mpStorage; }

private:
    MetaClassDescription* mpDescription;
    void* mpStorage = nullptr;
};

// Calls visit(piece) for every piece of text cut at ',', in order.
template <typename Visit>
void ForEachPiece(const String& text, Visit&& visit) {
    // Empty pieces are visited too: "1,,2" gives "1", "" and "2", and "1," gives "1" and "". An
    // empty text gives one empty piece.
    const char* data = text.c_str();
    const uint64_t length = text.length();
    uint64_t start = 0;
    while (true) {
        uint64_t end = start;
        while (end < length && data[end] != ',') {
            ++end;
        }
        visit(String(data + start, end - start));
        // The end test comes after the visit, so the last piece, which has no comma behind it, is
        // still delivered.
        if (end >= length) {
            return;
        }
        start = end + 1;
    }
}

// Makes an element of description from piece through the type's operation 10 and appends it
// to container (its AddElement, which notifies nobody); nothing is added when the piece does not
// convert.
void AppendElementFromText(ContainerInterface& container, MetaClassDescription* description,
                           MetaOperation fromString, const String& piece) {
    TemporaryElement element(description);
    if (element.Get() == nullptr) {
        return;
    }
    // The operation takes its text as a mutable void*, so it gets a copy and the caller's piece
    // stays const.
    String text = piece;
    if (fromString(element.Get(), description, nullptr, &text) == MetaOpResult_Succeed) {
        container.AddElement(container.GetNumberOfElements(), nullptr, element.Get(), description);
    }
}

} // namespace

// A second call finds null fields and does nothing, so the record's destructor may run after an
// explicit Release. A state without a free function is forgotten, not freed.
void ContainerInterface::Iterator::Release() {
    if (mpFreeState != nullptr && mpState != nullptr) {
        mpFreeState(mpState);
    }
    mpState = nullptr;
    mpFreeState = nullptr;
}

namespace {
ContainerInterface::ScriptObjectDestroyer gScriptObjectDestroyer = nullptr;
} // namespace

// The pointer is stored without any synchronisation, so it must be set before another thread can
// be destroying containers.
void ContainerInterface::SetScriptObjectDestroyer(ScriptObjectDestroyer destroyer) {
    gScriptObjectDestroyer = destroyer;
}

void ContainerInterface::Validate() const {
    mModifiedCallbacks.Validate();
}

// The derived part is already gone when this body runs. The destroyer may use its argument as an
// address but must not call the element operations, which are pure virtual here. The ring is a
// member and still exists during the call.
ContainerInterface::~ContainerInterface() {
    // The script object refers to this address; it goes first, so that a table a script still
    // holds turns plain instead of pointing at freed memory.
    if (mbHasScriptObject && gScriptObjectDestroyer != nullptr) {
        gScriptObjectDestroyer(this);
    }
}

// The base's iterator functions all read the state as an int32. A container that stores another
// kind of state must override them together, because GetIndex would misread its cell.
ContainerInterface::Iterator& ContainerInterface::CreateIterator(Iterator& out) {
    StartIndexIterator(out);
    return out;
}

void ContainerInterface::ResetIterator(Iterator& iterator) {
    StartIndexIterator(iterator);
}

bool ContainerInterface::IteratorIsAtEnd(const Iterator& iterator) {
    return iterator.GetIndex() >= GetNumberOfElements();
}

bool ContainerInterface::IteratorNext(Iterator& iterator) {
    // Without a state there is nothing to advance. Answering false ends a do-while walk after the
    // element at index 0 instead of repeating it forever.
    if (iterator.mpState == nullptr) {
        return false;
    }
    int32_t& index = *static_cast<int32_t*>(iterator.mpState);
    // The index stops at the count. With three elements, a step from 2 stores 3 and returns false,
    // and further steps leave it at 3.
    if (index < GetNumberOfElements()) {
        ++index;
    }
    return index < GetNumberOfElements();
}

String ContainerInterface::GetIteratorElementName(const Iterator& iterator) {
    return GetElementName(iterator.GetIndex());
}

void* ContainerInterface::GetIteratorElement(const Iterator& iterator) {
    return GetElement(iterator.GetIndex());
}

void* ContainerInterface::GetIteratorKey(const Iterator& iterator) {
    return GetKey(iterator.GetIndex());
}

// A keyed container overrides this together with GetKey and GetContainerKeyClassDescription. The
// answer also decides whether FromString touches the container.
bool ContainerInterface::IsKeyed() {
    return false;
}

void* ContainerInterface::GetKey(int32_t) {
    return nullptr;
}

MetaClassDescription* ContainerInterface::GetContainerKeyClassDescription() {
    return nullptr;
}

bool ContainerInterface::IsModifiable() {
    return true;
}

bool ContainerInterface::Resize(int32_t) {
    return false;
}

void ContainerInterface::ClearElements() {
    // Going from the back keeps the remaining indexes valid: three elements are removed as 2, 1,
    // 0. The count is read once, before the first callback runs.
    for (int32_t index = GetNumberOfElements() - 1; index >= 0; --index) {
        RemoveElement(index);
        NotifyModified();
    }
}

// Must be overridden as a pair with GetMetaObjectPointer, since CastToConcrete puts the two
// results together as one object and its type.
MetaClassDescription* ContainerInterface::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<ContainerInterface>();
}

void* ContainerInterface::GetMetaObjectPointer() {
    return this;
}

bool ContainerInterface::ResizeAndNotify(int32_t count) {
    if (!Resize(count)) {
        return false;
    }
    NotifyModified();
    return true;
}

uint32_t ContainerInterface::ClearElementsAndNotify() {
    ClearElements();
    return NotifyModified();
}

// RemoveElement's result is not looked at, so the ring is called even for an index out of range. A
// callback is thus no proof of a change; the add and set forms behave the same way.
uint32_t ContainerInterface::RemoveElementAndNotify(int32_t index) {
    RemoveElement(index);
    return NotifyModified();
}

uint32_t ContainerInterface::AddElementAndNotify(int32_t index, const void* key, const void* value,
                                                 MetaClassDescription* valueDescription) {
    AddElement(index, key, value, valueDescription);
    return NotifyModified();
}

uint32_t ContainerInterface::SetElementAndNotify(int32_t index, const void* key, const void* value,
                                                 MetaClassDescription* valueDescription) {
    SetElement(index, key, value, valueDescription);
    return NotifyModified();
}

uint32_t ContainerInterface::NotifyModified() {
    // The cell only carries the address: PtrBase's hook counts nothing.
    Ptr<PtrBase> self(reinterpret_cast<PtrBase*>(this));
    // The cell is a local variable, so a delegate may read the address from it during the call but
    // must not keep a pointer to the cell. The address is that of the ContainerInterface part and
    // must be cast back to that type.
    return mModifiedCallbacks.Call(&self, GetMetaClassDescription<Ptr<PtrBase>>());
}

int32_t ContainerInterface::MetaOperation_AttachScriptObject(void* object, MetaClassDescription*,
                                                             MetaMemberDescription*, void*) {
    AsContainer(object)->mbHasScriptObject = true;
    return MetaOpResult_Succeed;
}

int32_t ContainerInterface::MetaOperation_DetachScriptObject(void* object, MetaClassDescription*,
                                                             MetaMemberDescription*, void*) {
    AsContainer(object)->mbHasScriptObject = false;
    return MetaOpResult_Succeed;
}

int32_t ContainerInterface::MetaOperation_CollectObjectsOfType(void* object, MetaClassDescription*,
                                                               MetaMemberDescription*, void* userData) {
    ContainerInterface* container = AsContainer(object);
    // The loop below handles an element before its first test, and CreateIterator does not look at
    // the count, so an empty container has to leave here.
    if (container->GetNumberOfElements() <= 0) {
        return MetaOpResult_Succeed;
    }
    Iterator iterator;
    container->CreateIterator(iterator);
    do {
        void* element = container->GetIteratorElement(iterator);
        MetaClassDescription* description = container->GetContainerDataClassDescription();
        if (element == nullptr || description == nullptr) {
            // In a do-while loop this jumps to the condition, so IteratorNext still steps and the
            // walk cannot stall on a skipped element.
            continue;
        }
        if (const MetaOperation collect = Meta::GetOperation(description, MetaOperation_CollectTyped)) {
            collect(element, description, nullptr, userData);
        }
    } while (container->IteratorNext(iterator));
    return MetaOpResult_Succeed;
}

int32_t ContainerInterface::MetaOperation_ObjectState(void* object, MetaClassDescription*,
                                                      MetaMemberDescription*, void* userData) {
    ContainerInterface* container = AsContainer(object);
    if (container->GetNumberOfElements() <= 0 || userData == nullptr) {
        return MetaOpResult_Succeed;
    }
    MetaClassDescription* description = container->GetContainerDataClassDescription();
    // Elements smaller than 4 bytes fold only their own bytes: the 4 would reach past the last.
    const uint64_t foldBytes = description != nullptr ? std::min<uint64_t>(description->mClassSize, 4) : 4;
    MetaObjectStateChecksum checksum;
    // The running value is copied in and out as bytes, so userData need not be aligned for the
    // checksum type.
    std::memcpy(&checksum, userData, sizeof(checksum));
    Iterator iterator;
    container->CreateIterator(iterator);
    do {
        if (const void* element = container->GetIteratorElement(iterator)) {
            // Three 1-byte elements fold 3 bytes in all, while a 12-byte element folds its first
            // 4, so a change further inside it does not show. The CRC depends on iteration order.
            checksum = CRC32Update(checksum, element, foldBytes);
        }
    } while (container->IteratorNext(iterator));
    std::memcpy(userData, &checksum, sizeof(checksum));
    return MetaOpResult_Succeed;
}

int32_t ContainerInterface::ToString(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return MetaOpResult_Succeed;
}

int32_t ContainerInterface::FromString(void* object, MetaClassDescription*, MetaMemberDescription*,
                                       void* userData) {
    ContainerInterface* container = AsContainer(object);
    if (container->IsKeyed()) {
        return MetaOpResult_Succeed;
    }
    // A null userData counts as an empty text and so still clears the container. The text is held
    // by reference and read after the clearing, so it must not live inside this container.
    const String& text = userData != nullptr ? *static_cast<const String*>(userData) : String::EmptyString();
    container->ClearElements();
    // Only a list (a text holding a comma) gives elements: each piece the element type's
    // operation 10 converts, in order; a piece that does not convert is left out.
    if (std::memchr(text.c_str(), ',', text.length()) != nullptr) {
        MetaClassDescription* description = container->GetContainerDataClassDescription();
        // An element type without this operation leaves the container empty, and the ring is still
        // called. For integers, "3,x,7" gives 3 and 7 if the operation rejects "x".
        const MetaOperation fromString =
            description != nullptr ? Meta::GetOperation(description, MetaOperation_FromString) : nullptr;
        if (fromString != nullptr) {
            ForEachPiece(text, [&](const String& piece) {
                AppendElementFromText(*container, description, fromString, piece);
            });
        }
    }
    container->NotifyModified();
    return MetaOpResult_Succeed;
}

void ContainerInterface::CastToConcrete(void*& object, MetaClassDescription*& description) {
    // The virtual calls below read the object, so it must be a live, non-null container. Both
    // answers are fetched before either reference is overwritten.
    ContainerInterface* container = AsContainer(object);
    void* complete = container->GetMetaObjectPointer();
    MetaClassDescription* concrete = container->GetObjectMetaClassDescription();
    description = concrete;
    object = complete;
}

void ContainerInterface::DescribeMeta(MetaClassBuilder<ContainerInterface>& meta) {
    // The table is static, so the address handed to the builder stays valid after this function
    // returns.
    static constexpr MetaObjectFunctions kObjectFunctions = {
        nullptr,
        &VirtualObjectFunctions<ContainerInterface>::VirtualObjectDelete,
        &ConstructNothing,
        &CopyConstructNothing,
        &VirtualObjectFunctions<ContainerInterface>::VirtualObjectDestroy,
        &ContainerInterface::CastToConcrete,
    };
    // The leading :: selects the global operation ids, because inside this class the plain names
    // of the script-object operations and ObjectState find the member functions. ToString and
    // FromString are not registered here.
    meta.ObjectFunctions(&kObjectFunctions)
        .Operation<::MetaOperation_AttachScriptObject,
                   &ContainerInterface::MetaOperation_AttachScriptObject>()
        .Operation<::MetaOperation_DetachScriptObject,
                   &ContainerInterface::MetaOperation_DetachScriptObject>()
        .Operation<::MetaOperation_CollectTyped, &ContainerInterface::MetaOperation_CollectObjectsOfType>()
        .Operation<::MetaOperation_ObjectState, &ContainerInterface::MetaOperation_ObjectState>();
}
