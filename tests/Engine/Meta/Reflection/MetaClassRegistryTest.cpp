// The class registry: lookups by hash, Symbol and extension (shared and audio extensions),
// registration of listed descriptions, inheritance queries, name normalisation and the legacy
// name map.
#include "Meta/Reflection/MetaClassBuilder.h"

#include <gtest/gtest.h>

namespace MetaRegistryTest {

struct Base {
    int32_t mBase = 0;
    static void DescribeMeta(MetaClassBuilder<Base>& meta) { meta.Member<&Base::mBase>("mBase"); }
};
struct Other {
    double mOther = 0;
    static void DescribeMeta(MetaClassBuilder<Other>& meta) { meta.Member<&Other::mOther>("mOther"); }
};
// Other stands first and holds a double, so the Base part starts 8 bytes in. A cast that forgot to
// add the offset would return the wrong address.
struct Derived : Other, Base {
    static void DescribeMeta(MetaClassBuilder<Derived>& meta) { meta.Base<Other>().Base<Base>(); }
};
// Puts Base and Other two levels up, so the inheritance queries have to recurse through Derived.
struct MoreDerived : Derived {
    static void DescribeMeta(MetaClassBuilder<MoreDerived>& meta) { meta.Base<Derived>(); }
};
// Two resource classes declaring one extension, and the class audio extensions fall back to.
struct IkFirst {
    static void DescribeMeta(MetaClassBuilder<IkFirst>& meta) { meta.Extension("ik"); }
};
struct IkSecond {
    // Differs from IkFirst's extension in case alone, which is enough to make the two compete for
    // the same lookup.
    static void DescribeMeta(MetaClassBuilder<IkSecond>& meta) { meta.Extension("IK"); }
};
struct SoundData {
    static void DescribeMeta(MetaClassBuilder<SoundData>& meta) { meta.Extension("snd"); }
};
struct Wave {
    // Declared in capitals but looked up as "wav", one of the texts that otherwise resolve to
    // SoundData.
    static void DescribeMeta(MetaClassBuilder<Wave>& meta) { meta.Extension("WAV"); }
};

} // namespace MetaRegistryTest

// The tests build their expected hashes from these short names, so both must change together.
ENGINE_TYPE_NAME_AS(MetaRegistryTest::Base, "Base");
ENGINE_TYPE_NAME_AS(MetaRegistryTest::Other, "Other");
ENGINE_TYPE_NAME_AS(MetaRegistryTest::Derived, "Derived");
ENGINE_TYPE_NAME_AS(MetaRegistryTest::MoreDerived, "MoreDerived");
ENGINE_TYPE_NAME_AS(MetaRegistryTest::IkFirst, "IkFirst");
ENGINE_TYPE_NAME_AS(MetaRegistryTest::IkSecond, "IkSecond");
ENGINE_TYPE_NAME_AS(MetaRegistryTest::SoundData, "SoundData");
ENGINE_TYPE_NAME_AS(MetaRegistryTest::Wave, "Wave");

namespace meta_class_registry_test {

using namespace MetaRegistryTest;

class MetaRegistryFixture : public ::testing::Test {
protected:
    // Starting empty matters here: several tests expect null before a class is described, and the
    // order of registration decides who answers for a shared extension.
    void SetUp() override { MetaClassDescription::ShutdownRegistry(); }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

TEST_F(MetaRegistryFixture, FindsByHashAndSymbol) {
    // Describing this class reaches Derived and, through it, Other and Base, so the lookup of Base
    // below succeeds without a getter call of its own first.
    MetaClassDescription* derived = GetMetaClassDescription<MoreDerived>();
    // The second pass repeats the same lookups, so an answer that changed because of an earlier
    // lookup would show.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(MetaClassDescription::FindByTypeCrc(Symbol("MoreDerived").GetCRC()), derived);
        // Scrambled case gives the same Symbol.
        EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("moredERIVED")), derived);
        EXPECT_EQ(MetaClassDescription::FindByTypeCrc(Symbol("Base").GetCRC()),
                  GetMetaClassDescription<Base>());
    }
    EXPECT_EQ(MetaClassDescription::FindByTypeCrc(Symbol("NotDescribed").GetCRC()), nullptr);
    EXPECT_EQ(MetaClassDescription::GetTypeNameString(derived), "MoreDerived");
    EXPECT_EQ(MetaClassDescription::GetTypeSymbol(derived), Symbol("MoreDerived"));
    EXPECT_TRUE(MetaClassDescription::MatchesTypeCrc(derived, Symbol("MoreDerived").GetCRC()));
}

