// The containers of the style idle manager's tables, through their descriptions and container
// interfaces: controller references taken and given back by copies, resets and destruction (and
// never a deletion), the vector values of table 3, the array values of table 5 that hold
// transition instances without touching them, and the shared pointer description of the values.
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Vector.h"
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Chore/Style/StyleIdleTransitionsRes.h"

#include <gtest/gtest.h>

#include <cstring>

using ControllerMap = Map<Symbol, Ptr<PlaybackController>>;
using ControllerListMap = Map<Symbol, Vector<Ptr<PlaybackController>>>;
using TransitionMap4 = Map<Symbol, Ptr<StyleIdleTransitionsResInst>>;
using TransitionArray = DCArray<Ptr<StyleIdleTransitionsResInst>>;
using TransitionArrayMap = Map<Symbol, TransitionArray>;

// Every member of each table's template, so rarely used members still compile.
template class Map<Symbol, Ptr<PlaybackController>>;
template class Map<Symbol, Vector<Ptr<PlaybackController>>>;
template class Map<Symbol, Ptr<StyleIdleTransitionsResInst>>;
template class DCArray<Ptr<StyleIdleTransitionsResInst>>;
template class Map<Symbol, DCArray<Ptr<StyleIdleTransitionsResInst>>>;

namespace chore_test {
namespace {

class StyleIdleContainersTest : public ChoreFixture {
protected:
    void SetUp() override {
        ChoreFixture::SetUp();
        RegisterStyleIdleTransitionTypes();
    }
    void TearDown() override {
        PlaybackController::KillAll();
        ChoreFixture::TearDown();
    }
    static int32_t Count(const Ptr<PlaybackController>& controller) { return controller->mRefCount.Get(); }
};

TEST_F(StyleIdleContainersTest, TheRowsAreRegisteredWithTheirNamesFlagsAndValueDescriptions) {
    const struct {
        MetaClassDescription* mpType;
        bool mbContainer;
    } rows[] = {
        {Type<ControllerMap>(), true},
        {Type<Vector<Ptr<PlaybackController>>>(), false},
        {Type<ControllerListMap>(), true},
        {Type<TransitionMap4>(), true},
        {Type<TransitionArray>(), true},
        {Type<TransitionArrayMap>(), true},
        {Type<StyleIdleTransitionsResInst>(), false},
    };
    for (const auto& row : rows) {
        EXPECT_TRUE(row.mpType->IsRegistered()) << row.mpType->mpTypeName;
        EXPECT_EQ((row.mpType->GetFlags() & MetaFlag_ContainerType) != 0, row.mbContainer)
            << row.mpType->mpTypeName;
    }
    // A vector has no members: a stream holds nothing of it.
    EXPECT_EQ(Type<Vector<Ptr<PlaybackController>>>()->mpFirstMember, nullptr);

    ControllerMap one;
    ControllerMap two;
    TransitionMap4 four;
    TransitionArray array;
    ControllerListMap three;
    TransitionArrayMap five;
    MetaClassDescription* pointer = Type<Ptr<PtrBase>>();
    EXPECT_EQ(one.GetContainerDataClassDescription(), pointer);
    EXPECT_EQ(two.GetContainerDataClassDescription(), pointer);
    EXPECT_EQ(four.GetContainerDataClassDescription(), pointer);
    EXPECT_EQ(array.GetContainerDataClassDescription(), pointer);
    EXPECT_EQ(three.GetContainerDataClassDescription(), Type<Vector<Ptr<PlaybackController>>>());
    EXPECT_EQ(five.GetContainerDataClassDescription(), Type<TransitionArray>());
}

TEST_F(StyleIdleContainersTest, CopiesOfTableOneCountTheirControllersAndDeleteNothing) {
    Ptr<PlaybackController> a(new PlaybackController());
    Ptr<PlaybackController> b(new PlaybackController());
    ControllerMap table;
    table[Symbol("Style Guide")] = a;
    table[Symbol("Style Guide2")] = b;
    EXPECT_EQ(Count(a), 2);
    MetaClassDescription* type = Type<ControllerMap>();
    void* copy = MetaClassDescription::New(type);
    ASSERT_NE(copy, nullptr);
    MetaClassDescription::Destroy(type, copy);
    MetaClassDescription::CopyConstruct(type, copy, &table);
    EXPECT_EQ(static_cast<ControllerMap*>(copy)->size(), 2u);
    EXPECT_EQ(Count(a), 3);
    EXPECT_EQ(Count(b), 3);
    MetaClassDescription::Delete(type, copy);
    EXPECT_EQ(Count(a), 2);
    EXPECT_EQ(Count(b), 2);

    // A count that reaches 0 deletes nothing: the controller stays in the global list.
    PlaybackController* raw = a.Get();
    const int32_t before = PlaybackController::GetCount();
    table.clear();
    a = nullptr;
    EXPECT_EQ(raw->mRefCount.Get(), 0);
    EXPECT_EQ(PlaybackController::GetCount(), before);
}

TEST_F(StyleIdleContainersTest, TableThreeResetsAndCopiesItsVectors) {
    Ptr<PlaybackController> controllers[3] = {Ptr<PlaybackController>(new PlaybackController()),
                                              Ptr<PlaybackController>(new PlaybackController()),
                                              Ptr<PlaybackController>(new PlaybackController())};
    Vector<Ptr<PlaybackController>> list;
    ASSERT_TRUE(list.Assign(controllers, 3));
    for (const auto& controller : controllers) {
        EXPECT_EQ(Count(controller), 2);
    }
    // A copied vector of three has capacity three; a copied empty one holds no block.
    MetaClassDescription* vectorType = Type<Vector<Ptr<PlaybackController>>>();
    alignas(Vector<Ptr<PlaybackController>>) unsigned char storage[sizeof(Vector<Ptr<PlaybackController>>)];
    MetaClassDescription::CopyConstruct(vectorType, storage, &list);
    auto* copied = reinterpret_cast<Vector<Ptr<PlaybackController>>*>(storage);
    EXPECT_EQ(copied->capacity(), 3u);
    EXPECT_EQ(Count(controllers[0]), 3);
    MetaClassDescription::Destroy(vectorType, storage);
    EXPECT_EQ(Count(controllers[0]), 2);
    Vector<Ptr<PlaybackController>> empty;
    MetaClassDescription::CopyConstruct(vectorType, storage, &empty);
    EXPECT_EQ(copied->data(), nullptr);
    MetaClassDescription::Destroy(vectorType, storage);

    const Symbol kSlot("Style Guide2");
    ControllerListMap table;
    ASSERT_TRUE(table.AddElement(0, &kSlot, &list, nullptr));
    EXPECT_EQ(Count(controllers[1]), 3);
    // Set to its own vector: nothing changes.
    Vector<Ptr<PlaybackController>>* own = static_cast<Vector<Ptr<PlaybackController>>*>(table.GetElement(0));
    table.SetElement(0, &kSlot, own, nullptr);
    EXPECT_EQ(own->size(), 3u);
    EXPECT_EQ(Count(controllers[1]), 3);
    // Set without a value: an empty vector, every controller released once, the block freed.
    table.SetElement(0, &kSlot, nullptr, nullptr);
    own = static_cast<Vector<Ptr<PlaybackController>>*>(table.GetElement(0));
    EXPECT_TRUE(own->empty());
    EXPECT_EQ(own->data(), nullptr);
    for (const auto& controller : controllers) {
        EXPECT_EQ(Count(controller), 2);
    }
    // The subscript finds or inserts an empty vector.
    EXPECT_TRUE(table[Symbol("Style Guide")].empty());
    EXPECT_EQ(table.size(), 2u);
}

TEST_F(StyleIdleContainersTest, TransitionTablesHoldInstancesWithoutTouchingThem) {
    StyleIdleTransitionsResInst first;
    StyleIdleTransitionsResInst second;
    first.mTransitionValue = "A:B:Start Transition";
    TransitionArrayMap pending;
    TransitionArray& slot = pending[Symbol("Style Guide")];
    EXPECT_TRUE(slot.IsEmpty());
    EXPECT_EQ(&pending[Symbol("Style Guide")], &slot) << "a second subscript returns the same array";
    EXPECT_EQ(pending.size(), 1u);
    slot.Push(Ptr<StyleIdleTransitionsResInst>(&first));
    slot.Push(Ptr<StyleIdleTransitionsResInst>(nullptr));
    slot.Push(Ptr<StyleIdleTransitionsResInst>(&second));
    EXPECT_EQ(slot.GetSize(), 3);

    // A copy through the description holds the same pointers.
    MetaClassDescription* arrayType = Type<TransitionArray>();
    void* copy = MetaClassDescription::New(arrayType);
    MetaClassDescription::Destroy(arrayType, copy);
    MetaClassDescription::CopyConstruct(arrayType, copy, &slot);
    ASSERT_EQ(static_cast<TransitionArray*>(copy)->GetSize(), 3);
    EXPECT_EQ((*static_cast<TransitionArray*>(copy))[2].Get(), &second);
    MetaClassDescription::Delete(arrayType, copy);

    TransitionMap4 active;
    active[Symbol("Style Guide")] = &first;
    EXPECT_TRUE(active.RemoveElement(0));
    EXPECT_FALSE(active.RemoveElement(-1));
    pending.clear();
    // Nothing ran on the instances.
    EXPECT_EQ(first.mTransitionValue, String("A:B:Start Transition"));
    EXPECT_EQ(first.mpIdleTransRes, nullptr);
    EXPECT_EQ(second.mpManager, nullptr);
}

} // namespace
} // namespace chore_test
