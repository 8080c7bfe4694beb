// The cursor and rollover functions from scripts: cursors made up to a count (and no further
// than the script limit), hidden until shown, positions clamped to the viewport and read back
// in fractions and pixels, the look from a property set and direct changes undone by a reset,
// confinement, the agent under a cursor, and the rollover callbacks, text and colour copies.
#include "Engine/GameEngine/ScriptApi/InputScriptTestSupport.h"
#include "GameEngine/Script/ScriptObject.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Render/Device/K4Texture.h"
#include "Render/Mesh/D3DMesh.h"
#include "Render/RenderTypeRegistration.h"
#include "Resources/Locations/ResourceAddress.h"

#include <string>

namespace lua_cursor_test {

using input_script_test::InputScriptFixture;

class LuaCursorTest : public InputScriptFixture {
protected:
    void SetUp() override {
        InputScriptFixture::SetUp();
        ScriptManager::GetScriptObject(mpAgent, GetMetaClassDescription<Agent>())->Push(mpState, false);
        lua_setglobal(mpState, "HERO");
    }
    void TearDown() override {
        // The cursors and the state let go of the look set before its record goes.
        ScriptManager::Shutdown();
        Cursor::DestroyAll();
        mLookRecord = HandleBase();
        SetAgentPickHooks({});
        InputScriptFixture::TearDown();
    }
    // A look set named "look.prop", set as the global LOOK.
    void MakeLook() {
        mLook.SetKeyValue<float>(Symbol("Cursor Size"), 40.0f);
        mLook.SetKeyValue<float>(Symbol("Cursor Offset X"), 5.0f);
        mLookRecord = HandleObjectCache::CreateUncachedInfo(Symbol("look.prop"), &mLook,
                                                            GetMetaClassDescription<PropertySet>(), false);
        mLook.SetHandleInfo(mLookRecord.GetHandleObjectInfo());
        ScriptManager::PushReflectedValue(mpState, &mLook, GetMetaClassDescription<PropertySet>());
        lua_setglobal(mpState, "LOOK");
    }

