// Replays the PropertySet fuzz corpus, and a batch of mutated engine-written ".prop" files,
// through the fuzz target's checks, so that the ordinary (and sanitizer) test builds cover what
// the fuzzer found.
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "Engine/Meta/Stream/MetaStreamTestSupport.h"
#include "Meta/PropertySets/PropertySetFuzzCheck.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace property_set_fuzz_replay_test {

using namespace metastream_test;

class PropertySetFuzzReplay : public StreamJobFixture {
protected:
    void SetUp() override {
        StreamJobFixture::SetUp();
        PropertySetDescriptions::RegisterPropertySetTypes();
    }
};

// A set with a bit of everything: keys of several classes, an empty key, a nested set, a
// parent entry and the trailing-set flag.
std::vector<uint8_t> EngineFile(bool trailing) {
    PropertySet set;
    set.SetKeyValue(Symbol("int"), int32_t{-3});
    set.SetKeyValue(Symbol("float"), 1.25f);
    set.SetKeyValue(Symbol("text"), String("some text"));
    set.SetKeyValue(Symbol("flag"), true);
    set.AddKeyInfo(Symbol("no value"));
    PropertySet inner;
    inner.SetKeyValue(Symbol("inner"), int32_t{7});
    set.SetKeyValue(Symbol("nested"), inner);
    set.InsertParentInfo(Handle<PropertySet>(), false, nullptr, false);
    if (trailing) {
        set.SetPropertyFlags(PropertySet::ePropFlag_TrailingSet);
    }
    std::vector<uint8_t> file = PropertySetFuzz::WriteSet(set);
    set.ClearParents(0);
    return file;
}

// The same keys as text, as version-0 files name them.
std::vector<uint8_t> VersionZeroFile() {
    using namespace MetaSerializeTestSupport;
    ByteVector content;
    PutU32(content, 0); // parents
    PutU32(content, 2); // classes
    PutString(content, "int32");
    PutU32(content, 1);
    PutString(content, "count");
    PutU32(content, 12);
    PutString(content, "class String");
    PutU32(content, 1);
    PutString(content, "name");
    PutString(content, "value");
    ByteVector section;
    PutU32(section, 0);
    PutU32(section, 0);
    PutBlock(section, content);
    return MakeFile(
        {Current(GetMetaClassDescription<PropertySet>()), Current(GetMetaClassDescription<Flags>())},
        section);
}

// Sets nested as key values depth levels deep (deeper than a reader accepts for large depths).
std::vector<uint8_t> NestedFile(int32_t depth) {
    using namespace MetaSerializeTestSupport;
    ByteVector set;
    PutU32(set, 2);
    PutU32(set, 0);
    PutBlock(set, ByteVector(8, 0));
    for (int32_t level = 0; level < depth; ++level) {
        ByteVector content;
        PutU32(content, 0);
        PutU32(content, 1);
        PutU64(content, GetMetaClassDescription<PropertySet>()->mHash);
        PutU32(content, 1);
        PutU64(content, Symbol("child").GetCRC());
        content.insert(content.end(), set.begin(), set.end());
        set.clear();
        PutU32(set, 2);
        PutU32(set, 0);
        PutBlock(set, content);
    }
    return MakeFile(
        {Current(GetMetaClassDescription<PropertySet>()), Current(GetMetaClassDescription<Flags>())}, set);
}

TEST_F(PropertySetFuzzReplay, Corpus) {
    test::ReplayFuzzCorpus("PropertySet", PropertySetFuzzCheck);
}

TEST_F(PropertySetFuzzReplay, MutatedFiles) {
    std::mt19937 random(13);
    for (const std::vector<uint8_t>& file : {EngineFile(false), EngineFile(true), VersionZeroFile()}) {
        ASSERT_FALSE(file.empty());
        ASSERT_EQ(PropertySetFuzzCheck(file.data(), file.size()), nullptr);
        test::ReplayMutatedBytes(file, random, 400, PropertySetFuzzCheck);
    }
}

// Writes the engine-made files of the corpus when ENGINE_WRITE_FUZZ_CORPUS is set (run with
// --gtest_also_run_disabled_tests).
TEST_F(PropertySetFuzzReplay, DISABLED_WriteEngineCorpus) {
    if (std::getenv("ENGINE_WRITE_FUZZ_CORPUS") == nullptr) {
        GTEST_SKIP();
    }
    const std::string directory = std::string(ENGINE_FUZZ_CORPUS_DIR) + "/PropertySet/";
    PropertySet empty;
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> files = {
        {"engine-empty", PropertySetFuzz::WriteSet(empty)},
        {"engine-keys", EngineFile(false)},
        {"engine-trailing", EngineFile(true)},
        {"hand-version0", VersionZeroFile()},
        {"hand-nested", NestedFile(4)},
        {"hand-too-deep", NestedFile(300)},
    };
    for (const auto& [name, bytes] : files) {
        std::ofstream out(directory + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

} // namespace property_set_fuzz_replay_test
