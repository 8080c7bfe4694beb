// The style idle transition resource as a file and a type: "trans" bytes made by hand (read,
// checked, written back byte for byte), damaged files, the fuzz corpus, the class's rows (its
// extension, members and operations), its length with and without the preference, and the
// default keys of its agent module.
#include "Engine/GameEngine/Chore/Acting/ActingTestSupport.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/Style/StyleIdleTransitionsFuzzCheck.h"
#include "GameEngine/Chore/Style/StyleIdleTransitionsRes.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace acting_test {
namespace {

// A "trans" file: the class table (the resource's layout) and its one stored member, the guide
// name in a block.
ByteVector TransFile(const char* guide, int32_t storedLength = -1) {
    ChoreBytes b;
    const size_t block = b.Begin();
    // A negative length asks for a true string. Otherwise the count goes in as given while the
    // text keeps its real size, so 12 over the 11 letters of "Style Guide" claims one byte more
    // than follows.
    if (storedLength < 0) {
        b.Text(guide);
    } else {
        b.U32(static_cast<uint32_t>(storedLength));
        const std::string text(guide);
        b.mData.insert(b.mData.end(), text.begin(), text.end());
    }
    b.End(block);
    // This list has to match what the class stores: a new stored member needs its entry here and
    // its bytes above, or the byte comparison with a written file breaks.
    const uint32_t layout = LayoutCrc(true, {{"mGuideName", Type<String>(), true}});
    // String is an intrinsic: the class table names the resource alone.
    return MakeFile({{Type<StyleIdleTransitionsRes>()->mHash, layout}}, b.mData);
}

// Folds three kinds of failure into one result: a refused header, a failed Serialize and a read
// error noted by the stream. The file is taken by value so that the stream has its own mutable
// bytes, which last until this function returns.
int32_t ReadChecked(ByteVector file, StyleIdleTransitionsRes& resource) {
    Ptr<DataStream> buffer = CreateBufferStream(Symbol("StyleIdleTransitionsTest"), file.data(), file.size());
    MetaStream stream;
    if (!stream.Attach(buffer, MetaStream::eMetaStream_Read, nullptr)) {
        return MetaOpResult_Error;
    }
    int32_t result = Serialize(&resource, Type<StyleIdleTransitionsRes>(), stream);
    // Asked separately and before Close, so a read that ran short counts as an error even when
    // Serialize reports success.
    if (stream.HasReadError()) {
        result = MetaOpResult_Error;
    }
    stream.Close();
    return result;
}

class StyleIdleTransitionsFileTest : public ActingFixture {
protected:
    // The preferences are global, and the length test starts by expecting none. Clearing them here
    // also covers a test that a failed ASSERT ended early.
    void TearDown() override {
        GameEngine::SetPreferences(Handle<PropertySet>());
        ActingFixture::TearDown();
    }
};

TEST_F(StyleIdleTransitionsFileTest, HandMadeResourceReadsAndWritesBackByteIdentically) {
    for (const char* guide : {"Style Guide", "Style Guide2", ""}) {
        const ByteVector file = TransFile(guide);
        StyleIdleTransitionsRes resource;
        // Set before the read, so that a read which cleared or overwrote the field would show.
        resource.mOwningAgent = "kept";
        const ReadResult read = Read(file, &resource, Type<StyleIdleTransitionsRes>());
        ASSERT_EQ(read.mResult, MetaOpResult_Succeed) << guide;
        // Bytes left over in the section would mean the layout is misread even though the name
        // came out right.
        EXPECT_TRUE(read.mbConsumedSection) << guide;
        EXPECT_EQ(resource.mGuideName, String(guide));
        EXPECT_EQ(resource.mOwningAgent, String("kept")) << "the owning agent is never stored";
        const WriteResult written = Write(&resource, Type<StyleIdleTransitionsRes>());
        ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
        EXPECT_EQ(written.mFile, file) << Hex(written.mFile) << "\n" << Hex(file);
    }
}

TEST_F(StyleIdleTransitionsFileTest, DamagedFilesFailCleanly) {
    const ByteVector good = TransFile("Style Guide");
    const ByteVector section = Section1(good);
    // Both lengths are positive as int32_t, so TransFile stores them unchanged. 0x7FFFFFF0 lies 15
    // below the signed maximum: adding 16 to it already overflows a 32-bit sum, so a careless
    // bounds check would let it pass.
    std::vector<std::pair<std::string, ByteVector>> cases = {
        {"length past the bytes left", TransFile("Style Guide", 0x7FFFFFF0)},
        {"length one past the text", TransFile("Style Guide", 12)},
    };
    // Keeps only the first bytes of the section: none at all, 3 or 6, which end before the text
    // can be complete, and finally everything but the last byte.
    for (size_t cut : {size_t{0}, size_t{3}, size_t{6}, section.size() - 1}) {
        cases.emplace_back(
            "cut " + std::to_string(cut),
            WithSection1(good, ByteVector(section.begin(), section.begin() + static_cast<long>(cut))));
    }
    for (const auto& [name, file] : cases) {
        StyleIdleTransitionsRes resource;
        EXPECT_NE(ReadChecked(file, resource), MetaOpResult_Succeed) << name;
        // A failed read may leave part of the name behind, but more than the 11 characters of
        // "Style Guide" would mean the stored length was believed.
        EXPECT_LE(resource.mGuideName.size(), 11u) << name;
    }
}

TEST_F(StyleIdleTransitionsFileTest, FuzzCorpusReplays) {
    test::ReplayFuzzCorpus("StyleIdleTransitions", StyleIdleTransitionsFuzzCheck);
    test::ReplayMutatedFuzzCorpus("StyleIdleTransitions", 63u, 400, StyleIdleTransitionsFuzzCheck);
}

TEST_F(StyleIdleTransitionsFileTest, TheClassRowsAndTheLength) {
    MetaClassDescription* type = Type<StyleIdleTransitionsRes>();
    EXPECT_STREQ(type->mpExtension, "trans");
    EXPECT_EQ(MetaClassDescription::FindByExtension("trans"), type);
    // AddToChoreInst is only looked up here, since running it takes a chore agent instance and a
    // controller; GetLength is run below.
    EXPECT_NE(MetaClassDescription::GetOperationSpecialization(type, MetaOperation_AddToChoreInst), nullptr);
    EXPECT_NE(MetaClassDescription::GetOperationSpecialization(type, MetaOperation_GetLength), nullptr);
    StyleIdleTransitionsRes resource;
    resource.mGuideName = "Style Guide";
    // The guide name and a colon go in front, the same form as the "Style Guide:Transition" tracks
    // and agent keys.
    EXPECT_EQ(resource.QualifyName("Transition"), String("Style Guide:Transition"));
    EXPECT_EQ(Meta::PerformOperation(&resource, type, nullptr, MetaOperation_SetupChoreResource, nullptr),
              MetaOpResult_Succeed);

    // Without preferences, without the key, with a key of another type: 0.5; with a float: it.
    float length = -1.0f;
    ASSERT_EQ(Meta::PerformOperation(&resource, type, nullptr, MetaOperation_GetLength, &length),
              MetaOpResult_Succeed);
    EXPECT_FLOAT_EQ(length, 0.5f);
    GameEngine::SetPreferences(Handle<PropertySet>(HandleObjectCache::AddCachedObject(
        AddressOf("trans_prefs.prop"), new PropertySet(), Type<PropertySet>())));
    PropertySet& preferences = *GameEngine::GetPreferences().GetObject();
    const Symbol key("Style Idle Base Transition Time");
    // An integer must be passed over, not converted: conversion would give a length of 3.
    preferences.SetKeyValue<int32_t>(key, 3);
    Meta::PerformOperation(&resource, type, nullptr, MetaOperation_GetLength, &length);
    EXPECT_FLOAT_EQ(length, 0.5f);
    // The same key now holds a float, and the new length shows that the preference is looked up on
    // each call.
    preferences.SetKeyValue<float>(key, 1.25f);
    Meta::PerformOperation(&resource, type, nullptr, MetaOperation_GetLength, &length);
    EXPECT_FLOAT_EQ(length, 1.25f);
}

// The module's default keys, as the agent-module defaults are exported and read back.
TEST_F(StyleIdleTransitionsFileTest, ModuleDefaultsAreExported) {
    // The process id keeps test runs side by side apart; ids are reused, so leftovers are removed
    // first.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("engine_trans_defaults_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        // The inner scope drops this reference to the location before the folder is read and
        // removed.
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<TransDefaults>/"), String(folder.string().c_str()), false);
        ASSERT_TRUE(location);
        EXPECT_TRUE(AgentModuleRegistry::ExportDefaults(location));
    }
    std::ifstream file(folder / "module_style_idle_transitions.prop", std::ios::binary);
    ASSERT_TRUE(file.good());
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    ByteVector bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    PropertySet defaults;
    const ReadResult read = Read(bytes, &defaults, Type<PropertySet>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    std::filesystem::remove_all(folder);

    // Matches the five keys looked up below, so a default added to the module shows here.
    EXPECT_EQ(defaults.GetNumKeys(false), 5);
    const float* incoming = defaults.GetKeyValue<float>(Symbol("Incoming Contribution"), false);
    const float* outgoing = defaults.GetKeyValue<float>(Symbol("Outgoing Contribution"), false);
    ASSERT_NE(incoming, nullptr);
    ASSERT_NE(outgoing, nullptr);
    // Exact comparison is fine, as 0 and 1 have exact float forms. With these defaults the
    // outgoing idle has full weight and the incoming one none.
    EXPECT_EQ(*incoming, 0.0f);
    EXPECT_EQ(*outgoing, 1.0f);
    // Only presence and type are checked for these two. They are Symbols here, while the agent
    // keys a chore's set-up makes under the guide's name are read as Strings.
    EXPECT_NE(defaults.GetKeyValue<Symbol>(Symbol("Style Guide Type"), false), nullptr);
    EXPECT_NE(defaults.GetKeyValue<Symbol>(Symbol("Owning Agent"), false), nullptr);
    const String* transition = defaults.GetKeyValue<String>(Symbol("Transition"), false);
    ASSERT_NE(transition, nullptr);
    EXPECT_TRUE(transition->empty());
}

} // namespace
} // namespace acting_test
