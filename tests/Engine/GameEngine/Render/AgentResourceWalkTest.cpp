// The walk over an agent's resources: parent sets, key values, handles (a mesh list among
// them), meshes with their materials and textures, each recorded with the visibility the
// agent's keys give it; memory-cache handles and flagged parents are never recorded, and a set
// reached again through a handle cycle ends the walk.
#include "GameEngine/Render/AgentResourceWalk.h"

#include "GameEngine/Render/MeshRenderKeys.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Mesh/D3DMesh.h"
#include "Render/RenderTypeRegistration.h"
#include "RenderObjectTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace agent_resource_walk_test {

class AgentResourceWalkTest : public render_object_test::RenderSceneFixture {
protected:
    void SetUp() override {
        RenderSceneFixture::SetUp();
        RegisterRenderTypes();
    }

    // Places object in the cache as a loaded resource known by its name (not a memory-cache
    // object, which the walk leaves out).
    template <typename T>
    static T* Place(const char* name, T* object) {
        HandleBase handle = HandleObjectCache::AddCachedObject(
            ResourceAddress(eResourceScheme_Locator, Symbol(name), nullptr), object,
            GetMetaClassDescription<T>());
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        EXPECT_NE(info, nullptr) << name;
        if (info != nullptr) {
            info->SetFlags(HandleObjectInfo::eLoaded);
            info->SetNonPurgable(true);
        }
        return object;
    }
    static PropertySet* MakeSet(const char* name) { return Place(name, new PropertySet); }
    static void MakeMesh(const char* name, const char* material, const char* texture) {
        D3DMesh* mesh = Place(name, new D3DMesh);
        mesh->mName = String(name);
        if (material != nullptr) {
            MakeSet(material);
            mesh->mMeshData.mMaterials.AppendDefault()->mhMaterial = Handle<PropertySet>(material);
        }
        if (texture != nullptr) {
            mesh->mMeshData.mTextures.AppendDefault()->mhTexture = Handle<K4Texture>(texture);
        }
    }

    // walker.prop: parents class.prop and a flagged parent; the "D3D Mesh" and mesh-list keys
    // (body, then hat and boots); hat switched off by its visibility key; a handle to
    // extra.prop, which names walker.prop again; a memory-cache set. The runtime set names
    // late.prop.
    void MakeAgent(bool runtimeVisible) {
        MakeMesh("body.d3dmesh", "skin.prop", "skin.d3dtx");
        MakeMesh("hat.d3dmesh", "felt.prop", "felt.d3dtx");
        MakeMesh("boots.d3dmesh", nullptr, nullptr);
        MakeSet("class.prop");
        MakeSet("flagged.prop")->SetPropertyFlags(0x10);
        MakeSet("extra.prop")->SetKeyValue(Symbol("Back"), Handle<PropertySet>("walker.prop"));
        MakeSet("late.prop");
        PropertySet* walker = MakeSet("walker.prop");
        walker->AddParent(Handle<PropertySet>("class.prop"), false, true, false, false);
        walker->AddParent(Handle<PropertySet>("flagged.prop"), false, true, false, false);
        walker->SetKeyValue(MeshRenderKeys::kMesh, Handle<D3DMesh>("body.d3dmesh"));
        DCArray<Handle<D3DMesh>> list;
        list.Push(Handle<D3DMesh>("hat.d3dmesh"));
        list.Push(Handle<D3DMesh>("boots.d3dmesh"));
        walker->SetKeyValue(MeshRenderKeys::kMeshList, list);
        walker->SetKeyValue(Symbol("Mesh hat.d3dmesh - Visible"), false);
        walker->SetKeyValue(Symbol("Runtime: Visible"), runtimeVisible);
        walker->SetKeyValue(Symbol("Extra"), Handle<PropertySet>("extra.prop"));
        // A loaded set that lives only in the memory cache.
        const Handle<PropertySet> cached(HandleObjectCache::AddCachedObject(
            ResourceAddress(eResourceScheme_CVCache, Symbol("cache.prop"), nullptr), new PropertySet,
            GetMetaClassDescription<PropertySet>()));
        ASSERT_NE(cached.GetObject(), nullptr);
        walker->SetKeyValue(Symbol("Cached"), cached);
        MakeSet("walker_runtime.prop")->SetKeyValue(Symbol("Late"), Handle<PropertySet>("late.prop"));
        mpAgent = std::make_unique<Agent>(false);
        mpAgent->SetProperties(Handle<PropertySet>("walker.prop"),
                               Handle<PropertySet>("walker_runtime.prop"));
    }