// Registering a listed description again, at the tail or elsewhere, changes nothing.
TEST_F(MetaRegistryFixture, RegisteringTwiceKeepsOneEntry) {
    MetaClassDescription* base = GetMetaClassDescription<Base>();
    MetaClassDescription* other = GetMetaClassDescription<Other>();
    // Saved as found and not assumed to be Other, because describing Other also reaches the
    // description of double.
    MetaClassDescription* const afterBase = base->mpRegistryNext;
    // Proves that Base is not the tail, so the two Register calls below really cover the two
    // different positions.
    ASSERT_NE(afterBase, nullptr);
    MetaClassDescription::Register(other); // the tail
    MetaClassDescription::Register(base);  // inside
    EXPECT_EQ(base->mpRegistryNext, afterBase);
    // Appending the tail a second time would link it to itself, and a walk over the registry would
    // never end. The hash chain is checked for the same reason on the next line.
    EXPECT_EQ(other->mpRegistryNext, nullptr);
    EXPECT_EQ(other->mpNextWithHash, nullptr);
    EXPECT_EQ(MetaClassDescription::FindByTypeCrc(other->mHash), other);
}

TEST_F(MetaRegistryFixture, Extensions) {
    MetaClassDescription* first = GetMetaClassDescription<IkFirst>();
    MetaClassDescription* second = GetMetaClassDescription<IkSecond>();
    // The first registered answers whatever was looked up before and in any case.
    for (const char* text : {"ik", "IK", "Ik", "iK"}) {
        EXPECT_EQ(MetaClassDescription::FindByExtension(text), first) << text;
        // This lookup by hash sits between the lookups by extension, so if it moved IkSecond ahead
        // of IkFirst, the next pass would get the wrong class.
        EXPECT_EQ(MetaClassDescription::FindByTypeCrc(second->mHash), second);
    }
    EXPECT_EQ(MetaClassDescription::FindByExtension(""), nullptr);
    EXPECT_EQ(MetaClassDescription::FindByExtension(nullptr), nullptr);
    // One letter too few and one too many: the whole text has to match, not a prefix.
    EXPECT_EQ(MetaClassDescription::FindByExtension("i"), nullptr);
    EXPECT_EQ(MetaClassDescription::FindByExtension("ikk"), nullptr);

    // Audio extensions resolve to SoundData only in their exact spelling and only once it exists.
    EXPECT_EQ(MetaClassDescription::FindByExtension("ogg"), nullptr);
    MetaClassDescription* sound = GetMetaClassDescription<SoundData>();
    for (const char* text : {"wav", "vox", "aud", "mp3", "ogg", "aif", "wma", "wmv", "mid", "mod"}) {
        EXPECT_EQ(MetaClassDescription::FindByExtension(text), sound) << text;
    }
    // Two rules side by side: the built-in audio texts match in lower case alone, while an
    // extension that a class declares, such as "snd", matches in any case.
    EXPECT_EQ(MetaClassDescription::FindByExtension("OGG"), nullptr);
    EXPECT_EQ(MetaClassDescription::FindByExtension("SND"), sound);
    // A class declaring an audio extension answers for it first.
    MetaClassDescription* wave = GetMetaClassDescription<Wave>();
    // Wave is registered after SoundData and still wins, because declared extensions are tried
    // before the audio fallback.
    EXPECT_EQ(MetaClassDescription::FindByExtension("wav"), wave);
}

