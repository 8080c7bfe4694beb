// Replays the input-map fuzz corpus and mutations of it through the fuzz target's checks, so
// that the ordinary (and sanitizer) test builds cover what the fuzzer found; checks that the
// hand-made seeds read as they were made to; and writes the seeds.
#include "Engine/Meta/Stream/OlderLayoutFuzzTestSupport.h"
#include "Input/InputMapFuzzCheck.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace input_map_fuzz_replay_test {

using namespace older_layout_fuzz_test;
using namespace MetaSerializeTestSupport;

constexpr uint32_t kOldMapper = 0x0A11;
constexpr uint32_t kOldMapping = 0x0B22;

class InputMapFuzzReplay : public StreamJobFixture {
protected:
    void TearDown() override {
        SerializedVersionInfo::ShutdownDatabase();
        StreamJobFixture::TearDown();
    }
};

MetaClassDescription* MapperType() {
    return GetMetaClassDescription<InputMapper>();
}
MetaClassDescription* MappingType() {
    return GetMetaClassDescription<InputMapper::EventMapping>();
}
MetaClassDescription* MappingArrayType() {
    return GetMetaClassDescription<DCArray<InputMapper::EventMapping>>();
}

ByteVector WrittenMap() {
    InputMapper mapper;
    mapper.SetName("menu");
    mapper.AddEvent(816, 3, "OnClick", -1);
    mapper.AddEvent(512, 0, "Confirm", 2);
    return serialized_object_fuzz::WriteObject(&mapper, MapperType(),
                                               older_layout_fuzz::SerializeOf(MapperType()));
}

// A mapping as its older layout stored it: code and event, the function in a block, two bytes
// of a class gone since, then the controller override.
ByteVector OldMappingBytes(int32_t code, int32_t event, const char* function, int32_t controller) {
    ByteVector bytes;
    PutU32(bytes, static_cast<uint32_t>(code));
    PutU32(bytes, static_cast<uint32_t>(event));
    ByteVector functionBlock;
    PutString(functionBlock, function);
    PutBlock(bytes, functionBlock);
    bytes.insert(bytes.end(), {0x12, 0x34});
    PutU32(bytes, static_cast<uint32_t>(controller));
    return bytes;
}

// Layouts of the mapper and its mappings as an older version stored them, and a map of that
// version made by hand from them.
ByteVector OlderMapInput() {
    const uint64_t stringKey = KeyOf(GetMetaClassDescription<String>());
    const uint64_t intKey = KeyOf(GetMetaClassDescription<int32_t>());
    const ByteVector mapperLayout =
        LayoutFile(MapperType(), kOldMapper,
                   {
                       Stored("mName", stringKey, true, 8),
                       Stored("mOldFlags", intKey, false, 4), // gone since
                       Stored("mMappedEvents", KeyOf(MappingArrayType()), true, 16),
                   });
    const ByteVector mappingLayout = LayoutFile(MappingType(), kOldMapping,
                                                {
                                                    Stored("mInputCode", intKey, false, 4),
                                                    Stored("mEvent", intKey, false, 4),
                                                    Stored("mScriptFunction", stringKey, true, 8),
                                                    Stored("mGone", 0xDEADBEEFull, false, 2),
                                                    Stored("mControllerIndexOverride", intKey, false, 4),
                                                });
    ByteVector section1;
    ByteVector name;
    PutString(name, "menu");
    PutBlock(section1, name);
    PutU32(section1, 9);
    ByteVector array;
    PutU32(array, 2);
    for (const ByteVector& mapping :
         {OldMappingBytes(816, 3, "OnClick", -1), OldMappingBytes(512, 0, "Confirm", 2)}) {
        array.insert(array.end(), mapping.begin(), mapping.end());
    }
    PutBlock(section1, array);
    const ByteVector file =
        MakeFile({{KeyOf(MapperType()), kOldMapper},
                  {KeyOf(MappingType()), kOldMapping},
                  {KeyOf(MappingArrayType()),
                   MetaClassDescription::GetSerializedVersionInfo(MappingArrayType())->mVersionCrc}},
                 section1);
    return older_layout_fuzz::Join(0, {mapperLayout, mappingLayout}, file);
}

// The mapper's layout holds 64 members of the mapping's class and the mapping's 64 of the
// mapper's, none of which the classes have any more, behind a map of a few bytes: the read
// goes back and forth until the nesting bound, and, without stopping at the first member that
// fails, would walk 64^32 members.
ByteVector MapChainInput() {
    const ByteVector file =
        MakeFile({{KeyOf(MapperType()), kOldMapper}, {KeyOf(MappingType()), kOldMapping}}, ByteVector(16, 0));
    return older_layout_fuzz::Join(0,
                                   {LayoutFile(MapperType(), kOldMapper, GoneMembersOf(MappingType(), 64)),
                                    LayoutFile(MappingType(), kOldMapping, GoneMembersOf(MapperType(), 64))},
                                   file);
}

std::vector<std::pair<const char*, ByteVector>> Seeds() {
    return {
        {"engine-imap-current", older_layout_fuzz::Join(0, {}, WrittenMap())},
        {"hand-imap-older", OlderMapInput()},
        {"hand-imap-chain", MapChainInput()},
    };
}

TEST_F(InputMapFuzzReplay, Corpus) {
    test::ReplayFuzzCorpus("InputMap", InputMapFuzzCheck);
}

TEST_F(InputMapFuzzReplay, MutatedCorpusAndSeeds) {
    for (const auto& [name, input] : Seeds()) {
        EXPECT_EQ(InputMapFuzzCheck(input.data(), input.size()), nullptr) << name;
    }
    test::ReplayMutatedFuzzCorpus("InputMap", 36, 1500, InputMapFuzzCheck);
}

// The older map reads in full: a member gone since and a field of an unknown class skipped, the
// rest in place.
TEST_F(InputMapFuzzReplay, OlderSeedReadsAsMade) {
    InputMapper mapper;
    const char* failure = nullptr;
    ASSERT_EQ(older_layout_fuzz::ReadChecked(LoadInput(OlderMapInput()), &mapper, MapperType(), failure),
              MetaOpResult_Succeed);
    EXPECT_EQ(failure, nullptr);
    EXPECT_EQ(mapper.GetName(), String("menu"));
    ASSERT_EQ(mapper.GetEventCount(), 2);
    EXPECT_EQ(mapper.GetEvent(0)->mInputCode, 816);
    EXPECT_EQ(mapper.GetEvent(0)->mEvent, 3);
    EXPECT_EQ(mapper.GetEvent(0)->mScriptFunction, String("OnClick"));
    EXPECT_EQ(mapper.GetEvent(0)->mControllerIndexOverride, -1);
    EXPECT_EQ(mapper.GetEvent(1)->mControllerIndexOverride, 2);
}

// Writes the seed files of the corpus when ENGINE_WRITE_FUZZ_CORPUS is set (run with
// --gtest_also_run_disabled_tests).
TEST_F(InputMapFuzzReplay, DISABLED_WriteSeedCorpus) {
    if (std::getenv("ENGINE_WRITE_FUZZ_CORPUS") == nullptr) {
        GTEST_SKIP();
    }
    for (const auto& [name, input] : Seeds()) {
        WriteCorpusFile("InputMap", name, input);
    }
}

} // namespace input_map_fuzz_replay_test
