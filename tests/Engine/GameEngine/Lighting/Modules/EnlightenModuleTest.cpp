// The global-illumination module: its two default files as the module-defaults export writes
// them (the files made by hand from the settings records), agents inheriting the module file
// getting a module that holds their property set, and the rules of the settings: the lighting
// mode and quality an "Auto" object resolves to and whether it takes part in the precompute.
#include "GameEngine/Lighting/Modules/EnlightenModule.h"

#include "Engine/GameEngine/Scene/ModuleObjectTestSupport.h"
#include "Engine/Meta/Types/EnlightenSettingsFiles.h"
#include "GameEngine/Lighting/LightingTypeRegistration.h"
#include "GameEngine/Render/RenderObjectInterface.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace enlighten_module_test {

using module_object_test::ModuleObjectFixture;

// Checks the module from its exported defaults to the values its settings resolve to. For the
// agent test, ModuleFile() caches a default property set under the module's file name,
// SetWithParent() chains empty sets below it, AgentWith() makes agents on those sets, and
// ModuleOf() reads back what CreateObjData() attached to the node. The quality and lighting mode
// tests need no agent: they pass hand-filled settings to static functions and compare the results
// with tables. FlaggedObject supplies a render object with chosen category flags for the mode
// table.
class FlaggedObject final : public RenderObjectInterface {
public:
    // Zero flags skip the call, so such an object keeps whatever flags its base class gives it.
    FlaggedObject(Scene* scene, uint32_t flags)
        : RenderObjectInterface(Hold(scene), eCategory_Mesh, eInsert_Back) {
        if (flags != 0) {
            SetRenderCategoryFlags(flags, true);
        }
    }

private:
    // The base constructor runs before any member of this class exists, so the Ptr it is handed
    // needs storage elsewhere. One static serves all objects and is overwritten with the scene of
    // each new one.
    static Ptr<Scene>& Hold(Scene* scene) {
        static Ptr<Scene> held;
        held = scene;
        return held;
    }
};

class EnlightenModuleTest : public ModuleObjectFixture {
protected:
    // The base fixture comes first, then the lighting modules are registered. ExportDefaults() is
    // given only a location, so the modules it writes have to be known before a test body runs.
    void SetUp() override {
        ModuleObjectFixture::SetUp();
        RegisterLightingModules();
    }
    // "module_enlighten.prop" made in memory with the module's defaults.
    static Handle<PropertySet> ModuleFile() {
        // The handle is made by name before the set may exist. The set is built only when nothing
        // is loaded under that name, so a repeated call reuses the cached one.
        Handle<PropertySet> handle(EnlightenModule::kModuleFileName);
        if (!handle.IsLoaded()) {
            auto* set = new PropertySet;
            EnlightenModule::BuildModuleDefaults(*set);
            HandleObjectCache::SetCachedObject(Symbol(EnlightenModule::kModuleFileName), set,
                                               GetMetaClassDescription<PropertySet>());
        }
        return handle;
    }
    // The new set gets no keys of its own, so any value read through it has to come from the
    // parent. It is cached by name first, and the returned handle finds it by that same name.
    static Handle<PropertySet> SetWithParent(const char* name, const Handle<PropertySet>& parent) {
        auto* set = new PropertySet;
        HandleObjectCache::SetCachedObject(Symbol(name), set, GetMetaClassDescription<PropertySet>());
        EXPECT_TRUE(set->AddParent(parent, false, true, false, false));
        return Handle<PropertySet>(name);
    }
    // The scene entry must exist before an agent can be created from it. Pending agent work is run
    // before returning, so callers see the agent after that pass.
    static Agent* AgentWith(Scene* scene, const char* name, const Handle<PropertySet>& props) {
        Scene::AgentInfo* entry = scene->AddAgent(String(name), props);
        Agent* agent = scene->CreateAgentForEntry(entry, false);
        Agent::UpdatePending();
        return agent;
    }
    // Gives null when the node holds no such object, which is how the test tells an agent without
    // a module. The lookup goes by the module's class description, and the cast relies on that.
    static EnlightenModule* ModuleOf(Agent* agent) {
        return static_cast<EnlightenModule*>(
            agent->mpNode->FindObjData(GetMetaClassDescription<EnlightenModule>(), Symbol()));
    }
};

TEST_F(EnlightenModuleTest, TheExportWritesTheTwoFilesAsMadeByHand) {
    // The process id keeps test processes running at the same time out of each other's folder.
    // Anything left under the same name is deleted first, so a file found later was written by
    // this export.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("engine_enlighten_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        // The location lives only in this block, so this reference to it is gone before the files
        // are read back.
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<EnlightenDefaults>/"), String(folder.string().c_str()), false);
        ASSERT_TRUE(location);
        EXPECT_TRUE(AgentModuleRegistry::ExportDefaults(location));
    }
    const struct {
        const char* mFile;
        std::vector<uint8_t> mByHand;
    } files[] = {{"module_enlighten.prop", enlighten_files::ModuleFile()},
                 {"tool_enlighten.prop", enlighten_files::ToolFile()}};
    for (const auto& f : files) {
        // Binary mode keeps the bytes as written, with no newline translation, since the
        // comparison is exact.
        std::ifstream file(folder / f.mFile, std::ios::binary);
        ASSERT_TRUE(file.good()) << f.mFile;
        // The extra parentheses round the first iterator are needed: without them the line would
        // declare a function instead of a vector.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes, f.mByHand) << f.mFile << "\nwritten " << MetaSerializeTestSupport::Hex(bytes)
                                    << "\nby hand " << MetaSerializeTestSupport::Hex(f.mByHand);
    }
    std::filesystem::remove_all(folder);
}

