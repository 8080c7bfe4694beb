// The style guide override map: "sgm" bytes made by hand (read, checked, written back), damaged
// files, the override lookup through the preferences, and style guide references that follow it.
#include "GameEngine/Chore/Acting/StyleGuideMapper.h"
#include "Engine/GameEngine/Chore/Acting/ActingTestSupport.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/Acting/StyleGuideRef.h"
#include "Meta/Handles/HandleObjectCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace acting_test {
namespace {

// The file of a mapper: its one member, a block around the count and each key and value handle
// (a handle is its name's Symbol). count replaces the stored count when not -1.
ByteVector MapperFile(const std::vector<std::pair<const char*, const char*>>& pairs, int32_t count = -1) {
    ChoreBytes b;
    const size_t block = b.Begin();
    b.U32(static_cast<uint32_t>(count != -1 ? count : static_cast<int32_t>(pairs.size())));
    for (const auto& [key, value] : pairs) {
        b.Sym(key);
        b.Sym(value);
    }
    b.End(block);
    const uint32_t layout = LayoutCrc(true, {{"mStyleGuideMap", Type<StyleGuideMapper::GuideMap>(), true}});
    return MakeFile({{Type<StyleGuideMapper>()->mHash, layout},
                     Current(Type<StyleGuideMapper::GuideMap>()),
                     Current(Type<Handle<StyleGuide>>()),
                     Current(Type<Symbol>())},
                    b.mData, b.SymbolTexts());
}

// The read's result, MetaOpResult_Error when the stream met the end of its bytes (as the loader
// judges a read).
int32_t ReadChecked(ByteVector file, StyleGuideMapper& mapper) {
    Ptr<DataStream> buffer = CreateBufferStream(Symbol("StyleGuideMapperTest"), file.data(), file.size());
    MetaStream stream;
    if (!stream.Attach(buffer, MetaStream::eMetaStream_Read, nullptr)) {
        return MetaOpResult_Error;
    }
    int32_t result = Serialize(&mapper, Type<StyleGuideMapper>(), stream);
    if (stream.HasReadError()) {
        result = MetaOpResult_Error;
    }
    stream.Close();
    return result;
}

class StyleGuideMapperTest : public ActingFixture {
protected:
    void TearDown() override {
        GameEngine::SetPreferences(Handle<PropertySet>());
        ActingFixture::TearDown();
    }

    static PropertySet& Preferences() {
        if (GameEngine::GetPreferences().IsEmpty()) {
            GameEngine::SetPreferences(Handle<PropertySet>(HandleObjectCache::AddCachedObject(
                AddressOf("mapper_prefs.prop"), new PropertySet(), Type<PropertySet>())));
        }
        return *GameEngine::GetPreferences().GetObject();
    }

    // A guide with classes of these names (ids 1, 2, ...), the first the default, cached.
    static Handle<StyleGuide> CachedGuide(const char* name, const std::vector<const char*>& classes) {
        auto* guide = new StyleGuide();
        for (const char* className : classes) {
            guide->AddPaletteClass(true)->mName = className;
        }
        HandleObjectCache::AddCachedObject(AddressOf(name), guide, Type<StyleGuide>());
        return Handle<StyleGuide>(Symbol(name));
    }

