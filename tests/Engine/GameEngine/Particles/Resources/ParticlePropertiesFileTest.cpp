// Particle property files made by hand, byte by byte, from the stored form of the resource: the
// file header (the version table listing every class the member walk meets, in the order a
// write first meets them), section 1 (the members mName, mTextureFlags, mTextureCount and
// mAnimations, then per animation its embedded chore and its sample block, then the textures),
// section 2 (one empty text entry per Symbol written) and, with a texture, section 3 (its
// pixels).
//
// "sparks.particle" holds two animations: "fade" with a block of three samples (sample s holds
// the floats 100 s + k) and "swirl" embedding the hand-made talk chore of the chore tests, in
// the form a write stores it. "lit.particle" holds no animations and the hand-made 4 x 4 BC1
// texture of the texture tests in slot 0.
#include "Core/Diagnostics/LoadRefusal.h"
#include "Engine/GameEngine/Chore/HandMadeChoreFile.h"
#include "Engine/Render/Device/HandMadeTextureFile.h"
#include "GFXDevice_Null.h"
#include "GameEngine/Particles/ParticlePropertiesFuzzCheck.h"
#include "GameEngine/Particles/Resources/ParticleProperties.h"
#include "GameEngine/Particles/Resources/ParticleResourceTypeRegistration.h"
#include "Meta/Handles/HandleMetaOperations.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Render/Device/GFXPlatform.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace particle_properties_test {
namespace {

using namespace MetaSerializeTestSupport;
using chore_test::ChoreBytes;
using chore_test::Type;

constexpr int32_t kKeep = INT32_MIN;

// How "sparks.particle" is made.
struct Form {
    int32_t mAnimationCount = 2; // the stored count of mAnimations
    int32_t mSampleCount = 3;    // the stored count of fade's sample block
    bool mbChore = true;         // swirl embeds the chore (else it carries nothing)
    int32_t mChoreResources = 3; // the embedded chore's stored resource count
    uint32_t mTextureFlags = 0;
    int32_t mTextureCount = 4;
};

uint32_t ParticleLayout() {
    return LayoutCrc(true, {{"mName", Type<String>(), true},
                            {"mTextureFlags", Type<Flags>(), false},
                            {"mTextureCount", Type<int32_t>(), false},
                            {"mAnimations", Type<DCArray<ParticleProperties::Animation>>(), true}});
}
uint32_t AnimationLayout() {
    return LayoutCrc(true, {{"mName", Type<Symbol>(), false},
                            {"mParams", Type<ParticleProperties::AnimationParams>(), true},
                            {"mDataFlags", Type<Flags>(), false}});
}
uint32_t ParamsLayout() {
    return LayoutCrc(true,
                     {{"mPositionMin", Type<Vector3>(), false}, {"mPositionMax", Type<Vector3>(), false}});
}

// The particle classes in the order a write meets them, then those of what follows them.
std::vector<ClassEntry> Classes(bool withAnimations, const std::vector<ClassEntry>& more) {
    std::vector<ClassEntry> classes = {{Type<ParticleProperties>()->mHash, ParticleLayout()},
                                       Current(Type<Flags>())};
    if (withAnimations) {
        classes.push_back({Type<ParticleProperties::Animation>()->mHash, AnimationLayout()});
        classes.push_back({Type<Symbol>()->mHash, hand_made_scene::kSymbolVersion});
        classes.push_back({Type<ParticleProperties::AnimationParams>()->mHash, ParamsLayout()});
    }
    for (const ClassEntry& entry : more) {
        bool listed = false;
        for (const ClassEntry& have : classes) {
            listed = listed || have.mKey == entry.mKey;
        }
        if (!listed) {
            classes.push_back(entry);
        }
    }
    return classes;
}

float SampleValue(int32_t sample, int32_t k) {
    return 100.0f * static_cast<float>(sample) + static_cast<float>(k);
}

void Members(ChoreBytes& out, const char* name, uint32_t textureFlags, int32_t textureCount) {
    out.TextBlock(name);
    out.U32(textureFlags);
    out.U32(static_cast<uint32_t>(textureCount));
}

void AnimationRecord(ChoreBytes& out, const char* name, float lo, float hi, uint32_t flags) {
    out.Sym(name);
    const size_t params = out.Begin();
    out.Vec(lo, lo, lo);
    out.Vec(hi, 2.0f * hi, 3.0f * hi);
    out.End(params);
    out.U32(flags);
}

chore_test::hand_made_chore::Form ChoreForm(const Form& form) {
    chore_test::hand_made_chore::Form chore;
    chore.mbCurves = false; // the form a write stores
    chore.mResourceCount = form.mChoreResources;
    return chore;
}

ByteVector Sparks(const Form& form = {}) {
    ChoreBytes out;
    Members(out, "sparks.particle", form.mTextureFlags, form.mTextureCount);
    const size_t animations = out.Begin();
    out.U32(static_cast<uint32_t>(form.mAnimationCount));
    AnimationRecord(out, "fade", 0.0f, 1.0f, ParticleProperties::kAnimFlag_Samples);
    AnimationRecord(out, "swirl", -1.0f, 1.0f, form.mbChore ? ParticleProperties::kAnimFlag_Chore : 0);
    out.End(animations);
    out.U32(static_cast<uint32_t>(form.mSampleCount));
    for (int32_t sample = 0; sample < 3; ++sample) {
        for (int32_t k = 0; k < 12; ++k) {
            out.Float(SampleValue(sample, k));
        }
    }
    std::vector<ClassEntry> more;
    if (form.mbChore) {
        const chore_test::hand_made_chore::Form chore = ChoreForm(form);
        const ChoreBytes talk = chore_test::hand_made_chore::TalkChoreBytes(chore);
        out.mData.insert(out.mData.end(), talk.mData.begin(), talk.mData.end());
        out.mSymbols += talk.mSymbols;
        more = chore_test::hand_made_chore::Classes(chore);
    }
    return MakeFile(Classes(true, more), out.mData, out.SymbolTexts());
}

// "lit.particle": no animations, the small BC1 texture in slot 0 (its members and region
// headers given by texture).
ByteVector Lit(const ByteVector& texture = hand_made_texture::SmallSection1()) {
    ChoreBytes out;
    Members(out, "lit.particle", 1u, 4);
    const size_t animations = out.Begin();
    out.U32(0);
    out.End(animations);
    out.mData.insert(out.mData.end(), texture.begin(), texture.end());
    const ByteVector pixels = hand_made_texture::SmallSection3();
    const std::vector<ClassEntry> classes = Classes(false, {Current(Type<K4Texture>())});
    ByteVector file;
    PutText(file, "6VSM");
    PutU32(file, static_cast<uint32_t>(out.mData.size()));
    PutU32(file, 0);
    PutU32(file, static_cast<uint32_t>(pixels.size()));
    PutU32(file, static_cast<uint32_t>(classes.size()));
    for (const ClassEntry& entry : classes) {
        PutU64(file, entry.mKey);
        PutU32(file, entry.mVersionCrc);
    }
    file.insert(file.end(), out.mData.begin(), out.mData.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

class ParticlePropertiesFileTest : public chore_test::ChoreFixture {
protected:
    void SetUp() override {
        ChoreFixture::SetUp();
        RegisterParticleResourceTypes();
        GFXPlatformInitialize(&mDevice);
    }
    void TearDown() override {
        GFXPlatformShutdown();
        ChoreFixture::TearDown();
    }
    // Reads file into properties; the bytes stay alive as long as the test, as a texture
    // streams from them after the read.
    ReadResult ReadKept(const ByteVector& file, ParticleProperties& properties) {
        mFiles.push_back(std::make_unique<ByteVector>(file));
        ReadResult read;
        Ptr<DataStream> buffer = CreateBufferStream(Symbol("ParticlePropertiesTest"), mFiles.back()->data(),
                                                    mFiles.back()->size());
        MetaStream stream;
        if (!stream.Attach(buffer, MetaStream::eMetaStream_Read, nullptr)) {
            ADD_FAILURE() << "the fixture's header was refused";
            return read;
        }
        read.mResult = Serialize(&properties, Type<ParticleProperties>(), stream);
        read.mbConsumedSection = stream.GetPos() == stream.GetSize();
        stream.Close();
        return read;
    }

    GFXDevice_Null mDevice;
    std::vector<std::unique_ptr<ByteVector>> mFiles;
};

TEST_F(ParticlePropertiesFileTest, HandWorkedLayoutsMatchTheDescriptions) {
    for (const ClassEntry& entry : Classes(true, {})) {
        MetaClassDescription* type = MetaClassDescription::FindByTypeCrc(entry.mKey);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(entry.mVersionCrc, Current(type).mVersionCrc)
            << MetaClassDescription::GetTypeNameString(type).c_str();
    }
    MetaClassDescription* type = Type<ParticleProperties>();
    ASSERT_NE(type->mpExtension, nullptr);
    EXPECT_STREQ(type->mpExtension, "particle");
    EXPECT_NE(type->GetFlags() & MetaFlag_PreloadAtOnce, 0u);
}

TEST_F(ParticlePropertiesFileTest, HandMadeFileReadsItsValuesAndWritesBackIdentically) {
    const ByteVector file = Sparks();
    ParticleProperties properties;
    const ReadResult read = Read(file, &properties, Type<ParticleProperties>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_EQ(properties.mName, String("sparks.particle"));
    EXPECT_EQ(properties.mTextureFlags.mFlags, 0u);
    EXPECT_EQ(properties.mTextureCount, 4);
    ASSERT_EQ(properties.mAnimations.GetSize(), 2);
    EXPECT_EQ(properties.FindAnimation(Symbol("swirl")), 1);
    EXPECT_EQ(properties.FindAnimation(Symbol("none")), -1);
    for (int32_t slot = -1; slot <= 4; ++slot) {
        EXPECT_EQ(properties.GetTexture(slot), nullptr) << slot;
    }

    const ParticleProperties::Animation& fade = properties.mAnimations[0];
    EXPECT_EQ(fade.mName, Symbol("fade"));
    EXPECT_FLOAT_EQ(fade.mParams.mPositionMax.z, 3.0f);
    ASSERT_NE(fade.mpPropertySamples, nullptr);
    EXPECT_TRUE(fade.mhEmbeddedChore.IsEmpty());
    const ParticlePropertySamples& samples = *fade.mpPropertySamples;
    ASSERT_EQ(samples.GetSampleCount(), 3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(samples.GetSamples()) % ParticlePropertySamples::kAlignment, 0u);
    EXPECT_FLOAT_EQ(samples.GetSamples()[2].mValues[11], SampleValue(2, 11));

    // The embedded chore: registered under its built name, locked while the resource holds it.
    const ParticleProperties::Animation& swirl = properties.mAnimations[1];
    EXPECT_FLOAT_EQ(swirl.mParams.mPositionMin.x, -1.0f);
    EXPECT_EQ(swirl.mpPropertySamples, nullptr);
    Chore* chore = swirl.mhEmbeddedChore.GetObject();
    ASSERT_NE(chore, nullptr);
    EXPECT_EQ(chore->GetNumResources(), 3);
    EXPECT_EQ(chore->GetNumAgents(), 2);
    const String name = properties.EmbeddedChoreName(Symbol("swirl"));
    EXPECT_EQ(chore->mName, String("talk.chore")) << "the chore keeps its stored name";
    const std::string text = name.c_str();
    ASSERT_GT(text.size(), 6u);
    EXPECT_EQ(text.substr(text.size() - 6), ".chore");
    EXPECT_NE(text.find(":" + std::to_string(Symbol("swirl").GetCRC()) + "."), std::string::npos) << text;
    EXPECT_EQ(*swirl.mhEmbeddedChore.GetObjectName(), Symbol(name));
    HandleObjectInfo* record = swirl.mhEmbeddedChore.GetHandleObjectInfo();
    EXPECT_EQ(record->GetLockCount(), 1);

    const WriteResult written = Write(&properties, Type<ParticleProperties>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(written.mFile, file) << "written\n" << Hex(written.mFile) << "\nexpected\n" << Hex(file);

    // Clearing lets the chore go and takes its record out of the cache.
    const int32_t records = HandleObjectCache::Count();
    properties.Clear();
    EXPECT_EQ(properties.mAnimations.GetSize(), 0);
    EXPECT_LT(HandleObjectCache::Count(), records);
}

TEST_F(ParticlePropertiesFileTest, EmbeddedChoreNamesDifferPerResourceAndStayWithACopy) {
    ParticleProperties first;
    ParticleProperties second;
    ASSERT_EQ(Read(Sparks(), &first, Type<ParticleProperties>()).mResult, MetaOpResult_Succeed);
    ASSERT_EQ(Read(Sparks(), &second, Type<ParticleProperties>()).mResult, MetaOpResult_Succeed);
    Chore* one = first.mAnimations[1].mhEmbeddedChore.GetObject();
    Chore* two = second.mAnimations[1].mhEmbeddedChore.GetObject();
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_NE(one, two);
    EXPECT_NE(*first.mAnimations[1].mhEmbeddedChore.GetObjectName(),
              *second.mAnimations[1].mhEmbeddedChore.GetObjectName());

    // A copy owns samples of its own with the same values, shares the chore and holds a lock
    // of its own on it; either can go first.
    auto copy = std::make_unique<ParticleProperties>(first);
    ASSERT_EQ(copy->mAnimations.GetSize(), 2);
    ASSERT_NE(copy->mAnimations[0].mpPropertySamples, nullptr);
    EXPECT_NE(copy->mAnimations[0].mpPropertySamples, first.mAnimations[0].mpPropertySamples);
    EXPECT_FLOAT_EQ(copy->mAnimations[0].mpPropertySamples->GetSamples()[1].mValues[3], SampleValue(1, 3));
    EXPECT_EQ(copy->mAnimations[1].mhEmbeddedChore.GetObject(), one);
    EXPECT_EQ(copy->mAnimations[1].mhEmbeddedChore.GetHandleObjectInfo()->GetLockCount(), 2);
    first.Clear();
    EXPECT_EQ(copy->mAnimations[1].mhEmbeddedChore.GetObject(), one);
    EXPECT_EQ(copy->mAnimations[1].mhEmbeddedChore.GetHandleObjectInfo()->GetLockCount(), 1);
    EXPECT_EQ(Write(copy.get(), Type<ParticleProperties>()).mFile, Sparks());
    copy.reset();
}

TEST_F(ParticlePropertiesFileTest, TextureInSlotZeroReadsAndACopyHoldsNone) {
    ParticleProperties properties;
    const ReadResult read = ReadKept(Lit(), properties);
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_EQ(properties.mName, String("lit.particle"));
    K4Texture* texture = properties.GetTexture(0);
    ASSERT_NE(texture, nullptr);
    for (int32_t slot = 1; slot < 4; ++slot) {
        EXPECT_EQ(properties.GetTexture(slot), nullptr) << slot;
    }
    EXPECT_EQ(texture->mName, String("hand"));
    EXPECT_EQ(texture->mNumMipLevels, 3u);
    texture->EnsureFullyLoaded();
    EXPECT_EQ(texture->mNumSurfacesLoaded, 3u);

    const ParticleProperties copy(properties);
    EXPECT_EQ(copy.GetTexture(0), nullptr);
    EXPECT_EQ(copy.mTextureFlags.mFlags, 0u);
    EXPECT_EQ(copy.mTextureCount, 4);

    // Written back, the members and the texture's own bytes come out as they went in.
    const WriteResult written = Write(&properties, Type<ParticleProperties>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    const ByteVector section = Section1(Lit());
    EXPECT_EQ(Hex(Section1(written.mFile)).substr(0, Hex(section).size()), Hex(section));
}

TEST_F(ParticlePropertiesFileTest, TextureBitsPastTheCountAreIgnored) {
    Form form;
    form.mTextureFlags = 0x2; // slot 1, but only slot 0 is considered
    form.mTextureCount = 1;
    ParticleProperties properties;
    const ReadResult read = Read(Sparks(form), &properties, Type<ParticleProperties>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_EQ(properties.GetTexture(1), nullptr);
}

TEST_F(ParticlePropertiesFileTest, AResourceWithoutAnimationsOrTexturesStoresItsMembersOnly) {
    ParticleProperties properties;
    properties.mName = "plain.particle";
    const WriteResult written = Write(&properties, Type<ParticleProperties>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    ChoreBytes out;
    Members(out, "plain.particle", 0, 4);
    const size_t animations = out.Begin();
    out.U32(0);
    out.End(animations);
    EXPECT_EQ(written.mFile, MakeFile(Classes(false, {}), out.mData)) << Hex(written.mFile);
}

TEST_F(ParticlePropertiesFileTest, DamagedFilesFailCleanly) {
    struct Case {
        const char* mWhat;
        ByteVector mFile;
        const char* mReason; // the reason recorded for the load
    };
    auto with = [](auto change) {
        Form form;
        change(form);
        return Sparks(form);
    };
    // Without the chore the sample block ends the section: cut it short inside the block.
    Form plain;
    plain.mbChore = false;
    ByteVector truncated = Sparks(plain);
    const ByteVector section = Section1(truncated);
    truncated = WithSection1(truncated, ByteVector(section.begin(), section.end() - 20));
    // A texture whose members end before its region headers, and one the texture reader itself
    // refuses (more mips than its size has), whose own reason stands.
    const ByteVector texture = hand_made_texture::SmallSection1();
    const ByteVector cutTexture(texture.begin(), texture.begin() + 40);
    hand_made_texture::Desc tooManyMips;
    tooManyMips.mMips = 9;
    ByteVector badTexture = hand_made_texture::Members(tooManyMips);
    hand_made_texture::PutRegions(badTexture, 24, {{0, 0, 1, 8, 8, 8}});
    const std::vector<Case> cases = {
        {"a truncated sample block", truncated, "the sample block of animation 0 does not read"},
        {"a sample count past the bytes", with([](Form& f) { f.mSampleCount = 0x1000000; }),
         "the sample block of animation 0 does not read"},
        {"a negative sample count", with([](Form& f) { f.mSampleCount = -1; }),
         "the sample block of animation 0 does not read"},
        {"a texture bit for slot 4", with([](Form& f) {
             f.mTextureFlags = 0x10;
             f.mTextureCount = 8;
         }),
         "texture slot 4 is flagged, past the 4 slots"},
        {"a texture bit for slot 31 with a huge texture count", with([](Form& f) {
             f.mTextureFlags = 0x80000000u;
             f.mTextureCount = 0x7fffffff;
         }),
         "texture slot 31 is flagged, past the 4 slots"},
        {"a failing chore", with([](Form& f) { f.mChoreResources = 100000; }),
         "the embedded chore of animation 1 does not read"},
        // The shared list reader names the count and the bytes the section still holds.
        {"an animation count past the bytes", with([](Form& f) { f.mAnimationCount = 0x10000000; }),
         "a list claims 268435456 elements with 2244 bytes left"},
        {"a texture cut short", Lit(cutTexture), "the texture of slot 0 does not read"},
        {"a texture its reader refuses", Lit(badTexture), "9 mips for 4 x 4"},
    };
    for (const Case& test : cases) {
        ParticleProperties properties;
        LoadRefusalScope refusal;
        const ReadResult read = Read(test.mFile, &properties, Type<ParticleProperties>());
        EXPECT_NE(read.mResult, MetaOpResult_Succeed) << test.mWhat;
        EXPECT_STREQ(refusal.GetReason(), test.mReason) << test.mWhat;
        EXPECT_EQ(properties.mAnimations.GetSize(), 0) << test.mWhat << ": a failed read keeps nothing";
        for (int32_t slot = 0; slot < 4; ++slot) {
            EXPECT_EQ(properties.GetTexture(slot), nullptr) << test.mWhat;
        }
        // Destroyed at the end of the scope: whatever was made must go cleanly.
    }
}

// A handle set from text: a bare name takes the extension, another class's resource empties it.
TEST_F(ParticlePropertiesFileTest, HandleFromTextCompletesBareNamesAndRejectsOtherClasses) {
    MetaClassDescription* type = Type<Handle<ParticleProperties>>();
    MetaOperation fromString =
        MetaClassDescription::GetOperationSpecialization(type, MetaOperation_FromString);
    ASSERT_NE(fromString, nullptr);
    struct Case {
        const char* mText;
        const char* mTextAfter;
        int32_t mResult;
        bool mbBound;
    };
    const Case cases[] = {
        {"smoke", "smoke.particle", MetaOpResult_Succeed, true},
        {"smoke.particle", "smoke.particle", MetaOpResult_Succeed, true},
        {" (empty)", " (empty)", MetaOpResult_Succeed, false},
        {"wave.chore", "wave.chore", 0, false},
    };
    for (const Case& test : cases) {
        Handle<ParticleProperties> handle("previous.particle");
        String text(test.mText);
        EXPECT_EQ(fromString(&handle, type, nullptr, &text), test.mResult) << test.mText;
        EXPECT_EQ(text, String(test.mTextAfter)) << test.mText;
        EXPECT_EQ(!handle.IsEmpty(), test.mbBound) << test.mText;
        if (test.mbBound) {
            EXPECT_EQ(*handle.GetObjectName(), Symbol(test.mTextAfter));
            EXPECT_EQ(handle.GetTypeDescription(), Type<ParticleProperties>());
        }
    }
}

// The animation records never own their samples: removing one, shifting the rest and clearing
// the list leave the block to the resource, which deletes it.
TEST_F(ParticlePropertiesFileTest, AnimationRecordsLeaveTheirSamplesAlive) {
    ParticlePropertySamples samples;
    ASSERT_TRUE(samples.Allocate(3));
    samples.GetSamples()[2].mValues[11] = 7.5f;
    const ParticlePropertySample* block = samples.GetSamples();
    DCArray<ParticleProperties::Animation> animations;
    for (const char* name : {"fade", "swirl", "drift"}) {
        ParticleProperties::Animation animation;
        animation.mName = Symbol(name);
        animation.mDataFlags = Flags{2};
        animation.mpPropertySamples = &samples;
        animations.Push(animation);
    }
    ASSERT_TRUE(animations.RemoveElement(0));
    ASSERT_EQ(animations.GetSize(), 2);
    EXPECT_EQ(animations[0].mName, Symbol("swirl"));
    EXPECT_EQ(animations[0].mpPropertySamples, &samples) << "shifting copies the pointer";
    animations.ClearElements();
    EXPECT_EQ(samples.GetSampleCount(), 3);
    EXPECT_EQ(samples.GetSamples(), block);
    EXPECT_EQ(samples.GetSamples()[2].mValues[11], 7.5f);
}

// A computed value of a particle handle made in the caller's buffer is destroyed in place and
// gives no block to the pool; one taken from the pool goes back to it. Either lets go of the
// handle it held.
TEST_F(ParticlePropertiesFileTest, ComputedHandlesGiveOnlyPoolBlocksBack) {
    MetaClassDescription* type = Type<Handle<ParticleProperties>>();
    ObjectPool& pool = HandleMeta::GetComputedValuePool();
    Handle<ParticleProperties> held("held.particle");
    HandleObjectInfo* record = held.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    const int32_t references = record->GetRefCount();
    Handle<ParticleProperties> source;

    alignas(16) unsigned char buffer[32];
    MetaCreateComputedValueRequest inBuffer;
    inBuffer.mpBuffer = buffer;
    inBuffer.mBufferSize = sizeof(buffer);
    MetaCreateComputedValueRequest fromPool;
    ASSERT_EQ(Meta::PerformOperation(&source, type, nullptr, MetaOperation_CreateComputedValue, &inBuffer),
              MetaOpResult_Succeed);
    const uint64_t usedBefore = pool.GetUsedBytes();
    ASSERT_EQ(Meta::PerformOperation(&source, type, nullptr, MetaOperation_CreateComputedValue, &fromPool),
              MetaOpResult_Succeed);
    ASSERT_EQ(static_cast<void*>(inBuffer.mpResult), static_cast<void*>(buffer));
    ASSERT_NE(fromPool.mpResult, nullptr);
    EXPECT_EQ(pool.GetUsedBytes(), usedBefore + 32);
    for (ComputedValueBase* value : {inBuffer.mpResult, fromPool.mpResult}) {
        EXPECT_TRUE(static_cast<const Handle<ParticleProperties>*>(value->GetValuePtrConst())->IsEmpty());
        *static_cast<Handle<ParticleProperties>*>(value->GetValuePtr()) = held;
    }
    EXPECT_EQ(record->GetRefCount(), references + 2);

    inBuffer.mpResult->~ComputedValueBase();
    EXPECT_EQ(pool.GetUsedBytes(), usedBefore + 32) << "the caller's storage is not a pool block";
    EXPECT_EQ(record->GetRefCount(), references + 1);
    delete fromPool.mpResult;
    EXPECT_EQ(pool.GetUsedBytes(), usedBefore);
    EXPECT_EQ(record->GetRefCount(), references);
}

TEST_F(ParticlePropertiesFileTest, FuzzCorpusReplays) {
    test::ReplayFuzzCorpus("ParticleProperties", ParticlePropertiesFuzzCheck);
    test::ReplayMutatedFuzzCorpus("ParticleProperties", 67u, 300, ParticlePropertiesFuzzCheck);
}

// Writes the fuzz seeds into a folder named by PARTICLE_SEED_DIR (a hand-run helper: run with
// --gtest_also_run_disabled_tests).
TEST_F(ParticlePropertiesFileTest, DISABLED_SeedFiles) {
    const char* folder = std::getenv("PARTICLE_SEED_DIR");
    if (folder == nullptr) {
        GTEST_SKIP() << "PARTICLE_SEED_DIR names no folder to write the seeds to";
    }
    Form plain;
    plain.mbChore = false;
    for (const auto& [name, bytes] : {std::pair{"sparks", Sparks()},
                                      std::pair{"sparks_samples", Sparks(plain)}, std::pair{"lit", Lit()}}) {
        const std::string path = std::string(folder) + "/" + name;
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

// Sampling: index clamps and linear mixing between neighbours.
TEST(ParticlePropertySamplesTest, SampleClampsAndMixesNeighbours) {
    ParticlePropertySamples block;
    EXPECT_EQ(block.Sample(1.0f).mValues[0], 0.0f) << "an empty block answers zeros";
    ASSERT_TRUE(block.Allocate(5));
    for (int32_t s = 0; s < 5; ++s) {
        for (int32_t k = 0; k < 12; ++k) {
            EXPECT_EQ(block.GetSamples()[s].mValues[k], 0.0f);
            block.GetSamples()[s].mValues[k] = SampleValue(s, k);
        }
    }
    struct Case {
        float mT;
        float mExpected; // of value 7
    };
    const Case cases[] = {
        {-1.0f, SampleValue(0, 7)}, {0.0f, SampleValue(0, 7)},
        {4.0f, SampleValue(4, 7)},  {2.25f, 0.75f * SampleValue(2, 7) + 0.25f * SampleValue(3, 7)},
        {9.0f, SampleValue(4, 7)},
    };
    for (const Case& test : cases) {
        EXPECT_FLOAT_EQ(block.Sample(test.mT).mValues[7], test.mExpected) << test.mT;
    }
    EXPECT_FALSE(block.Allocate(-1));
    EXPECT_EQ(block.GetSampleCount(), 0);
    EXPECT_EQ(block.GetSamples(), nullptr);
}

} // namespace
} // namespace particle_properties_test
