// The meta-operations of Map and Set, compiled once for every instantiation.
#include "Containers/Descriptions/MapMetaOperations.h"

#include "Containers/Descriptions/ContainerMetaOperations.h"
#include "Containers/Descriptions/ContainerSerialize.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Stream/MetaStream.h"

#include <cstddef>
#include <limits>
#include <new>

namespace {

// The cast from void* applies no offset, so the address must be that of the MapBase part itself.
MapBase& AsMap(void* object) {
    return *static_cast<MapBase*>(object);
}
SetBase& AsSet(void* object) {
    return *static_cast<SetBase*>(object);
}

bool IsMapPartNotSerialized(const MetaClassDescription* description) {
    return (description->GetFlags() & MetaFlag_NotSerialized) != 0;
}

// One key, value or element type of a walk: its description and its operation for one id.
// Types that are never serialized take no bytes in a stream and succeed without a call.
struct ElementCall {
    // Declared first on purpose: members are initialised in declaration order, and the two below
    // are computed from this one.
    MetaClassDescription* mpDescription;
    MetaOperation mpFunction;
    // Set for the two serialize operations only; object state and equivalence still call the
    // operation of a type that is never serialized.
    bool mbSkip;

    ElementCall(const ContainerElementOps& ops, int32_t id)
        : mpDescription(ops.mpGetDescription()),
          mpFunction(ContainerMeta::ElementOperation(mpDescription, id)),
          mbSkip((id == MetaOperation_Serialize || id == MetaOperation_SerializeSecondPass) &&
                 IsMapPartNotSerialized(mpDescription)) {}

    int32_t operator()(void* element, void* userData) const {
        return mbSkip ? MetaOpResult_Succeed : mpFunction(element, mpDescription, nullptr, userData);
    }
};

// A default-constructed element of a type known only by its table (the temporary key or set
// element a read goes into), destroyed and freed when the scope ends. Small elements live
// inside the object.
class TemporaryMapElement {
public:
    // Null Get() when no storage could be had.
    explicit TemporaryMapElement(const ContainerElementOps& ops) : mOps(ops) {
        // An element of up to 128 bytes with an alignment of up to 64 stays inline, so one of 96
        // bytes aligned to 16 needs no allocation, while one of 200 bytes goes to the heap.
        void* storage = mInline;
        if (ops.mSize > sizeof(mInline) || ops.mAlignment > alignof(InlineStorage)) {
            storage = ::operator new (ops.mSize, std::align_val_t{ops.mAlignment}, std::nothrow);
            // Leaves mpElement null, which is how the caller learns of the failure and why the
            // destructor then does nothing.
            if (storage == nullptr) {
                return;
            }
        }
        // When a constructor throws, the destructor of this object does not run, so heap storage
        // has to be given back here.
        try {
            ops.mpConstructDefault(storage, 1);
        } catch (...) {
            Free(storage);
            throw;
        }
        // Set only after construction succeeded, so a non-null pointer always means a live element
        // that the destructor must destroy.
        mpElement = storage;
    }
    ~TemporaryMapElement() {
        if (mpElement != nullptr) {
            mOps.mpDestroy(mpElement, 1);
            Free(mpElement);
        }
    }
    // A copy would destroy the same element twice, and for a small element its pointer would lead
    // into the other object's inline bytes.
    TemporaryMapElement(const TemporaryMapElement&) = delete;
    TemporaryMapElement& operator=(const TemporaryMapElement&) = delete;

    void* Get() const { return mpElement; }

private:
    struct alignas(64) InlineStorage {
        unsigned char mBytes[128];
    };

    // Inline storage goes away with the object. Heap storage came from the aligned form of
    // operator new and must go back through the matching aligned delete.
    void Free(void* storage) {
        if (storage != static_cast<void*>(mInline)) {
            ::operator delete (storage, std::align_val_t{mOps.mAlignment});
        }
    }

