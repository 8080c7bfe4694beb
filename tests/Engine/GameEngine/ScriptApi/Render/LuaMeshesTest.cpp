// The mesh, texture and photo functions from scripts: vertex counts, materials and their blend
// modes by slot (slots outside the list answer nil), the level-of-detail scale without a render
// configuration, the mip and filtering queries on textures, meshes loaded on demand from a
// location, and the fixed answers of the rest of the family.
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Engine/Render/Mesh/D3DMeshTestSupport.h"
#include "GFXDevice_Null.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4Texture.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Materials/BlendMode.h"
#include "Render/Materials/MaterialPropertyKeys.h"
#include "Render/Mesh/D3DMesh.h"
#include "Render/RenderTypeRegistration.h"

#include <memory>

namespace lua_meshes_test {

using script_api_test::ScriptApiFixture;

// Checks script functions by placing named materials, meshes and textures in the handle object
// cache, or a mesh file in a memory location, and comparing the text that Call returns for a piece
// of Lua. The static helpers need the cache that SetUp creates, and the types must be registered
// before objects of them are described or loaded. Tests also keep raw pointers to cached objects,
// to see what a script call changed or loaded.
class LuaMeshesTest : public ScriptApiFixture {
protected:
    void SetUp() override {
        ScriptApiFixture::SetUp();
        PropertySetDescriptions::RegisterPropertySetTypes();
        RegisterRenderTypes();
        mpLocation = std::make_unique<handle_test::MemoryLocation>("<MeshScripts>/");
        ASSERT_TRUE(HandleObjectCache::CreateTable());
        mpCache = std::make_unique<HandleObjectCache>();
        // The platform gets the address of a member, so TearDown must shut it down while the
        // fixture still exists.
        GFXPlatformInitialize(&mDevice);
    }
    void TearDown() override {
        // The script objects of resource records go with the state, before the records.
        ScriptApiFixture::TearDown();
        GFXPlatformShutdown();
        // The cache goes before the table it was created over, and the location that mesh files
        // load from goes last.
        mpCache.reset();
        HandleObjectCache::DestroyTable();
        mpLocation.reset();
    }

    // A material in the cache, with a blend mode unless mode is below -1.
    static void AddMaterial(const char* name, int32_t mode) {
        HandleObjectCache::SetCachedObject(Symbol(name), new PropertySet,
                                           GetMetaClassDescription<PropertySet>());
        PropertySet* set = PropertySet::LoadSet(Handle<PropertySet>(name));
        // A fatal assertion returns from this helper only, so the calling test carries on after a
        // failure here.
        ASSERT_NE(set, nullptr);
        // -1 is still written as a blend mode; -2 leaves the material without the key, which is
        // how a test gets a material with no blend-mode value.
        if (mode >= -1) {
            BlendMode blend;
            blend.mVal = mode;
            set->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_BlendMode), blend);
        }
    }
    // A loaded mesh in the cache with vertices and materials in slot order.
    static D3DMesh* AddMesh(const char* name, uint32_t vertices,
                            std::initializer_list<const char*> materials) {
        auto* mesh = new D3DMesh;
        mesh->mMeshData.mVertexCount = vertices;
        for (const char* material : materials) {
            // The position in the list becomes the slot index. Only a handle by name is stored, so
            // a name with no cached material is accepted here and shows up when something tries to
            // load it.
            mesh->mMeshData.mMaterials.AppendDefault()->mhMaterial = Handle<PropertySet>(material);
        }
        HandleObjectCache::SetCachedObject(Symbol(name), mesh, GetMetaClassDescription<D3DMesh>());
        return mesh;
    }
    static K4Texture* AddTexture(const char* name, uint32_t mips) {
        auto* texture = new K4Texture;
        // Only the mip count is filled in; no pixel data is supplied.
        texture->mNumMipLevels = mips;
        HandleObjectCache::SetCachedObject(Symbol(name), texture, GetMetaClassDescription<K4Texture>());
        return texture;
    }

    GFXDevice_Null mDevice;
    std::unique_ptr<handle_test::MemoryLocation> mpLocation;
    std::unique_ptr<HandleObjectCache> mpCache;
};

