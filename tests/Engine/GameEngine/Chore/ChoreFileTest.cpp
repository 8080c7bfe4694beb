// The chore file tests over the hand-made chore of HandMadeChoreFile.h.
#include "Engine/GameEngine/Chore/HandMadeChoreFile.h"
#include "GameEngine/Chore/ChoreFuzzCheck.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace chore_test {
namespace {

using namespace MetaSerializeTestSupport;
using namespace hand_made_chore;

class ChoreFileTest : public ChoreFixture {};

// The version CRCs worked out by hand are those of the chore classes' descriptions: a changed
// member list shows here before any file misreads.
TEST_F(ChoreFileTest, HandWorkedLayoutsMatchTheDescriptions) {
    for (const ClassEntry& entry : Classes(Form{})) {
        MetaClassDescription* type = MetaClassDescription::FindByTypeCrc(entry.mKey);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(entry.mVersionCrc, Current(type).mVersionCrc)
            << MetaClassDescription::GetTypeNameString(type).c_str();
    }
}

TEST_F(ChoreFileTest, HandMadeChoreReadsResolvesAndWritesBack) {
    Chore chore;
    const ReadResult read = Read(AsRead(), &chore, Type<Chore>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_EQ(chore.mName, String("talk.chore"));
    EXPECT_EQ(chore.mChoreSceneFile, String("hall.scene"));
    EXPECT_FLOAT_EQ(chore.mLength, 4.0f);
    ASSERT_EQ(chore.GetNumResources(), 3);
    ASSERT_EQ(chore.GetNumAgents(), 2);
    EXPECT_EQ(chore.mNumResources, 3);
    EXPECT_EQ(chore.mNumAgents, 2);

    // The walk path, one segment of each kind.
    ASSERT_EQ(chore.mWalkPaths.size(), 1u);
    const WalkPath& path = chore.mWalkPaths.begin()->second;
    ASSERT_EQ(path.GetNumSegments(), 3);
    EXPECT_EQ(path.GetSegmentKind(0), WalkPath::eSegmentStraight);
    EXPECT_EQ(path.GetSegmentKind(1), WalkPath::eSegmentHermite);
    EXPECT_EQ(path.GetSegmentKind(2), WalkPath::eSegmentAnimationDriven);

    // The animation resource: blocks, group weight and its two control curves.
    ChoreResource* wave = chore.GetResource(0);
    EXPECT_EQ(wave->mResName, Symbol("wave.anm"));
    ASSERT_EQ(wave->mBlocks.GetSize(), 2);
    EXPECT_FLOAT_EQ(wave->mBlocks[1].mStartTime, 2.5f);
    EXPECT_TRUE(wave->mBlocks[1].mbLoopingBlock);
    EXPECT_FLOAT_EQ(wave->mResourceGroupInclude[Symbol("faces")], 0.5f);
    auto* time = dynamic_cast<KeyframedValue<float>*>(wave->FindControlValue(Symbol("time"), 1));
    auto* contribution =
        dynamic_cast<KeyframedValue<float>*>(wave->FindControlValue(Symbol("contribution"), 2));
    ASSERT_NE(time, nullptr);
    ASSERT_NE(contribution, nullptr);
    EXPECT_EQ(contribution->mSamples.GetSize(), 2);
    EXPECT_FLOAT_EQ(time->mSamples[1].mValue, 0.5f);

    // The embedded master cut: an uncached record, locked and never unloaded, whose chore has
    // this chore as its base; its resource from the base chore now names the base chore.
    ChoreResource* cutResource = chore.GetResource(1);
    EXPECT_TRUE(cutResource->mbEmbedded);
    HandleObjectInfo* record = cutResource->mhObject.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->IsUncached());
    EXPECT_EQ(record->GetLockCount(), 1);
    EXPECT_TRUE(record->HasFlags(HandleObjectInfo::eNonPurgable));
    auto* cut = static_cast<Chore*>(cutResource->mhObject.GetObject());
    ASSERT_NE(cut, nullptr);
    ASSERT_EQ(chore.GetCutList().GetSize(), 1);
    EXPECT_EQ(chore.GetMasterCut(), cut);
    EXPECT_EQ(cut->GetBaseChore(), &chore);
    EXPECT_EQ(cut->GetMasterCut(), cut) << "a cut plays its base chore's master cut";
    EXPECT_EQ(cut->GetOwnCacheRecord(), record);
    ASSERT_EQ(cut->GetNumResources(), 1);
    EXPECT_EQ(*cut->GetResource(0)->mhObject.GetObjectName(), Symbol("talk.chore"));
    EXPECT_EQ(cut->GetAgent(0)->mpChore, cut);

    // The disabled resource from the base chore with its clip filter and remap.
    ChoreResource* sub = chore.GetResource(2);
    EXPECT_FALSE(sub->mbEnabled);
    PerAgentClipResourceFilter* filter = sub->GetClipFilter();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->mIncludedAgents.size(), 1u);
    Map<String, String>* remap = sub->GetAgentRemap();
    ASSERT_NE(remap, nullptr);
    EXPECT_EQ((*remap)[String("Alice")], String("Bob"));