TEST_F(EnlightenModuleTest, AgentsInheritingTheModuleFileGetAModule) {
    Handle<PropertySet> module = ModuleFile();
    // Two empty sets lie between "deep" and the module file, so the agent "under" gets a module
    // only if the parents are searched beyond the first level.
    Handle<PropertySet> deep =
        SetWithParent("enlighten_deep.prop", SetWithParent("enlighten_middle.prop", module));
    Scene* scene = MakeSceneWith("gi.scene", {});
    Agent* plain = AgentWith(scene, "plain", Handle<PropertySet>());
    Agent* direct = AgentWith(scene, "direct", module);
    Agent* under = AgentWith(scene, "under", deep);
    for (Agent* agent : {plain, direct, under}) {
        ASSERT_NE(agent, nullptr);
        // Called for all three agents alike, so whether a module appears depends on the agent's
        // properties alone.
        EnlightenModule::CreateObjData(agent, module);
    }
    EXPECT_EQ(ModuleOf(plain), nullptr);
    for (Agent* agent : {direct, under}) {
        EnlightenModule* gi = ModuleOf(agent);
        ASSERT_NE(gi, nullptr);
        EXPECT_EQ(gi->GetPropertySet(), agent->GetAgentProps());
        // The OR is zero only when both words are zero.
        EXPECT_EQ(gi->mReserved[0] | gi->mReserved[1], 0u);
        // The settings come through the parents.
        const auto* settings = gi->GetPropertySet()->GetKeyValue<EnlightenPrimitiveSettings>(
            Symbol(EnlightenModule::kPrimitiveSettingsKey), true);
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->mEnlightenQuality.mVal, EnlightenModule::eQuality_UseDefault);
    }
    // A copy shares the set; another set can be given.
    EnlightenModule copy(*ModuleOf(direct));
    EXPECT_EQ(copy.GetPropertySet(), direct->GetAgentProps());
    copy.SetPropertySet(under->GetAgentProps());
    EXPECT_EQ(copy.GetPropertySet(), under->GetAgentProps());
}

TEST_F(EnlightenModuleTest, AutoQualityFollowsTheMeshSizeAndName) {
    EnlightenSettings gi;
    // The matte level is Low so that it stands apart from the size result: by size alone, 1500
    // would give Background and 30 would give High, yet both matte rows expect Low.
    gi.mAutoQualityLevels.mMatte.mVal = EnlightenModule::eQuality_Low;
    EnlightenPrimitiveSettings automatic;
    automatic.mEnlightenQuality.mVal = EnlightenModule::eQuality_Auto;
    EnlightenPrimitiveSettings byDefault; // "Use Default"
    EnlightenPrimitiveSettings high;
    high.mEnlightenQuality.mVal = EnlightenModule::eQuality_High;
    // The bounds are inclusive: 1000 / 10 = 100 is still Background while 99.9 is Low, and 40 / 10
    // = 4 is still Medium while 3.99 is High. The default column matters only to the "Use Default"
    // rows. When that default is "Auto", the size rule applies after all, so 1500 gives
    // Background.
    const struct {
        const EnlightenPrimitiveSettings& mSettings;
        const char* mName;
        float mDiagonal;
        int32_t mDefault;
        int32_t mQuality;
    } cases[] = {
        // With the defaults, the diagonal over 10 output pixels against 100, 20 and 4.
        {automatic, "rock", 1500.0f, 0, EnlightenModule::eQuality_Background},
        {automatic, "rock", 300.0f, 0, EnlightenModule::eQuality_Low},
        {automatic, "rock", 50.0f, 0, EnlightenModule::eQuality_Medium},
        {automatic, "rock", 30.0f, 0, EnlightenModule::eQuality_High},
        {automatic, "rock", 1000.0f, 0, EnlightenModule::eQuality_Background},
        {automatic, "rock", 999.0f, 0, EnlightenModule::eQuality_Low},
        {automatic, "rock", 40.0f, 0, EnlightenModule::eQuality_Medium},
        {automatic, "rock", 39.9f, 0, EnlightenModule::eQuality_High},
        // "obj_matte" anywhere in the name takes the matte level; a shorter name never does.
        {automatic, "big_obj_matte_rock", 1500.0f, 0, EnlightenModule::eQuality_Low},
        {automatic, "obj_matte", 30.0f, 0, EnlightenModule::eQuality_Low},
        {automatic, "obj_matt", 30.0f, 0, EnlightenModule::eQuality_High},
        {automatic, nullptr, 300.0f, 0, EnlightenModule::eQuality_Low},
        // "Use Default" takes the default, which may itself be "Auto".
        {byDefault, "rock", 1500.0f, EnlightenModule::eQuality_Medium, EnlightenModule::eQuality_Medium},
        {byDefault, "rock", 1500.0f, EnlightenModule::eQuality_Auto, EnlightenModule::eQuality_Background},
        {high, "rock", 1500.0f, 0, EnlightenModule::eQuality_High},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EnlightenModule::ResolveQuality(c.mSettings, c.mName, c.mDiagonal, gi, c.mDefault),
                  c.mQuality)
            << (c.mName != nullptr ? c.mName : "(no name)") << " " << c.mDiagonal;
    }
}

