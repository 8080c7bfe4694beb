// The containers the scene unit instantiates, at their edges: a pointer set asked to add the
// null element, a camera list asked to remove past its end, and a map of handles given a new key
// through the container interface.
#include "SceneTestSupport.h"

#include "Containers/Templates/List.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"

namespace scene_unit_containers_test {

using scene_test::SceneFixture;

class SceneUnitContainersTest : public SceneFixture {};

// Adding null to a pointer set inserts it as the first element once; a second add changes
// nothing.
TEST_F(SceneUnitContainersTest, APointerSetTakesTheNullElementOnce) {
    int a = 0;
    Set<void*> set;
    set.insert(&a);
    EXPECT_TRUE(set.AddElement(7, nullptr, nullptr, nullptr));
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(*set.begin(), nullptr);
    set.AddElement(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(set.size(), 2u);
    EXPECT_FALSE(Set<void*>().RemoveElement(0));
}

// A three-camera list keeps its cameras when asked to remove index 5.
TEST_F(SceneUnitContainersTest, ACameraListIgnoresARemovalPastItsEnd) {
    List<WeakPtr<Camera>> cameras;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(cameras.AddElement(0, nullptr, nullptr, nullptr));
    }
    EXPECT_FALSE(cameras.RemoveElement(5));
    EXPECT_EQ(cameras.GetNumberOfElements(), 3);
    EXPECT_TRUE(cameras.RemoveElement(0));
    EXPECT_EQ(cameras.GetNumberOfElements(), 2);
}

// SetElement with a key the map does not hold inserts it with the given handle, which takes a
// reference of its record; a null value empties the element's handle.
TEST_F(SceneUnitContainersTest, AHandleMapInsertsANewKeyWithTheGivenHandle) {
    PropertySet props;
    Handle<PropertySet> handle;
    props.GetHandle(handle);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    const int32_t before = info->GetRefCount();
    Map<Symbol, HandleBase> handles;
    const Symbol key("kept across the switch");
    const HandleBase value = handle;
    EXPECT_TRUE(handles.SetElement(0, &key, &value, nullptr));
    ASSERT_EQ(handles.size(), 1u);
    EXPECT_EQ(handles[key].GetHandleObjectInfo(), info);
    EXPECT_EQ(info->GetRefCount(), before + 2);
    EXPECT_TRUE(handles.SetElement(0, &key, nullptr, nullptr));
    EXPECT_EQ(handles[key].GetHandleObjectInfo(), nullptr);
    EXPECT_EQ(info->GetRefCount(), before + 1);
}

} // namespace scene_unit_containers_test
