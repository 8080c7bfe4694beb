#include "GameEngine/Render/Overlay/K4OverlayData.h"

#include "../../../Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Render/OverlayFuzzCheck.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Render/RenderTypeRegistration.h"

#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace overlay_data_test {

using namespace MetaSerializeTestSupport;

void PutI32(ByteVector& bytes, int32_t value) {
    PutU32(bytes, static_cast<uint32_t>(value));
}

// A handle member in its block: the name's hash (the member's class says what it names).
void PutHandle(ByteVector& bytes, const char* name) {
    ByteVector handle;
    PutU64(handle, Symbol(name).GetCRC());
    PutBlock(bytes, handle);
}

void PutVector2(ByteVector& bytes, float x, float y) {
    PutFloat(bytes, x);
    PutFloat(bytes, y);
}

// An overlay with a background, a chore, one sprite and two texts (one its own, one from a
// dialog node). Plain values bare, records in blocks; array elements without blocks.
ByteVector OverlaySection1(int32_t spriteCount = 1) {
    ByteVector bytes;
    ByteVector name;
    PutString(name, "hand.overlay");
    PutBlock(bytes, name);

    ByteVector sprites;
    PutI32(sprites, spriteCount);
    PutU64(sprites, Symbol("Spinner").GetCRC());
    ByteVector spriteParams;
    PutHandle(spriteParams, "spinner.sprite");
    PutVector2(spriteParams, 0.5f, 0.75f);
    PutVector2(spriteParams, 2.0f, 2.0f);
    PutU64(spriteParams, Symbol("spin").GetCRC());
    PutFloat(spriteParams, 12.0f);
    PutU32(spriteParams, K4OverlaySpriteParams::kAnimationLoop);
    PutBlock(sprites, spriteParams);
    PutBlock(bytes, sprites);

    ByteVector texts;
    PutI32(texts, 2);
    for (int i = 0; i < 2; ++i) {
        PutU64(texts, Symbol(i == 0 ? "Title" : "Hint").GetCRC());
        ByteVector textParams;
        PutHandle(textParams, "title.font");
        if (i == 0) {
            ByteVector none;
            PutU64(none, 0); // an empty handle: the empty name alone
            PutBlock(textParams, none);
            PutU64(textParams, 0); // no node
        } else {
            PutHandle(textParams, "hints.dlog");
            PutU64(textParams, Symbol("hint_node").GetCRC());
        }
        ByteVector text;
        PutString(text, i == 0 ? "Loading" : "");
        PutBlock(textParams, text);
        PutVector2(textParams, 0.1f, 0.9f);
        PutBlock(texts, textParams);
    }
    PutBlock(bytes, texts);

    ByteVector params;
    PutHandle(params, "loading.d3dtx");
    PutHandle(params, "loading.chore");
    PutFloat(params, 2.0f);
    PutFloat(params, 0.25f);
    PutBlock(bytes, params);
    return bytes;
}

// The class table lists each class the overlay's members meet, once, in the order first met:
// the overlay, a sprite object and its name, its parameters with their position and flags, a
// text object and its parameters, the overlay's parameters.
ByteVector OverlayFile(const ByteVector& section1) {
    std::vector<ClassEntry> classes;
    for (MetaClassDescription* type :
         {GetMetaClassDescription<K4OverlayData>(), GetMetaClassDescription<K4OverlayObjectData_Sprite>(),
          GetMetaClassDescription<Symbol>(), GetMetaClassDescription<K4OverlaySpriteParams>(),
          GetMetaClassDescription<Vector2>(), GetMetaClassDescription<Flags>(),
          GetMetaClassDescription<K4OverlayObjectData_Text>(), GetMetaClassDescription<K4OverlayTextParams>(),
          GetMetaClassDescription<K4OverlayParams>()}) {
        classes.push_back(Current(type));
    }
    // The debug section: an empty text for each of the 13 names written (the sprite's name,
    // handle and animation; each text's name, font, dialog and node; the background and chore).
    return MakeFile(classes, section1, ByteVector(13 * 4, 0));
}

struct OverlayDataTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(HandleObjectCache::CreateTable());
        mpCache = std::make_unique<HandleObjectCache>();
        RegisterRenderTypes();
        RegisterOverlayTypes();
    }
    void TearDown() override {
        mpCache.reset();
        HandleObjectCache::DestroyTable();
    }
    std::unique_ptr<HandleObjectCache> mpCache;
};

