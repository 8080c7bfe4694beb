// The engine program on a game folder holding a damaged skeleton and a damaged texture, which its
// boot script asks for at every frame: the skeleton read again on the main thread (a revert), the
// texture through the asynchronous loader on a job thread. The error stream names each file once,
// with the reason, over all the frames; the run itself goes on to its end.
#include "EngineProgramTestSupport.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "Meta/Types/PlainDataDescriptions.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/SurfaceFormat.h"

#include <string>

namespace engine_load_refusal_test {

using namespace engine_program_test;
using namespace MetaSerializeTestSupport;

// A skeleton whose joint list claims 513 joints and holds none: the list's block, then the count.
ByteVector SkeletonClaiming513Joints() {
    ByteVector list;
    PutU32(list, 513);
    ByteVector section1;
    PutBlock(section1, list);
    return MakeFile({Current(GetMetaClassDescription<Skeleton>())}, section1);
}

// A texture claiming 65536 x 65536 with 16 mips: its members as the file stores them (plain values
// bare, records in blocks), then the stream header of one region.
ByteVector HugeTexture() {
    ByteVector bytes;
    PutU32(bytes, 9); // mVersion
    ByteVector sampler;
    PutU32(sampler, K4SamplerStateBlock::kDefault);
    PutBlock(bytes, sampler);
    ByteVector platform;
    PutU32(platform, 2);
    PutBlock(bytes, platform);
    for (const char* text : {"huge", "huge.tga"}) { // mName, mImportName
        ByteVector string;
        PutString(string, text);
        PutBlock(bytes, string);
    }
    PutFloat(bytes, 1.0f);
    bytes.push_back('0');                                  // mToolProps
    for (uint32_t value : {16u, 65536u, 65536u, 1u, 1u}) { // mips, width, height, depth, array size
        PutU32(bytes, value);
    }
    for (int32_t value :
         {static_cast<int32_t>(eSurface_DXT1), static_cast<int32_t>(eTextureLayout_2D), 1, 0, 0, 15}) {
        PutU32(bytes, static_cast<uint32_t>(value)); // format, layout, gamma, multisample, usage, type
    }
    PutBlock(bytes, {0, 1, 2, 3}); // mSwizzle
    for (float value : {8.0f, 6.0f, -1.0f}) {
        PutFloat(bytes, value);
    }
    PutU32(bytes, 1);          // alpha mode
    PutU32(bytes, 0xFFFFFFFF); // colour mode
    for (float value : {0.0f, 0.0f, 1.0f, 1.0f}) {
        PutFloat(bytes, value);
    }
    ByteVector empty;
    PutU32(empty, 0);
    PutBlock(bytes, empty); // mArrayFrameNames
    PutBlock(bytes, empty); // mToonRegions
    // One region of the top mip, 8 bytes of data.
    for (uint32_t value : {1u, 0u, 8u, 0u, 0u, 1u, 8u, 8u, 8u}) {
        PutU32(bytes, value);
    }
    return MakeFile({Current(GetMetaClassDescription<K4Texture>())}, bytes);
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(EngineLoadRefusalTest, EachDamagedFileTheScriptAsksForIsNamedOnceOnTheErrorStream) {
    EngineProgram program("LoadRefusal");
    GameFolder game(program.Root() / "DamagedGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua",
                     "ThreadStart(function()\n"
                     "    for frame = 1, 60 do\n"
                     "        Revert('broken.skl')\n"
                     "        LoadAsync('huge.d3dtx')\n"
                     "        WaitForNextFrame()\n"
                     "    end\n"
                     "    GameSetName('Asked 60 times')\n"
                     "end)\n",
                     ENGINE_TEST_SCRIPT_KEY);
    game.WriteFile("broken.skl", SkeletonClaiming513Joints());
    game.WriteFile("huge.d3dtx", HugeTexture());

    const ProgramRun run = program.Run(EngineProgram::Headless(game.Path(), 90),
                                       {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_NE(run.mOut.find("game name \"Asked 60 times\""), std::string::npos) << run.mOut;
    const std::string skeleton = "broken.skl: 513 joints, more than the 512 a skeleton may have\n";
    const std::string texture = "huge.d3dtx: 65536 x 65536 x 1 is past the side limit of 16384\n";
    EXPECT_EQ(Count(run.mErr, skeleton), 1u) << run.mErr;
    EXPECT_EQ(Count(run.mErr, texture), 1u) << run.mErr;
    EXPECT_EQ(Count(run.mErr, "broken.skl"), 1u) << run.mErr;
    EXPECT_EQ(Count(run.mErr, "huge.d3dtx"), 1u) << run.mErr;
}

} // namespace engine_load_refusal_test
