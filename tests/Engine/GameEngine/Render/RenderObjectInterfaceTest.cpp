/*
 * Builds render objects on the fixture's scene and checks the state they keep there: dirty flags
 * and change counters, category bits, per-kind scene counts and their place in the scene's list.
 * List order is read back by walking the scene's links and collecting integer tags. Lifetimes are
 * tested from both ends, with an object leaving a living scene and a scene going before its
 * object. Per-view preparation runs on a hand-made chunk list of invented view addresses, so no
 * real view is needed.
 */
#include "GameEngine/Render/RenderObjectInterface.h"

#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "RenderObjectTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace render_object_interface_test {

class TestObject final : public RenderObjectInterface {
public:
    // The base constructor takes a Ptr<Scene> by reference and empties it, so a raw scene pointer
    // has to pass through an lvalue first; Take provides one.
    TestObject(Scene* scene, uint32_t category, int32_t mode, int tag)
        : RenderObjectInterface(Take(scene), category, mode), mTag(tag) {}
    int mTag;

private:
    // The holder is static so that the returned reference outlives the call. The base constructor
    // takes its content over, so it keeps no hold on the scene between objects.
    static Ptr<Scene>& Take(Scene* scene) {
        static Ptr<Scene> held;
        held = scene;
        return held;
    }
};

// Records the views it is asked to prepare.
class PerViewObject final : public RenderObjectBase_PerView {
public:
    explicit PerViewObject(Ptr<Scene>& scene)
        : RenderObjectBase_PerView(scene, eCategory_Text, eInsert_Back) {}
    // Stores the address without dereferencing it, which is what lets a test pass made-up view
    // pointers.
    void PrepareView(RenderSceneView& view, RenderObjectFrameParams&) override { mViews.push_back(&view); }
    std::vector<RenderSceneView*> mViews;
};

class RenderObjectInterfaceTest : public render_object_test::RenderSceneFixture {
protected:
    // Tags from first to last object. The cast is unchecked, so a test may call this only while
    // the scene's list holds nothing but TestObjects.
    std::vector<int> Order() const {
        std::vector<int> tags;
        for (RenderObjectInterface* object = mpScene->GetFirstRenderObject(); object != nullptr;
             object = object->GetNextInScene()) {
            tags.push_back(static_cast<TestObject*>(object)->mTag);
        }
        return tags;
    }
};

TEST_F(RenderObjectInterfaceTest, NewObjectsAreVisibleDirtyAndNumbered) {
    Ptr<Scene> scene(mpScene.get());
    RenderObjectInterface first(scene, RenderObjectInterface::eCategory_Mesh, 0);
    EXPECT_EQ(scene.Get(), nullptr); // taken over
    EXPECT_EQ(first.GetScene(), mpScene.get());
    // A new object starts with all nine dirty bits set, so tests that watch for new marks clear
    // them first.
    EXPECT_EQ(first.mRenderDirty, 0x1FFu);
    EXPECT_EQ(first.mRenderCategory, 0x10001u);
    EXPECT_EQ(first.mEnvironmentMask, 0xFFFFFFFFu);
    EXPECT_EQ(first.mRenderLayer, 0);
    EXPECT_TRUE(first.HasRenderFlags(RenderObjectInterface::eCategory_Mesh |
                                     RenderObjectInterface::eRenderFlag_Visible));
    // A category counts only while the environment mask keeps it.
    first.mEnvironmentMask &= ~uint32_t{RenderObjectInterface::eRenderFlag_Visible};
    EXPECT_FALSE(first.HasRenderFlags(RenderObjectInterface::eRenderFlag_Visible));
    EXPECT_TRUE(first.HasRenderFlags(RenderObjectInterface::eCategory_Mesh));

    Ptr<Scene> none;
    RenderObjectInterface second(none, RenderObjectInterface::eCategory_Decal, 0);
    EXPECT_NE(first.mObjectID, 0u);
    // Numbers are consecutive only because no other render object is made between these two. The
    // second has no scene, so the scene's count stays at 1.
    EXPECT_EQ(second.mObjectID, first.mObjectID + 1);
    EXPECT_EQ(mpScene->GetRenderObjectCount(), 1);

    EXPECT_EQ(first.GetObjectMetaClassDescription(), GetMetaClassDescription<RenderObjectInterface>());
    EXPECT_EQ(first.GetMetaObjectPointer(), &first);
}

