// The rendering-settings functions from scripts: quality levels by script number and by
// platform, features by name in any case, shadow quality and HDR format names, the render scale
// clamps, the per-level visibility thresholds in percent; a texture quality change reaches the textures
// (idle ones unload to load again under the new limit; locked ones and those used this frame
// stay), the render-target dump runs without a render thread, and the effect preload functions
// drive the recorder (names it refuses create nothing; priority names map to the load priority).
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Render/RenderPreferences.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Effects/Preload/K4EffectPreload.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderPreferenceValues.h"
#include "Render/RenderTypeRegistration.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Streams/DataStreamMemory.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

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

class LuaRenderSettingsTest : public ScriptApiFixture {
protected:
    void SetUp() override {
        ScriptApiFixture::SetUp();
        RenderPreferenceValues::Reset();
        RenderConfig::Create();
    }
    void TearDown() override {
        // The display functions change the aspect lock and leave a display change pending: the
        // settings go back to the device's first ones, nothing pending.
        RenderDevice::ResetSettings();
        RenderConfig::Destroy();
        RenderPreferenceValues::Reset();
        ScriptApiFixture::TearDown();
    }
};

// Script numbers to levels and back; this platform allows High and Mid only, so a number for
// another level answers true and changes nothing.
TEST_F(LuaRenderSettingsTest, QualityLevelsByNumberAndPlatform) {
    EXPECT_EQ(Call("return RenderGetCurQualityLevel()"), "number:9");
    EXPECT_EQ(Call("return RenderSetCurQualityLevel(5)"), "boolean:true");
    EXPECT_EQ(Call("return RenderGetCurQualityLevel()"), "number:6") << "5 selects Mid";
    EXPECT_EQ(Call("return RenderSetCurQualityLevel(-3)"), "boolean:true");
    EXPECT_EQ(Call("return RenderGetCurQualityLevel()"), "number:6") << "Lowest is not allowed here";
    EXPECT_EQ(Call("RenderSetCurQualityLevel(7) return RenderGetCurQualityLevel()"), "number:9");
    EXPECT_EQ(Call("local t = RenderGetQualityForPlatform('pc') return #t, t[1], t[2]"),
              "number:2 | number:9 | number:6");
    EXPECT_EQ(Call("return #RenderGetQualityForPlatform('nothing')"),
              "number:" +
                  std::to_string(__builtin_popcount(RenderConfig::GetPlatformQualityLevels(0) & 0x1F)))
        << "an unknown name is platform type 0";
    RenderConfig::SetQualityLevel(1);
    EXPECT_EQ(Call("return RenderSetQualityForPlatform('PC')"), "number:9");
    EXPECT_EQ(Call("return RenderGetCurQualityLevel()"), "number:9");
}

