// The cursor's texture: the input library keeps a handle over the render library's texture
// class by name only; with the render types registered, "Cursor Texture" in the cursor's
// properties sets it and a missing key clears it.
#include "Engine/Input/InputTestSupport.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/K4Texture.h"
#include "Render/RenderTypeRegistration.h"

#include <gtest/gtest.h>

namespace {

class CursorTextureTest : public input_test::InputFixture {};

TEST_F(CursorTextureTest, PropertiesAndScriptsSetTheTexture) {
    RegisterRenderTypes();
    K4Texture texture;
    const HandleBase uncached = HandleObjectCache::CreateUncachedInfo(
        Symbol("arrow.d3dtx"), &texture, GetMetaClassDescription<K4Texture>(), false);
    const Handle<K4Texture> handle(uncached);

    PropertySet look;
    look.SetKeyValue<Handle<K4Texture>>(Symbol("Cursor Texture"), handle);
    Handle<PropertySet> lookHandle;
    look.GetHandle(lookHandle);
    Cursor* cursor = Cursor::GetFirst();
    ASSERT_NE(nullptr, cursor);
    cursor->SetProperties(lookHandle);
    EXPECT_EQ(handle.GetHandleObjectInfo(), cursor->GetTexture().GetHandleObjectInfo());

    PropertySet plain;
    Handle<PropertySet> plainHandle;
    plain.GetHandle(plainHandle);
    cursor->SetProperties(plainHandle); // no "Cursor Texture": no texture
    EXPECT_EQ(nullptr, cursor->GetTexture().GetHandleObjectInfo());

    // A texture given directly stays and is answered back.
    cursor->SetTexture(handle);
    EXPECT_EQ(handle.GetHandleObjectInfo(), cursor->GetTexture().GetHandleObjectInfo());
    Cursor::ClearAllHandles();
    EXPECT_EQ(nullptr, cursor->GetTexture().GetHandleObjectInfo());
}

} // namespace