    // A mapper with these pairs, cached under name.
    static void CachedMapper(const char* name,
                             const std::vector<std::pair<const char*, const char*>>& pairs) {
        auto* mapper = new StyleGuideMapper();
        for (const auto& [key, value] : pairs) {
            mapper->mStyleGuideMap[Handle<StyleGuide>(Symbol(key))] = Handle<StyleGuide>(Symbol(value));
        }
        HandleObjectCache::AddCachedObject(AddressOf(name), mapper, Type<StyleGuideMapper>());
    }
};

TEST_F(StyleGuideMapperTest, HandMadeMapperReadsAndWritesBackByteIdentically) {
    EXPECT_STREQ(Type<StyleGuideMapper>()->mpExtension, "sgm");
    EXPECT_EQ(MetaClassDescription::FindByExtension("sgm"), Type<StyleGuideMapper>());
    // Keys in the order of their name hashes.
    std::vector<std::pair<const char*, const char*>> pairs = {
        {"bob.style", "stand_in.style"}, {"ann.style", "ann.style"}, {"cal.style", "bob.style"}};
    std::sort(pairs.begin(), pairs.end(), [](const auto& left, const auto& right) {
        return Symbol(left.first).GetCRC() < Symbol(right.first).GetCRC();
    });
    const ByteVector file = MapperFile(pairs);
    StyleGuideMapper mapper;
    const ReadResult read = Read(file, &mapper, Type<StyleGuideMapper>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    ASSERT_EQ(mapper.mStyleGuideMap.size(), 3u);
    EXPECT_EQ(mapper.FindInMap(Handle<StyleGuide>(Symbol("bob.style"))).GetNameValue(),
              Symbol("stand_in.style").GetCRC());
    const WriteResult written = Write(&mapper, Type<StyleGuideMapper>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Section1(written.mFile), Section1(file)) << Hex(written.mFile) << "\n" << Hex(file);
    StyleGuideMapper back;
    ASSERT_EQ(Read(written.mFile, &back, Type<StyleGuideMapper>()).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Write(&back, Type<StyleGuideMapper>()).mFile, written.mFile);
}

TEST_F(StyleGuideMapperTest, DamagedMappersFailCleanly) {
    const ByteVector good = MapperFile({{"bob.style", "ann.style"}});
    const ByteVector section = Section1(good);
    std::vector<std::pair<std::string, ByteVector>> cases = {
        {"count past the bytes left", MapperFile({{"bob.style", "ann.style"}}, 0x40000000)},
        {"one pair more than stored", MapperFile({{"bob.style", "ann.style"}}, 2)},
    };
    for (size_t cut : {size_t{3}, size_t{8}, size_t{12}, section.size() - 1}) {
        cases.emplace_back(
            "cut " + std::to_string(cut),
            WithSection1(good, ByteVector(section.begin(), section.begin() + static_cast<long>(cut))));
    }
    for (const auto& [name, file] : cases) {
        StyleGuideMapper mapper;
        EXPECT_NE(ReadChecked(file, mapper), MetaOpResult_Succeed) << name;
        EXPECT_LE(mapper.mStyleGuideMap.size(), 2u) << name;
    }
}

TEST_F(StyleGuideMapperTest, OverridesComeFromTheMapThePreferencesName) {
    const Handle<StyleGuide> bob(Symbol("bob.style"));
    // Without preferences, without the key, with a key of another type, with a map that does not
    // load: nothing is overridden.
    EXPECT_TRUE(StyleGuideMapper::FindOverride(bob).IsEmpty());
    const Symbol key("Style Guide Override Map");
    Preferences().SetKeyValue(Symbol("other"), 1);
    EXPECT_TRUE(StyleGuideMapper::FindOverride(bob).IsEmpty());
    Preferences().SetKeyValue(key, int32_t{3});
    EXPECT_TRUE(StyleGuideMapper::FindOverride(bob).IsEmpty());
    Preferences().SetKeyValue(key, String("missing.sgm"));
    EXPECT_TRUE(StyleGuideMapper::FindOverride(bob).IsEmpty());

    // The guide with the greatest name hash of the three is left out of the map, so that a
    // lookup of a smaller absent name meets a greater present one.
    CachedMapper("game.sgm", {{"bob.style", "stand_in.style"}, {"self.style", "self.style"}});
    Preferences().SetKeyValue(key, String("game.sgm"));
    struct Case {
        const char* mGuide;
        const char* mOverride; // null: the empty handle
    };
    const Case cases[] = {
        {"bob.style", "stand_in.style"},
        {"self.style", "self.style"}, // mapped to itself
        {"absent.style", nullptr},
        {"stand_in.style", nullptr},
    };
    for (const Case& c : cases) {
        const Handle<StyleGuide> found = StyleGuideMapper::FindOverride(Handle<StyleGuide>(Symbol(c.mGuide)));
        EXPECT_EQ(found.GetNameValue(), c.mOverride != nullptr ? Symbol(c.mOverride).GetCRC() : 0u)
            << c.mGuide;
    }
    // A name absent from the map, below a greater one that is present.
    StyleGuideMapper* mapper = Handle<StyleGuideMapper>(Symbol("game.sgm")).GetObject();
    ASSERT_NE(mapper, nullptr);
    const uint64_t greatest = std::max(Symbol("bob.style").GetCRC(), Symbol("self.style").GetCRC());
    const Handle<StyleGuide> below(Symbol(greatest - 1));
    EXPECT_TRUE(mapper->FindInMap(below).IsEmpty());
}

TEST_F(StyleGuideMapperTest, ReferencesResolveThroughTheOverrideMap) {
    Handle<StyleGuide> bob = CachedGuide("ref_bob.style", {"Calm", "Angry"});
    Handle<StyleGuide> stand = CachedGuide("ref_stand.style", {"Sleepy", "ANGRY"});
    stand.GetObject()->SetDefaultPaletteClass(2);
    CachedMapper("refs.sgm", {{"ref_bob.style", "ref_stand.style"}});

    StyleGuideRef reference;
    reference.SetStyleGuide(bob);
    // Without a map in the preferences nothing changes.
    reference.ResolveOverride();
    EXPECT_FALSE(reference.mOverridden);
    EXPECT_EQ(reference.mhStyleGuide.GetNameValue(), bob.GetNameValue());

    Preferences().SetKeyValue(Symbol("Style Guide Override Map"), String("refs.sgm"));
    // The default class goes to the override's default class.
    EXPECT_EQ(&reference.ResolveOverride(), &reference);
    EXPECT_TRUE(reference.mOverridden);
    EXPECT_EQ(reference.mhStyleGuide.GetNameValue(), stand.GetNameValue());
    EXPECT_EQ(reference.mPaletteClassUID, 2);
    // A second resolution changes nothing.
    reference.ResolveOverride();
    EXPECT_EQ(reference.mhStyleGuide.GetNameValue(), stand.GetNameValue());

    // Another class goes to the class of its name, ignoring case.
    StyleGuideRef angry;
    angry.SetStyleGuide(bob);
    angry.SetPaletteClassUID(2);
    angry.ResolveOverride();
    EXPECT_TRUE(angry.mOverridden);
    EXPECT_EQ(angry.GetPaletteClass(), stand.GetObject()->FindPaletteClassByName(String("angry")));
}

} // namespace
} // namespace acting_test