TEST_F(LuaRenderSettingsTest, FeaturesShadowsFormatsAndScale) {
    EXPECT_EQ(Call("return RenderGetFeatureEnabled('DOF')"), Call("return RenderGetFeatureEnabled('dof')"));
    EXPECT_EQ(Call("return select('#', RenderGetFeatureEnabled('nofeature'))"), "number:0")
        << "no value at all";
    EXPECT_EQ(Call("return select('#', RenderGetFeatureSupported('nofeature'))"), "number:0");
    Call("RenderSetFeatureEnabled('Glow', false)");
    EXPECT_FALSE(RenderConfig::IsGlowEnabled());
    Call("RenderToggleFeature('glow')");
    EXPECT_EQ(RenderConfig::IsFeatureInQualityLevel(RenderConfig::eFeature_Glow),
              RenderConfig::IsGlowEnabled());
    Call("RenderSetFeatureEnabled('nofeature', true) RenderToggleFeature('nofeature')");
    const std::string features = Call("local t = RenderGetFeatures() return t[1]");
    EXPECT_FALSE(features.empty());

    struct Case {
        const char* mCall;
        int32_t mValue;
    };
    const Case formats[] = {{"RenderSetHDRSurfaceFormat('RGB10')", 2},
                            {"RenderSetHDRSurfaceFormat('rgb16f')", 4},
                            {"RenderSetHDRSurfaceFormat('other')", 0},
                            {"RenderSetHDRSurfaceFormat('srgb')", 1}};
    for (const Case& c : formats) {
        Call(c.mCall);
        EXPECT_EQ(c.mValue, RenderConfig::GetHDRSurfaceFormat()) << c.mCall;
    }
    const Case shadows[] = {{"RenderSetShadowQuality('Medium')", 2},
                            {"RenderSetShadowQuality('ultra')", 4},
                            {"RenderSetShadowQuality('none')", 0}};
    for (const Case& c : shadows) {
        Call(c.mCall);
        EXPECT_EQ(c.mValue, RenderConfig::GetShadowQuality()) << c.mCall;
    }
    Call("RenderSetScale(0.05)");
    EXPECT_FLOAT_EQ(0.1f, RenderConfig::GetRenderScale());
    Call("RenderSetScale(3)");
    EXPECT_FLOAT_EQ(1.0f, RenderConfig::GetRenderScale());
    Call("RenderSetScale('half')");
    EXPECT_FLOAT_EQ(0.1f, RenderConfig::GetRenderScale()) << "not a number counts as 0";
    EXPECT_EQ(Call("return RenderGetAntiAliasingEnabled()"),
              RenderConfig::GetAntiAliasingType() != 0 ? "boolean:true" : "boolean:false");
}

