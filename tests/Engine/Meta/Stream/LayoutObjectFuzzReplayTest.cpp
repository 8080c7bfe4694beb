// Replays the layout-object fuzz corpus and mutations of it through the fuzz target's checks,
// so that the ordinary (and sanitizer) test builds cover what the fuzzer found; checks that the
// hand-made seeds read as they were made to; and writes the seeds.
#include "Engine/Meta/Stream/OlderLayoutFuzzTestSupport.h"
#include "Meta/Stream/LayoutObjectFuzzCheck.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace layout_object_fuzz_replay_test {

using namespace older_layout_fuzz_test;
using namespace MetaSerializeTestSupport;
using layout_object_fuzz::Leaf;
using layout_object_fuzz::Node;

constexpr uint32_t kOldNode = 0x0DDBA11;
constexpr uint32_t kOldLeaf = 0x1EAF;

class LayoutObjectFuzzReplay : public StreamJobFixture {
protected:
    void SetUp() override {
        StreamJobFixture::SetUp();
        layout_object_fuzz::RegisterClasses();
    }
    void TearDown() override {
        SerializedVersionInfo::ShutdownDatabase();
        StreamJobFixture::TearDown();
    }
};

MetaClassDescription* NodeType() {
    return GetMetaClassDescription<Node>();
}
MetaClassDescription* LeafType() {
    return GetMetaClassDescription<Leaf>();
}

Node FilledNode() {
    Node node;
    node.mCount = 3;
    node.mLeaf = {5, String("leaf"), true};
    node.mLeaves.Push({1, String("one"), false});
    node.mLeaves.Push({2, String("two"), true});
    node.mId = Symbol("id");
    node.mScale = 2.5f;
    node.mBare = "bare";
    return node;
}

ByteVector WrittenNode() {
    Node node = FilledNode();
    return serialized_object_fuzz::WriteObject(&node, NodeType(), older_layout_fuzz::SerializeOf(NodeType()));
}

// A Leaf as its older layout stored it: mValue, mbFlag as an int32, mName in a block, and three
// bytes of a class gone since.
ByteVector OldLeafBytes(int32_t value, bool flag, const char* name) {
    ByteVector bytes;
    PutU32(bytes, static_cast<uint32_t>(value));
    PutU32(bytes, flag ? 1 : 0);
    ByteVector nameBlock;
    PutString(nameBlock, name);
    PutBlock(bytes, nameBlock);
    bytes.insert(bytes.end(), {0xAA, 0xBB, 0xCC});
    return bytes;
}

// Layouts of Node and Leaf as an older version stored them, and a Node file of that version
// made by hand from them.
ByteVector OlderNodeInput() {
    const uint64_t stringKey = KeyOf(GetMetaClassDescription<String>());
    const uint64_t intKey = KeyOf(GetMetaClassDescription<int32_t>());
    MetaClassDescription* arrayType = GetMetaClassDescription<DCArray<Leaf>>();
    const ByteVector nodeLayout =
        LayoutFile(NodeType(), kOldNode,
                   {
                       Stored("mCount", intKey, false, 4),
                       Stored("mOldTag", stringKey, true, 8), // gone since
                       Stored("mLeaf", KeyOf(LeafType()), true, 16),
                       Stored("mLeaves", KeyOf(arrayType), true, 16),
                       Stored("mScale", KeyOf(GetMetaClassDescription<float>()), false, 4),
                       Stored("mBare", stringKey, false, 8),
                   });
    const ByteVector leafLayout = LayoutFile(LeafType(), kOldLeaf,
                                             {
                                                 Stored("mValue", intKey, false, 4),
                                                 Stored("mbFlag", intKey, false, 4), // now a bool
                                                 Stored("mName", stringKey, true, 8),
                                                 Stored("mGone", 0xDEADBEEFull, false, 3),
                                             });
    ByteVector section1;
    PutU32(section1, 7);
    ByteVector tag;
    PutString(tag, "old");
    PutBlock(section1, tag);
    PutBlock(section1, OldLeafBytes(5, true, "leaf"));
    ByteVector array;
    PutU32(array, 2);
    for (const ByteVector& leaf : {OldLeafBytes(1, false, "one"), OldLeafBytes(2, true, "two")}) {
        array.insert(array.end(), leaf.begin(), leaf.end());
    }
    PutBlock(section1, array);
    PutFloat(section1, 2.5f);
    PutString(section1, "bare");
    const ByteVector file =
        MakeFile({{KeyOf(NodeType()), kOldNode},
                  {KeyOf(LeafType()), kOldLeaf},
                  {KeyOf(arrayType), MetaClassDescription::GetSerializedVersionInfo(arrayType)->mVersionCrc}},
                 section1);
    return older_layout_fuzz::Join(0, {nodeLayout, leafLayout}, file);
}

