// Collecting the objects of one class from a reflected object graph.
#include "Meta/Reflection/ObjectCollector.h"

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <gtest/gtest.h>

namespace object_collector_test {

// Each find is the address of a part inside the inspected graph, not of a copy, so the graph has
// to stay alive and unmoved while the results are compared.
TEST(ObjectCollectorTest, FindsMembersAndElementsButNotBelowAFind) {
    LocationInfo location;
    ObjectCollector vectors(GetMetaClassDescription<Vector3>());
    vectors.Collect(&location, GetMetaClassDescription<LocationInfo>());
    ASSERT_EQ(vectors.GetFound().size(), 1u);
    // The Vector3 sits two levels down, inside the transform of the LocationInfo, so the walk has
    // to go through a class that is not the target to reach it.
    EXPECT_EQ(vectors.GetFound()[0], &location.mInitialLocalTransform.mTrans);

    // The root itself is the target: exactly its own address, nothing below it.
    ObjectCollector transforms(GetMetaClassDescription<Transform>());
    transforms.Collect(&location.mInitialLocalTransform, GetMetaClassDescription<Transform>());
    ASSERT_EQ(transforms.GetFound().size(), 1u);
    EXPECT_EQ(transforms.GetFound()[0], &location.mInitialLocalTransform);

    // The array is filled before the walk starts, because the recorded addresses are compared with
    // elements looked up afterwards. Index 8 is the last of the nine, so the check also fixes that
    // finds come out in element order.
    DCArray<LocationInfo> locations;
    for (int i = 0; i < 9; ++i) {
        locations.Push(LocationInfo());
    }
    ObjectCollector inArray(GetMetaClassDescription<Vector3>());
    inArray.Collect(&locations, GetMetaClassDescription<DCArray<LocationInfo>>());
    ASSERT_EQ(inArray.GetFound().size(), 9u);
    EXPECT_EQ(inArray.GetFound()[8], &locations[8].mInitialLocalTransform.mTrans);

    // Nothing of the class: an empty result.
    ObjectCollector none(GetMetaClassDescription<Polar>());
    none.Collect(&locations, GetMetaClassDescription<DCArray<LocationInfo>>());
    EXPECT_TRUE(none.GetFound().empty());
}

TEST(ObjectCollectorTest, DerivedObjectsGiveTheirTargetPartOnlyWhenAsked) {
    Map<String, int32_t> map;
    MetaClassDescription* mapClass = GetMetaClassDescription<Map<String, int32_t>>();
    // This is a precondition for the two walks below. Without the derivation, an empty result from
    // the exact walk would say nothing about the flag.
    ASSERT_TRUE(MetaClassDescription::IsDerivedFrom(mapClass, GetMetaClassDescription<ContainerInterface>()));
    // The map holds no entries, so the one object that could match is the map itself.
    ObjectCollector exact(GetMetaClassDescription<ContainerInterface>());
    exact.Collect(&map, mapClass);
    EXPECT_TRUE(exact.GetFound().empty());
    ObjectCollector derived(GetMetaClassDescription<ContainerInterface>(),
                            ObjectCollector::eFlag_AcceptDerived);
    derived.Collect(&map, mapClass);
    ASSERT_EQ(derived.GetFound().size(), 1u);
    // The find has to be the address of the ContainerInterface part, so that whoever casts it back
    // to that class gets a valid pointer even where the part does not start at the map's own
    // address.
    EXPECT_EQ(derived.GetFound()[0], static_cast<ContainerInterface*>(&map));
}

// The collecting walk is the default of id 28: performing the operation on a class without its
// own function collects, and so does a container's own function for elements of such classes.
TEST(ObjectCollectorTest, TheWalkIsTheDefaultOfTheCollectingOperation) {
    EXPECT_EQ(Meta::GetDefaultOperation(MetaOperation_CollectTyped),
              &ObjectCollector::MetaCollectObjectsOfType);

    LocationInfo location;
    ObjectCollector vectors(GetMetaClassDescription<Vector3>());
    // The collector travels as the operation's user data, so the finds are read from the same
    // object after the call returns.
    EXPECT_EQ(Meta::PerformOperation(&location, GetMetaClassDescription<LocationInfo>(), nullptr,
                                     MetaOperation_CollectTyped, &vectors),
              MetaOpResult_Succeed);
    ASSERT_EQ(vectors.GetFound().size(), 1u);
    EXPECT_EQ(vectors.GetFound()[0], &location.mInitialLocalTransform.mTrans);

    DCArray<LocationInfo> locations;
    for (int i = 0; i < 3; ++i) {
        locations.Push(LocationInfo());
    }
    MetaClassDescription* arrayClass = GetMetaClassDescription<DCArray<LocationInfo>>();
    ObjectCollector throughArray(GetMetaClassDescription<Vector3>());
    EXPECT_EQ(
        Meta::PerformOperation(&locations, arrayClass, nullptr, MetaOperation_CollectTyped, &throughArray),
        MetaOpResult_Succeed);
    EXPECT_EQ(throughArray.GetFound().size(), 3u);

    // The container interface's own function asks each element's operation.
    MetaClassDescription* containerClass = GetMetaClassDescription<ContainerInterface>();
    // The specialization is fetched and called directly, so the result cannot come from the
    // default walk.
    const MetaOperation own =
        MetaClassDescription::GetOperationSpecialization(containerClass, MetaOperation_CollectTyped);
    ASSERT_NE(own, nullptr);
    ObjectCollector throughInterface(GetMetaClassDescription<Vector3>());
    // The cast comes before the pointer becomes untyped. The interface's function reads its
    // argument as a ContainerInterface, and no adjustment is possible after that.
    EXPECT_EQ(own(static_cast<ContainerInterface*>(&locations), containerClass, nullptr, &throughInterface),
              MetaOpResult_Succeed);
    ASSERT_EQ(throughInterface.GetFound().size(), 3u);
    EXPECT_EQ(throughInterface.GetFound()[2], &locations[2].mInitialLocalTransform.mTrans);
}

} // namespace object_collector_test