// A target resolution below 100 lines is raised to 100; the scale is the target over the
// viewport's height, and the scaled height that product truncated.
TEST_F(LuaRenderSettingsTest, ScaleForResolutionFollowsTheViewportHeight) {
    int32_t savedWidth = 0;
    int32_t savedHeight = 0;
    RenderDevice::GetDeviceResolution(savedWidth, savedHeight);
    struct Case {
        int32_t mViewportHeight;
        const char* mCall;
        const char* mScale;
        const char* mScaledHeight;
    };
    const Case cases[] = {
        {1080, "RenderSetScaleForResolution(540)", "number:0.5", "number:540"},
        {200, "RenderSetScaleForResolution(50)", "number:0.5", "number:100"},
        {200, "RenderSetScaleForResolution(99)", "number:0.5", "number:100"},
        {200, "RenderSetScaleForResolution(100)", "number:0.5", "number:100"},
        {400, "RenderSetScaleForResolution(100)", "number:0.25", "number:100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mCall);
        RenderDevice::SetDeviceResolution(c.mViewportHeight * 2, c.mViewportHeight, 0.0f);
        int32_t width = 0;
        int32_t height = 0;
        RenderDevice::GetViewportSize(width, height);
        ASSERT_EQ(height, c.mViewportHeight);
        Call(c.mCall);
        EXPECT_EQ(Call("return RenderGetScale()"), c.mScale);
        EXPECT_EQ(Call("return RenderGetScaledVerticalResolution()"), c.mScaledHeight);
    }
    RenderDevice::SetDeviceResolution(savedWidth, savedHeight, 0.0f);
}

// An unforced delay skips at most one frame; a forced one as many as asked; a pending delay is
// never shortened. The functions kept for older scripts answer their fixed values.
TEST_F(LuaRenderSettingsTest, DelayEnableAndFixedAnswers) {
    GameEngine::SetRenderSkipFrames(0);
    GameEngine::SetRenderEnabled(true);
    EXPECT_EQ(Call("return RenderIsRendering()"), "boolean:true");
    Call("RenderDelay(5)");
    EXPECT_EQ(1, GameEngine::GetRenderSkipFrames());
    EXPECT_EQ(Call("return RenderIsRendering()"), "boolean:false");
    Call("RenderDelay(5, true)");
    EXPECT_EQ(5, GameEngine::GetRenderSkipFrames());
    Call("RenderDelay(2, true) RenderDelay(1)");
    EXPECT_EQ(5, GameEngine::GetRenderSkipFrames());
    GameEngine::SetRenderSkipFrames(0);
    Call("RenderEnable(false)");
    EXPECT_FALSE(GameEngine::IsRenderEnabled());
    EXPECT_EQ(Call("return RenderIsRendering()"), "boolean:false");
    GameEngine::SetRenderEnabled(true);
    EXPECT_EQ(Call("return RenderGetGamma(), RenderGetMidLevelIntensity()"), "number:0.5 | number:1");
    EXPECT_EQ(Call("return RenderFullscreenTexture(1, true)"), "boolean:false");
    EXPECT_EQ(Call("return RenderGetQualityLevel(), RenderGetDebugRenderEnabled()"),
              "number:0 | boolean:false");
    for (const char* call : {"return RenderReset()", "return RenderSetGamma(2)",
                             "return RenderLightmaps(true)", "return RenderSetDebugMode('x')"}) {
        EXPECT_EQ(Call(call), "") << call;
    }
}

// The scripts' pass switches by exact name ("alpha" 10, "lines" 18, "afterpost" 11, "afteraa"
// 12, "main" 6); the quality numbers offered without the full set of levels; the display
// intensity kept in the preferences' value; without a game window no resolution tests true and
// the screen size is left alone; the display modes come as a list of sizes (no value at all
// when there are none).
TEST_F(LuaRenderSettingsTest, PassSwitchesLevelsIntensityAndDisplay) {
    Call("RenderPassDisable('alpha', true) RenderPassDisable('main', true) RenderPassDisable('lines', true)");
    EXPECT_EQ(RenderConfig::GetDisabledPassMask(), (1u << 10) | (1u << 6) | (1u << 18));
    Call("RenderPassDisable('Alpha', false) RenderPassDisable('nothing', true) RenderPassDisable('main', "
         "false)");
    EXPECT_EQ(RenderConfig::GetDisabledPassMask(), (1u << 10) | (1u << 18)) << "names compare exactly";
    Call("RenderPassDisable('afterpost', true) RenderPassDisable('afteraa', true)");
    EXPECT_EQ(RenderConfig::GetDisabledPassMask(), (1u << 10) | (1u << 18) | (1u << 11) | (1u << 12));

    EXPECT_EQ(Call("local t = RenderGetQualityLevels() return #t, t[1], t[6]"),
              "number:6 | number:1 | number:6");
    const float intensity = RenderPreferences::GetIntensity();
    Call("RenderSetIntensity(0.75)");
    EXPECT_EQ(Call("return RenderGetIntensity()"), "number:0.75");
    Call("RenderSetIntensity(0.5)");
    EXPECT_FLOAT_EQ(RenderPreferences::GetIntensity(), 0.5f);
    RenderPreferences::SetIntensity(intensity);

    const Vector2 window = RenderDevice::GetWindowSize();
    EXPECT_EQ(Call("return TestResolution(640, 480)"), "boolean:false");
    Call("RenderSetScreenSize(321, 123)");
    EXPECT_EQ(RenderDevice::GetWindowSize().x, window.x);
    EXPECT_EQ(RenderDevice::GetWindowSize().y, window.y);
    std::vector<Vector2> modes;
    RenderDevice::GetDisplayModes(modes);
    if (modes.empty()) {
        EXPECT_EQ(Call("return select('#', RenderGetDisplayResolutions())"), "number:0");
    } else {
        EXPECT_EQ(
            Call("local t = RenderGetDisplayResolutions() return #t == " + std::to_string(modes.size()) +
                 ", t[1].x == " + std::to_string(modes[0].x) + ", t[1].y == " + std::to_string(modes[0].y)),
            "boolean:true | boolean:true | boolean:true");
    }
    EXPECT_EQ(Call("local v = RenderGetScreenResolution() return type(v.x), type(v.y)"),
              "string:number | string:number");
    EXPECT_EQ(Call("local v = RenderGetDeviceResolution() return type(v.x), type(v.y)"),
              "string:number | string:number");
    EXPECT_EQ(Call("return type(RenderGetAspectRatio())"), "string:number");
    for (const char* call : {"return ResetShaderEmulation()", "return ScreenShot('shot.png')"}) {
        EXPECT_EQ(Call(call), "") << call;
    }
    // The aspect functions lock the device's ratio (16:9, then 2).
    const int32_t width = 64;
    const int32_t height = 32;
    int32_t w = 0;
    int32_t h = 0;
    EXPECT_EQ(Call("return RenderForce_16_by_9_AspectRatio(false)"), "");
    RenderDevice::SetDeviceResolution(width, height, 2.0f);
    RenderDevice::GetViewportSize(w, h);
    EXPECT_LT(w, width) << "16:9 within 64 x 32 leaves side margins";
    Call("RenderSetAspectRatio(2)");
    RenderDevice::SetDeviceResolution(width, height, 2.0f);
    RenderDevice::GetViewportSize(w, h);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
}

// Percent in, fractions stored per level without clamping, percent of the current level out
// clamped to 100; an unknown level name addresses the current level.
TEST_F(LuaRenderSettingsTest, VisibilityThresholdsPerLevel) {
    RenderConfig::SetQualityLevel(1);
    const float high = RenderConfig::GetVisibilityThreshold(0);
    const float midShadow = RenderConfig::GetShadowVisibilityThreshold(1);
    Call("RenderSetShadowVisibilityThreshold(150, 'low')");
    EXPECT_FLOAT_EQ(1.0f, RenderConfig::GetShadowVisibilityThreshold(3)) << "1.5 stored, read clamped";
    EXPECT_EQ(midShadow, RenderConfig::GetShadowVisibilityThreshold(1)) << "the named level only";
    Call("RenderSetShadowVisibilityThreshold(150, 'MID')");
    EXPECT_EQ(Call("return RenderGetShadowVisibilityThreshold()"), "number:100");
    Call("RenderSetVisibilityThreshold(3)");
    EXPECT_FLOAT_EQ(0.03f, RenderConfig::GetVisibilityThreshold(1));
    EXPECT_EQ(high, RenderConfig::GetVisibilityThreshold(0)) << "only the current level";
    Call("RenderSetLightVisibilityThreshold(20, 'nolevel')");
    EXPECT_FLOAT_EQ(0.2f, RenderConfig::GetLightVisibilityThreshold(1));
    Call("RenderSetDecalVisibleDistance(-5)");
    EXPECT_EQ(Call("return RenderGetDecalVisibleDistance()"), "number:0");
    Call("RenderSetDecalVisibleDistance(35, 'High')");
    EXPECT_FLOAT_EQ(35.0f, RenderConfig::GetDecalVisibleDistance(0));
}

// A location holding the streams created in it by name; an open reads the stream created.
class StreamLocation final : public ResourceConcreteLocation {
public:
    explicit StreamLocation(const char* name) : ResourceConcreteLocation(Symbol(name), 1) {}
    bool GetResourceSymbols(ResourceSymbolSet&, const String*) override { return true; }
    ResourceAddress GetAddress() override { return ResourceAddress(); }
    bool HasResource(const Symbol& name) override { return mFiles.count(name.GetCRC()) != 0; }
    int32_t GetResourceAccess(const Symbol& name) override { return HasResource(name) ? kAccessRead : 0; }
    bool SetResourceAccess(const Symbol&, int32_t) override { return false; }
    bool PrepareForWrite(const Symbol&, int32_t, int32_t) override { return false; }
    String GetResourceName(const Symbol&) override { return String(); }
    Ptr<DataStream> OpenResource(const Symbol& name, int32_t, int32_t) override {
        const auto it = mFiles.find(name.GetCRC());
        return it == mFiles.end() ? nullptr : it->second;
    }
    bool DeleteResource(const Symbol&) override { return false; }
    Ptr<DataStream> CreateResourceStream(const String& name, int32_t) override {
        mCreated.push_back(name.c_str());
        Ptr<DataStream> stream(new DataStreamMemory(ResourceAddress(), 0x1000, nullptr));
        mFiles[Symbol(name.c_str()).GetCRC()] = stream;
        return stream;
    }

    std::map<uint64_t, Ptr<DataStream>> mFiles;
    std::vector<std::string> mCreated;
};

class LuaEffectPreloadTest : public ScriptApiFixture {
protected:
    void SetUp() override {
        ScriptApiFixture::SetUp();
        // Quality level 1 ("Mid").
        RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(1));
        K4EffectPreload::Initialize();
    }
    void TearDown() override {
        K4EffectPreload::Shutdown();
        RenderConfig::ClearTestAnswers();
        ScriptApiFixture::TearDown();
    }

    StreamLocation mUser{"<User>/"};
    StreamLocation mOther{"<Other>/"};
};