    std::unique_ptr<Agent> mpAgent;
};

// By options and the agent's "Runtime: Visible": which resources are listed and with what
// visibility ('T' visible, 'F' not, absent not listed). Meshes are listed needing no render
// quality, parent sets every quality.
TEST_F(AgentResourceWalkTest, AgentWalkListsMeshesTexturesAndMaterialsWithVisibility) {
    using Expected = std::map<std::string, char>;
    struct Case {
        uint8_t mOptions;
        bool mbRuntimeVisible;
        Expected mExpected;
    };
    const Case cases[] = {
        {0x7,
         true,
         {{"class.prop", 'T'},
          {"extra.prop", 'T'},
          {"walker.prop", 'T'},
          {"late.prop", 'T'},
          {"body.d3dmesh", 'T'},
          {"skin.prop", 'T'},
          {"skin.d3dtx", 'T'},
          {"hat.d3dmesh", 'F'},
          {"felt.prop", 'F'},
          {"felt.d3dtx", 'F'},
          {"boots.d3dmesh", 'T'}}},
        {0x7,
         false,
         {{"class.prop", 'F'},
          {"extra.prop", 'F'},
          {"walker.prop", 'F'},
          {"late.prop", 'F'},
          {"body.d3dmesh", 'F'},
          {"skin.prop", 'F'},
          {"skin.d3dtx", 'F'},
          {"hat.d3dmesh", 'F'},
          {"felt.prop", 'F'},
          {"felt.d3dtx", 'F'},
          {"boots.d3dmesh", 'F'}}},
        // No property-set records: the meshes still add their materials.
        {0x3,
         true,
         {{"body.d3dmesh", 'T'},
          {"skin.prop", 'T'},
          {"skin.d3dtx", 'T'},
          {"hat.d3dmesh", 'F'},
          {"felt.prop", 'F'},
          {"felt.d3dtx", 'F'},
          {"boots.d3dmesh", 'T'}}},
        // No visibility check: meshes are not listed themselves; their dependencies are visible.
        {0x6,
         true,
         {{"class.prop", 'T'},
          {"extra.prop", 'T'},
          {"walker.prop", 'T'},
          {"late.prop", 'T'},
          {"skin.prop", 'T'},
          {"skin.d3dtx", 'T'},
          {"felt.prop", 'T'},
          {"felt.d3dtx", 'T'}}},
    };
    const std::string all[] = {"class.prop", "flagged.prop", "extra.prop",          "walker.prop",
                               "late.prop",  "cache.prop",   "walker_runtime.prop", "body.d3dmesh",
                               "skin.prop",  "skin.d3dtx",   "hat.d3dmesh",         "felt.prop",
                               "felt.d3dtx", "boots.d3dmesh"};
    bool first = true;
    for (const Case& c : cases) {
        if (first) {
            MakeAgent(c.mbRuntimeVisible);
            first = false;
        } else {
            PropertySet::LoadSet(mpAgent->GetAgentPropsHandle())
                ->SetKeyValue(Symbol("Runtime: Visible"), c.mbRuntimeVisible);
        }
        Meta::AgentResourceContext context;
        context.mOptions = c.mOptions;
        context.mbVisible = true;
        mpAgent->VisitMeshProperties(context, true);
        context.Validate();
        EXPECT_TRUE(context.mbVisible) << "restored";
        EXPECT_EQ(context.mpAgentProperties, nullptr) << "restored";
        EXPECT_EQ(context.mDepth, 0);

        std::map<uint64_t, const Meta::DependentResource*> found;
        for (const Meta::DependentResource& resource : context.mResources) {
            found[resource.mResourceName.GetCRC()] = &resource;
        }
        EXPECT_EQ(found.size(), c.mExpected.size()) << "options " << int(c.mOptions);
        for (const std::string& name : all) {
            const auto at = found.find(Symbol(name.c_str()).GetCRC());
            const auto want = c.mExpected.find(name);
            if (want == c.mExpected.end()) {
                EXPECT_EQ(at, found.end()) << name << " is not listed, options " << int(c.mOptions);
                continue;
            }
            ASSERT_NE(at, found.end()) << name << " is listed, options " << int(c.mOptions);
            EXPECT_EQ(at->second->mVisible, want->second == 'T')
                << name << ", options " << int(c.mOptions) << ", visible " << c.mbRuntimeVisible;
            if (name.ends_with(".d3dmesh")) {
                EXPECT_EQ(at->second->mRenderQualities, BitSetBase<1>()) << name;
                EXPECT_EQ(at->second->mMetaClassDescriptionCrc, GetMetaClassDescription<D3DMesh>()->mHash);
            }
            if (name == "class.prop") {
                EXPECT_TRUE(at->second->mRenderQualities.IsSet(4)) << "a parent set counts at every quality";
                EXPECT_FALSE(at->second->mhCacheRecord.IsEmpty()) << "a parent keeps its cache record";
            }
        }
    }
}