    PropertySet mLook;
    HandleBase mLookRecord;
};

TEST_F(LuaCursorTest, CursorsAreMadeUpToACountHiddenAndEnabled) {
    ASSERT_EQ(Cursor::GetCount(), 1);
    Call("CursorEnableMultiple(true, 3)");
    EXPECT_EQ(Cursor::GetCount(), 3);
    EXPECT_TRUE(Cursor::IsMultipleEnabled());
    Call("CursorEnableMultiple(true, 2) CursorEnableMultiple(false)");
    EXPECT_EQ(Cursor::GetCount(), 3) << "cursors are only ever added";
    EXPECT_FALSE(Cursor::IsMultipleEnabled());
    Call("CursorEnableMultiple(true, 1e30)");
    EXPECT_EQ(Cursor::GetCount(), 256) << "a script's count stops at the limit";

    EXPECT_EQ(Call("return CursorHidden(), CursorHidden(2), CursorIsEnabled(2)"),
              "boolean:true | boolean:true | boolean:true");
    Call("CursorHide(false, 2) CursorEnable(false, 1)");
    EXPECT_EQ(Call("return CursorHidden(), CursorHidden(2), CursorIsEnabled(), CursorIsEnabled(1)"),
              "boolean:true | boolean:false | boolean:true | boolean:false");
    Call("CursorHide(true, 2)");
    EXPECT_EQ(Call("return CursorHidden(2)"), "boolean:true");
    EXPECT_EQ(
        Call("return CursorHidden(256), CursorIsEnabled(-1), CursorGetPos(300), CursorGetDevicePos(999)"),
        "nil: | nil: | nil: | nil:");
}

TEST_F(LuaCursorTest, PositionsAreClampedToTheViewport) {
    struct Case {
        const char* mSet;
        const char* mPos;
        const char* mPixels;
    };
    // The viewport is the whole 1024 x 576 client area.
    const Case cases[] = {
        {"CursorSetPos({x = 0.5, y = 0.25})", "number:0.5 | number:0.25", "number:512 | number:144"},
        {"CursorSetPos({x = 1.5, y = -0.2})", "number:1 | number:0", "number:1024 | number:0"},
        // A vector value (the viewport's size, far outside it).
        {"CursorSetPos(GetViewportDimensions())", "number:1 | number:1", "number:1024 | number:576"},
        {"CursorSetPos('x')", "number:0 | number:0", "number:0 | number:0"},
        // A NaN fraction (0/0) counts as 0; an infinite one is clamped like any other.
        {"CursorSetPos({x = 0/0, y = 0.5})", "number:0 | number:0.5", "number:0 | number:288"},
        {"CursorSetPos({x = 1/0, y = -1/0})", "number:1 | number:0", "number:1024 | number:0"},
        {"CursorSetAtScreenCenter()", "number:0.5 | number:0.5", "number:512 | number:288"},
    };
    for (const Case& c : cases) {
        Call(c.mSet);
        EXPECT_EQ(Call("local p = CursorGetPos() return p.x, p.y"), c.mPos) << c.mSet;
        EXPECT_EQ(Call("local p = CursorGetDevicePos(0) return p.x, p.y"), c.mPixels) << c.mSet;
        EXPECT_EQ(Call("return select('#', CursorGetPos()), select('#', CursorGetDevicePos(0))"),
                  "number:1 | number:1")
            << c.mSet;
    }
    // A second cursor moves alone; a missing one is left alone.
    Call("CursorEnableMultiple(true, 2) CursorSetPos({x = 0.25, y = 0.5}, 1) CursorSetPos({x = 0.1, y = "
         "0.1}, 5)");
    EXPECT_EQ(Call("local a, b = CursorGetDevicePos(0), CursorGetDevicePos(1) return a.x, b.x, b.y"),
              "number:512 | number:256 | number:288");
    // A 4:3 viewport in a 1920 x 1080 device: fractions of the viewport, pixels inside it.
    mpWindow->SetClientSize(1920, 1080);
    RenderDevice::SetAspectLock(true);
    RenderDevice::SetLockedAspectRatio(4.0f / 3.0f);
    input_layer_fixture::MatchDeviceToWindow();
    Call("CursorSetPos({x = 1, y = 0.5})");
    EXPECT_EQ(Call("local p, d = CursorGetPos(), CursorGetDevicePos() return p.x, p.y, d.x, d.y"),
              "number:1 | number:0.5 | number:1440 | number:540");
}

TEST_F(LuaCursorTest, LookFromAPropertySetAndDirectChanges) {
    MakeLook();
    Call("CursorEnableMultiple(true, 2) CursorSet(LOOK, 1)");
    Cursor* cursor = Cursor::GetByIndex(1);
    EXPECT_EQ(cursor->GetSize(), 40.0f);
    EXPECT_EQ(cursor->GetOffset().x, 5.0f);
    EXPECT_EQ(Cursor::GetFirst()->GetSize(), 24.0f) << "cursor 0 keeps its look";
    Call("CursorSetSize(10, 1) CursorSetOffset(2, 3, 1) CursorSetColor(1, 0, 0, nil, 1)");
    EXPECT_EQ(cursor->GetSize(), 10.0f);
    EXPECT_EQ(cursor->GetOffset().y, 3.0f);
    EXPECT_EQ(cursor->GetColor(), Color(1.0f, 0.0f, 0.0f, 0.0f)) << "a missing component reads 0";
    Call("CursorReset(1)");
    EXPECT_EQ(cursor->GetSize(), 40.0f);
    EXPECT_EQ(cursor->GetOffset().x, 5.0f);
    // A set that names nothing changes nothing.
    Call("CursorSet('none.prop', 1) CursorSet(LOOK, 9)");
    EXPECT_EQ(cursor->GetCurrentProperties().GetHandleObjectInfo(), mLookRecord.GetHandleObjectInfo());
    Call("CursorSetColor(0, 1, 0, 1)");
    EXPECT_EQ(Cursor::GetFirst()->GetColor(), Color(0.0f, 1.0f, 0.0f, 1.0f));
}

TEST_F(LuaCursorTest, ConfinementGoesToTheWindow) {
    Call("CursorConfine()");
    ASSERT_TRUE(mpWindow->GetCursorClip().has_value());
    // The viewport (the client area) on the screen: the window sits at (30, 30).
    EXPECT_EQ(*mpWindow->GetCursorClip(), Rect(30, 30, 1054, 606));
    Call("CursorConfine(false)");
    EXPECT_FALSE(mpWindow->GetCursorClip().has_value());
    Call("CursorConfine({x = 0.25, y = 0.5}, {x = 0.75, y = 1})");
    ASSERT_TRUE(mpWindow->GetCursorClip().has_value());
    EXPECT_EQ(*mpWindow->GetCursorClip(), Rect(286, 318, 798, 606));
    // A NaN corner counts as the viewport's origin; one far off the screen stops far off it.
    Call("CursorConfine({x = 0/0, y = 0/0}, {x = 1e30, y = 1})");
    ASSERT_TRUE(mpWindow->GetCursorClip().has_value());
    EXPECT_EQ(*mpWindow->GetCursorClip(), Rect(30, 30, 16777216 + 30, 606));
    // Anything else does nothing.
    Call("CursorConfine(false) CursorConfine(1) CursorConfine({x = 0, y = 0}, 5) CursorConfine(true, true)");
    EXPECT_FALSE(mpWindow->GetCursorClip().has_value());
}

// The query picks the selectables itself, as AgentAtCursorPos does (LuaAgentPickingTest shows
// the hits), not through the window's cursor picking: a pick hook the window would use changes
// nothing, and a cursor that does not exist finds nothing.
TEST_F(LuaCursorTest, TheAgentUnderACursor) {
    EXPECT_EQ(Call("return CursorGetAgent()"), "nil:") << "no selectable";
    static Agent* sAgent = nullptr;
    sAgent = mpAgent;
    AgentPickHooks hooks;
    hooks.mpPickAtPixel = [](InputPoint, bool, void*) -> InputAgent* { return sAgent; };
    SetAgentPickHooks(hooks);
    EXPECT_EQ(Call("return CursorGetAgent() == HERO, CursorGetAgent(3)"), "boolean:false | nil:");
}

TEST_F(LuaCursorTest, ACursorKeepsTheTextureAScriptGaveIt) {
    RegisterRenderTypes();
    auto* texture = new K4Texture;
    const HandleBase record = HandleObjectCache::AddCachedObject(AddressOf("arrow.d3dtx"), texture,
                                                                 GetMetaClassDescription<K4Texture>());
    ASSERT_EQ(record.GetObject(), texture);
    record.GetHandleObjectInfo()->SetFlags(HandleObjectInfo::eLoaded);
    ScriptManager::PushHandleObjectInfo(mpState, record);
    lua_setglobal(mpState, "ARROW");
    MakeLook();
    Call("CursorEnableMultiple(true, 2)");
    const auto textureOf = [](int32_t index) {
        return Cursor::GetByIndex(index)->GetTexture().GetHandleObjectInfo();
    };

    EXPECT_EQ(Call("return CursorGetTexture(), CursorGetTexture(1), CursorGetTexture(2)"),
              "nil: | nil: | nil:")
        << "no texture yet; no cursor 2";
    Call("CursorSetTexture('arrow')");
    EXPECT_EQ(textureOf(0), record.GetHandleObjectInfo()) << "the class's extension is added";
    EXPECT_EQ(Call("return CursorGetTexture() == ARROW, CursorGetTexture(1)"), "boolean:true | nil:");
    Call("CursorSetTexture(ARROW, 1) CursorSetTexture(ARROW, 2)");
    EXPECT_EQ(Call("return CursorGetTexture(1) == ARROW"), "boolean:true");

    // Anything that names no texture takes the texture away.
    for (const char* code :
         {"CursorSetTexture(LOOK, 1)", "CursorSetTexture('look.prop', 1)", "CursorSetTexture(nil, 1)"}) {
        Call("CursorSetTexture(ARROW, 1)");
        Call(code);
        EXPECT_EQ(textureOf(1), nullptr) << code;
        EXPECT_EQ(Call("return CursorGetTexture(1)"), "nil:") << code;
    }
    // A texture name the cache does not hold is kept; it gives no texture to answer.
    Call("CursorSetTexture('missing.d3dtx', 1)");
    EXPECT_EQ(Call("return CursorGetTexture(1)"), "nil:");
    EXPECT_EQ(Call("return CursorGetTexture() == ARROW"), "boolean:true") << "cursor 0 untouched";
}

// Without an open scene the view rays give (0, 0, 0) (their cases are with the picking
// functions' tests).
TEST_F(LuaCursorTest, ViewRaysWithoutASceneAreZero) {
    EXPECT_EQ(Call("local function F(v) return string.format('%g %g %g', v.x, v.y, v.z) end "
                   "return F(ScreenPosToWorldDir({x = 0.5, y = 0.5})), F(CursorGet3DOrigin()), "
                   "F(CursorGet3DDirection()), F(CursorGetPointOnAgent(HERO))"),
              "string:0 0 0 | string:0 0 0 | string:0 0 0 | string:0 0 0");
}

// The colour a set gives for key (its own, or a parent's); (-1, -1, -1, -1) when none.
Color OwnColor(PropertySet* set, const char* key) {
    const Color* colour = set->GetKeyValue<Color>(Symbol(key), true);
    return colour != nullptr ? *colour : Color(-1.0f, -1.0f, -1.0f, -1.0f);
}

TEST_F(LuaCursorTest, RolloverCallbacksTextAndColours) {
    Call("CursorEnableMultiple(true, 2) RolloverSetRolledOffCallback('Off', 1) "
         "RolloverSetRolledOnCallback('On')");
    EXPECT_EQ(Cursor::GetByIndex(1)->GetRolledOffCallback(), String("Off"));
    EXPECT_EQ(Cursor::GetFirst()->GetRolledOffCallback(), String());
    EXPECT_EQ(Cursor::GetFirst()->GetRolledOnCallback(), String("On"));

    PropertySet* own = mpAgent->GetAgentProps();
    PropertySet* scene = PropertySet::LoadSet(mpAgent->GetSceneProperties());
    ASSERT_NE(own, nullptr);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(Call("return RolloverGetText(HERO), RolloverGetText('nobody')"), "nil: | nil:");
    own->SetKeyValue<int32_t>(Symbol("Rollover Text"), 3);
    EXPECT_EQ(Call("return RolloverGetText('hero')"), "nil:") << "not a text";
    own->SetKeyValue<String>(Symbol("Rollover Text"), String("Open"));
    EXPECT_EQ(Call("return RolloverGetText('hero')"), "string:Open");

    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    const Color red(1.0f, 0.0f, 0.0f, 1.0f);
    const Color grey(0.5f, 0.5f, 0.5f, 1.0f);
    own->SetKeyValue<Color>(Symbol("Text Color"), white);
    Call("RolloverEnableTextColor(HERO, true)");
    EXPECT_EQ(OwnColor(own, "Text Color"), white) << "no rollover colour";
    own->SetKeyValue<Color>(Symbol("Rollover Text Color"), red);
    Call("RolloverEnableTextColor(HERO, true)");
    EXPECT_EQ(OwnColor(own, "Text Color"), red);
    Call("RolloverEnableTextColor(HERO, false)");
    EXPECT_EQ(OwnColor(own, "Text Color"), red) << "the scene gives none";
    scene->SetKeyValue<Color>(Symbol("Text Color"), grey);
    Call("RolloverEnableTextColor(HERO, false)");
    EXPECT_EQ(OwnColor(own, "Text Color"), grey);

    own->SetKeyValue<Color>(Symbol("Rollover Text Background Color"), red);
    Call("RolloverEnableTextBackgroundColor('hero', true)");
    EXPECT_EQ(OwnColor(own, "Text Background Color"), red);
    EXPECT_EQ(Call("RolloverEnableTextColor(nil, true) return RolloverResetStatus()"), "");
}

TEST_F(LuaCursorTest, TheRolloverMeshReplacesTheMeshAndTheScenesMeshComesBack) {
    PropertySet* own = mpAgent->GetAgentProps();
    PropertySet* scene = PropertySet::LoadSet(mpAgent->GetSceneProperties());
    ASSERT_NE(own, nullptr);
    ASSERT_NE(scene, nullptr);
    auto named = [](const char* name) {
        Handle<D3DMesh> handle;
        ResourceAddress address;
        address.InitFromText(name);
        handle.SetObjectFromAddress(address, GetMetaClassDescription<D3DMesh>());
        return handle;
    };
    auto mesh = [&]() {
        const Handle<D3DMesh>* value = own->GetKeyValue<Handle<D3DMesh>>(Symbol("D3D Mesh"), true);
        return value != nullptr && !value->IsEmpty() ? *value->GetObjectName() : Symbol();
    };
    own->SetKeyValue(Symbol("D3D Mesh"), named("plain.d3dmesh"));
    Call("RolloverEnableRolloverMesh(HERO, true)");
    EXPECT_EQ(mesh(), Symbol("plain.d3dmesh")) << "no rollover mesh";
    own->SetKeyValue(Symbol("Rollover Mesh"), named("lit.d3dmesh"));
    Call("RolloverEnableRolloverMesh(HERO, true)");
    EXPECT_EQ(mesh(), Symbol("lit.d3dmesh"));
    scene->SetKeyValue(Symbol("D3D Mesh"), named("scene.d3dmesh"));
    Call("RolloverEnableRolloverMesh('hero', false)");
    EXPECT_EQ(mesh(), Symbol("scene.d3dmesh"));
    // A rollover key of another class changes nothing.
    own->SetKeyValue<int32_t>(Symbol("Rollover Mesh"), 4);
    Call("RolloverEnableRolloverMesh(HERO, true)");
    EXPECT_EQ(mesh(), Symbol("scene.d3dmesh"));
}

} // namespace lua_cursor_test