    // Held by reference and used again in the destructor, so the table must outlive this object.
    const ContainerElementOps& mOps;
    void* mpElement = nullptr;
    alignas(InlineStorage) unsigned char mInline[sizeof(InlineStorage)];
};

// How a map labels the value of an entry, decided by the identity of the key description.
enum class KeyLabel { eName, eSymbol, eAnonymous };

// Comparing addresses is enough because a type has a single description. Keys other than String
// and Symbol give no name, so their values are wrapped in an anonymous object.
KeyLabel LabelOfKey(const MetaClassDescription* keyDescription) {
    if (keyDescription == GetMetaClassDescription<String>()) {
        return KeyLabel::eName;
    }
    if (keyDescription == GetMetaClassDescription<Symbol>()) {
        return KeyLabel::eSymbol;
    }
    return KeyLabel::eAnonymous;
}

// The label around one map value, opened with the entry's key and closed at the end of scope.
class ValueLabel {
public:
    // Only the key's address is kept, and a named label is closed with the key again. The key must
    // therefore stay alive and unchanged until the label is gone; ReadMap declares its temporary
    // key before the label for this reason.
    ValueLabel(MetaStream& stream, KeyLabel kind, void* key) : mStream(stream), mKind(kind), mpKey(key) {
        switch (mKind) {
        case KeyLabel::eName:
            mStream.BeginDebugName(static_cast<const String*>(mpKey)->c_str(), 0);
            break;
        case KeyLabel::eSymbol:
            mStream.BeginDebugSymbol(static_cast<Symbol*>(mpKey), 0);
            break;
        case KeyLabel::eAnonymous:
            // The token ties the closing call to this opening and is used for this kind of label
            // alone.
            mToken = mStream.BeginAnonObject(nullptr);
            break;
        }
    }
    ~ValueLabel() {
        switch (mKind) {
        case KeyLabel::eName:
            mStream.EndDebugName(static_cast<const String*>(mpKey)->c_str());
            break;
        case KeyLabel::eSymbol:
            mStream.EndDebugSymbol(static_cast<Symbol*>(mpKey));
            break;
        case KeyLabel::eAnonymous:
            mStream.EndAnonObject(mToken);
            break;
        }
    }
    ValueLabel(const ValueLabel&) = delete;
    ValueLabel& operator=(const ValueLabel&) = delete;

private:
    MetaStream& mStream;
    KeyLabel mKind;
    void* mpKey;
    uint32_t mToken = 0;
};

// The "Set" label around a whole set.
class SetLabel {
public:
    // Covers the elements but not the count, which both WriteSet and ReadSet handle before they
    // make the label.
    explicit SetLabel(MetaStream& stream) : mStream(stream) {
        mStream.BeginDebugName(kLabel, 0);
        mStream.SetObjectAsArrayType();
    }
    ~SetLabel() { mStream.EndDebugName(kLabel); }
    SetLabel(const SetLabel&) = delete;
    SetLabel& operator=(const SetLabel&) = delete;

private:
    static constexpr const char* kLabel = "Set";
    MetaStream& mStream;
};

// The count a write states, or -1 when the form cannot state it.
int32_t CountToWrite(uint64_t count) {
    // Compared as unsigned 64-bit before narrowing: 2147483647 is stated as it is, while
    // 2147483648 gives -1 and the write fails before its first byte.
    return count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? -1
                                                                              : static_cast<int32_t>(count);
}

// Whether a count read from the stream can be believed: an entry of types that always take
// bytes needs at least one byte each; entries that may take none are bounded by the limit.
bool IsPlausibleCount(MetaStream& stream, int32_t count, const MetaClassDescription* first,
                      const MetaClassDescription* second) {
    // A map entry may take no bytes only if its key and its value both may. A set passes null as
    // the second type, so its element alone decides.
    const bool mayTakeNoBytes = ContainerSerialize::CanTakeNoBytes(first) &&
                                (second == nullptr || ContainerSerialize::CanTakeNoBytes(second));
    if (mayTakeNoBytes) {
        return count <= kMaxBytelessElementCount;
    }
    // Both readers turn away counts of zero and below first, so the cast cannot make a negative
    // count look huge. A count of 1000 with 400 bytes left is refused here, before anything is
    // inserted.
    return static_cast<uint64_t>(count) <= stream.GetBytesLeft();
}

// Whether reading met bad bytes since it began (a stream that was already in error is judged
// by its results alone).
bool NewReadError(const MetaStream& stream, bool hadReadError) {
    return !hadReadError && stream.HasReadError();
}

// The walk of a set's elements in ascending order (container: the set's tree).
void* NextSetElement(const void* container, void*& cursor) {
    // Must be cast to the type whose address SetWalk stored, which is MapTree and not SetBase.
    const auto& tree = *static_cast<const MapTree*>(container);
    const MapTreeNodeBase* node =
        cursor == nullptr ? tree.GetFirst() : MapTree::Next(static_cast<const MapTreeNodeBase*>(cursor));
    // The head stands for the position past the last element. It holds no element, so it must not
    // reach ElementOf.
    if (node == tree.GetHead()) {
        return nullptr;
    }
    cursor = const_cast<MapTreeNodeBase*>(node);
    return tree.ElementOf(node);
}

ContainerElementWalk SetWalk(const SetBase& set) {
    // Converting to the tree part before taking the address matters: the address passes through
    // void*, where no offset could be applied any more.
    const MapTree& tree = set;
    return ContainerElementWalk::Linked(set.GetElementOps().mpGetDescription(), &tree,
                                        static_cast<int64_t>(set.GetCount()), &NextSetElement);
}

int32_t WriteMap(const MapBase& map, MetaStream& stream) {
    int32_t count = CountToWrite(map.GetCount());
    if (count < 0) {
        return MetaOpResult_Error;
    }
    // The count is written for an empty map too, since ReadMap always expects one.
    stream.SerializeInt(&count);
    if (count == 0) {
        return MetaOpResult_Succeed;
    }
    const MapElementOps& ops = map.GetElementOps();
    const ElementCall key(*ops.mpKeyOps, MetaOperation_Serialize);
    const ElementCall value(*ops.mpValueOps, MetaOperation_Serialize);
    const KeyLabel label = LabelOfKey(key.mpDescription);
    bool ok = true;
    // A failed entry does not stop the loop, so the number of entries written still matches the
    // count already in the stream.
    for (MapTreeNodeBase* node = map.GetFirst(); node != map.GetHead(); node = MapTree::Next(node)) {
        void* entryKey = const_cast<void*>(map.KeyOf(node));
        const int32_t keyResult = key(entryKey, &stream);
        int32_t valueResult = MetaOpResult_Error;
        {
            // The label covers the value only; the key has been written before it opens. The inner
            // block closes it before the next key is written.
            const ValueLabel scope(stream, label, entryKey);
            valueResult = value(map.ValueOf(node), &stream);
        }
        // Both calls are made before this line, so a false ok never skips one through
        // short-circuiting.
        ok = ok && keyResult == MetaOpResult_Succeed && valueResult == MetaOpResult_Succeed;
    }
    return ok ? MetaOpResult_Succeed : MetaOpResult_Error;
}

int32_t ReadMap(MapBase& map, MetaStream& stream) {
    // Has to be sampled before the count is read, otherwise an error caused by this read would
    // pass for an old one.
    const bool hadReadError = stream.HasReadError();
    int32_t count = 0;
    if (stream.SerializeInt(&count) != sizeof(count)) {
        return MetaOpResult_Error; // not even the count is there
    }
    // A negative count is treated like zero: nothing is read and the map stays as it is. The map
    // is not emptied in the other case either, so entries read join those already held.
    if (count <= 0) {
        return MetaOpResult_Succeed;
    }
    const MapElementOps& ops = map.GetElementOps();
    const ElementCall key(*ops.mpKeyOps, MetaOperation_Serialize);
    const ElementCall value(*ops.mpValueOps, MetaOperation_Serialize);
    if (!IsPlausibleCount(stream, count, key.mpDescription, value.mpDescription)) {
        return MetaOpResult_Error;
    }
    const KeyLabel label = LabelOfKey(key.mpDescription);
    // Entries whose bytes did not come from the stream are bounded like other containers'.
    const uint64_t entryCost = ContainerSerialize::BytelessElementCost(key.mpDescription) +
                               ContainerSerialize::BytelessElementCost(value.mpDescription);
    // Carried through the whole loop, so the allowance for entries without bytes applies to the
    // map as a whole and not to each entry.
    int32_t byteless = 0;
    bool ok = true;
    for (int32_t index = 0; index < count; ++index) {
        const uint64_t start = stream.GetPos();
        // A fresh key for each entry, so nothing of the previous key can remain where a read
        // leaves part of it untouched.
        const TemporaryMapElement entryKey(*ops.mpKeyOps);
        if (entryKey.Get() == nullptr) {
            // Entries inserted in earlier turns stay in the map, here and at the other early
            // returns of this loop.
            return MetaOpResult_Failed;
        }
        const int32_t keyResult = key(entryKey.Get(), &stream);
        // Checked before FindOrInsert so that a key made from bad bytes never enters the map.
        if (NewReadError(stream, hadReadError)) {
            return MetaOpResult_Error; // the key is garbage, and so is everything after it
        }
        // The value is read in place, in the storage the map holds for this key. If its bytes turn
        // out bad, the entry is not taken out again.
        void* entryValue = map.FindOrInsert(entryKey.Get());
        int32_t valueResult = MetaOpResult_Error;
        {
            const ValueLabel scope(stream, label, entryKey.Get());
            valueResult = value(entryValue, &stream);
        }
        ok = ok && keyResult == MetaOpResult_Succeed && valueResult == MetaOpResult_Succeed;
        // A failed result alone lets the loop go on, because later entries can still be read. A
        // new stream error ends it, because the position can no longer be relied on.
        if (NewReadError(stream, hadReadError)) {
            return MetaOpResult_Error;
        }
        // An entry that did not move the stream is not bounded by the bytes left, so a large count
        // could otherwise insert entries at no cost to the stream. Such entries are charged
        // against a limit instead.
        if (stream.GetPos() == start &&
            !ContainerSerialize::AcceptBytelessElement(stream, entryCost, byteless)) {
            return MetaOpResult_Error;
        }
    }
    return ok ? MetaOpResult_Succeed : MetaOpResult_Error;
}

int32_t WriteSet(const SetBase& set, MetaStream& stream) {
    int32_t count = CountToWrite(set.GetCount());
    if (count < 0) {
        return MetaOpResult_Error;
    }
    // ReadSet follows the same order: count, label, elements. An empty set still opens and closes
    // its label, whereas an empty map ends right after its count.
    stream.SerializeInt(&count);
    const SetLabel label(stream);
    const ElementCall element(set.GetElementOps(), MetaOperation_Serialize);
    bool ok = true;
    for (MapTreeNodeBase* node = set.GetFirst(); node != set.GetHead(); node = MapTree::Next(node)) {
        void* item = set.ElementOf(node);
        // Each element gets an anonymous object of its own, closed with the token before the
        // result is judged, so a failed element leaves nothing open.
        const uint32_t token = stream.BeginAnonObject(item);
        const int32_t result = element(item, &stream);
        stream.EndAnonObject(token);
        ok = ok && result == MetaOpResult_Succeed;
    }
    return ok ? MetaOpResult_Succeed : MetaOpResult_Error;
}

int32_t ReadSet(SetBase& set, MetaStream& stream) {
    const bool hadReadError = stream.HasReadError();
    int32_t count = 0;
    if (stream.SerializeInt(&count) != sizeof(count)) {
        return MetaOpResult_Error;
    }
    // Opened before the test for an empty set, to match WriteSet, which labels a set without
    // elements as well.
    const SetLabel label(stream);
    if (count <= 0) {
        return MetaOpResult_Succeed;
    }
    const ElementCall element(set.GetElementOps(), MetaOperation_Serialize);
    // Without this test a damaged count could keep the loop running long after the stream has run
    // out.
    if (!IsPlausibleCount(stream, count, element.mpDescription, nullptr)) {
        return MetaOpResult_Error;
    }
    const uint64_t elementCost = ContainerSerialize::BytelessElementCost(element.mpDescription);
    int32_t byteless = 0;
    bool ok = true;
    for (int32_t index = 0; index < count; ++index) {
        // Taken before the anonymous object opens and compared after it closes, so bytes used by
        // that wrapping also count as progress.
        const uint64_t start = stream.GetPos();
        const uint32_t token = stream.BeginAnonObject(nullptr);
        int32_t result = MetaOpResult_Error;
        // Carries the decision out of the inner block, so that the temporary is destroyed and the
        // anonymous object closed before the function returns.
        bool stop = false;
        {
            const TemporaryMapElement item(set.GetElementOps());
            if (item.Get() == nullptr) {
                // The token has no scope object behind it, so this early return must close it by
                // hand. The set's label closes itself.
                stream.EndAnonObject(token);
                return MetaOpResult_Failed;
            }
            result = element(item.Get(), &stream);
            stop = NewReadError(stream, hadReadError);
            // Only new bad bytes keep an element out. One whose operation failed for another
            // reason is still inserted, and the failure shows in the final result.
            if (!stop) {
                set.InsertElement(item.Get()); // an equivalent element present stays
            }
        }
        stream.EndAnonObject(token);
        if (stop) {
            return MetaOpResult_Error;
        }
        ok = ok && result == MetaOpResult_Succeed;
        if (stream.GetPos() == start &&
            !ContainerSerialize::AcceptBytelessElement(stream, elementCost, byteless)) {
            return MetaOpResult_Error;
        }
    }
    return ok ? MetaOpResult_Succeed : MetaOpResult_Error;
}

} // namespace