TEST_F(LuaEffectPreloadTest, RecordingsFollowTheFlagsAndStayInTheUserLocation) {
    // Names naming another location, or none, are refused and create nothing.
    for (const char* call :
         {"RenderBeginEffectPreloadRecording('<Other>/Room')",
          "RenderBeginEffectPreloadRecording('<User>/../Room')",
          "RenderBeginEffectPreloadRecording('dir/Room')",
          "RenderBeginEffectPreloadRecording('file:/tmp/Room')",
          "RenderBeginEffectPreloadRecording('C:\\\\Room')", "RenderBeginEffectPreloadRecording('')",
          "RenderBeginEffectPreloadRecording()", "RenderBeginEffectPreloadRecording({})"}) {
        EXPECT_EQ(Call(std::string("return ") + call), "boolean:false") << call;
        EXPECT_FALSE(K4EffectPreload::IsRecording()) << call;
    }
    EXPECT_TRUE(mUser.mCreated.empty());
    EXPECT_TRUE(mOther.mCreated.empty());

    // Recording disabled: neither way begins.
    EXPECT_EQ(Call("return RenderSetEffectPreloadRecordingEnabled(false)"), "");
    EXPECT_EQ(Call("RenderSetEffectPreloadAutoRecordingEnabled(true)"
                   " return RenderBeginEffectPreloadRecording('Room'), "
                   "RenderEffectPreloadRecordScene('Room.scene')"),
              "boolean:false | boolean:false");
    EXPECT_TRUE(mUser.mCreated.empty());
    Call("RenderSetEffectPreloadRecordingEnabled(true)");

    // Begun at the current quality level; a second begin keeps the running recording.
    EXPECT_EQ(Call("return RenderBeginEffectPreloadRecording('<User>/Room')"), "boolean:true");
    EXPECT_TRUE(K4EffectPreload::IsRecording());
    EXPECT_EQ(Call("return RenderBeginEffectPreloadRecording('Other')"), "boolean:true");
    EXPECT_EQ(mUser.mCreated, std::vector<std::string>{"Room_PC_Mid.k4fxpreloadpack"});
    EXPECT_EQ(Call("return RenderEndEffectPreloadRecording()"), "");
    EXPECT_FALSE(K4EffectPreload::IsRecording());
    EXPECT_EQ(Call("return RenderBeginEffectPreloadRecording('Hall.scene')"), "boolean:true");
    Call("RenderEndEffectPreloadRecording()");
    EXPECT_EQ(mUser.mCreated.size(), 2u);
    EXPECT_EQ(mUser.mCreated.back(), "Hall_PC_Mid.k4fxpreloadpack");
}

