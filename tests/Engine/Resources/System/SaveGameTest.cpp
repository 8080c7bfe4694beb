// The save record's serialized form: a record written through a real MetaStream matches bytes
// made by hand from the member layout and reads back from them, a new agent entry is the
// identity placement, and bad counts are refused without a crash or a huge allocation.
#include "Resources/System/SaveGame.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include "Meta/Stream/SerializedVersionInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace save_game_test {

using namespace MetaSerializeTestSupport;

class SaveGameTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        MetaClassDescription::ShutdownRegistry();
        SerializedVersionInfo::ShutdownDatabase();
    }
};

SaveGame MakeRecord() {
    SaveGame record;
    record.mLuaDoFile = "chapter2.lua";
    SaveGame::AgentInfo agent;
    agent.mAgentName = Symbol("guard");
    agent.mSceneName = Symbol("hall");
    agent.mPosition = Vector3(1.0f, 2.0f, 3.0f);
    agent.mQuaternion = Quaternion(0.0f, 0.6f, 0.0f, 0.8f);
    agent.mbAttached = true;
    agent.mAttachedToAgent = Symbol("cart");
    record.mAgentInfo.Push(agent);
    record.mRuntimePropNames.insert(Symbol("guard runtime"));
    record.mEnabledDynamicSets.insert(Symbol("Episode 2"));
    return record;
}

void PutSymbol(ByteVector& bytes, const char* text) {
    PutU64(bytes, Symbol(text).GetCRC());
}

// Section 1 of MakeRecord's file: every member in order, each in a block except the symbols,
// vectors and booleans, whose classes are written bare.
ByteVector RecordSection() {
    ByteVector section;
    ByteVector script;
    PutString(script, "chapter2.lua");
    PutBlock(section, script);

    ByteVector agents;
    PutU32(agents, 1); // element count
    PutSymbol(agents, "guard");
    PutSymbol(agents, "hall");
    for (float value : {1.0f, 2.0f, 3.0f, 0.0f, 0.6f, 0.0f, 0.8f}) {
        PutFloat(agents, value);
    }
    agents.push_back('1'); // mbAttached
    PutSymbol(agents, "cart");
    PutU64(agents, 0); // mAttachedToNode: the root node
    PutBlock(section, agents);

    ByteVector runtime;
    PutU32(runtime, 1);
    PutSymbol(runtime, "guard runtime");
    PutBlock(section, runtime);

    ByteVector dynamic;
    PutU32(dynamic, 1);
    PutSymbol(dynamic, "Episode 2");
    PutBlock(section, dynamic);
    return section;
}

