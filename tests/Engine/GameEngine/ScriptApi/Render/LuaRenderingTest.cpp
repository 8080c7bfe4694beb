// The rendering-settings functions from scripts: a texture quality change reaches the textures
// (idle ones unload to load again under the new limit; locked ones and those used this frame
// stay), and the render-target dump runs without a render thread.
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Render/Device/K4Texture.h"
#include "Render/RenderTypeRegistration.h"

#include <memory>

namespace lua_rendering_test {

using script_api_test::ScriptApiFixture;

int32_t gFrame = 0;
int32_t CurrentFrame() {
    return gFrame;
}

class LuaRenderingTest : public ScriptApiFixture {
protected:
    void SetUp() override {
        ScriptApiFixture::SetUp();
        RegisterRenderTypes();
        ASSERT_TRUE(HandleObjectCache::CreateTable());
        mpCache = std::make_unique<HandleObjectCache>();
        HandleObjectInfo::SetGameFrameQuery(&CurrentFrame);
        gFrame = 5;
    }
    void TearDown() override {
        HandleObjectInfo::SetGameFrameQuery(nullptr);
        K4Texture::SetQuality(0);
        mRecords.clear();
        mpCache.reset();
        HandleObjectCache::DestroyTable();
        ScriptApiFixture::TearDown();
    }
    // A loaded texture in the cache, last used in frame.
    HandleObjectInfo* AddTexture(const char* name, int32_t frame) {
        ResourceAddress address;
        address.InitFromNameAndScheme(Symbol(name), eResourceScheme_CVCache);
        mRecords.push_back(
            HandleObjectCache::AddCachedObject(address, new K4Texture, GetMetaClassDescription<K4Texture>()));
        HandleObjectInfo* info = mRecords.back().GetHandleObjectInfo();
        info->SetFlags(HandleObjectInfo::eLoaded);
        info->GetObjectAtFrame(frame);
        return info;
    }

    std::unique_ptr<HandleObjectCache> mpCache;
    std::vector<HandleBase> mRecords;
};

TEST_F(LuaRenderingTest, TextureQualityUnloadsTheIdleTextures) {
    HandleObjectInfo* idle = AddTexture("idle.d3dtx", 4);
    HandleObjectInfo* locked = AddTexture("locked.d3dtx", 4);
    locked->ModifyLockCount(1);
    HandleObjectInfo* current = AddTexture("current.d3dtx", 5);

    EXPECT_EQ(Call("return RenderSetTextureQuality(2.9)"), "");
    EXPECT_EQ(K4Texture::GetQuality(), 2) << "truncated toward zero";
    EXPECT_EQ(idle->GetObjectPointer(), nullptr);
    EXPECT_NE(locked->GetObjectPointer(), nullptr);
    EXPECT_NE(current->GetObjectPointer(), nullptr);

    // The next frame: the texture used in frame 5 is idle now, the locked one still stays.
    gFrame = 6;
    Call("RenderSetTextureQuality(-1.5)");
    EXPECT_EQ(K4Texture::GetQuality(), -1);
    EXPECT_EQ(current->GetObjectPointer(), nullptr);
    EXPECT_NE(locked->GetObjectPointer(), nullptr);
    locked->ModifyLockCount(-1);

    Call("RenderSetTextureQuality('high')");
    EXPECT_EQ(K4Texture::GetQuality(), 0) << "a text reads as 0";
    EXPECT_EQ(locked->GetObjectPointer(), nullptr);
}

TEST_F(LuaRenderingTest, TheRenderTargetDumpNeedsNoRenderThread) {
    EXPECT_EQ(Call("return RenderTargetDebugDump()"), "");
}

} // namespace lua_rendering_test