TEST_F(RenderObjectInterfaceTest, DirtyFlagsAndChangeCounters) {
    struct Case {
        int32_t mKind;
        uint32_t mChanges, mStructureChanges;
    };
    // Kind 0 counts nothing, 1 counts a change, and 2 counts a structure change as well; 5 behaves
    // like 2.
    for (const Case& c : {Case{0, 0, 0}, Case{1, 1, 0}, Case{2, 1, 1}, Case{5, 1, 1}}) {
        Ptr<Scene> none;
        RenderObjectInterface object(none, RenderObjectInterface::eCategory_Mesh, 0);
        object.ClearAllDirtyFlags();
        object.SetDirtyFlags(0x1, 0);
        // The result is the flags from before the call: 0x1 is returned while 0x1 | 0x3 leaves 0x3
        // stored.
        EXPECT_EQ(object.SetDirtyFlags(0x3, c.mKind), 0x1u) << c.mKind;
        EXPECT_EQ(object.mRenderDirty, 0x3u);
        EXPECT_EQ(object.mChangeCount, c.mChanges) << c.mKind;
        EXPECT_EQ(object.mStructureChangeCount, c.mStructureChanges) << c.mKind;
        object.ClearDirtyFlags(0x1);
        EXPECT_EQ(object.mRenderDirty, 0x2u);
    }

    Ptr<Scene> none;
    RenderObjectInterface object(none, RenderObjectInterface::eCategory_Mesh, 0);
    // Both results equal the old bits joined with the argument: 0x10001 | 0x80000 gives 0x90001,
    // and clearing 0x10000 from 0x90001 still returns 0x90001 although 0x80001 is stored.
    EXPECT_EQ(object.SetRenderCategoryFlags(0x80000, true), 0x90001u);
    EXPECT_EQ(object.SetRenderCategoryFlags(0x10000, false), 0x90001u);
    EXPECT_EQ(object.mRenderCategory, 0x80001u);
}

TEST_F(RenderObjectInterfaceTest, SceneCountsAreRaisedOnceAndLoweredAtTheEnd) {
    {
        TestObject object(mpScene.get(), RenderObjectInterface::eCategory_Particles, 2, 0);
        EXPECT_FALSE(mpScene->HasRenderObjectsOfKind(1));
        object.SetSceneCount(1, true);
        // The object's own flag bit guards the scene's count, so a repeated raise adds nothing and
        // the single lowering below brings it back to zero.
        object.SetSceneCount(1, true);
        EXPECT_TRUE(mpScene->HasRenderObjectsOfKind(1));
        object.SetSceneCount(1, false);
        EXPECT_FALSE(mpScene->HasRenderObjectsOfKind(1));
        object.SetSceneCount(1, true);
        object.SetSceneCount(2, true);
        object.SetSceneCount(3, true); // no such count
        // Bits 1 and 2 make 0x6; kind 3 leaves no bit. These two counts are still raised when the
        // block ends, so the object's destructor has to lower them.
        EXPECT_EQ(object.mSceneCountFlags, 0x6u);
    }
    EXPECT_FALSE(mpScene->HasRenderObjectsOfKind(1));
    EXPECT_FALSE(mpScene->HasRenderObjectsOfKind(2));
    EXPECT_EQ(mpScene->GetRenderObjectCount(), 0);
    EXPECT_EQ(mpScene->GetFirstRenderObject(), nullptr);
}

// Front objects first, then those added before the marker, then the back objects in order; the
// marker moves on when it leaves.
TEST_F(RenderObjectInterfaceTest, ListOrderByInsertionMode) {
    std::vector<std::unique_ptr<TestObject>> objects;
    auto add = [&](int32_t mode, int tag) {
        objects.push_back(
            std::make_unique<TestObject>(mpScene.get(), RenderObjectInterface::eCategory_Mesh, mode, tag));
    };
    // Mode 0 appends, and the first such object becomes the marker; mode 2 goes to the front, mode
    // 1 just before the marker. The list grows as 0, then 2 0, then 2 1 0.
    add(0, 0);
    add(2, 2);
    add(1, 1);
    EXPECT_EQ(Order(), (std::vector<int>{2, 1, 0}));
    EXPECT_TRUE(mpScene->HaveRenderObjectsChanged());

    add(0, 10);
    add(1, 11);
    add(2, 12);
    EXPECT_EQ(Order(), (std::vector<int>{12, 2, 1, 11, 0, 10}));
    // Index 0 holds tag 0, the first one added. With it gone tag 10 is the marker, so 13 lands
    // between 11 and 10.
    objects[0].reset(); // the marker: the next back object takes its place
    add(1, 13);
    EXPECT_EQ(Order(), (std::vector<int>{12, 2, 1, 11, 13, 10}));
    EXPECT_EQ(mpScene->GetRenderObjectCount(), 6);
    EXPECT_EQ(static_cast<TestObject*>(mpScene->GetLastRenderObject())->mTag, 10);

    // A mesh that re-registers with mode 1 moves before the back objects.
    RenderObjectInterface* last = mpScene->GetLastRenderObject();
    // Tag 10 is both the marker and the last object. Its removal leaves no back object, so adding
    // it with mode 1 puts it at the end again, after 13.
    mpScene->RemoveRenderObject(last);
    mpScene->RemoveRenderObject(last); // not in the list: nothing happens
    EXPECT_EQ(mpScene->GetRenderObjectCount(), 5);
    mpScene->AddRenderObject(last, 1);
    EXPECT_EQ(Order(), (std::vector<int>{12, 2, 1, 11, 13, 10}));
    EXPECT_EQ(mpScene->GetRenderObjectCount(), 6);
}