TEST_F(OverlayDataTest, HandMadeOverlayReadsAndWritesBackIdentically) {
    const ByteVector file = OverlayFile(OverlaySection1());
    K4OverlayData overlay;
    ASSERT_EQ(MetaOpResult_Succeed, Read(file, &overlay, GetMetaClassDescription<K4OverlayData>()).mResult);
    EXPECT_EQ(std::string("hand.overlay"), overlay.mName.c_str());
    ASSERT_EQ(1, overlay.mSpriteObjects.GetSize());
    const K4OverlaySpriteParams& sprite = overlay.mSpriteObjects[0].mParams;
    EXPECT_EQ(Symbol("Spinner"), overlay.mSpriteObjects[0].mName);
    EXPECT_EQ(Symbol("spinner.sprite"), *sprite.mhSprite.GetObjectName());
    EXPECT_EQ(0.75f, sprite.mInitialPosition.y);
    EXPECT_EQ(12.0f, sprite.mAnimationSpeed);
    EXPECT_EQ(K4OverlaySpriteParams::kAnimationLoop, sprite.mFlags.mFlags);
    ASSERT_EQ(2, overlay.mTextObjects.GetSize());
    EXPECT_EQ(Symbol("Title"), overlay.mTextObjects[0].mName);
    EXPECT_EQ(Symbol("Hint"), overlay.mTextObjects[1].mName);
    EXPECT_TRUE(overlay.mTextObjects[0].mParams.mhDlg.IsEmpty());
    EXPECT_EQ(std::string("Loading"), overlay.mTextObjects[0].mParams.mText.c_str());
    EXPECT_EQ(Symbol("hint_node"), overlay.mTextObjects[1].mParams.mDlgNodeName);
    EXPECT_EQ(Symbol("loading.chore"), *overlay.mParams.mhChore.GetObjectName());
    EXPECT_EQ(2.0f, overlay.mParams.mMinDisplayTime);
    EXPECT_EQ(0.25f, overlay.mParams.mFadeTime);
    const WriteResult written = Write(&overlay, GetMetaClassDescription<K4OverlayData>());
    ASSERT_EQ(MetaOpResult_Succeed, written.mResult);
    EXPECT_EQ(Hex(file), Hex(written.mFile));
}

TEST_F(OverlayDataTest, DamagedOverlaysFailCleanly) {
    ByteVector cut = OverlaySection1();
    cut.resize(cut.size() - 12);
    for (const ByteVector& section : {OverlaySection1(0x7FFFFFF0), cut}) {
        K4OverlayData overlay;
        EXPECT_NE(MetaOpResult_Succeed,
                  Read(OverlayFile(section), &overlay, GetMetaClassDescription<K4OverlayData>()).mResult);
        EXPECT_LE(overlay.mSpriteObjects.GetSize(), 1);
    }
}

TEST_F(OverlayDataTest, DefaultsAndName) {
    K4OverlayData overlay;
    EXPECT_EQ(0.5f, overlay.mParams.mFadeTime);
    EXPECT_EQ(0.0f, overlay.mParams.mMinDisplayTime);
    K4OverlayObjectData_Sprite* sprite = overlay.mSpriteObjects.AppendDefault();
    ASSERT_NE(nullptr, sprite);
    EXPECT_EQ(1.0f, sprite->mParams.mSize.x);
    EXPECT_EQ(1.0f, sprite->mParams.mSize.y);
    EXPECT_EQ(1.0f, sprite->mParams.mAnimationSpeed);
    EXPECT_EQ(0u, sprite->mParams.mFlags.mFlags);
    String name("named.overlay");
    EXPECT_EQ(MetaOpResult_Succeed, Meta::PerformOperation(&overlay, GetMetaClassDescription<K4OverlayData>(),
                                                           nullptr, MetaOperation_SetObjectName, &name));
    EXPECT_EQ(std::string("named.overlay"), overlay.mName.c_str());
}

// Seeds of the overlay fuzz corpus: the hand-made overlay, and a sprite sheet with two
// animations as the engine writes it.
std::vector<std::pair<const char*, ByteVector>> OverlaySeeds() {
    ParticleSprite sprite;
    sprite.mName = "seed.sprite";
    sprite.mTextureX = 4;
    sprite.mTextureY = 2;
    for (const char* name : {"spin", "blink"}) {
        ParticleSprite::Animation animation;
        animation.mName = Symbol(name);
        animation.mFrameCount = 2;
        sprite.mAnimations.Push(animation);
    }
    return {{"hand-overlay", OverlayFile(OverlaySection1())},
            {"written-sprite", Write(&sprite, GetMetaClassDescription<ParticleSprite>()).mFile}};
}

TEST_F(OverlayDataTest, FuzzCorpusAndMutations) {
    for (const auto& [name, input] : OverlaySeeds()) {
        EXPECT_EQ(nullptr, OverlayFuzzCheck(input.data(), input.size())) << name;
    }
    test::ReplayFuzzCorpus("Overlay", OverlayFuzzCheck);
    test::ReplayMutatedFuzzCorpus("Overlay", 94, 1500, OverlayFuzzCheck);
}

// Writes the seed files of the corpus when ENGINE_WRITE_FUZZ_CORPUS is set (run with
// --gtest_also_run_disabled_tests).
TEST_F(OverlayDataTest, DISABLED_WriteSeedCorpus) {
    if (std::getenv("ENGINE_WRITE_FUZZ_CORPUS") == nullptr) {
        GTEST_SKIP();
    }
    for (const auto& [name, input] : OverlaySeeds()) {
        std::ofstream out(std::string(ENGINE_FUZZ_CORPUS_DIR) + "/Overlay/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    }
}

} // namespace overlay_data_test