TEST_F(LuaMeshesTest, VertexCountsAndAlphaModesBySlot) {
    AddMaterial("opaque.prop", 0);
    AddMaterial("alpha.prop", 1);
    AddMaterial("plain.prop", -2);
    // The four slots cover four cases: mode 0, mode 1, a material without the key, and a name
    // never added to the cache. The last two must both fall back to 0, so slot 1 is the one that
    // proves a stored mode is really read.
    AddMesh("crate.d3dmesh", 24, {"opaque.prop", "alpha.prop", "plain.prop", "absent.prop"});
    // With no materials, slot 0 is already outside the list.
    AddMesh("bare.d3dmesh", 0, {});

    struct Case {
        const char* mCode;
        const char* mResult;
    };
    // The range check applies to the truncated index: 1.9 reads slot 1 and -0.5 reads slot 0,
    // while -1, 4 and 1e30 give nil. A mesh that is not found differs by function: the vertex
    // count answers 0, the alpha mode nil.
    const Case cases[] = {
        {"return MeshGetVertCount('crate.d3dmesh')", "number:24"},
        {"return MeshGetVertCount('crate')", "number:24"}, // the extension is added
        {"return MeshGetVertCount('missing')", "number:0"},
        {"return MeshGetVertCount('crate.d3dtx')", "number:0"}, // another class's name
        {"return MeshGetVertCount()", "number:0"},
        {"return MeshGetVertCount({})", "number:0"},
        {"return MeshGetAlphaMode('crate', 0)", "number:0"},
        {"return MeshGetAlphaMode('crate', 1)", "number:1"},
        {"return MeshGetAlphaMode('crate', 1.9)", "number:1"}, // truncated toward zero
        {"return MeshGetAlphaMode('crate', 2)", "number:0"},   // no blend-mode value
        {"return MeshGetAlphaMode('crate', 3)", "number:0"},   // the material does not load
        {"return MeshGetAlphaMode('crate', 4)", "nil:"},       // the material count
        {"return MeshGetAlphaMode('crate', -1)", "nil:"},
        {"return MeshGetAlphaMode('crate', -0.5)", "number:0"}, // truncates to 0
        {"return MeshGetAlphaMode('crate', 1e30)", "nil:"},
        {"return MeshGetAlphaMode('bare', 0)", "nil:"},
        {"return MeshGetAlphaMode('missing', 0)", "nil:"},
        {"return MeshGetAlphaMode('crate')", "number:0"}, // a missing index reads 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call(c.mCode), c.mResult) << c.mCode;
    }
}

TEST_F(LuaMeshesTest, MaterialsAreResourceObjectsInSlotOrder) {
    AddMaterial("first.prop", 0);
    AddMaterial("second.prop", 4);
    // The repeated name lands in Lua entries 1 and 3, so comparing them shows that one material
    // yields one and the same object, while entry 2 must differ.
    AddMesh("crate.d3dmesh", 8, {"second.prop", "first.prop", "second.prop"});
    AddMesh("bare.d3dmesh", 8, {});

    // Each entry is the material's own resource object: other functions take it as the material.
    EXPECT_EQ(Call("local t = MeshGetMaterials('crate') return #t, t[1] == t[3], t[1] ~= t[2]"),
              "number:3 | boolean:true | boolean:true");
    // Passing an entry on to a material function shows that it works as a material argument. A
    // mesh without materials gives an empty table, whereas a missing mesh gives nil.
    EXPECT_EQ(Call("local t = MeshGetMaterials('crate') "
                   "return MaterialGetCrcs(t[2]) ~= nil, #MeshGetMaterials('bare')"),
              "boolean:true | number:0");
    EXPECT_EQ(Call("return MeshGetMaterials('missing'), MeshGetMaterials()"), "nil: | nil:");
    // A material's resource object is no mesh.
    EXPECT_EQ(Call("return MeshGetMaterials(MeshGetMaterials('crate')[1])"), "nil:");
}

TEST_F(LuaMeshesTest, AMeshNotYetLoadedLoadsFromItsLocation) {
    mesh_file::MeshFileSpec spec;
    spec.mVertexCount = 4;
    mpLocation->Put("box.d3dmesh", mesh_file::WholeFile(spec));
    // Asking the handle for its info does not load the mesh, as the null object pointer confirms.
    // Without that check the vertex count below would not prove that the script call did the
    // loading.
    HandleObjectInfo* info = Handle<D3DMesh>("box.d3dmesh").GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->GetObjectPointer(), nullptr);

    EXPECT_EQ(Call("return MeshGetVertCount('box')"), "number:4");
    // Fatal, because the pointer is dereferenced next.
    ASSERT_NE(info->GetObjectPointer(), nullptr);
    const auto* mesh = static_cast<const D3DMesh*>(info->GetObjectPointer());
    // The expected count comes from the loaded mesh itself, since the test's spec sets only the
    // number of vertices.
    EXPECT_EQ(Call("return #MeshGetMaterials('box')"),
              "number:" + std::to_string(mesh->mMeshData.mMaterials.GetSize()));

    // The diffuse-texture query loads the mesh and answers nil.
    mpLocation->Put("other.d3dmesh", mesh_file::WholeFile(spec));
    EXPECT_EQ(Call("return MeshGetDiffuseTexture('other')"), "nil:");
    // The nil answer alone could also mean the mesh was not found; the object pointer shows that
    // it was loaded.
    EXPECT_NE(Handle<D3DMesh>("other.d3dmesh").GetHandleObjectInfo()->GetObjectPointer(), nullptr);
}