TEST_F(RenderObjectInterfaceTest, SceneMarksEveryObjectDirty) {
    TestObject a(mpScene.get(), RenderObjectInterface::eCategory_Mesh, 0, 0);
    TestObject b(mpScene.get(), RenderObjectInterface::eCategory_Text, 0, 1);
    a.ClearAllDirtyFlags();
    b.ClearAllDirtyFlags();
    // The scene hands both flag and kind on to its objects, whatever their category; kind 2 is why
    // the structure counter rises.
    mpScene->SetRenderDirty(Scene::eRenderDirty_Lighting, 2);
    EXPECT_EQ(a.mRenderDirty, 0x8u);
    EXPECT_EQ(b.mRenderDirty, 0x8u);
    EXPECT_EQ(a.mStructureChangeCount, 1u);
}

TEST_F(RenderObjectInterfaceTest, ObjectsOutlivingTheirSceneLetGoOfIt) {
    TestObject object(mpScene.get(), RenderObjectInterface::eCategory_Mesh, 0, 0);
    object.SetSceneCount(0, true);
    // The object outlives the scene here and is destroyed at the end of the test, so the scene
    // must clear the object's pointer and count flags as it goes.
    mpScene.reset();
    EXPECT_EQ(object.GetScene(), nullptr);
    EXPECT_EQ(object.mSceneCountFlags, 0u);
}

TEST_F(RenderObjectInterfaceTest, PerViewObjectsPrepareEveryView) {
    Ptr<Scene> scene(mpScene.get());
    PerViewObject object(scene);
    RenderSceneView* views[6];
    for (int i = 0; i < 6; ++i) {
        // Addresses 0x1000 to 0x6000 leave the low bits free, as the slots keep flags there:
        // 0x3000 | 0x3 is stored as 0x3003 and must come back as 0x3000.
        views[i] = reinterpret_cast<RenderSceneView*>(uintptr_t{0x1000} * (i + 1));
    }
    RenderObjectViewChunk older;
    for (int i = 0; i < 4; ++i) {
        older.mSlots[i].mViewAndFlags = reinterpret_cast<uintptr_t>(views[2 + i]) | 0x3; // flag bits
    }
    RenderObjectViewChunk newest;
    newest.mSlots[0].mViewAndFlags = reinterpret_cast<uintptr_t>(views[0]);
    newest.mSlots[1].mViewAndFlags = reinterpret_cast<uintptr_t>(views[1]) | 0x1;
    newest.mSlots[2].mViewAndFlags = 0xDEAD0; // unused slot
    newest.mpOlder = &older;
    // The 2 counts the used slots of the newest chunk only; the older chunk is read in full. Slots
    // 0 and 1 give views 0 and 1, the older four give views 2 to 5, and slot 2 must be passed
    // over.
    RenderObjectViewList list{&newest, 2};
    RenderObjectFrameParams params;
    object.PrepareFrame(list, params);
    EXPECT_EQ(object.mViews, std::vector<RenderSceneView*>(std::begin(views), std::end(views)));
    // Preparing the frame also clears the marks the object was created with.
    EXPECT_EQ(object.mRenderDirty, 0u);
}

TEST_F(RenderObjectInterfaceTest, DescriptionMembers) {
    MetaClassDescription* description = GetMetaClassDescription<RenderObjectInterface>();
    std::vector<std::string> names;
    for (MetaMemberDescription* member = description->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        names.emplace_back(member->mpName);
    }
    // The comparison includes order, so moving a member within the description fails here as
    // surely as renaming it.
    EXPECT_EQ(names, (std::vector<std::string>{"mpScene", "mName", "mRenderLayer", "mRenderDirty",
                                               "mRenderCategory"}));
    // The scene member is described through the generic Ptr<PtrBase>, not as a pointer to Scene.
    EXPECT_EQ(MetaClassDescription::FindMember(description, "mpScene")->mpMemberType,
              GetMetaClassDescription<Ptr<PtrBase>>());
}

} // namespace render_object_interface_test