TEST_F(EnlightenModuleTest, AutoLightingModeFollowsTheObjectFlags) {
    Scene* scene = MakeSceneWith("modes.scene", {});
    const uint32_t kStatic = RenderObjectInterface::eRenderFlag_Static;
    const uint32_t kDeformable = RenderObjectInterface::eRenderFlag_Deformable;
    FlaggedObject plainObject(scene, 0);
    FlaggedObject staticObject(scene, kStatic);
    FlaggedObject deformableObject(scene, kDeformable);
    FlaggedObject both(scene, kStatic | kDeformable);
    // The static flag counts only where the environment mask keeps it.
    FlaggedObject masked(scene, kStatic);
    // The object keeps its static flag and loses only the mask bit, so "Auto" has to treat it like
    // the plain object.
    masked.mEnvironmentMask &= ~kStatic;
    EnlightenAutoLightMode modes;
    // Three different results, so the resolved mode shows which of the three kinds the object was
    // taken for.
    modes.mStatic.mVal = EnlightenModule::eInstance_ProbeRadiosity;
    modes.mDeformable.mVal = EnlightenModule::eInstance_Disabled;
    modes.mDynamic.mVal = EnlightenModule::eInstance_FullyDynamic;
    // Static wins over deformable when both flags are set, and a missing object counts as dynamic.
    // A mode other than "Auto" comes back unchanged whatever the object is.
    const struct {
        int32_t mMode;
        const RenderObjectInterface* mpObject;
        int32_t mResolved;
        bool mPrecompute;
    } cases[] = {
        {EnlightenModule::eInstance_Auto, &staticObject, EnlightenModule::eInstance_ProbeRadiosity, true},
        {EnlightenModule::eInstance_Auto, &both, EnlightenModule::eInstance_ProbeRadiosity, true},
        {EnlightenModule::eInstance_Auto, &deformableObject, EnlightenModule::eInstance_Disabled, false},
        {EnlightenModule::eInstance_Auto, &plainObject, EnlightenModule::eInstance_FullyDynamic, true},
        {EnlightenModule::eInstance_Auto, &masked, EnlightenModule::eInstance_FullyDynamic, true},
        {EnlightenModule::eInstance_Auto, nullptr, EnlightenModule::eInstance_FullyDynamic, true},
        {EnlightenModule::eInstance_Radiosity, &deformableObject, EnlightenModule::eInstance_Radiosity, true},
        {EnlightenModule::eInstance_ProbeRadiosity, nullptr, EnlightenModule::eInstance_ProbeRadiosity, true},
        {EnlightenModule::eInstance_FullyDynamic, &staticObject, EnlightenModule::eInstance_FullyDynamic,
         false},
        {EnlightenModule::eInstance_Disabled, &staticObject, EnlightenModule::eInstance_Disabled, false},
    };
    for (const auto& c : cases) {
        EnlightenPrimitiveSettings settings;
        settings.mEnlightenLightingMode.mVal = c.mMode;
        EXPECT_EQ(EnlightenModule::ResolveLightingMode(settings, c.mpObject, modes), c.mResolved) << c.mMode;
        // UsesPrecompute() is not given the mode table, so its answer does not follow from the
        // resolved mode. An "Auto" plain object resolves to FullyDynamic here and still takes
        // part, while an object set to FullyDynamic outright does not. Under "Auto", only the
        // object that is deformable and not static stays out.
        EXPECT_EQ(EnlightenModule::UsesPrecompute(settings, c.mpObject), c.mPrecompute) << c.mMode;
    }
}

TEST_F(EnlightenModuleTest, SimplifyModesByName) {
    const struct {
        int32_t mValue;
        const char* mText;
    } cases[] = {{0, "none"}, {1, "simplifyNoUvs"}, {2, "simplifyUsingUvs"}};
    for (const auto& c : cases) {
        EnlightenEnumeSimplifyMode mode;
        mode.mVal = c.mValue;
        // The text starts out non-empty, so a conversion that appended to it or left it alone
        // would fail the comparison.
        String text("stale");
        EnlightenModule::EnumeSimplifyModeToString(mode, text);
        EXPECT_STREQ(text.c_str(), c.mText) << c.mValue;
    }
}

} // namespace enlighten_module_test