TEST_F(LuaEffectPreloadTest, SceneRecordingsNeedAutoRecordingAndRefusePaths) {
    EXPECT_EQ(Call("return RenderEffectPreloadRecordScene('Room.scene')"), "boolean:false")
        << "auto-recording starts disabled";
    Call("RenderSetEffectPreloadAutoRecordingEnabled(true)");
    EXPECT_EQ(Call("return RenderEffectPreloadRecordScene('Room.scene')"), "boolean:true");
    EXPECT_EQ(mUser.mCreated, std::vector<std::string>{"Room_PC_Mid.k4fxpreloadpack"});
    // No name: refused, the running recording goes on.
    EXPECT_EQ(Call("return RenderEffectPreloadRecordScene()"), "boolean:false");
    EXPECT_TRUE(K4EffectPreload::IsRecording());
    // Auto-recording off: refused, the running recording untouched.
    Call("RenderSetEffectPreloadAutoRecordingEnabled(false)");
    EXPECT_EQ(Call("return RenderEffectPreloadRecordScene('Hall.scene')"), "boolean:false");
    EXPECT_TRUE(K4EffectPreload::IsRecording());
    // A scene name with a path ends the running recording and begins none.
    Call("RenderSetEffectPreloadAutoRecordingEnabled(1)");
    EXPECT_EQ(Call("return RenderEffectPreloadRecordScene('../Hall.scene')"), "boolean:false");
    EXPECT_FALSE(K4EffectPreload::IsRecording());
    EXPECT_EQ(Call("return RenderEffectPreloadRecordScene('<Other>/Hall.scene')"), "boolean:false");
    EXPECT_EQ(mUser.mCreated.size(), 1u);
    EXPECT_TRUE(mOther.mCreated.empty());
}