namespace MapMeta {

int32_t MetaSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    // Every mode other than writing takes the reading path.
    if (stream.GetMode() == MetaStream::eMetaStream_Write) {
        return ContainerSerialize::WriteWhole(
            stream,
            [](const void* map, MetaStream& to) { return WriteMap(*static_cast<const MapBase*>(map), to); },
            object);
    }
    return ReadMap(AsMap(object), stream);
}

int32_t MetaSerializeSecondPass(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    MapBase& map = AsMap(object);
    // Returns before the key and value descriptions are asked for, which an empty map has no use
    // for.
    if (map.IsEmpty()) {
        return MetaOpResult_Succeed;
    }
    const MapElementOps& ops = map.GetElementOps();
    const ElementCall key(*ops.mpKeyOps, MetaOperation_SerializeSecondPass);
    const ElementCall value(*ops.mpValueOps, MetaOperation_SerializeSecondPass);
    bool ok = true;
    for (MapTreeNodeBase* node = map.GetFirst(); node != map.GetHead(); node = MapTree::Next(node)) {
        // The value's second pass runs even when the key's failed, so one bad key does not leave
        // its value unfinished.
        const int32_t keyResult = key(const_cast<void*>(map.KeyOf(node)), userData);
        const int32_t valueResult = value(map.ValueOf(node), userData);
        ok = ok && keyResult == MetaOpResult_Succeed && valueResult == MetaOpResult_Succeed;
    }
    return ok ? MetaOpResult_Succeed : MetaOpResult_Error;
}

