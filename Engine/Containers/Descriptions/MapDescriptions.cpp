// The Map and Set description content, compiled once for every key, value and element type.
#include "Containers/Descriptions/MapDescriptions.h"

#include "Containers/Descriptions/MapMetaOperations.h"

namespace {

// The member and operation records of one Map or Set description. The records link into the
// description (their next fields belong to it), so each description has its own set; the
// descriptions are static objects of their getters, so a set is made once per description,
// kept for the life of the process and filled again when the description is built again after
// a registry shutdown.
struct MapRecords {
    const MetaClassDescription* mpOwner = nullptr;
    MapRecords* mpNext = nullptr;
    MetaMemberDescription mBase;
    MetaOperationDescription mOperations[4];
};

// Every record set made so far. Touched only by description builders, which the reflection
// build lock serialises.
MapRecords* gMapRecordSets = nullptr;

MapRecords& MapRecordsFor(const MetaClassDescription& description) {
    for (MapRecords* records = gMapRecordSets; records != nullptr; records = records->mpNext) {
        if (records->mpOwner == &description) {
            return *records;
        }
    }
    // A few hundred bytes per map or set type, once; reachable from gMapRecordSets for ever.
    MapRecords* records = new MapRecords;
    records->mpOwner = &description;
    records->mpNext = gMapRecordSets;
    gMapRecordSets = records;
    return *records;
}

struct Installed {
    int32_t mId;
    MetaOperation mpFunction;
};

// The Map operations in installation order.
constexpr Installed kMapOperations[] = {
    {MetaOperation_Serialize, &MapMeta::MetaSerialize},
    {MetaOperation_SerializeSecondPass, &MapMeta::MetaSerializeSecondPass},
    {MetaOperation_ObjectState, &MapMeta::MetaObjectState},
    {MetaOperation_Equivalence, &MapMeta::MetaEquivalence},
};

// The Set operations in installation order. A set folds each element's own checksum into the
// object state (id 15), never the bytes at an element's address (a heap pointer for long
// texts), so equal sets give equal checksums from run to run.
constexpr Installed kSetOperations[] = {
    {MetaOperation_Serialize, &SetMeta::MetaSerialize},
    {MetaOperation_SerializeSecondPass, &SetMeta::MetaSerializeSecondPass},
    {MetaOperation_ObjectState, &SetMeta::MetaObjectState},
    {MetaOperation_Equivalence, &SetMeta::MetaEquivalence},
};

static_assert(sizeof(kMapOperations) / sizeof(kMapOperations[0]) ==
              sizeof(MapRecords::mOperations) / sizeof(MapRecords::mOperations[0]));
static_assert(sizeof(kSetOperations) / sizeof(kSetOperations[0]) ==
              sizeof(MapRecords::mOperations) / sizeof(MapRecords::mOperations[0]));

// The set of dependent resources installs no object state of its own.
constexpr Installed kSetOperationsWithoutObjectState[] = {
    {MetaOperation_Serialize, &SetMeta::MetaSerialize},
    {MetaOperation_SerializeSecondPass, &SetMeta::MetaSerializeSecondPass},
    {MetaOperation_Equivalence, &SetMeta::MetaEquivalence},
};

template <int32_t Count>
void DescribeOrderedContainer(MetaClassDescription& description, const MetaObjectFunctions& objectFunctions,
                              const Installed (&operations)[Count]) {
    static_assert(Count <= sizeof(MapRecords::mOperations) / sizeof(MapRecords::mOperations[0]));
    MapRecords& records = MapRecordsFor(description);
    description.mFlags.fetch_or(MetaFlag_ContainerType, std::memory_order_relaxed);
    description.mpObjectFunctions = &objectFunctions;
    // The ContainerInterface part holds the virtual table, so it lies at the object's start.
    records.mBase = MetaMemberDescription{};
    records.mBase.mpName = "Baseclass_ContainerInterface";
    records.mBase.mOffset = 0;
    records.mBase.mFlags = MetaMemberFlag_BaseClass;
    records.mBase.mpMemberType = GetMetaClassDescription<ContainerInterface>();
    MetaClassDescription::AppendMember(&description, &records.mBase);
    for (int32_t i = 0; i < Count; ++i) {
        records.mOperations[i] =
            MetaOperationDescription{operations[i].mId, operations[i].mpFunction, nullptr};
        MetaClassDescription::InstallOperation(&description, &records.mOperations[i]);
    }
}

} // namespace

void DescribeMapClass(MetaClassDescription& description, const MetaObjectFunctions& objectFunctions) {
    DescribeOrderedContainer(description, objectFunctions, kMapOperations);
}

void DescribeSetClass(MetaClassDescription& description, const MetaObjectFunctions& objectFunctions) {
    DescribeOrderedContainer(description, objectFunctions, kSetOperations);
}

void DescribeSetClassWithoutObjectState(MetaClassDescription& description,
                                        const MetaObjectFunctions& objectFunctions) {
    DescribeOrderedContainer(description, objectFunctions, kSetOperationsWithoutObjectState);
}
