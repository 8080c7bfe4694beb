// Replays the bundle fuzz corpus, and mutations of bundle files made by hand from the layout,
// through the fuzz target's checks, so that the ordinary (and sanitizer) test builds cover what
// the fuzzer found.
#include "Resources/System/BundleFuzzCheck.h"

#include "ResourceBundleTestSupport.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace bundle_fuzz_replay_test {

using bundle_test::BundleFile;
using bundle_test::BundleSections;
using bundle_test::ByteVector;
using bundle_test::DirectResource;
using bundle_test::Hash;
using bundle_test::MakeSections;
using bundle_test::SampleMembers;
using BundleBytes = bundle_test::Bytes;

// A bundle of the older layout (version 0) naming the layouts the check registers: two members
// of the direct class, their bytes "ab" and "cde".
ByteVector OlderLayoutBundle() {
    const uint64_t directHash =
        MetaClassDescription::GetTypeSymbol(GetMetaClassDescription<DirectResource>()).GetCRC();
    BundleBytes array;
    array.U32(2);
    array.U64(Hash("first.directres")).U64(directHash).U32(0).U32(2);
    array.U64(Hash("second.directres")).U64(directHash).U32(2).U32(3);
    BundleBytes section1;
    section1.U32(0).U32(static_cast<uint32_t>(array.Size() + 4)).Raw(array.mData);
    const ByteVector section3 = {'a', 'b', 'c', 'd', 'e'};
    return BundleBytes()
        .Magic("6VSM")
        .U32(static_cast<uint32_t>(section1.Size()))
        .U32(0)
        .U32(static_cast<uint32_t>(section3.size()))
        .U32(2)
        .U64(GetMetaClassDescription<ResourceBundle>()->mHash)
        .U32(BundleFuzz::kOlderBundleLayout)
        .U64(GetMetaClassDescription<ResourceBundle::ResourceInfo>()->mHash)
        .U32(BundleFuzz::kOlderMemberLayout)
        .Raw(section1.mData)
        .Raw(section3)
        .mData;
}

// The hand-made seeds: the three sample members; no member; the older layout; a name text of
// 16 letters with no terminator; and a member whose range runs past the members' bytes (which
// the reader refuses).
std::vector<std::pair<const char*, ByteVector>> HandMadeBundles(MetaClassDescription* testType) {
    MetaClassDescription* directType = GetMetaClassDescription<DirectResource>();
    const uint64_t directHash = MetaClassDescription::GetTypeSymbol(directType).GetCRC();
    BundleSections pastEnd = MakeSections({{"cut.directres", "cut.directres", directHash, {'x', 'y'}}});
    pastEnd.mSection3.pop_back();
    return {
        {"hand-members", BundleFile(MakeSections(SampleMembers(testType, directType)))},
        {"hand-empty", BundleFile(MakeSections({}))},
        {"hand-version0", OlderLayoutBundle()},
        {"hand-long-name", BundleFile(MakeSections(
                               {{"a_long_member_name.directres", "a_long_member_nam", directHash, {'z'}}}))},
        {"hand-range-past-end", BundleFile(pastEnd)},
    };
}

using BundleFuzzReplay = bundle_test::ResourceBundleTest;

TEST_F(BundleFuzzReplay, Corpus) {
    test::ReplayFuzzCorpus("Bundle", BundleFuzzCheck);
}

// The seeds reach the reader past its header: every one but the refused range reads, and its
// members' bytes are all there.
TEST_F(BundleFuzzReplay, SeedsRead) {
    for (const auto& [name, bytes] : test::ReadFuzzCorpus("Bundle")) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> input(bytes.begin(), bytes.end());
        const char* failure = nullptr;
        ResourceBundle bundle;
        BundleFuzz::RegisterBundleLayouts();
        const int32_t read =
            BundleFuzz::ReadBundle(BundleFuzz::StreamOf(input.data(), input.size()), bundle, failure);
        EXPECT_EQ(failure, nullptr);
        if (name == "hand-range-past-end") {
            EXPECT_NE(read, MetaOpResult_Succeed);
            continue;
        }
        EXPECT_EQ(read, MetaOpResult_Succeed);
        EXPECT_TRUE(BundleFuzz::ReadMemberBytes(bundle));
    }
}

TEST_F(BundleFuzzReplay, MutatedFiles) {
    std::mt19937 random(29);
    for (const auto& [name, file] : HandMadeBundles(mpTestType)) {
        SCOPED_TRACE(name);
        ASSERT_EQ(BundleFuzzCheck(file.data(), file.size()), nullptr);
        test::ReplayMutatedBytes(file, random, 300, BundleFuzzCheck);
    }
}

// Writes the corpus when ENGINE_WRITE_FUZZ_CORPUS is set (run with
// --gtest_also_run_disabled_tests): the hand-made seeds and one bundle the engine saved.
TEST_F(BundleFuzzReplay, DISABLED_WriteCorpus) {
    if (std::getenv("ENGINE_WRITE_FUZZ_CORPUS") == nullptr) {
        GTEST_SKIP();
    }
    HandleBase saved = NewBundle("saved.bundle");
    AddTestMember(*BundleOf(saved), "one.testres", 1, "uno");
    AddTestMember(*BundleOf(saved), "two.testres", 2, "dos");
    ASSERT_TRUE(SaveAndWait(saved));
    std::vector<std::pair<const char*, ByteVector>> files = HandMadeBundles(mpTestType);
    files.emplace_back("engine-saved", Location().Get("saved.bundle"));
    const std::string directory = std::string(ENGINE_FUZZ_CORPUS_DIR) + "/Bundle/";
    for (const auto& [name, bytes] : files) {
        std::ofstream out(directory + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

} // namespace bundle_fuzz_replay_test