// The classes a chain walks, outermost first, and the older version each is stored at.
std::vector<std::pair<MetaClassDescription*, uint32_t>> ChainClasses() {
    return {{NodeType(), kOldNode},
            {LeafType(), kOldLeaf},
            {GetMetaClassDescription<layout_object_fuzz::Link<0>>(), 0x100},
            {GetMetaClassDescription<layout_object_fuzz::Link<1>>(), 0x101},
            {GetMetaClassDescription<layout_object_fuzz::Link<2>>(), 0x102},
            {GetMetaClassDescription<layout_object_fuzz::Link<3>>(), 0x103}};
}

// Layouts in which each class of the chain holds 32 members of the next, none of which the class
// has any more, and the last class holds nothing: 32^5 members, none taking a byte, for a read
// of the first without a bound.
std::vector<ByteVector> ChainLayouts() {
    const auto classes = ChainClasses();
    std::vector<ByteVector> layouts;
    for (size_t level = 0; level < classes.size(); ++level) {
        layouts.push_back(LayoutFile(classes[level].first, classes[level].second,
                                     level + 1 < classes.size()
                                         ? GoneMembersOf(classes[level + 1].first, 32)
                                         : std::vector<SerializedVersionInfo::MemberDesc>{}));
    }
    return layouts;
}

ByteVector NodeChainInput() {
    std::vector<ClassEntry> table;
    for (const auto& [type, version] : ChainClasses()) {
        table.push_back({KeyOf(type), version});
    }
    return older_layout_fuzz::Join(0, ChainLayouts(), MakeFile(table, ByteVector(16, 0)));
}

// A ".prop" holding a Node and an int32, written by the engine, with the Node's class table
// entry (and the Leaf's, when chained) changed to the older versions.
ByteVector PropertySetInput(bool chain) {
    PropertySet set;
    set.SetKeyValue(Symbol("node"), FilledNode());
    set.SetKeyValue(Symbol("n"), int32_t{4});
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
    ByteVector file =
        serialized_object_fuzz::WriteObject(&set, setType, older_layout_fuzz::SerializeOf(setType));
    EXPECT_TRUE(SetTableVersion(file, KeyOf(NodeType()), kOldNode));
    if (chain) {
        const auto classes = ChainClasses();
        EXPECT_TRUE(SetTableVersion(file, KeyOf(LeafType()), kOldLeaf));
        for (size_t level = 2; level < classes.size(); ++level) {
            AddTableEntry(file, KeyOf(classes[level].first), classes[level].second);
        }
        return older_layout_fuzz::Join(layout_object_fuzz::kPropertySetObject, ChainLayouts(), file);
    }
    return older_layout_fuzz::Join(layout_object_fuzz::kPropertySetObject,
                                   {CurrentMembersAt(NodeType(), kOldNode)}, file);
}

// A current Node whose array holds records laid over each other: each Leaf's name block is
// 4 bytes long (no content), while the text inside claims the 4 bytes after it as its length and
// runs 4144 bytes past the block; its mbFlag ('0') is the first byte of that length, so the next
// record starts 9 bytes on, and so on. A reader that let a text run past its block and then
// moved back to the block's end would read those 4144 bytes again for every one of the 300
// records: work that grows with the square of the file.
constexpr int32_t kOverlappingLeaves = 300;
ByteVector OverlappingTextsNodeFile() {
    const uint8_t period[9] = {0x10, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x30};
    ByteVector leaves;
    PutU32(leaves, static_cast<uint32_t>(kOverlappingLeaves));
    for (size_t i = 0; i < kOverlappingLeaves * sizeof(period) + 0x1030 + 16; ++i) {
        leaves.push_back(period[i % sizeof(period)]);
    }
    ByteVector leaf; // mLeaf, well formed
    PutU32(leaf, 5);
    ByteVector name;
    PutString(name, "leaf");
    PutBlock(leaf, name);
    leaf.push_back('1');
    ByteVector section1;
    PutU32(section1, 1); // mCount
    PutBlock(section1, leaf);
    PutBlock(section1, leaves); // mLeaves
    PutU64(section1, Symbol("id").GetCRC());
    PutFloat(section1, 2.5f);
    PutString(section1, "bare");
    MetaClassDescription* arrayType = GetMetaClassDescription<DCArray<Leaf>>();
    return MakeFile({Current(NodeType()), Current(LeafType()), Current(arrayType),
                     Current(GetMetaClassDescription<Symbol>())},
                    section1, ByteVector(4, 0));
}

std::vector<std::pair<const char*, ByteVector>> Seeds() {
    return {
        {"engine-node-current", older_layout_fuzz::Join(0, {}, WrittenNode())},
        {"hand-node-older", OlderNodeInput()},
        {"hand-node-chain", NodeChainInput()},
        {"engine-prop-older", PropertySetInput(false)},
        {"engine-prop-chain", PropertySetInput(true)},
        {"hand-node-overlapping-texts", older_layout_fuzz::Join(0, {}, OverlappingTextsNodeFile())},
    };
}

TEST_F(LayoutObjectFuzzReplay, Corpus) {
    test::ReplayFuzzCorpus("LayoutObject", LayoutObjectFuzzCheck);
}