TEST_F(MetaRegistryFixture, InheritanceQueries) {
    MetaClassDescription* more = GetMetaClassDescription<MoreDerived>();
    MetaClassDescription* base = GetMetaClassDescription<Base>();
    MetaClassDescription* other = GetMetaClassDescription<Other>();
    // A class counts as derived from itself, and a null base below gives false.
    EXPECT_TRUE(MetaClassDescription::IsDerivedFrom(more, more));
    EXPECT_TRUE(MetaClassDescription::IsDerivedFrom(more, base));
    EXPECT_TRUE(MetaClassDescription::IsDerivedFrom(more, other));
    EXPECT_FALSE(MetaClassDescription::IsDerivedFrom(base, more));
    EXPECT_FALSE(MetaClassDescription::IsDerivedFrom(more, nullptr));

    MoreDerived object;
    // The compiler's own static_cast supplies the expected address. For Base that is 8 bytes into
    // the object: 0 for Derived within MoreDerived plus 8 for Base within Derived.
    EXPECT_EQ(MetaClassDescription::CastToBaseClass(more, &object, base), static_cast<Base*>(&object));
    EXPECT_EQ(MetaClassDescription::CastToBaseClass(more, &object, other), static_cast<Other*>(&object));
    EXPECT_EQ(MetaClassDescription::CastToBaseClass(more, &object, more), &object);
    // The cast goes from a class to its bases; asking for a derived class gives null.
    EXPECT_EQ(MetaClassDescription::CastToBaseClass(base, &object, more), nullptr);
}

TEST(MetaTypeNames, Normalisation) {
    // Keywords, "std::" and spaces disappear, while other scopes such as "SoundFootsteps::" stay.
    // The odd row shows that "struct " is removed even at the end of a longer word: "struct
    // structstruct class class X" loses the first "struct ", then the second half of "structstruct
    // ", then both "class ", leaving "structX".
    const struct {
        const char* mpSpelled;
        const char* mpNormalised;
    } cases[] = {
        {"class Map<class Symbol,class ResourceAddress,struct std::less<class Symbol> >",
         "Map<Symbol,ResourceAddress,less<Symbol>>"},
        {"unsigned int", "unsignedint"},
        {"unsigned __int64", "unsigned__int64"},
        {"class DCArray<class ActingResource * __ptr64>", "DCArray<ActingResource*__ptr64>"},
        {"enum SoundFootsteps::EnumMaterial", "SoundFootsteps::EnumMaterial"},
        {"struct structstruct class class X", "structX"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MetaClassDescription::NormalizeTypeName(c.mpSpelled), c.mpNormalised) << c.mpSpelled;
        // Initialize receives the raw spelling, so a matching hash shows that it normalises the
        // name before hashing it.
        MetaClassDescription description;
        MetaClassDescription::Initialize(&description, c.mpSpelled);
        EXPECT_EQ(description.mHash, Symbol(c.mpNormalised).GetCRC()) << c.mpSpelled;
    }
}

TEST(MetaTypeNames, LegacyNames) {
    // Besides renaming, the mapping adds a missing allocator argument to vertex buffer samples. In
    // the nested row it goes before the inner closing bracket, so the outer type is left whole. A
    // name without a legacy part comes back unchanged.
    const struct {
        const char* mpOld;
        const char* mpNew;
    } cases[] = {
        {"Handle<D3DTexture>", "Handle<K4Texture>"},
        {"D3DTexture,D3DTexture", "K4Texture,D3DTexture"}, // first occurrence only
        {"DCArray<D3DVertexBuffer>", "DCArray<K4VertexBuffer>"},
        {"D3DIndexBuffer", "K4IndexBuffer"},
        {"D3DPixelShader", "K4PixelShader"},
        {"K4VertexBufferSample<K4PositionSampleData>",
         "K4VertexBufferSample<K4PositionSampleData,K4HeapAllocator>"},
        {"KeyframedValue<K4VertexBufferSample<K4NormalSampleData>>",
         "KeyframedValue<K4VertexBufferSample<K4NormalSampleData,K4HeapAllocator>>"},
        {"String", "String"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MetaClassDescription::MapLegacyTypeName(String(c.mpOld)), c.mpNew) << c.mpOld;
    }
}

} // namespace meta_class_registry_test