uint32_t U32At(const ByteVector& bytes, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

uint64_t U64At(const ByteVector& bytes, size_t at) {
    uint64_t value = 0;
    std::memcpy(&value, bytes.data() + at, 8);
    return value;
}

TEST_F(SaveGameTest, WritesTheMemberLayoutAndReadsItBack) {
    MetaClassDescription* type = GetMetaClassDescription<SaveGame>();
    EXPECT_STREQ(type->mpExtension, "save");
    SaveGame record = MakeRecord();
    const WriteResult written = Write(&record, type);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Section1(written.mFile), RecordSection());

    // The class table names the record and its element type with their version checksums.
    const uint32_t classes = U32At(written.mFile, 16);
    bool sawRecord = false;
    bool sawAgent = false;
    for (uint32_t index = 0; index < classes; ++index) {
        const uint64_t key = U64At(written.mFile, 20 + 12 * static_cast<size_t>(index));
        const uint32_t crc = U32At(written.mFile, 28 + 12 * static_cast<size_t>(index));
        for (MetaClassDescription* listed : {type, GetMetaClassDescription<SaveGame::AgentInfo>()}) {
            if (key == listed->mHash) {
                EXPECT_EQ(crc, MetaClassDescription::GetSerializedVersionInfo(listed)->mVersionCrc);
                (listed == type ? sawRecord : sawAgent) = true;
            }
        }
    }
    EXPECT_TRUE(sawRecord);
    EXPECT_TRUE(sawAgent);

    SaveGame read;
    const ReadResult result = Read(written.mFile, &read, type);
    ASSERT_EQ(result.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(result.mbConsumedSection);
    EXPECT_EQ(read.mLuaDoFile, record.mLuaDoFile);
    ASSERT_EQ(read.mAgentInfo.GetSize(), 1);
    const SaveGame::AgentInfo& agent = read.mAgentInfo[0];
    EXPECT_EQ(agent.mAgentName, Symbol("guard"));
    EXPECT_EQ(agent.mSceneName, Symbol("hall"));
    EXPECT_EQ(agent.mPosition, Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(agent.mQuaternion.y, 0.6f);
    EXPECT_EQ(agent.mQuaternion.w, 0.8f);
    EXPECT_TRUE(agent.mbAttached);
    EXPECT_EQ(agent.mAttachedToAgent, Symbol("cart"));
    EXPECT_TRUE(agent.mAttachedToNode.IsEmpty());
    EXPECT_EQ(read.mRuntimePropNames.size(), 1u);
    EXPECT_TRUE(read.mRuntimePropNames.contains(Symbol("guard runtime")));
    EXPECT_EQ(read.mEnabledDynamicSets.size(), 1u);
    EXPECT_TRUE(read.mEnabledDynamicSets.contains(Symbol("Episode 2")));

    EXPECT_EQ(Write(&read, type).mFile, written.mFile);
}

TEST_F(SaveGameTest, EmptySaveStillNamesItsScript) {
    SaveGame record;
    record.mLuaDoFile = "intro.lua";
    const WriteResult written = Write(&record, GetMetaClassDescription<SaveGame>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    ByteVector expected;
    ByteVector script;
    PutString(script, "intro.lua");
    PutBlock(expected, script);
    for (int member = 0; member < 3; ++member) {
        ByteVector empty;
        PutU32(empty, 0);
        PutBlock(expected, empty);
    }
    EXPECT_EQ(Section1(written.mFile), expected);
}

TEST_F(SaveGameTest, NewAgentEntryIsTheIdentityPlacement) {
    MetaClassDescription* type = GetMetaClassDescription<SaveGame::AgentInfo>();
    auto* made = static_cast<SaveGame::AgentInfo*>(MetaClassDescription::New(type));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->mAgentName.IsEmpty());
    EXPECT_TRUE(made->mSceneName.IsEmpty());
    EXPECT_EQ(made->mPosition, Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(made->mQuaternion.x, 0.0f);
    EXPECT_EQ(made->mQuaternion.w, 1.0f);
    EXPECT_FALSE(made->mbAttached);
    EXPECT_TRUE(made->mAttachedToAgent.IsEmpty());
    EXPECT_TRUE(made->mAttachedToNode.IsEmpty());
    MetaClassDescription::Delete(type, made);
}

TEST_F(SaveGameTest, HugeCountsAreRefused) {
    MetaClassDescription* type = GetMetaClassDescription<SaveGame>();
    SaveGame record = MakeRecord();
    ByteVector file = Write(&record, type).mFile;
    const ByteVector section = Section1(file);
    ASSERT_FALSE(section.empty());
    const size_t sectionStart = 20 + 12 * size_t{U32At(file, 16)};
    // The agent count follows the script's block and the array's block length.
    const size_t countAt = sectionStart + U32At(section, 0) + 4;
    // A count beyond the bytes left, or one more element than stored, fails; a negative count
    // is no elements, and the reader goes on at the end of the array's block.
    struct Case {
        uint32_t mCount;
        bool mbSucceeds;
    };
    for (const Case& c : {Case{0x7FFFFFFFu, false}, Case{2u, false}, Case{0x80000000u, true}}) {
        ByteVector bad = file;
        std::memcpy(bad.data() + countAt, &c.mCount, 4);
        SaveGame read;
        const ReadResult result = Read(bad, &read, type);
        EXPECT_EQ(result.mResult == MetaOpResult_Succeed, c.mbSucceeds) << c.mCount;
        EXPECT_LE(read.mAgentInfo.GetSize(), 2) << c.mCount;
        if (c.mbSucceeds) {
            EXPECT_EQ(read.mAgentInfo.GetSize(), 0);
            EXPECT_TRUE(read.mEnabledDynamicSets.contains(Symbol("Episode 2")));
        }
    }
}

} // namespace save_game_test