TEST_F(LayoutObjectFuzzReplay, MutatedCorpusAndSeeds) {
    for (const auto& [name, input] : Seeds()) {
        EXPECT_EQ(LayoutObjectFuzzCheck(input.data(), input.size()), nullptr) << name;
    }
    test::ReplayMutatedFuzzCorpus("LayoutObject", 35, 1500, LayoutObjectFuzzCheck);
}

// The seeds read as they were made to: the older Node in full (a member gone since skipped, a
// converted one, an unknown one skipped by its size, a member added since left as constructed),
// the ".prop" through its older Node layout, and the chains fail after the members their
// bytes allow.
TEST_F(LayoutObjectFuzzReplay, SeedsReadAsMade) {
    {
        Node node;
        const char* failure = nullptr;
        ASSERT_EQ(older_layout_fuzz::ReadChecked(LoadInput(OlderNodeInput()), &node, NodeType(), failure),
                  MetaOpResult_Succeed);
        EXPECT_EQ(failure, nullptr);
        EXPECT_EQ(node.mCount, 7);
        EXPECT_EQ(node.mLeaf.mValue, 5);
        EXPECT_TRUE(node.mLeaf.mbFlag);
        EXPECT_EQ(node.mLeaf.mName, "leaf");
        ASSERT_EQ(node.mLeaves.GetSize(), 2);
        EXPECT_EQ(node.mLeaves[1].mName, "two");
        EXPECT_TRUE(node.mLeaves[1].mbFlag);
        EXPECT_FALSE(node.mLeaves[0].mbFlag);
        EXPECT_EQ(node.mScale, 2.5f);
        EXPECT_EQ(node.mBare, "bare");
        EXPECT_TRUE(node.mId.IsEmpty());
    }
    {
        PropertySet set;
        const char* failure = nullptr;
        ASSERT_EQ(older_layout_fuzz::ReadChecked(LoadInput(PropertySetInput(false)), &set,
                                                 GetMetaClassDescription<PropertySet>(), failure),
                  MetaOpResult_Succeed);
        EXPECT_EQ(failure, nullptr);
        const Node* node = set.GetKeyValue<Node>(Symbol("node"), false);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->mLeaves[0].mName, "one");
        EXPECT_EQ(node->mBare, "bare");
    }
    for (const bool prop : {false, true}) {
        SCOPED_TRACE(prop ? "through a .prop" : "a Node");
        MetaStream meta;
        ASSERT_TRUE(meta.Attach(LoadInput(prop ? PropertySetInput(true) : NodeChainInput()),
                                MetaStream::eMetaStream_Read, nullptr));
        MetaClassDescription* type = prop ? GetMetaClassDescription<PropertySet>() : NodeType();
        PropertySet set;
        Node node;
        void* object = prop ? static_cast<void*>(&set) : static_cast<void*>(&node);
        EXPECT_NE(older_layout_fuzz::SerializeOf(type)(object, type, nullptr, &meta), MetaOpResult_Succeed);
        // Every member visited up to the bound, none after.
        EXPECT_LE(meta.GetOlderLayoutMembersVisited(),
                  MetaStream::kOlderLayoutMemberAllowance +
                      MetaStream::kOlderLayoutMembersPerByte * meta.GetSize());
        EXPECT_GE(meta.GetOlderLayoutMembersVisited(), MetaStream::kOlderLayoutMemberAllowance);
        meta.Close();
    }
}

// The records laid over each other fail at the first text that runs past its block, and the
// read takes no byte twice.
TEST_F(LayoutObjectFuzzReplay, TextsRunningPastTheirBlocksAreNotReadAgain) {
    const ByteVector file = OverlappingTextsNodeFile();
    MetaStream meta;
    ASSERT_TRUE(meta.Attach(serialized_object_fuzz::StreamOf(file.data(), file.size()),
                            MetaStream::eMetaStream_Read, nullptr));
    Node node;
    EXPECT_NE(older_layout_fuzz::SerializeOf(NodeType())(&node, NodeType(), nullptr, &meta),
              MetaOpResult_Succeed);
    EXPECT_TRUE(meta.HasReadError());
    EXPECT_EQ(node.mLeaf.mName, "leaf");
    EXPECT_LE(meta.GetBytesRead(), meta.GetSize());
    EXPECT_LE(node.mLeaves.GetSize(), 1);
    meta.Close();
}

// Writes the seed files of the corpus when ENGINE_WRITE_FUZZ_CORPUS is set (run with
// --gtest_also_run_disabled_tests).
TEST_F(LayoutObjectFuzzReplay, DISABLED_WriteSeedCorpus) {
    if (std::getenv("ENGINE_WRITE_FUZZ_CORPUS") == nullptr) {
        GTEST_SKIP();
    }
    for (const auto& [name, input] : Seeds()) {
        WriteCorpusFile("LayoutObject", name, input);
    }
}

} // namespace layout_object_fuzz_replay_test