    // The agents.
    ChoreAgent* alice = chore.GetAgent(0);
    EXPECT_EQ(alice->mAgentName, String("Alice"));
    EXPECT_TRUE(alice->mAttachment.mbDoAttach);
    EXPECT_EQ(alice->mAttachment.mAttachToNode, String("seat"));
    EXPECT_FLOAT_EQ(alice->mAttachment.mAttachPos.y, 0.5f);
    EXPECT_FALSE(alice->mAgentEnabledRule.IsEmpty());
    EXPECT_EQ(alice->mAABinding.mActorName, String("alice_actor"));
    EXPECT_EQ(alice->mpChore, &chore);
    EXPECT_EQ(chore.FindAgentIndex(Symbol("BOB")), 1);
    EXPECT_TRUE(chore.GetAgent(1)->mAgentEnabledRule.IsEmpty());

    // The control curves go back in their own version, keys and all: every record comes back
    // as it was read, and the version table names the curve's inner classes as well.
    const WriteResult written = Write(&chore, Type<Chore>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(written.mFile, AsReadWritten()) << "written\n"
                                              << Hex(written.mFile) << "\nexpected\n"
                                              << Hex(AsReadWritten());
    Chore curves;
    ASSERT_EQ(Read(written.mFile, &curves, Type<Chore>()).mResult, MetaOpResult_Succeed);
    auto* timeAgain =
        dynamic_cast<KeyframedValue<float>*>(curves.GetResource(0)->FindControlValue(Symbol("time"), 1));
    ASSERT_NE(timeAgain, nullptr);
    EXPECT_EQ(timeAgain->mSamples.GetSize(), 2);
    EXPECT_EQ(curves.GetResource(0)->mControlAnimation.mVersion, 3);
    EXPECT_EQ(Write(&curves, Type<Chore>()).mFile, AsReadWritten());

    // A chore whose control animation holds no values writes it in the current version.
    Chore again;
    const ReadResult reread = Read(AsWritten(), &again, Type<Chore>());
    ASSERT_EQ(reread.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(reread.mbConsumedSection);
    EXPECT_EQ(Write(&again, Type<Chore>()).mFile, AsWritten());
}

TEST_F(ChoreFileTest, VersionZeroRecordsNameTheirClassesByText) {
    // A chore whose one resource, of version 0, embeds a chore named by class texts.
    ChoreBytes out;
    ChoreMembers(out, "old.chore", Chore::kFlag_BackgroundLoop, 1, 0, "", false, 0);
    out.U32(0); // mVersion 0
    out.Sym("inner.chore");
    out.Float(1.0f);
    out.U32(1);
    out.U32(0);
    out.TextBlock("");
    out.HandleBlock("inner.chore", Type<Chore>());
    ControlAnimation(out, false);
    size_t block = out.Begin();
    out.U32(0);
    out.End(block);
    for (bool value : {false, true, true, false, false, true, false, false}) {
        out.Bool(value);
    }
    EmptyPropertySet(out);
    block = out.Begin();
    out.U32(0);
    out.End(block);
    block = out.Begin();
    out.U32(0);
    out.End(block);
    out.Text("Chore"); // the concrete class, as text
    out.Text("Chore"); // the handle's class, as text
    ChoreMembers(out, "inner.chore", Chore::kFlag_BackgroundLoop, 0, 0, "", false, 0);
    Chore chore;
    const ReadResult read =
        Read(MakeFile(Classes(Form{}), out.mData, out.SymbolTexts()), &chore, Type<Chore>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    ASSERT_EQ(chore.GetNumResources(), 1);
    auto* inner = static_cast<Chore*>(chore.GetResource(0)->mhObject.GetObject());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->mName, String("inner.chore"));
    EXPECT_EQ(chore.GetResource(0)->mVersion, 0);
    // Written again the record is version 2, its classes named by Symbols.
    Write(&chore, Type<Chore>());
    EXPECT_EQ(chore.GetResource(0)->mVersion, 2);
}

TEST_F(ChoreFileTest, DamagedChoresFailCleanly) {
    struct Case {
        const char* mWhat;
        ByteVector mFile;
    };
    auto with = [](auto change) {
        Form form;
        change(form);
        return TalkChore(form);
    };
    // The file with its first section cut short: a header that says so, the section ending 300
    // bytes early (inside the second resource record).
    ByteVector truncated = AsRead();
    const ByteVector section = Section1(truncated);
    truncated = WithSection1(truncated, ByteVector(section.begin(), section.end() - 300));
    std::vector<Case> cases = {
        {"truncated", truncated},
        {"a resource count past the bytes", with([](Form& f) { f.mResourceCount = 100000; })},
        {"an agent count past the bytes", with([](Form& f) { f.mAgentCount = 0x7fffffff; })},
        {"a block count past the bytes", with([](Form& f) { f.mBlockCount = 0x10000000; })},
        {"a negative resource count", with([](Form& f) { f.mResourceCount = -1; })},
        {"a negative agent count", with([](Form& f) { f.mAgentCount = -5; })},
        {"an unknown embedded class", with([](Form& f) { f.mEmbeddedClass = Hash("NoSuchClass"); })},
        {"an embedded class unlike its handle's",
         with([](Form& f) { f.mEmbeddedClass = Type<Animation>()->mHash; })},
        {"a walk path holding a non-segment class",
         with([](Form& f) { f.mSegmentClass = Type<Chore>()->mHash; })},
    };
    for (const Case& test : cases) {
        Chore chore;
        const ReadResult read = Read(test.mFile, &chore, Type<Chore>());
        EXPECT_NE(read.mResult, MetaOpResult_Succeed) << test.mWhat;
        EXPECT_LE(chore.GetNumResources(), 3) << test.mWhat;
        EXPECT_EQ(chore.mNumResources, chore.GetNumResources()) << test.mWhat;
        // Destroyed at the end of the scope: whatever was made must go cleanly.
    }
}

TEST_F(ChoreFileTest, FuzzCorpusReplays) {
    test::ReplayFuzzCorpus("Chore", ChoreFuzzCheck);
    test::ReplayMutatedFuzzCorpus("Chore", 61u, 300, ChoreFuzzCheck);
}

// Writes the fuzz seeds into a folder named by CHORE_SEED_DIR: the file as read and as written
// (a hand-run helper: run with --gtest_also_run_disabled_tests).
TEST_F(ChoreFileTest, DISABLED_SeedFiles) {
    const char* folder = std::getenv("CHORE_SEED_DIR");
    if (folder == nullptr) {
        GTEST_SKIP() << "CHORE_SEED_DIR names no folder to write the seeds to";
    }
    for (const auto& [name, bytes] :
         {std::pair{"talk_curves", AsRead()}, std::pair{"talk_written", AsWritten()}}) {
        const std::string path = std::string(folder) + "/" + name;
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

} // namespace
} // namespace chore_test