TEST_F(LuaMeshesTest, LevelOfDetailScaleIsClampedWhenRead) {
    // Without a configuration nothing is stored: every value reads back as 1.
    for (const char* value : {"250", "-3", "0.5", "'x'"}) {
        // The setter returns no value, so the result text is empty, unlike the "nil:" of a
        // returned nil.
        EXPECT_EQ(Call(std::string("return MeshSetGlobalLODScale(") + value + ")"), "") << value;
        EXPECT_EQ(Call("return MeshGetGlobalLODScale()"), "number:1") << value;
    }
    // With one the raw value is kept and read back within 0..100.
    RenderConfig::Create();
    // The clamp happens on reading: 250 reads as 100 and -3 as 0, while 0.5 and the bound 100 pass
    // unchanged. A string that is no number is taken as 0. Each row overwrites the value of the
    // row before.
    const std::pair<const char*, const char*> cases[] = {{"250", "number:100"},
                                                         {"-3", "number:0"},
                                                         {"0.5", "number:0.5"},
                                                         {"100", "number:100"},
                                                         {"'x'", "number:0"}};
    for (const auto& [value, read] : cases) {
        EXPECT_EQ(Call(std::string("return MeshSetGlobalLODScale(") + value + ")"), "") << value;
        EXPECT_EQ(Call("return MeshGetGlobalLODScale()"), read) << value;
    }
    // The configuration is shared by the process, and the first half of this test depends on there
    // being none, so it must not outlive the test. The checks above are non-fatal, so this line is
    // reached even when one fails.
    RenderConfig::Destroy();
}

TEST_F(LuaMeshesTest, MipsAndFilteringOfTextures) {
    // One level is the boundary: a texture with a single mip counts as not mip-mapped, one with
    // seven does.
    AddTexture("one.d3dtx", 1);
    K4Texture* many = AddTexture("many.d3dtx", 7);
    EXPECT_EQ(Call("return TextureGetMipMapping('many'), TextureGetMipMapping('one.d3dtx')"),
              "boolean:true | boolean:false");
    EXPECT_EQ(Call("return TextureGetMipMapping('missing'), TextureGetMipMapping()"), "nil: | nil:");

    // Only the filter field changes; the others keep what they held.
    SamplerStateFields::SetField(many->mSamplerState, eSamplerState_AddressU, 2);
    SamplerStateFields::SetField(many->mSamplerState, eSamplerState_MipBias, 5);
    // Copied after the two fields are set and before any script call, so it is the baseline for
    // the comparisons below.
    const K4SamplerStateBlock before = many->mSamplerState;
    // The filter has to start at 1, or switching it off below would change nothing and prove
    // nothing.
    EXPECT_EQ(SamplerStateFields::GetField(before, eSamplerState_Filter), 1u) << "filtered by default";
    Call("TextureSetFiltering('many', false)");
    EXPECT_EQ(SamplerStateFields::GetField(many->mSamplerState, eSamplerState_Filter), 0u);
    // These fields share the state block with the filter, so a write that replaced the whole block
    // or touched a neighbour would show here.
    for (int32_t field : {eSamplerState_AddressU, eSamplerState_AddressV, eSamplerState_BorderColor,
                          eSamplerState_Flag13, eSamplerState_MipBias}) {
        EXPECT_EQ(SamplerStateFields::GetField(many->mSamplerState, field),
                  SamplerStateFields::GetField(before, field))
            << field;
    }
    Call("TextureSetFiltering('many', true)");
    EXPECT_EQ(SamplerStateFields::GetField(many->mSamplerState, eSamplerState_Filter), 1u);
    // Runs while the filter is on from the call before, so reading 0 afterwards shows that the
    // missing argument really switched it off.
    Call("TextureSetFiltering('many')"); // a missing switch reads false
    EXPECT_EQ(SamplerStateFields::GetField(many->mSamplerState, eSamplerState_Filter), 0u);
    // An unknown texture is ignored without an error or a returned value.
    EXPECT_EQ(Call("return TextureSetFiltering('missing', true)"), "");
}

TEST_F(LuaMeshesTest, TheRestOfTheFamilyGivesFixedAnswers) {
    // The texture and mesh named in the table exist, so those rows do not merely show the answer
    // for a missing name.
    AddTexture("white.d3dtx", 1);
    AddMesh("crate.d3dmesh", 8, {});
    struct Case {
        const char* mCode;
        const char* mResult;
    };
    // An empty expected text means that the function returns nothing, while "nil:" means it
    // returns one nil; scripts can tell these apart, so the rows keep them distinct.
    const Case cases[] = {
        {"local c = TextureGetPixel('white', 0.5, 0.5) return c.r, c.g, c.b, c.a",
         "number:0 | number:0 | number:0 | number:1"},
        {"return TextureGetVisibleRectangle('white')", "nil:"},
        {"return TextureTestCollision('white', Vector(0,0,0), Vector(4,4,0), 'white', Vector(1,1,0), "
         "Vector(3,3,0))",
         "number:0"},
        {"return TextureTestCollision2('white', 'white', Vector(0,0,0), 1)", "number:0"},
        {"return MeshSetDiffuseTexture('crate', 'white')", ""},
        {"return MeshSetAlphaMode('crate', 0, 1)", ""},
        {"return Photo_IsSlotUsed(0), Photo_IsPhotoReady(0)", "boolean:false | boolean:false"},
        {"return Photo_GetPhotoTexture(0)", "nil:"},
        {"return Photo_CapturePhoto(0)", ""},
        {"return Photo_SavePhotos()", ""},
        {"return Photo_LoadPhotos()", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call(c.mCode), c.mResult) << c.mCode;
    }
}

} // namespace lua_meshes_test
