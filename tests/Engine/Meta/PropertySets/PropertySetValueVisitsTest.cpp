// What a set asks of the classes of its values: after a read, the visit with the stream and the
// set (79); before a save, the visit with the target location and name (80); and
// the forwarded preload request (54), each once per value.
#include "PropertySetSerializeTestSupport.h"

#include "Meta/Reflection/MetaOperation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace property_set_value_visits_test {

using namespace property_set_serialize_test;

// What one operation call on a VisitedValue saw.
struct VisitCall {
    int32_t mId = 0;
    int32_t mValue = 0;
    const void* mpFirst = nullptr;  // 79: the stream; 80: the location; 54: the argument
    const void* mpSecond = nullptr; // 79: the set
    Symbol mName;                   // 80
};

std::vector<VisitCall>& Calls() {
    static std::vector<VisitCall> calls;
    return calls;
}

// A value class with its own stored form (one int32) and the three visits, which it records.
struct VisitedValue {
    int32_t mValue = 0;

    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        static_cast<MetaStream*>(userData)->SerializeInt32(&static_cast<VisitedValue*>(object)->mValue);
        return MetaOpResult_Succeed;
    }
    static int32_t AfterRead(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        const auto* visit = static_cast<const PropertyValueVisit*>(userData);
        Calls().push_back({MetaOperation_VisitPropertyValue, static_cast<VisitedValue*>(object)->mValue,
                           visit->mpStream, visit->mpSet, Symbol()});
        return MetaOpResult_Succeed;
    }
    static int32_t BeforeSave(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        const auto* visit = static_cast<const PropertyValueLocationVisit*>(userData);
        Calls().push_back({MetaOperation_VisitPropertyValueAtLocation,
                           static_cast<VisitedValue*>(object)->mValue, visit->mpLocation, nullptr,
                           visit->mName});
        return MetaOpResult_Succeed;
    }
    static int32_t Preload(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        Calls().push_back({MetaOperation_VisitResourceHandles, static_cast<VisitedValue*>(object)->mValue,
                           userData, nullptr, Symbol()});
        return MetaOpResult_Succeed;
    }

    static void DescribeMeta(MetaClassBuilder<VisitedValue>& meta) {
        meta.DefaultObjectFunctions()
            .Member<&VisitedValue::mValue>("mValue")
            .Operation<MetaOperation_Serialize, &VisitedValue::Serialize>()
            .Operation<MetaOperation_VisitPropertyValue, &VisitedValue::AfterRead>()
            .Operation<MetaOperation_VisitPropertyValueAtLocation, &VisitedValue::BeforeSave>()
            .Operation<MetaOperation_VisitResourceHandles, &VisitedValue::Preload>();
    }
};

} // namespace property_set_value_visits_test

ENGINE_TYPE_NAME_AS(property_set_value_visits_test::VisitedValue, "PropertySetVisitedValue");

namespace property_set_value_visits_test {

// The calls of one operation id, ordered by the value they saw.
std::vector<VisitCall> CallsOf(int32_t id) {
    std::vector<VisitCall> found;
    for (const VisitCall& call : Calls()) {
        if (call.mId == id) {
            found.push_back(call);
        }
    }
    std::sort(found.begin(), found.end(),
              [](const VisitCall& left, const VisitCall& right) { return left.mValue < right.mValue; });
    return found;
}

TEST_F(PropertySetSerializeTest, EveryValueIsVisitedAfterReadBeforeSaveAndForPreloads) {
    JobServices jobs;
    MetaClassDescription* visited = GetMetaClassDescription<VisitedValue>();
    Calls().clear();
    // Two visited values and one int32, which has none of the three operations of its own.
    Location().Put(
        "visits.prop",
        File(SetBytes(2, 0, {},
                      {{TypeHash(visited), "", SortedKeys({{"one", IntBytes(1)}, {"two", IntBytes(2)}})},
                       {TypeHash(mpIntType), "", {{"plain", IntBytes(3)}}}})));
    Handle<PropertySet> handle("visits.prop");
    PropertySet* set = handle.GetObject();
    ASSERT_NE(set, nullptr);

    // The second pass of the read visits each value with the set that holds it.
    std::vector<VisitCall> afterRead = CallsOf(MetaOperation_VisitPropertyValue);
    ASSERT_EQ(afterRead.size(), 2u);
    for (size_t i = 0; i < afterRead.size(); ++i) {
        EXPECT_EQ(afterRead[i].mValue, static_cast<int32_t>(i + 1));
        EXPECT_NE(afterRead[i].mpFirst, nullptr) << "the stream read from";
        EXPECT_EQ(afterRead[i].mpSecond, set);
    }

    // A save visits each value first, with where the set goes and under which name.
    Calls().clear();
    ASSERT_TRUE(handle.Save());
    for (int32_t attempt = 0; attempt < 5000 && set->IsSaving(); ++attempt) {
        JobCallbacks::Get()->RunPending(JobCallbacks::kMainQueue);
        SleepMilliseconds(1);
    }
    ASSERT_FALSE(set->IsSaving());
    std::vector<VisitCall> beforeSave = CallsOf(MetaOperation_VisitPropertyValueAtLocation);
    ASSERT_EQ(beforeSave.size(), 2u);
    for (const VisitCall& call : beforeSave) {
        EXPECT_EQ(call.mpFirst, &Location());
        EXPECT_EQ(call.mName, Symbol("visits.prop"));
    }
    EXPECT_TRUE(CallsOf(MetaOperation_VisitPropertyValue).empty());

    // A preload request is handed to every value's class with its own argument.
    Calls().clear();
    int32_t argument = 0;
    EXPECT_EQ(Meta::PerformOperation(set, mpSetType, nullptr, MetaOperation_VisitResourceHandles, &argument),
              MetaOpResult_Succeed);
    std::vector<VisitCall> preloads = CallsOf(MetaOperation_VisitResourceHandles);
    ASSERT_EQ(preloads.size(), 2u);
    EXPECT_EQ(preloads[0].mpFirst, &argument);
    EXPECT_EQ(preloads[1].mpFirst, &argument);
}

} // namespace property_set_value_visits_test
