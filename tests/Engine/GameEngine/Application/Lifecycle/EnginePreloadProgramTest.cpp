// The engine program, headless, on a copy of the built sample game, whose scene data writer also
// wrote the preload scenes: scene A shows the textured mesh (which draws the checker texture),
// scene B the opaque mesh, and B's preload package names the checker texture and the opaque
// mesh. The boot script opens A, switches to B and reports through ResourceIsLoaded that the
// texture stayed loaded across the switch while A's mesh was let go and B's arrived; measures
// B's package's video memory (the texture's 4 x 4 block-compressed level and the mesh's vertex
// and index bytes, from the writer's constants), none for a name without the scene file's
// extension, and the low-end package's (the texture alone) once low-quality preloading is on.
// It then runs a dialog whose package gives its Start node a texture first used at once and one
// first used 30 s in, preloading 10 s from the node: once the first has loaded, the second has
// not. Two runs write the same report.
// Every wait is for the work (a scene active, a load attached), never for a number of frames:
// the loads run on the loader's thread and the jobs', which a loaded machine may hold back for
// any number of frames. So that the dialog's check does not depend on that either, game time
// runs at a hundredth while its first texture loads (at 0 that load would not start): the
// second's window, 20 s of the preload clock on, then opens 120 000 frames after the node
// starts, where the first loads within a few frames of the loader's running at all. The run's
// frame limit only guards against a hang: the script ends the run itself.
#include "EngineProgramTestSupport.h"
#include "LifecycleTestSupport.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include "SampleSceneData.h"

#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"

#include <gtest/gtest.h>

#include <string>

namespace engine_preload_program_test {

using namespace engine_program_test;
namespace data = SampleSceneData;

constexpr const char* kBootScript = R"lua(
local out = io.open("results.txt", "w")
local function Log(text) out:write(text, "\n") out:flush() end
local function WaitFor(test)
    while not test() do
        WaitForNextFrame()
    end
end
local function Loaded(name) return tostring(ResourceIsLoaded(name)) end
SceneOpen("preload_a.scene")
ThreadStart(function()
    WaitFor(function() return SceneIsActive("preload_a.scene") end)
    WaitFor(function() return ResourceIsLoaded("sample_checker.d3dtx") end)
    Log("A texture " .. Loaded("sample_checker.d3dtx") .. " mesh " .. Loaded("sample_textured.d3dmesh") ..
        " other mesh " .. Loaded("sample_opaque.d3dmesh"))
    SceneOpen("preload_b.scene")
    WaitFor(function() return SceneIsActive("preload_b.scene") end)
    WaitForNextFrame()
    Log("B texture " .. Loaded("sample_checker.d3dtx") .. " A's mesh " .. Loaded("sample_textured.d3dmesh") ..
        " B's mesh " .. Loaded("sample_opaque.d3dmesh"))
    Log("vram " .. SceneGetPreloadVram("preload_b.scene"))
    Log("vram without the extension " .. SceneGetPreloadVram("preload_b"))
    ResourceEnableLowQualityPreload(true)
    Log("vram low end " .. SceneGetPreloadVram("preload_b.scene") .. " " ..
        tostring(ResourceGetLowQualityPreloadEnabled()))
    ResourceEnableLowQualityPreload(false)
    Log("dialog " .. Loaded("sample_backdrop.d3dtx") .. " " .. Loaded("sample_sheet.d3dtx"))
    SetTimeScale(0.01)
    DlgRun("preload_talk", "start")
    WaitFor(function() return ResourceIsLoaded("sample_backdrop.d3dtx") end)
    WaitForNextFrame()
    Log("dialog first " .. Loaded("sample_backdrop.d3dtx") .. " second " .. Loaded("sample_sheet.d3dtx"))
    SetTimeScale(1)
    Log("done")
    EngineQuit()
end)
)lua";

// "dialog_system_info.prop" asking for dialog trees (version 2).
std::vector<uint8_t> DialogSystemInfo() {
    return lifecycle_test::WrittenWithServices([] {
        PropertySetDescriptions::RegisterPropertySetTypes();
        PropertySet set;
        set.SetKeyValue<int32_t>(Symbol(DlgSystem::kSystemVersionKey), 2);
        return MetaSerializeTestSupport::Write(&set, GetMetaClassDescription<PropertySet>()).mFile;
    });
}

// The video memory of the packaged resources, from what the writer made: the 4 x 4 texture is one
// 8-byte block-compressed block; the mesh is its interleaved vertices (position and texture
// coordinate) and its 16-bit indices.
constexpr uint32_t kTextureBytes = (data::kTextureSide / 4) * (data::kTextureSide / 4) * 8;
constexpr uint32_t kMeshBytes = data::kQuadVertexCount * data::kVertexStride + data::kQuadIndexCount * 2;

// A guard against a hang only (ten minutes of game time): the boot script quits the run.
constexpr int64_t kFrameLimit = 36000;

TEST(EnginePreloadProgramTest, AScenesPackageKeepsWhatItNamesAndADialogsPreloadsItsWindow) {
    EngineProgram program("Preload");
    GameFolder game(program.Root() / "PreloadGame");
    for (const fs::directory_entry& entry : fs::directory_iterator(ENGINE_SAMPLE_DIR)) {
        if (entry.is_regular_file() && entry.path().extension() != ".cmake" &&
            entry.path().filename() != "_boot.lua") {
            fs::copy_file(entry.path(), game.Path() / entry.path().filename());
        }
    }
    ASSERT_TRUE(fs::exists(game.Path() / data::kPreloadPackageB));
    game.WriteScript("_boot.lua", kBootScript, ENGINE_SAMPLE_KEY);
    game.WriteFile(DlgSystem::kSystemInfoName, DialogSystemInfo());

    const std::string expected = "A texture true mesh true other mesh false\n"
                                 "B texture true A's mesh false B's mesh true\n"
                                 "vram " +
                                 std::to_string(kTextureBytes + kMeshBytes) +
                                 "\n"
                                 "vram without the extension 0\n"
                                 "vram low end " +
                                 std::to_string(kTextureBytes) +
                                 " true\n"
                                 "dialog false false\n"
                                 "dialog first true second false\n"
                                 "done\n";
    for (int runs = 0; runs < 2; ++runs) {
        fs::remove(game.Path() / "results.txt");
        const ProgramRun run = program.Run(EngineProgram::Headless(game.Path(), kFrameLimit),
                                           {{"ENGINE_CIPHER_KEY", ENGINE_SAMPLE_KEY}});
        ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
        EXPECT_EQ(ReadText(game.Path() / "results.txt"), expected) << runs << "\n" << run.mOut << run.mErr;
    }
}

} // namespace engine_preload_program_test
