// The DCArray description content and the array operations compiled once.
#include "Containers/Descriptions/ArrayDescriptions.h"

#include "Containers/Templates/ContainerInterface.h"
#include "Containers/Templates/DCArray.h"
#include "Meta/Stream/MetaStream.h"

#include <bit>
#include <cstddef>
#include <new>

namespace {

// The offsets of DCArrayBase's counts, named through a derived class (they are protected).
// Nothing is ever made of this class. On the Itanium C++ ABI a data-member pointer is its byte
// offset.
static_assert(sizeof(int32_t DCArrayBase::*) == sizeof(std::ptrdiff_t), "data-member pointers are offsets");
class DCArrayLayout : public DCArrayBase {
public:
    static int64_t SizeOffset() { return std::bit_cast<std::ptrdiff_t>(&DCArrayLayout::mSize); }
    static int64_t CapacityOffset() { return std::bit_cast<std::ptrdiff_t>(&DCArrayLayout::mCapacity); }
};

// The member and operation records of one DCArray description. The records link into the
// description (their next fields belong to it), so each description has its own set; the
// descriptions are static objects of their getters, so a set is made once per description,
// kept for the life of the process and filled again when the description is built again after
// a registry shutdown.
struct DCArrayRecords {
    const MetaClassDescription* mpOwner = nullptr;
    DCArrayRecords* mpNext = nullptr;
    MetaMemberDescription mBase;
    MetaMemberDescription mSize;
    MetaMemberDescription mCapacity;
    MetaOperationDescription mOperations[7];
};

// Every record set made so far. Touched only by description builders, which the reflection
// build lock serialises.
DCArrayRecords* gRecordSets = nullptr;

// The description's record set; null only when the heap has no memory for a new one.
DCArrayRecords* RecordsFor(const MetaClassDescription& description) {
    for (DCArrayRecords* records = gRecordSets; records != nullptr; records = records->mpNext) {
        if (records->mpOwner == &description) {
            return records;
        }
    }
    // A few hundred bytes per array type, once; reachable from gRecordSets for ever.
    DCArrayRecords* records = new (std::nothrow) DCArrayRecords;
    if (records != nullptr) {
        records->mpOwner = &description;
        records->mpNext = gRecordSets;
        gRecordSets = records;
    }
    return records;
}

void LinkMember(MetaClassDescription& description, MetaMemberDescription& record, const char* name,
                int64_t offset, uint32_t flags, MetaClassDescription* type) {
    record = MetaMemberDescription{};
    record.mpName = name;
    record.mOffset = offset;
    record.mFlags = flags;
    record.mpMemberType = type;
    MetaClassDescription::AppendMember(&description, &record);
}

// The array an operation was handed: a DCArray<T>, whose DCArrayBase and ContainerInterface
// parts start at its address (single, non-virtual inheritance; the description's base member
// says offset 0).
DCArrayBase& ArrayOf(void* object) {
    return *static_cast<DCArrayBase*>(static_cast<ContainerInterface*>(object));
}

ContainerElementWalk WalkOf(const DCArrayBase& array) {
    const ContainerElementOps& ops = array.GetElementOps();
    return ContainerElementWalk::Contiguous(ops.mpGetDescription(), array.GetStorage(), array.GetSize(),
                                            ops.mSize);
}

bool GrowCapacity(void* array, int32_t count) {
    return static_cast<DCArrayBase*>(array)->AdjustCapacity(count);
}

void* AppendDefaultElement(void* array) {
    return static_cast<DCArrayBase*>(array)->AppendDefault();
}

} // namespace

void DescribeDCArrayClass(MetaClassDescription& description, const MetaObjectFunctions& objectFunctions) {
    struct Installed {
        int32_t mId;
        MetaOperation mpFunction;
    };
    static constexpr Installed kInstalled[7] = {
        {MetaOperation_Serialize, &DCArrayMeta::MetaSerialize},
        {MetaOperation_SerializeSecondPass, &DCArrayMeta::MetaSerializeSecondPass},
        {MetaOperation_ObjectState, &DCArrayMeta::MetaObjectState},
        {MetaOperation_Equivalence, &DCArrayMeta::MetaEquivalence},
        {MetaOperation_FromString, &ContainerInterface::FromString},
        {MetaOperation_ToString, &ContainerInterface::ToString},
        {MetaOperation_VisitResourceHandles, &DCArrayMeta::MetaRequestPreload},
    };
    description.mFlags.fetch_or(MetaFlag_ContainerType, std::memory_order_relaxed);
    description.mpObjectFunctions = &objectFunctions;
    DCArrayRecords* const set = RecordsFor(description);
    if (set == nullptr) {
        return; // out of memory at start-up: the class stays without members and operations
    }
    DCArrayRecords& records = *set;
    LinkMember(description, records.mBase, "Baseclass_ContainerInterface", 0, MetaMemberFlag_BaseClass,
               GetMetaClassDescription<ContainerInterface>());
    for (int32_t i = 0; i < 7; ++i) {
        records.mOperations[i] =
            MetaOperationDescription{kInstalled[i].mId, kInstalled[i].mpFunction, nullptr};
        MetaClassDescription::InstallOperation(&description, &records.mOperations[i]);
    }
    MetaClassDescription* const int32Description = GetMetaClassDescription<int32_t>();
    LinkMember(description, records.mSize, "mSize", DCArrayLayout::SizeOffset(), 0, int32Description);
    LinkMember(description, records.mCapacity, "mCapacity", DCArrayLayout::CapacityOffset(), 0,
               int32Description);
}

namespace DCArrayMeta {

int32_t MetaSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    static constexpr ContainerStreamForm kForm{"DCArray", ContainerFailureRule::eStopAtFirstFailure};
    DCArrayBase& array = ArrayOf(object);
    const ContainerAppendTarget target{&array, &GrowCapacity, &AppendDefaultElement};
    return ContainerSerialize::Serialize(WalkOf(array), target, kForm, *static_cast<MetaStream*>(userData));
}

int32_t MetaSerializeSecondPass(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const DCArrayBase& array = ArrayOf(object);
    if (array.GetSize() == 0) {
        // Before the walk, which builds the element's description: an empty array asks for none.
        return MetaOpResult_Succeed;
    }
    return ContainerMeta::SecondPass(WalkOf(array), userData);
}

int32_t MetaObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    return ContainerMeta::ObjectState(WalkOf(ArrayOf(object)), userData,
                                      ContainerObjectStateRule::eTallyEachElement);
}

int32_t MetaEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    ::MetaEquivalence& record = *static_cast<::MetaEquivalence*>(userData);
    if (record.mpOther == nullptr) {
        record.mbEqual = false;
        return MetaOpResult_Succeed;
    }
    const DCArrayBase& other = ArrayOf(const_cast<void*>(record.mpOther));
    return ContainerMeta::Equivalence(WalkOf(ArrayOf(object)), WalkOf(other), record);
}

int32_t MetaRequestPreload(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    return ContainerMeta::RequestPreload(WalkOf(ArrayOf(object)), userData);
}

} // namespace DCArrayMeta

namespace DArrayMeta {

int64_t SizeOffset() {
    return DArrayBase::GetSizeOffset();
}

int64_t CapacityOffset() {
    return DArrayBase::GetCapacityOffset();
}

} // namespace DArrayMeta