int32_t MetaObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    MapBase& map = AsMap(object);
    if (map.IsEmpty()) {
        return MetaOpResult_Succeed;
    }
    const MapElementOps& ops = map.GetElementOps();
    const ElementCall key(*ops.mpKeyOps, MetaOperation_ObjectState);
    const ElementCall value(*ops.mpValueOps, MetaOperation_ObjectState);
    bool ok = true;
    // Keys and values go into the same caller record in ascending key order, each key just before
    // its value, so the order in which entries were inserted plays no part.
    for (MapTreeNodeBase* node = map.GetFirst(); node != map.GetHead(); node = MapTree::Next(node)) {
        const int32_t keyResult = key(const_cast<void*>(map.KeyOf(node)), userData);
        const int32_t valueResult = value(map.ValueOf(node), userData);
        // Looser than the second pass: only MetaOpResult_Error counts as a failure here, while
        // there everything except success does.
        ok = ok && keyResult != MetaOpResult_Error && valueResult != MetaOpResult_Error;
    }
    return ok ? MetaOpResult_Succeed : MetaOpResult_Error;
}

int32_t MetaEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto& record = *static_cast<::MetaEquivalence*>(userData);
    MapBase& map = AsMap(object);
    // Set first so that both early returns below leave the answer at unequal.
    record.mbEqual = false;
    if (record.mpOther == nullptr) {
        return MetaOpResult_Succeed;
    }
    const MapBase& other = *static_cast<const MapBase*>(record.mpOther);
    // Equal counts are what makes the pairwise walk conclusive; without this test a map that is
    // the beginning of a longer one would pass as equal.
    if (other.GetCount() != map.GetCount()) {
        return MetaOpResult_Succeed;
    }
    // Equal until a pair differs. Two empty maps never enter the loop and so remain equal.
    record.mbEqual = true;
    const MapElementOps& ops = map.GetElementOps();
    const ElementCall key(*ops.mpKeyOps, MetaOperation_Equivalence);
    const ElementCall value(*ops.mpValueOps, MetaOperation_Equivalence);
    const MapTreeNodeBase* theirs = other.GetFirst();
    // Both maps are walked in key order, so entries of equal rank meet. For {1:a, 2:b} against
    // {1:a, 3:b} the first pair agrees, then key 2 against key 3 ends the comparison without
    // looking at the values.
    for (MapTreeNodeBase* mine = map.GetFirst(); mine != map.GetHead() && theirs != other.GetHead();
         mine = MapTree::Next(mine), theirs = MapTree::Next(theirs)) {
        ::MetaEquivalence keys{false, other.KeyOf(theirs)};
        // The result code is not used. The record starts out as unequal, so an operation that
        // fails without giving an answer counts as a difference.
        key(const_cast<void*>(map.KeyOf(mine)), &keys);
        if (!keys.mbEqual) {
            record.mbEqual = false;
            return MetaOpResult_Succeed;
        }
        ::MetaEquivalence values{false, other.ValueOf(theirs)};
        value(map.ValueOf(mine), &values);
        if (!values.mbEqual) {
            record.mbEqual = false;
            return MetaOpResult_Succeed;
        }
    }
    return MetaOpResult_Succeed;
}

} // namespace MapMeta