// Without visibility the caller's setting holds and no visibility key is read; a handle root
// answers false for null and memory-cache handles.
TEST_F(AgentResourceWalkTest, WalkWithoutVisibilityAndHandleRoots) {
    MakeAgent(true);
    Meta::AgentResourceContext context;
    context.mbVisible = false;
    mpAgent->VisitMeshProperties(context, false);
    ASSERT_FALSE(context.mResources.empty());
    for (const Meta::DependentResource& resource : context.mResources) {
        EXPECT_FALSE(resource.mVisible);
    }

    Meta::AgentResourceContext roots;
    EXPECT_FALSE(Meta::WalkHandleRoot(nullptr, roots));
    Handle<PropertySet> cached;
    cached.SetObjectFromAddress(ResourceAddress(eResourceScheme_CVCache, Symbol("cache.prop"), nullptr),
                                GetMetaClassDescription<PropertySet>());
    EXPECT_FALSE(Meta::WalkHandleRoot(&cached, roots));
    EXPECT_TRUE(roots.mResources.empty());
    Handle<D3DMesh> hat("hat.d3dmesh");
    EXPECT_TRUE(Meta::WalkHandleRoot(&hat, roots));
    EXPECT_EQ(roots.mResources.size(), 3u) << "the mesh, its material and its texture";
}

// A chain of sets, each naming the next under a key: the walk follows kMaxWalkNesting of them
// and then answers that the chain went deeper, instead of nesting without end.
TEST_F(AgentResourceWalkTest, LongChainOfSetsStopsAtTheNestingBound) {
    struct Case {
        int32_t mLength;
        bool mbTooDeep;
    };
    const Case cases[] = {{Meta::kMaxWalkNesting, false}, {Meta::kMaxWalkNesting + 40, true}};
    for (const Case& c : cases) {
        const std::string prefix = "chain" + std::to_string(c.mLength) + "_";
        for (int32_t i = c.mLength - 1; i >= 0; --i) {
            PropertySet* set = MakeSet((prefix + std::to_string(i) + ".prop").c_str());
            if (i + 1 < c.mLength) {
                set->SetKeyValue(Symbol("Next"),
                                 Handle<PropertySet>((prefix + std::to_string(i + 1) + ".prop").c_str()));
            }
        }
        Meta::AgentResourceContext context;
        Handle<PropertySet> root((prefix + "0.prop").c_str());
        EXPECT_TRUE(Meta::WalkHandleRoot(&root, context));
        context.Validate();
        EXPECT_EQ(context.mbTooDeep, c.mbTooDeep) << c.mLength;
        EXPECT_EQ(context.mWalkNesting, 0) << c.mLength;
        EXPECT_EQ(context.mResources.size(), static_cast<size_t>(Meta::kMaxWalkNesting)) << c.mLength;
    }
}

} // namespace agent_resource_walk_test
