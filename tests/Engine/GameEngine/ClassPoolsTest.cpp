// The classes of the engine's class-pool table each take their objects from the pool the table
// names for them, sized for the class, and a light group made by its scene's registry lives in
// its pool.
#include "Core/Delegate/MethodImpl.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Animation/Mixing/AnimationMixer.h"
#include "GameEngine/Animation/Mixing/AnimationMixerValueInfo.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Camera/NavCam.h"
#include "GameEngine/Lighting/Modules/LightGroup.h"
#include "GameEngine/Lighting/Modules/LightInstance.h"
#include "GameEngine/Lighting/SceneLightRegistry.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Render/RenderTextureView.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/CameraLayer.h"
#include "GameEngine/Scene/Interaction/Selectable.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Script/LUAFunction.h"
#include "GameEngine/Script/LUAPropertyKeyCallback.h"
#include "GameEngine/Script/ScriptObject.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetCallbacks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

namespace class_pools_test {

namespace {

// Gives MethodOptimizedImpl a receiver type and a method of one fixed signature, so that one
// concrete instance of the template can stand in the table. Only the type is used: no Target is
// made and Take is not called.
struct Target {
    void Take(int32_t) {}
};

// mPool is a function pointer and not a reference, so building the table fetches no pool; the loop
// calls it once per row.
struct Row {
    ObjectPool& (*mPool)();
    uint64_t mClassSize;
    ObjectPoolClass mId;
};

// The address of T::GetObjectPool fits mPool only if that function is static and takes no
// arguments, so a class without such an accessor fails to compile here. The size is that of T
// itself, even if the accessor is inherited from a base.
template <class T>
Row RowOf(ObjectPoolClass id) {
    return {&T::GetObjectPool, sizeof(T), id};
}

} // namespace

TEST(ClassPoolsTest, EveryClassOfTheTableTakesItsObjectsFromItsNamedPool) {
    const Row rows[] = {
        RowOf<Agent>(eObjectPoolClass_Agent),
        RowOf<AnimationMixer<float>>(eObjectPoolClass_AnimationMixerBase),
        RowOf<AnimationMixerValueInfo>(eObjectPoolClass_AnimationMixerValueInfo),
        RowOf<CameraLayer>(eObjectPoolClass_CameraLayer),
        RowOf<MethodOptimizedImpl<Target, void(int32_t)>>(eObjectPoolClass_FunctionBase),
        RowOf<HandleObjectInfo>(eObjectPoolClass_HandleObjectInfo),
        RowOf<PropertySetKeyCallbacks>(eObjectPoolClass_PropertySetKeyCallbacks),
        RowOf<PropertySet::KeyInfo>(eObjectPoolClass_PropertySetKeyInfo),
        RowOf<LUAFunction>(eObjectPoolClass_LUAFunction),
        RowOf<LUAPropertyKeyCallback>(eObjectPoolClass_LUAPropertyKeyCallback),
        RowOf<LightGroup>(eObjectPoolClass_LightGroup),
        RowOf<LightInstance>(eObjectPoolClass_LightInstance),
        RowOf<NavCam>(eObjectPoolClass_NavCam),
        RowOf<Node>(eObjectPoolClass_Node),
        RowOf<PlaybackController>(eObjectPoolClass_PlaybackController),
        RowOf<PropertySet>(eObjectPoolClass_PropertySet),
        RowOf<RenderObject_Mesh>(eObjectPoolClass_RenderObject_Mesh),
        RowOf<RenderTextureView>(eObjectPoolClass_RenderTexture),
        RowOf<ScriptObject>(eObjectPoolClass_ScriptObject),
        RowOf<Selectable>(eObjectPoolClass_Selectable),
        RowOf<WeakPointerSlot>(eObjectPoolClass_WeakPointerSlot),
    };
    // The array takes its length from its initializers, so a new pool id without a row stops the
    // build. Only the counts are compared: a new row must use an id that no other row has.
    static_assert(std::size(rows) == eObjectPoolClass_Count, "one row per class pool");
    for (const Row& row : rows) {
        const ObjectPool::ClassInfo& info = ObjectPool::GetClassInfo(row.mId);
        ObjectPool& pool = row.mPool();
        // The pool's own element size is passed in, so this line tests identity alone; whether the
        // size suffices for the class is the separate check below.
        EXPECT_EQ(&pool, &ObjectPool::GetClassPool(row.mId, static_cast<uint64_t>(pool.GetElementSize())))
            << info.mName;
        EXPECT_STREQ(pool.GetName(), info.mName);
        // Elements may be larger than the class but not smaller: for a class of 40 bytes an
        // element of 48 passes and one of 32 fails.
        EXPECT_GE(static_cast<uint64_t>(pool.GetElementSize()), row.mClassSize) << info.mName;
        EXPECT_FALSE(pool.IsHeapBacked()) << info.mName;
    }
}

TEST(ClassPoolsTest, ALightGroupLivesInItsPool) {
    ObjectPool& pool = LightGroup::GetObjectPool();
    // The pool is shared and may already hold groups, so the checks below are relative to this
    // count and not to zero.
    const uint64_t before = pool.GetUsedBytes();
    {
        // The inner block ends the registry's life before the last check, which measures what its
        // destructor gives back.
        SceneLightRegistry registry;
        LightGroup* group = registry.GetLightGroup(Symbol("pooled"), true);
        ASSERT_NE(group, nullptr);
        // One group costs a whole pool element, which may be more than sizeof(LightGroup).
        EXPECT_EQ(pool.GetUsedBytes(), before + static_cast<uint64_t>(pool.GetElementSize()));
        registry.RemoveLightGroup(Symbol("pooled"));
        EXPECT_EQ(pool.GetUsedBytes(), before);
        // This group is left in the registry on purpose. Without it the count would already be
        // back at its start, and the last check would pass even if the destructor released
        // nothing.
        EXPECT_NE(registry.GetLightGroup(Symbol("kept"), true), nullptr);
    }
    EXPECT_EQ(pool.GetUsedBytes(), before) << "the registry's destruction gives its groups back";
}

} // namespace class_pools_test