namespace SetMeta {

int32_t MetaSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    if (stream.GetMode() == MetaStream::eMetaStream_Write) {
        return ContainerSerialize::WriteWhole(
            stream,
            [](const void* set, MetaStream& to) { return WriteSet(*static_cast<const SetBase*>(set), to); },
            object);
    }
    return ReadSet(AsSet(object), stream);
}

// ElementCall makes this skip for maps, but the shared second pass is given only a walk, so the
// flag is tested here first.
int32_t MetaSerializeSecondPass(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    SetBase& set = AsSet(object);
    if (IsMapPartNotSerialized(set.GetElementOps().mpGetDescription())) {
        return MetaOpResult_Succeed; // elements that are never serialized have no second pass
    }
    return ContainerMeta::SecondPass(SetWalk(set), userData);
}

// Goes through the shared walk and needs no empty case of its own; elements are folded in
// ascending order, whatever order they were inserted in.
int32_t MetaObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    return ContainerMeta::ObjectState(SetWalk(AsSet(object)), userData,
                                      ContainerObjectStateRule::eNoneFailed);
}

int32_t MetaEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto& record = *static_cast<::MetaEquivalence*>(userData);
    // Must precede the reference formed from mpOther below.
    if (record.mpOther == nullptr) {
        record.mbEqual = false;
        return MetaOpResult_Succeed;
    }
    const SetBase& other = *static_cast<const SetBase*>(record.mpOther);
    // Both walks ascend, so elements of equal rank are compared and insertion order does not
    // matter. Each walk takes the element description from its own set.
    return ContainerMeta::Equivalence(SetWalk(AsSet(object)), SetWalk(other), record);
}

} // namespace SetMeta
