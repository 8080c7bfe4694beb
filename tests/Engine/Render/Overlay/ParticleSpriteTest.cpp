#include "Render/Overlay/ParticleSprite.h"

#include "../../Meta/Stream/MetaSerializeTestSupport.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Render/RenderTypeRegistration.h"

#include <gtest/gtest.h>

#include <string>

namespace particle_sprite_test {

using namespace MetaSerializeTestSupport;

void PutI32(ByteVector& bytes, int32_t value) {
    PutU32(bytes, static_cast<uint32_t>(value));
}

// A sheet of 4 x 2 cells over "sheet.d3dtx", additive, with the animations "spin" (cells 0-3)
// and "blink" (cells 4-5). Plain values bare, records in blocks.
ByteVector SpriteSection1() {
    ByteVector bytes;
    ByteVector name;
    PutString(name, "hand.sprite");
    PutBlock(bytes, name);
    // The one-handle array in its block; its element, like every array element, without one,
    // and as an element a handle stores its name alone.
    ByteVector texture;
    PutU64(texture, Symbol("sheet.d3dtx").GetCRC());
    PutBlock(bytes, texture);
    PutI32(bytes, 4);
    PutI32(bytes, 2);
    PutFloat(bytes, 0.25f);
    PutFloat(bytes, 0.125f);
    ByteVector blend;
    PutI32(blend, BlendMode::eBlendMode_Add);
    PutBlock(bytes, blend);
    ByteVector animations;
    PutI32(animations, 2);
    for (const auto& [animation, start, count] :
         {std::tuple<const char*, int32_t, int32_t>{"spin", 0, 4}, {"blink", 4, 2}}) {
        PutU64(animations, Symbol(animation).GetCRC());
        PutI32(animations, start);
        PutI32(animations, count);
    }
    PutBlock(bytes, animations);
    return bytes;
}

// The class table lists each class the sheet's members meet, once, in the order first met: the
// sheet, the texture handle's name, the cell size, the blend mode, the animations.
ByteVector SpriteFile(const ByteVector& section1) {
    std::vector<ClassEntry> classes;
    for (MetaClassDescription* type :
         {GetMetaClassDescription<ParticleSprite>(), GetMetaClassDescription<Symbol>(),
          GetMetaClassDescription<Vector2>(), GetMetaClassDescription<BlendMode>(),
          GetMetaClassDescription<ParticleSprite::Animation>()}) {
        classes.push_back(Current(type));
    }
    // The debug section: an empty text for each of the three names written (the texture's and
    // the two animations').
    return MakeFile(classes, section1, ByteVector(3 * 4, 0));
}

struct ParticleSpriteTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(HandleObjectCache::CreateTable());
        mpCache = std::make_unique<HandleObjectCache>();
        RegisterRenderTypes();
    }
    void TearDown() override {
        mpCache.reset();
        HandleObjectCache::DestroyTable();
    }
    std::unique_ptr<HandleObjectCache> mpCache;
};

TEST_F(ParticleSpriteTest, HandMadeSheetReadsAndWritesBackIdentically) {
    const ByteVector file = SpriteFile(SpriteSection1());
    ParticleSprite sprite;
    const ReadResult read = Read(file, &sprite, GetMetaClassDescription<ParticleSprite>());
    ASSERT_EQ(MetaOpResult_Succeed, read.mResult);
    EXPECT_EQ(std::string("hand.sprite"), sprite.mName.c_str());
    EXPECT_EQ(Symbol("sheet.d3dtx"), *sprite.mhTexture[0].GetObjectName());
    EXPECT_EQ(4, sprite.mTextureX);
    EXPECT_EQ(2, sprite.mTextureY);
    EXPECT_EQ(0.125f, sprite.mSpriteSize.y);
    EXPECT_EQ(BlendMode::eBlendMode_Add, sprite.mBlendMode.mVal);
    ASSERT_EQ(2, sprite.mAnimations.GetSize());
    EXPECT_EQ(1, sprite.FindAnimation(Symbol("blink")));
    const WriteResult written = Write(&sprite, GetMetaClassDescription<ParticleSprite>());
    ASSERT_EQ(MetaOpResult_Succeed, written.mResult);
    EXPECT_EQ(Hex(file), Hex(written.mFile));
}

TEST_F(ParticleSpriteTest, DamagedSheetsFailCleanly) {
    ByteVector countPast = SpriteSection1();
    // The animation count (after the block's length) claims far more than the file holds.
    const size_t animations = countPast.size() - (4 + 4 + 2 * 16);
    countPast[animations + 4] = 0xFF;
    countPast[animations + 7] = 0x0F;
    ByteVector cut = SpriteSection1();
    cut.resize(cut.size() - 10);
    for (const ByteVector& section : {countPast, cut}) {
        ParticleSprite sprite;
        EXPECT_NE(MetaOpResult_Succeed,
                  Read(SpriteFile(section), &sprite, GetMetaClassDescription<ParticleSprite>()).mResult);
        EXPECT_LE(sprite.mAnimations.GetSize(), 2);
    }
}

TEST_F(ParticleSpriteTest, DefaultsNamesAndAnimationLookup) {
    ParticleSprite sprite;
    EXPECT_EQ(1, sprite.mTextureX);
    EXPECT_EQ(1, sprite.mTextureY);
    EXPECT_EQ(1.0f, sprite.mSpriteSize.x);
    EXPECT_EQ(BlendMode::eBlendMode_Alpha, sprite.mBlendMode.mVal);
    EXPECT_EQ(-1, sprite.FindAnimation(Symbol("a")));
    for (const char* name : {"a", "b", "a"}) {
        ParticleSprite::Animation animation;
        animation.mName = Symbol(name);
        sprite.mAnimations.Push(animation);
    }
    EXPECT_EQ(0, sprite.FindAnimation(Symbol("a")));
    EXPECT_EQ(1, sprite.FindAnimation(Symbol("b")));
    EXPECT_EQ(-1, sprite.FindAnimation(Symbol("c")));
    String name("named.sprite");
    EXPECT_EQ(MetaOpResult_Succeed, Meta::PerformOperation(&sprite, GetMetaClassDescription<ParticleSprite>(),
                                                           nullptr, MetaOperation_SetObjectName, &name));
    EXPECT_EQ(std::string("named.sprite"), sprite.mName.c_str());
    // The blend mode's names.
    for (const auto& [value, text] :
         {std::pair<int32_t, const char*>{-1, "Default"}, {14, "Multiply Inverse Alpha Test"}}) {
        BlendMode mode;
        mode.mVal = value;
        String out;
        Meta::PerformOperation(&mode, GetMetaClassDescription<BlendMode>(), nullptr, MetaOperation_ToString,
                               &out);
        EXPECT_EQ(std::string(text), out.c_str());
    }
}

} // namespace particle_sprite_test