TEST_F(LuaEffectPreloadTest, PackagesLoadWithTheNamedPriority) {
    // An empty pack, in two locations.
    for (StreamLocation* location : {&mUser, &mOther}) {
        const Ptr<DataStream> stream =
            location->CreateResourceStream(String("Room_PC_Mid.k4fxpreloadpack"), 0);
        ASSERT_TRUE(K4EffectPreload::WritePack(stream, {}, {}, K4EffectPreloadGroups()));
    }
    struct Case {
        const char* mArguments;
        float mTime;
        int32_t mPriority;
        bool mbBlocking;
    };
    // Each case's time differs from the one before, so every load shows.
    const Case cases[] = {
        {"'<User>/Room', 2.5, 'normal', true", 2.5f, 0, true},
        {"'<User>/Room.scene'", 0.0f, -1, false},
        {"'<Other>/Room', 1, 'CRITICAL'", 1.0f, 1, false},
        {"'<User>/Room', 2, 'urgent'", 2.0f, -1, false},
        {"'<User>/Room', 3, 'low', 1", 3.0f, -1, true},
        {"'<User>/Room', 4, 'critical', false", 4.0f, 1, false},
        {"'<User>/Room', 5, 0", 5.0f, -1, false},
        {"'<User>/Room', 'soon', 'normal'", 0.0f, 0, false},
        {"'<User>/Room', 6, {}", 6.0f, -1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call(std::string("return RenderEffectPreloadPackage(") + c.mArguments + ")"), "")
            << c.mArguments;
        const K4EffectPreload::PreloadCounts counts = K4EffectPreload::GetLastPreloadCounts();
        EXPECT_EQ(counts.mTimeOffset, c.mTime) << c.mArguments;
        EXPECT_EQ(counts.mPriority, c.mPriority) << c.mArguments;
        EXPECT_EQ(counts.mbBlocking, c.mbBlocking) << c.mArguments;
    }
    EXPECT_NE(K4EffectPreload::GetLastMessage().find("Preloading Shaders"), std::string::npos);

    // A missing pack, location or name loads nothing.
    for (const char* call :
         {"RenderEffectPreloadPackage('<User>/Hall', 9)", "RenderEffectPreloadPackage('<Nowhere>/Room', 9)",
          "RenderEffectPreloadPackage(nil, 9)", "RenderEffectPreloadPackage()"}) {
        EXPECT_EQ(Call(call), "") << call;
        EXPECT_EQ(K4EffectPreload::GetLastPreloadCounts().mTimeOffset, 6.0f) << call;
    }
}

} // namespace lua_rendering_test
