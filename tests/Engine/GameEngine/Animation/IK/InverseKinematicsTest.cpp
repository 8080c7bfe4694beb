// The IK animation objects: their descriptions (flags, members, operations, the "ik" extension
// and which class a lookup by it gives), hand-made files of each "ik" class read and written back
// byte for byte (an InverseKinematicsAttach writes no member data), damaged files refused
// cleanly, the fuzz corpus replayed; IK values' output weights; the chain of an
// InverseKinematics on an arm (values and records, the goal from rest and animated transforms);
// the attach goal; chain solvers only where the IK skeleton gives one; the particle objects
// copying IK nodes' transforms; the length and stop operations; the three module defaults.
#include "GameEngine/Animation/IK/InverseKinematics.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Animation/IKObjectFuzzCheck.h"
#include "GameEngine/Scene/Agent.h"
#include "IKModuleTestSupport.h"
#include "IKTestSupport.h"
#include "Meta/Reflection/ComputedValue.h"
#include "Meta/Reflection/MetaMemberDescription.h"
#include "Support/DescriptionInspection.h"
#include "Support/FuzzCorpus.h"
#include "Support/VirtualSlot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace inverse_kinematics_test {

using namespace MetaSerializeTestSupport;
using ik_module_test::IKModuleFixture;

// --- Descriptions ---------------------------------------------------------------------------------

TEST(InverseKinematicsTest, DescriptionsCarryTheStatedFlagsMembersAndOperations) {
    // One row per class. A null mpExtension means the class must have none, and the two lists are
    // compared whole and in order, so a member or operation added to a description or moved within
    // it fails here until the row follows.
    struct Row {
        MetaClassDescription* mpDescription;
        const char* mpExtension;
        bool mbNotSerialized;
        bool mbAbstract;
        std::vector<std::string> mMembers;
        std::vector<int32_t> mOperations;
    };
    // InverseKinematics is the one row that installs its own Serialize operation. The two base
    // classes are both not serialized and abstract, which is why the base-class members listed for
    // the three concrete classes add nothing to their files.
    const Row rows[] = {
        {GetMetaClassDescription<InverseKinematicsBase>(), nullptr, true, true, {}, {}},
        {GetMetaClassDescription<InverseKinematicsDerived>(), nullptr, true, true, {}, {}},
        {GetMetaClassDescription<InverseKinematics>(),
         "ik",
         false,
         false,
         {"Baseclass_InverseKinematicsDerived", "mhTargetAnimation"},
         {MetaOperation_Serialize, MetaOperation_GetLength, MetaOperation_AddToChoreInst}},
        {GetMetaClassDescription<InverseKinematicsAttach>(),
         nullptr,
         false,
         false,
         {"Baseclass_InverseKinematicsDerived"},
         {MetaOperation_GetLength, MetaOperation_AddToChoreInst}},
        {GetMetaClassDescription<ParticleInverseKinematics>(),
         "ik",
         false,
         false,
         {"Baseclass_InverseKinematicsBase"},
         {MetaOperation_GetLength, MetaOperation_AddToChoreInst}},
    };
    for (const Row& row : rows) {
        MetaClassDescription* description = row.mpDescription;
        SCOPED_TRACE(description->mpTypeName);
        if (row.mpExtension == nullptr) {
            EXPECT_EQ(description->mpExtension, nullptr);
        } else {
            ASSERT_NE(description->mpExtension, nullptr);
            EXPECT_STREQ(description->mpExtension, row.mpExtension);
        }
        EXPECT_EQ((description->GetFlags() & MetaFlag_NotSerialized) != 0, row.mbNotSerialized);
        EXPECT_EQ(test::MemberNames(description), row.mMembers);
        EXPECT_EQ(test::InstallationOrder(description), row.mOperations);
        if (!row.mMembers.empty()) {
            // The comparison is with the whole flag word, not a bit test, so the first member must
            // carry the base-class flag and nothing else.
            EXPECT_EQ(description->mpFirstMember->mFlags, static_cast<uint32_t>(MetaMemberFlag_BaseClass));
        }
        ASSERT_NE(description->mpObjectFunctions, nullptr);
        EXPECT_NE(description->mpObjectFunctions->mpCastToConcreteObject, nullptr);
        // New gives null for an abstract class, so the same call checks the abstract rows and
        // makes the object for the concrete ones.
        void* made = MetaClassDescription::New(description);
        EXPECT_EQ(made == nullptr, row.mbAbstract);
        if (made != nullptr) {
            // The concrete class is found through the base's description.
            MetaClassDescription* base = GetMetaClassDescription<InverseKinematicsBase>();
            void* object = static_cast<InverseKinematicsBase*>(
                static_cast<InverseKinematicsBase*>(made)); // every concrete class starts with its base
            // CastToConcreteObject starts from the base's description and reports the class
            // through this reference. Starting it at null means a cast that leaves it alone cannot
            // match the row's description.
            MetaClassDescription* concrete = nullptr;
            MetaClassDescription::CastToConcreteObject(base, object, concrete);
            EXPECT_EQ(concrete, description);
            // The object is held as a void pointer, so it has to be destroyed through the
            // description that made it; a plain delete would not know its type.
            MetaClassDescription::Delete(description, made);
        }
    }
    // The first member is the base class, so the target animation is the one after it. Its type is
    // the locking handle, and the stored layout built further down names that same type.
    const MetaMemberDescription* target = GetMetaClassDescription<InverseKinematics>()->mpFirstMember->mpNext;
    EXPECT_EQ(target->mpMemberType, GetMetaClassDescription<HandleLock<Animation>>());
}

// A lookup by "ik" gives InverseKinematics: the registration lists it before the particle class.
class InverseKinematicsRegistryTest : public ::testing::Test {
protected:
    // The registry is emptied before the test because the answer depends on registration order:
    // descriptions that earlier tests had already registered could otherwise come first. Emptying
    // it again afterwards keeps this test's order from reaching later ones.
    void SetUp() override { MetaClassDescription::ShutdownRegistry(); }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

TEST_F(InverseKinematicsRegistryTest, TheIKExtensionGivesTheClassRegisteredFirst) {
    RegisterAnimationTypes();
    EXPECT_EQ(MetaClassDescription::FindByExtension("ik"), GetMetaClassDescription<InverseKinematics>());
    // The extension is matched without regard to letter case.
    EXPECT_EQ(MetaClassDescription::FindByExtension("IK"), GetMetaClassDescription<InverseKinematics>());
}

// --- Stored forms ---------------------------------------------------------------------------------

// A file of one class whose layout has no stored member: the table's one entry, empty sections.
ByteVector EmptyObjectFile(const char* className) {
    // The class has a base-class member in its description but no stored one, since the base is
    // not serialized. The layout hash is therefore taken over an empty member list.
    return MakeFile({{Symbol(className).GetCRC(), LayoutCrc(true, {})}}, {}, {});
}

// The section of an InverseKinematics file: the target handle's block, holding the name's hash
// and, for a name, the class's hash.
ByteVector TargetSection(const char* targetName) {
    // The body of the handle's block is built apart from the section because PutBlock needs the
    // finished bytes to write their size in front of them.
    ByteVector handle;
    if (targetName == nullptr) {
        // No target is a zero hash alone. The class hash is left out, so the body is 8 bytes here
        // and 16 with a name; the byte-for-byte comparison after writing depends on this
        // difference.
        PutU64(handle, 0);
    } else {
        PutU64(handle, Symbol(targetName).GetCRC());
        PutU64(handle, GetMetaClassDescription<Animation>()->mHash);
    }
    ByteVector section;
    PutBlock(section, handle);
    return section;
}

// An InverseKinematics file: the table lists the class (its layout is the target handle alone,
// blocked) and Symbol (the handle's name, one unblocked 64-bit member, written without a block);
// section 2 holds the name's text length, 0.
ByteVector InverseKinematicsFile(const ByteVector& section1) {
    // Only the target handle counts in the layout, although the description lists two members,
    // because the base class is not serialized. The member's name, type and blocked flag all go
    // into the layout hash, so a change to any of them in the class must be repeated here.
    const std::vector<StoredMember> layout = {
        {"mhTargetAnimation", GetMetaClassDescription<HandleLock<Animation>>(), true}};
    ByteVector section2;
    PutU32(section2, 0);
    return MakeFile({{Symbol("InverseKinematics").GetCRC(), LayoutCrc(true, layout)},
                     {Symbol("Symbol").GetCRC(),
                      LayoutCrc(false, {{"mCrc64", GetMetaClassDescription<uint64_t>(), false}})}},
                    section1, section2);
}
// Builds a well-formed file for a target name, or for no target when given null. The overload
// above takes raw section bytes, which lets the damaged-file test pass a section that is cut short
// or lies about its size.
ByteVector InverseKinematicsFile(const char* targetName) {
    return InverseKinematicsFile(TargetSection(targetName));
}

// Puts one byte in front of a file, the form IKObjectFuzzCheck reads: in the tests here 0 goes
// with InverseKinematics, 1 with InverseKinematicsAttach and 2 with ParticleInverseKinematics. The
// check returns null when it found nothing wrong and a message otherwise.
ByteVector WithSelector(uint8_t selector, const ByteVector& file) {
    ByteVector input = {selector};
    input.insert(input.end(), file.begin(), file.end());
    return input;
}

TEST(InverseKinematicsTest, TheAttachAndParticleClassesWriteNoMemberData) {
    {
        const ByteVector file = EmptyObjectFile("InverseKinematicsAttach");
        InverseKinematicsAttach attach;
        // The object gets recognisable values before the read. A file without member data must
        // leave them all as they are, which IsMarked confirms; on a freshly made object, a read
        // that put defaults back would go unnoticed.
        IKObjectFuzz::Mark(attach);
        const ReadResult read = Read(file, &attach, GetMetaClassDescription<InverseKinematicsAttach>());
        EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
        // An empty section still has to be consumed, or whatever follows it in a stream would be
        // read from the wrong place.
        EXPECT_TRUE(read.mbConsumedSection);
        EXPECT_TRUE(IKObjectFuzz::IsMarked(attach));
        const WriteResult written = Write(&attach, GetMetaClassDescription<InverseKinematicsAttach>());
        EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
        EXPECT_EQ(written.mFile, file) << Hex(written.mFile) << "\n" << Hex(file);
        // The size is the file's plus one for the selector byte. The temporary vector lives until
        // the end of the full expression, so its data stays valid for the whole call.
        EXPECT_EQ(IKObjectFuzzCheck(WithSelector(1, file).data(), file.size() + 1), nullptr);
    }
    {
        const ByteVector file = EmptyObjectFile("ParticleInverseKinematics");
        ParticleInverseKinematics particle;
        IKObjectFuzz::Mark(particle);
        const ReadResult read = Read(file, &particle, GetMetaClassDescription<ParticleInverseKinematics>());
        EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
        EXPECT_TRUE(IKObjectFuzz::IsMarked(particle));
        const WriteResult written = Write(&particle, GetMetaClassDescription<ParticleInverseKinematics>());
        EXPECT_EQ(written.mFile, file) << Hex(written.mFile) << "\n" << Hex(file);
        EXPECT_EQ(IKObjectFuzzCheck(WithSelector(2, file).data(), file.size() + 1), nullptr);
    }
}

// Reading a target handle by name needs the object cache and the registered types, which this
// fixture sets up; the classes without member data are tested above without it.
class InverseKinematicsFileTest : public IKModuleFixture {};

TEST_F(InverseKinematicsFileTest, AnInverseKinematicsFileStoresOnlyItsTargetAnimation) {
    // The animation is put in the cache under the name whose hash the file stores, so the handle
    // read back resolves to this very object. Its length of 2.5 differs from the fallback of 1,
    // which lets the length check below tell the two apart.
    auto* walk = new Animation();
    walk->mLength = 2.5f;
    const HandleBase walkHandle = CacheLoaded("walk.anm", walk);
    for (const char* target : {static_cast<const char*>(nullptr), "walk.anm"}) {
        SCOPED_TRACE(target != nullptr ? target : "no target");
        const ByteVector file = InverseKinematicsFile(target);
        // The file's table also carries the layout hash of Symbol. Checking the hand-made hash
        // against the registered one first makes a change to Symbol show up here, not just as an
        // unexplained failure to read.
        EXPECT_EQ(Current(GetMetaClassDescription<Symbol>()).mVersionCrc,
                  LayoutCrc(false, {{"mCrc64", GetMetaClassDescription<uint64_t>(), false}}));
        InverseKinematics ik;
        // The chain length comes from the property keys and not from the file, so a value set
        // before the read must still be there after it.
        ik.mChainLength = 4;
        const ReadResult read = Read(file, &ik, GetMetaClassDescription<InverseKinematics>());
        ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
        EXPECT_TRUE(read.mbConsumedSection);
        EXPECT_EQ(ik.mChainLength, 4);
        EXPECT_EQ(ik.mhTargetAnimation.GetObject(), target != nullptr ? walk : nullptr);
        const WriteResult written = Write(&ik, GetMetaClassDescription<InverseKinematics>());
        EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
        // Writing the object just read must give the input back exactly. The hex of both files is
        // printed on failure because the difference is often a single length or hash.
        EXPECT_EQ(written.mFile, file) << Hex(written.mFile) << "\n" << Hex(file);
        EXPECT_EQ(IKObjectFuzzCheck(WithSelector(0, file).data(), file.size() + 1), nullptr);

        // The length operation: the target's, or 1 without one.
        float length = -1.0f;
        // The operation is fetched from the description and called as a plain function with the
        // object, its class, a null context and a pointer to the answer. A null result would mean
        // that the class installs no such operation.
        MetaOperation getLength = MetaClassDescription::GetOperationSpecialization(
            GetMetaClassDescription<InverseKinematics>(), MetaOperation_GetLength);
        ASSERT_NE(getLength, nullptr);
        EXPECT_EQ(getLength(&ik, GetMetaClassDescription<InverseKinematics>(), nullptr, &length),
                  MetaOpResult_Succeed);
        EXPECT_EQ(length, target != nullptr ? 2.5f : 1.0f);
    }
}

TEST(InverseKinematicsTest, DamagedFilesFailCleanly) {
    const ByteVector good = InverseKinematicsFile(static_cast<const char*>(nullptr));
    // Each input below starts from a well-formed file and spoils one thing, so that the reader
    // gets as far as the spoiled part and does not stop at an earlier fault.
    ByteVector wrongMagic = good;
    wrongMagic[0] = 'X';
    ByteVector hugeTable = good;
    // The bytes at 16 and 19 are the lowest and highest of the 32-bit class count, which turns the
    // 2 classes of the table into more than two thousand million.
    hugeTable[16] = 0xFF;
    hugeTable[19] = 0x7F;
    ByteVector longSection = good;
    longSection[5] = 0x10; // section 1 claims 4 KiB more than there is
    ByteVector cut = TargetSection(nullptr);
    // The section ends with the 8 bytes of the zero hash. Dropping 5 leaves 3, while the block's
    // own size still promises the whole handle.
    cut.resize(cut.size() - 5);
    const ByteVector shortSection = InverseKinematicsFile(cut); // the handle's block cut
    ByteVector claimsMore = TargetSection(nullptr);
    claimsMore[3] = 0x7F;
    const ByteVector hugeBlock = InverseKinematicsFile(claimsMore); // the block claims 2 GiB
    ByteVector otherLayout = good;
    // After the 4-byte class count at 16 and the 8-byte class hash at 20, byte 28 is the first of
    // the layout hash of InverseKinematics. Flipping it leaves a known class stored in a layout
    // that does not match the current one.
    otherLayout[28] ^= 0xFF;
    struct Damaged {
        const char* mName;
        ByteVector mBytes;
    };
    const Damaged inputs[] = {{"empty", {}},
                              {"two bytes", {'6', 'V'}},
                              {"wrong magic", wrongMagic},
                              {"huge class count", hugeTable},
                              {"section past the end", longSection},
                              {"short section", shortSection},
                              {"huge block", hugeBlock},
                              {"other layout", otherLayout}};
    for (const Damaged& bad : inputs) {
        SCOPED_TRACE(bad.mName);
        // Each damaged input runs under every class's selector and also under 3, one past those
        // used above, so a file is also read as a class it was not made for.
        for (uint8_t selector = 0; selector < 4; ++selector) {
            const ByteVector input = WithSelector(selector, bad.mBytes);
            EXPECT_EQ(IKObjectFuzzCheck(input.data(), input.size()), nullptr) << int(selector);
        }
        InverseKinematicsAttach attach;
        // Failing is not enough: a refused file must leave the object as it was. The marks show a
        // read that changed a field before it gave up.
        IKObjectFuzz::Mark(attach);
        // Read reports through this reference, so null afterwards means that it raised no
        // complaint. That is separate from whether the bytes were accepted.
        const char* failure = nullptr;
        IKObjectFuzz::Read(metastream_fuzz::StreamOf(bad.mBytes.data(), bad.mBytes.size()), attach, failure);
        EXPECT_EQ(failure, nullptr);
        EXPECT_TRUE(IKObjectFuzz::IsMarked(attach));
    }
}

TEST(InverseKinematicsTest, TheFuzzCorpusReadsCleanly) {
    test::ReplayFuzzCorpus("IKObject", IKObjectFuzzCheck);
    test::ReplayMutatedFuzzCorpus("IKObject", 61u, 300, IKObjectFuzzCheck);
}

// --- Values and operations ------------------------------------------------------------------------

TEST(InverseKinematicsTest, AnIKValueGivesItsWeightTimesTheContributionAndLeavesTheRest) {
    // The value keeps a plain pointer to its owner, so the owner is declared first and outlives
    // it.
    ParticleInverseKinematics owner;
    IKAnimatedValue value(&owner, Symbol("wrist_L"));
    EXPECT_EQ(value.GetValueKindByte(), IKAnimatedValue::kValueKind);
    EXPECT_NE(value.mFlags & AnimationValueInterfaceBase::eValueFlag_Homogeneous, 0u);
    EXPECT_EQ(value.GetValueClassDescription(), GetMetaClassDescription<Transform>());
    EXPECT_EQ(value.mValue, Transform());
    EXPECT_EQ(value.mWeight, 0.0f);
    // The contribution out is weight times contribution, and the remainder left to other values is
    // 1 minus the weight, whatever the contribution. With weight 0.25 and contribution 0.8 that
    // gives 0.2 and 0.75; with weight 1 and contribution 0.5 it gives 0.5 and 0.
    struct Case {
        float mWeight, mContribution, mOut, mRemainder;
    };
    const Case cases[] = {{0.25f, 0.8f, 0.2f, 0.75f}, {0.0f, 1.0f, 0.0f, 1.0f}, {1.0f, 0.5f, 0.5f, 0.0f}};
    value.mValue = Transform(Quaternion(0.0f, 0.0f, 1.0f, 0.0f), Vector3(1.0f, 2.0f, 3.0f));
    for (const Case& c : cases) {
        value.mWeight = c.mWeight;
        ComputedValue<Transform> out;
        // No controller and time 0 are enough, because the answer comes from the stored transform
        // and weight alone.
        value.ComputeValue(&out, nullptr, 0.0f, &c.mContribution);
        EXPECT_FLOAT_EQ(out.mTranslationContribution, c.mOut) << c.mWeight;
        EXPECT_FLOAT_EQ(out.mRotationContribution, c.mOut) << c.mWeight;
        EXPECT_FLOAT_EQ(out.mAdditiveFactor, c.mRemainder) << c.mWeight;
        // The transform goes out unscaled even at weight 0; only the contributions carry the
        // weight.
        EXPECT_EQ(out.mValue, value.mValue);
    }
    std::unique_ptr<AnimationValueInterfaceBase> clone(value.Clone());
    auto* copy = dynamic_cast<IKAnimatedValue*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mName, Symbol("wrist_L"));
    EXPECT_EQ(copy->mpOwner, &owner);
    // The last case left the source's weight at 1, so this also tells a copied weight from the 0
    // of a newly made value.
    EXPECT_EQ(copy->mWeight, 1.0f);
    EXPECT_EQ(copy->mValue, value.mValue);
    EXPECT_EQ(copy->mFlags, value.mFlags);
}

TEST(InverseKinematicsTest, LengthAndStopOperationsAnswerPerClass) {
    struct Row {
        MetaClassDescription* mpDescription;
        float mLength;
    };
    const Row rows[] = {{GetMetaClassDescription<InverseKinematicsAttach>(), 1.0f},
                        {GetMetaClassDescription<ParticleInverseKinematics>(), 0.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mpDescription->mpTypeName);
        void* object = MetaClassDescription::New(row.mpDescription);
        ASSERT_NE(object, nullptr);
        // The cast from a void pointer holds only because each concrete class begins with its
        // InverseKinematicsBase part.
        auto* ik = static_cast<InverseKinematicsBase*>(object);
        // The added value gives the stop operation something to let go of; without it both classes
        // would end with no values and could not be told apart.
        ik->mAnimation.AddValue(new IKAnimatedValue(ik, Symbol("arm_L")));
        float length = -1.0f;
        MetaOperation getLength =
            MetaClassDescription::GetOperationSpecialization(row.mpDescription, MetaOperation_GetLength);
        ASSERT_NE(getLength, nullptr);
        EXPECT_EQ(getLength(object, row.mpDescription, nullptr, &length), MetaOpResult_Succeed);
        EXPECT_EQ(length, row.mLength);
        // A null place for the answer is an error, not a query that quietly succeeds.
        EXPECT_EQ(getLength(object, row.mpDescription, nullptr, nullptr), MetaOpResult_Error);
        // The operation registered as AddToChoreInst is the one that stops the object: on a chain
        // class it empties the value list, and it needs neither a context nor an argument.
        MetaOperation stop =
            MetaClassDescription::GetOperationSpecialization(row.mpDescription, MetaOperation_AddToChoreInst);
        ASSERT_NE(stop, nullptr);
        EXPECT_EQ(stop(object, row.mpDescription, nullptr, nullptr), MetaOpResult_Succeed);
        // The chain class lets go of its values; the particle class keeps them.
        EXPECT_EQ(ik->mAnimation.mValues.GetSize(), row.mLength == 0.0f ? 1 : 0);
        MetaClassDescription::Delete(row.mpDescription, object);
    }
}

// --- Objects on an arm ----------------------------------------------------------------------------

// A Transform joint value that answers one transform.
class FixedTransformValue final : public AnimationValueInterfaceBase {
public:
    // Kind 3 is what the chain's own IK values report as well, so the kind byte cannot tell the
    // two apart. GetIKValue still gives null for a value of this class, which the particle test
    // relies on.
    FixedTransformValue(const Symbol& name, const Transform& value) : mValue(value) {
        mName = name;
        SetValueKind(3);
    }
    MetaClassDescription* GetValueClassDescription() override { return GetMetaClassDescription<Transform>(); }
    // The output is untyped, so the caller has to pass the record that matches
    // GetValueClassDescription, a ComputedValue of Transform. The contribution is read without a
    // check and must be given.
    void ComputeValue(void* out, PlaybackController*, float, const float* contribution) override {
        auto& record = *static_cast<ComputedValue<Transform>*>(out);
        record.mValue = mValue;
        record.SetContribution(*contribution);
    }
    Transform mValue;
};

// A chain solver that records what it is told.
class RecordingSolver final : public IKChainSolver {
public:
    // The count of deletions lives outside the solver, since the tests read it after the solver is
    // gone. The counter has to outlive every solver that points to it.
    explicit RecordingSolver(int32_t* deletions) : mpDeletions(deletions) {}
    ~RecordingSolver() override { ++*mpDeletions; }
    // Each call appends, so the size of mGoals is the number of frames in which the object really
    // drove the solver, and the tests use it to prove that a frame was skipped.
    void SetGoal(const Transform& goal, const Transform& worldGoal) override {
        mGoals.push_back(goal);
        mWorldGoals.push_back(worldGoal);
    }
    void Reset() override { ++mResets; }

    int32_t* mpDeletions;
    std::vector<Transform> mGoals;
    std::vector<Transform> mWorldGoals;
    int32_t mResets = 0;
};

class InverseKinematicsArmTest : public IKModuleFixture {
protected:
    // Opens a scene with one agent on the arm skeleton and takes its skeleton instance. The static
    // records are cleared here because they outlast the fixture object and would carry one test's
    // solvers into the next.
    void SetUp() override {
        IKModuleFixture::SetUp();
        OpenWith("room.scene", {{"man", mSkeletal}});
        mpMan = AgentNamed("man");
        mpInstance = SkeletonInstance::Of(mpMan);
        ASSERT_NE(mpInstance, nullptr);
        mpController = new PlaybackController();
        mpController->mLength = 10.0f;
        sRequests.clear();
        sDeletions = 0;
    }
    void TearDown() override {
        // The controller is let go before the base class kills all playback and shuts the modules
        // down; held as a member, it would otherwise keep its reference until after the teardown.
        mpController = nullptr;
        IKModuleFixture::TearDown();
    }

    // The solver hook of an IK skeleton that hands out chain solvers.
    struct Request {
        // What the object asked for, and the solver it was given. The pointer does not own the
        // solver: the IK object deletes it on stop or destruction, after which it must not be
        // followed.
        Symbol mJoint;
        int32_t mCount;
        bool mbFlag;
        RecordingSolver* mpSolver;
    };
    // The hook is a plain function pointer and cannot carry a fixture, which is why it records
    // into static members. The returned solver belongs to the IK object that asked for it.
    static IKChainSolver* GiveSolver(SkeletonInstance*, const Symbol* joint, int32_t count, bool flag) {
        auto* solver = new RecordingSolver(&sDeletions);
        sRequests.push_back({*joint, count, flag, solver});
        return solver;
    }
    // Caches an animation holding the given joint values and returns its handle. An empty list
    // still makes a real target, which matters because without a target no chain is built at all.
    Handle<Animation> MakeTarget(std::vector<FixedTransformValue*> values) {
        auto* animation = new Animation();
        animation->mLength = 3.0f;
        for (FixedTransformValue* value : values) {
            animation->AddValue(value);
        }
        return Handle<Animation>(CacheLoaded("target" + std::to_string(++mTargets) + ".anm", animation));
    }
    Handle<PropertySet> ChainKeys(const char* joint, int32_t length, bool flag) {
        // MakeTarget and ChainKeys share one counter, so each cached object gets a name of its
        // own, such as target1.anm and then chain2.prop. A repeated name would put a second object
        // in the first one's place.
        Handle<PropertySet> set = MakeSet("chain" + std::to_string(++mTargets) + ".prop");
        PropertySet* keys = PropertySet::LoadSet(set);
        keys->SetKeyValue(InverseKinematics::kIKChainJoint, Symbol(joint));
        keys->SetKeyValue(InverseKinematics::kIKChainLength, length);
        keys->SetKeyValue(InverseKinematics::kIKChainFlag, flag);
        return set;
    }
    // Gives the names in the order of the values, which for a chain runs from the chain joint up
    // towards the root.
    static std::vector<Symbol> ValueNames(const InverseKinematicsBase& ik) {
        std::vector<Symbol> names;
        for (int32_t i = 0; i < ik.mAnimation.mValues.GetSize(); ++i) {
            names.push_back(ik.mAnimation.mValues[i]->mName);
        }
        return names;
    }

    static inline std::vector<Request> sRequests;
    static inline int32_t sDeletions = 0;
    Agent* mpMan = nullptr;
    SkeletonInstance* mpInstance = nullptr;
    Ptr<PlaybackController> mpController;
    int32_t mTargets = 0;
};

TEST_F(InverseKinematicsArmTest, AChainOfThreeMakesThreeValuesAndRecordsUpToTheRoot) {
    InverseKinematics ik;
    // An empty animation, so the chain is built but none of its records finds a value for its
    // joint.
    ik.mhTargetAnimation = MakeTarget({});
    // The target is set and Bind called before SetUp, which reads the chain keys, makes the
    // values, builds the records and asks for a solver.
    ik.Bind(mpInstance, mpController.Get(), ChainKeys("wrist_L", 3, true));
    ik.SetUp();
    EXPECT_EQ(ik.mChainJoint, Symbol("wrist_L"));
    EXPECT_EQ(ik.mChainLength, 3);
    EXPECT_TRUE(ik.mbChainFlag);
    EXPECT_EQ(ValueNames(ik), (std::vector<Symbol>{Symbol("wrist_L"), Symbol("elbow_L"), Symbol("arm_L")}));
    for (int32_t i = 0; i < 3; ++i) {
        IKAnimatedValue* value = ik.GetIKValue(i);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->mpOwner, &ik);
        EXPECT_EQ(value->GetValueKindByte(), 3u);
    }
    const char* chain[] = {"wrist_L", "elbow_L", "arm_L", "spine1", "Root"};
    // The chain length limits only the values. The records go on to the root, because the goal is
    // composed from every joint between the root and the chain joint: three values here, but five
    // records.
    ASSERT_EQ(ik.GetChain().size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(ik.GetChain()[i].mpJoint, mpInstance->FindNodeEntry(Symbol(chain[i]))) << chain[i];
        EXPECT_EQ(ik.GetChain()[i].mpTargetValue, nullptr) << chain[i];
    }
    // The particle skeleton hands out no solver: nothing to drive, nothing is given a weight.
    EXPECT_EQ(ik.GetChainSolver(), nullptr);
    ik.Update();
    ik.PushPose();
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ik.GetIKValue(i)->mWeight, 0.0f);
    }
    // The marks go on the three joints.
    ik.MarkJoints();
    EXPECT_NE(mpInstance->FindNodeEntry(Symbol("elbow_L"))->mFlags & SklNodeData::eFlag_IKDriven, 0);
    // The spine has a chain record but no value, so it stays unmarked: the marks follow the chain
    // length and not the records.
    EXPECT_EQ(mpInstance->FindNodeEntry(Symbol("spine1"))->mFlags & SklNodeData::eFlag_IKDriven, 0);
}

TEST_F(InverseKinematicsArmTest, TheGoalComposesRestAndAnimatedTransformsFromTheRoot) {
    const Quaternion quarter(0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)); // 90 degrees about z
    InverseKinematics ik;
    ik.mhTargetAnimation = MakeTarget({});
    ik.Bind(mpInstance, mpController.Get(), ChainKeys("wrist_L", 1, false));
    ik.SetUp();
    // At rest: the wrist's rest place in the frame of the root's parent.
    ik_test::ExpectNear(ik.ComputeGoal().mTrans, Vector3(0.9f, 1.5f, 0.0f), "rest goal");

    // The target turns the arm a quarter about z at its own place, given in animation space: the
    // arm's translations are read at twice their size and turned a quarter about z.
    SklNodeData* arm = mpInstance->FindNodeEntry(Symbol("arm_L"));
    arm->mTranslationScale = Vector3(2.0f, 2.0f, 2.0f);
    arm->mTranslationRotation = quarter;
    // Doubled, the position is (0.3, -0.3, 0), and a quarter turn about z makes it (0.3, 0.3, 0),
    // exactly the arm's rest offset. Only the rotation therefore changes the goal, and a missed
    // scale or turn would shift it.
    ik.mhTargetAnimation = MakeTarget(
        {new FixedTransformValue(Symbol("arm_L"), Transform(quarter, Vector3(0.15f, -0.15f, 0.0f)))});
    // The records take their target values when the chain is built, so a new target has no effect
    // until BuildChain runs again.
    ik.BuildChain();
    ASSERT_EQ(ik.GetChain().size(), 5u);
    // Building again makes the chain's values afresh rather than adding to them.
    EXPECT_EQ(ValueNames(ik), std::vector<Symbol>{Symbol("wrist_L")});
    EXPECT_NE(ik.GetChain()[2].mpTargetValue, nullptr);
    const Transform goal = ik.ComputeGoal();
    // The arm stays at (0.3, 1.5, 0). Its quarter turn makes the two offsets of 0.3 along x below
    // it point along y, which puts the elbow at y 1.8 and the wrist at 2.1.
    ik_test::ExpectNear(goal.mTrans, Vector3(0.3f, 2.1f, 0.0f), "animated goal");
    ik_test::ExpectSameRotation(goal.mRot, quarter, "animated goal");
}

TEST_F(InverseKinematicsArmTest, ChainSolversAreAskedForAndDrivenOnlyWhenTheIKSkeletonGivesOne) {
    IKSkeletonHooks::Get().mpCreateChainSolver = &GiveSolver;
    {
        InverseKinematics ik;
        ik.mhTargetAnimation = MakeTarget({});
        ik.Bind(mpInstance, mpController.Get(), ChainKeys("elbow_L", 2, true));
        ik.SetUp();
        // The solver is asked for once, in SetUp, with the joint, length and flag of the keys;
        // updates reuse it.
        ASSERT_EQ(sRequests.size(), 1u);
        EXPECT_EQ(sRequests[0].mJoint, Symbol("elbow_L"));
        EXPECT_EQ(sRequests[0].mCount, 2);
        EXPECT_TRUE(sRequests[0].mbFlag);
        RecordingSolver* solver = sRequests[0].mpSolver;
        EXPECT_EQ(ik.GetChainSolver(), solver);
        // Two steps forward must not reset the solver. Only the third update, whose time of 1 is
        // below the 3 seen last, counts as playback going back.
        mpController->mTime = 2.0f;
        ik.Update();
        mpController->mTime = 3.0f;
        ik.Update();
        EXPECT_EQ(solver->mResets, 0);
        mpController->mTime = 1.0f; // the playback went back
        ik.Update();
        EXPECT_EQ(solver->mResets, 1);
        EXPECT_EQ(ik.GetLastControllerTime(), 1.0f);
        // The update that reset the solver also gave it a goal, so the frame of a loop or rewind
        // is not lost.
        ASSERT_EQ(solver->mGoals.size(), 3u);
        ik_test::ExpectNear(solver->mGoals[0].mTrans, Vector3(0.6f, 1.5f, 0.0f), "elbow goal");
        // The stop operation deletes the solver and the values.
        MetaOperation stop = MetaClassDescription::GetOperationSpecialization(
            GetMetaClassDescription<InverseKinematics>(), MetaOperation_AddToChoreInst);
        EXPECT_EQ(stop(&ik, GetMetaClassDescription<InverseKinematics>(), nullptr, nullptr),
                  MetaOpResult_Succeed);
        // From here the solver pointer no longer refers to a live object, so its records had to be
        // read before the stop.
        EXPECT_EQ(sDeletions, 1);
        EXPECT_EQ(ik.GetChainSolver(), nullptr);
        EXPECT_EQ(ik.mAnimation.mValues.GetSize(), 0);
    }
    // A missing target or instance gives no chain and asks for no solver.
    {
        InverseKinematics ik;
        // This object gets no target, and the count of requests must stay at the 1 left by the
        // block above.
        ik.Bind(mpInstance, mpController.Get(), ChainKeys("elbow_L", 2, false));
        ik.SetUp();
        EXPECT_TRUE(ik.GetChain().empty());
        EXPECT_EQ(ik.mAnimation.mValues.GetSize(), 0);
        EXPECT_EQ(sRequests.size(), 1u);
    }
    // A chain joint that is no joint gives no values.
    {
        InverseKinematics ik;
        ik.mhTargetAnimation = MakeTarget({});
        // The skeleton has no joint of this name, so there is nowhere for the chain to start, even
        // with a target and an instance in place.
        ik.Bind(mpInstance, mpController.Get(), ChainKeys("tail", 2, false));
        ik.SetUp();
        EXPECT_TRUE(ik.GetChain().empty());
        EXPECT_EQ(ik.mAnimation.mValues.GetSize(), 0);
    }
    // Destroying an object deletes its solver.
    const int32_t before = sDeletions;
    {
        InverseKinematics ik;
        ik.mhTargetAnimation = MakeTarget({});
        ik.Bind(mpInstance, mpController.Get(), ChainKeys("wrist_L", 1, false));
        ik.SetUp();
        EXPECT_NE(ik.GetChainSolver(), nullptr);
    }
    EXPECT_EQ(sDeletions, before + 1);
}

TEST_F(InverseKinematicsArmTest, AnAttachToTheDefaultAgentAndNodeFollowsItsOwnRootNode) {
    IKSkeletonHooks::Get().mpCreateChainSolver = &GiveSolver;
    Handle<PropertySet> keys = MakeSet("attach.prop");
    // The defaults name both the agent and the node as "default"; the two lines after them change
    // only the chain, so the attach point stays at those defaults.
    InverseKinematicsAttach::BuildDefaults(*PropertySet::LoadSet(keys));
    PropertySet::LoadSet(keys)->SetKeyValue(InverseKinematics::kIKChainJoint, Symbol("wrist_L"));
    PropertySet::LoadSet(keys)->SetKeyValue(InverseKinematics::kIKChainLength, int32_t{2});
    InverseKinematicsAttach attach;
    attach.Bind(mpInstance, mpController.Get(), keys);
    attach.SetUp();
    EXPECT_EQ(ValueNames(attach), (std::vector<Symbol>{Symbol("wrist_L"), Symbol("elbow_L")}));
    ASSERT_EQ(sRequests.size(), 1u);
    // The attach defaults hold no chain flag key, and a missing flag reads as false.
    EXPECT_FALSE(sRequests[0].mbFlag);
    // The default agent is the one that owns the skeleton instance, and the default node is that
    // agent's own node.
    EXPECT_EQ(attach.FindAttachNode(), mpMan->mpNode.Get());
    attach.Update();
    RecordingSolver* solver = sRequests[0].mpSolver;
    ASSERT_EQ(solver->mGoals.size(), 1u);
    // The agent's node relative to the instance's root node, which sits on it: the identity.
    ik_test::ExpectNear(solver->mGoals[0].mTrans, Vector3(0.0f, 0.0f, 0.0f), "attach goal");
    ik_test::ExpectSameRotation(solver->mGoals[0].mRot, Quaternion::Identity, "attach goal");

    // An agent or node that does not exist skips the solver for the frame.
    attach.OnAttachAgent(Symbol("nobody"));
    EXPECT_EQ(attach.FindAttachNode(), nullptr);
    attach.Update();
    // The agent is put right before the node is made wrong, so the second skipped frame can only
    // come from the missing node.
    attach.OnAttachAgent(Symbol("man"));
    attach.OnAttachNode(Symbol("no such node"));
    EXPECT_EQ(attach.FindAttachNode(), nullptr);
    attach.Update();
    // Still the single goal from the first update: neither of the two updates without an attach
    // node reached the solver.
    EXPECT_EQ(solver->mGoals.size(), 1u);
    attach.OnAttachNode(Symbol("elbow_L"));
    EXPECT_EQ(attach.FindAttachNode(), mpInstance->FindNodeEntry(Symbol("elbow_L"))->mpNode.Get());

    // Releasing lets go of the keys: a key change reaches the object no more.
    attach.Release();
    EXPECT_EQ(attach.GetSkeletonInstance(), nullptr);
    EXPECT_EQ(attach.GetController(), nullptr);
    PropertySet::LoadSet(keys)->SetKeyValue(InverseKinematics::kIKChainLength, int32_t{9});
    // Key changes are delivered when the pending callbacks run. Without this call the check below
    // would pass even if the object were still listening to its keys.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(attach.mChainLength, 2);
}

TEST_F(InverseKinematicsArmTest, ObjectsWhoseSkeletonInstanceWentTellTheirSolversNothing) {
    IKSkeletonHooks::Get().mpCreateChainSolver = &GiveSolver;
    InverseKinematics ik;
    ik.mhTargetAnimation = MakeTarget({new FixedTransformValue(Symbol("arm_L"), Transform())});
    ik.Bind(mpInstance, mpController.Get(), ChainKeys("wrist_L", 2, false));
    ik.SetUp();
    Handle<PropertySet> keys = MakeSet("attach_named.prop");
    InverseKinematicsAttach::BuildDefaults(*PropertySet::LoadSet(keys));
    // The agent is named and not left at its default, so the attach node can still be found once
    // the instance is gone. That leaves the missing instance as the only reason for the skipped
    // goal.
    PropertySet::LoadSet(keys)->SetKeyValue(InverseKinematicsAttach::kAttachAgent, Symbol("man"));
    InverseKinematicsAttach attach;
    attach.Bind(mpInstance, mpController.Get(), keys);
    attach.SetUp();
    // The requests are in the order of the two SetUp calls: index 0 belongs to the chain object
    // and index 1 to the attach.
    ASSERT_EQ(sRequests.size(), 2u);
    ASSERT_EQ(ik.GetChain().size(), 5u);
    ik.Update();
    attach.Update();
    ASSERT_EQ(sRequests[0].mpSolver->mGoals.size(), 1u);
    ASSERT_EQ(sRequests[1].mpSolver->mGoals.size(), 1u);

    // The instance goes with the node's object data; the chain records pointed into its joints
    // and the attach goal is relative to its root: neither object computes a goal any more.
    mpMan->mpNode->DeleteAllObjData();
    // The fixture's plain pointer does not learn that the instance was deleted, so it is cleared
    // by hand. The IK objects notice by themselves, as the next check shows.
    mpInstance = nullptr;
    ASSERT_EQ(ik.GetSkeletonInstance(), nullptr);
    ASSERT_NE(attach.FindAttachNode(), nullptr);
    ik.Update();
    attach.Update();
    // The update drops the records instead of only skipping them, since they would point at joints
    // that no longer exist.
    EXPECT_TRUE(ik.GetChain().empty());
    EXPECT_EQ(sRequests[0].mpSolver->mGoals.size(), 1u);
    EXPECT_EQ(sRequests[1].mpSolver->mGoals.size(), 1u);
    ik_test::ExpectNear(ik.ComputeGoal().mTrans, Vector3(0.0f, 0.0f, 0.0f), "goal without instance");
}

TEST_F(InverseKinematicsArmTest, JointTransformsFromTheIKSkeletonGoIntoAnimationSpace) {
    // A lambda without captures converts to the plain function pointer that the hook needs. It
    // answers for the elbow alone, and false means that the IK skeleton has no transform for that
    // joint.
    IKSkeletonHooks::Get().mpGetJointTransform = [](SkeletonInstance*, const Symbol* joint, Transform& out) {
        if (*joint != Symbol("elbow_L")) {
            return false;
        }
        out = Transform(Quaternion(0.0f, 1.0f, 0.0f, 0.0f), Vector3(2.0f, 4.0f, 6.0f));
        return true;
    };
    SklNodeData* elbow = mpInstance->FindNodeEntry(Symbol("elbow_L"));
    elbow->mTranslationScale = Vector3(2.0f, 2.0f, 2.0f);
    elbow->mTranslationRotation = Quaternion(0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f));
    InverseKinematicsAttach attach;
    Handle<PropertySet> keys = MakeSet("attach.prop");
    PropertySet::LoadSet(keys)->SetKeyValue(InverseKinematics::kIKChainJoint, Symbol("wrist_L"));
    PropertySet::LoadSet(keys)->SetKeyValue(InverseKinematics::kIKChainLength, int32_t{2});
    attach.Bind(mpInstance, mpController.Get(), keys);
    attach.SetUp();
    attach.PushPose();
    // Values run from the chain joint upwards, so index 0 is the wrist and index 1 the elbow.
    IKAnimatedValue* wrist = attach.GetIKValue(0);
    IKAnimatedValue* value = attach.GetIKValue(1);
    ASSERT_NE(value, nullptr);
    // A joint without an answer keeps weight 0 and so leaves the pose to the animation, while the
    // elbow takes over fully with weight 1. No chain solver is needed for this.
    EXPECT_EQ(wrist->mWeight, 0.0f);
    EXPECT_EQ(value->mWeight, 1.0f);
    // (1, 2, 3) turned back a quarter about z: (2, -1, 3).
    ik_test::ExpectNear(value->mValue.mTrans, Vector3(2.0f, -1.0f, 3.0f), "animation-space position");
    attach.ClearWeights();
    EXPECT_EQ(value->mWeight, 0.0f);
}

TEST(InverseKinematicsTest, ParticleObjectsCopyTheIKNodesByJointIndex) {
    // The rig provides joints and IK nodes without an agent or scene. It is declared before the
    // objects bound to its instance, so it outlives them.
    ik_test::Rig rig;
    const int32_t root = rig.Add(Symbol("Root"), -1, Vector3(0.0f, 1.0f, 0.0f));
    const int32_t spine = rig.Add(Symbol("spine1"), root, Vector3(0.0f, 1.5f, 0.0f));
    rig.Entry(spine)->mTranslationScale = Vector3(0.5f, 0.5f, 0.5f);
    const Quaternion half(0.0f, 1.0f, 0.0f, 0.0f);
    rig.Pose(spine, half, Vector3(1.0f, 2.0f, 3.0f));
    ParticleInverseKinematics particle;
    // PushPose needs only the instance, so the controller and the keys are left empty.
    particle.Bind(rig.Instance(), nullptr, Handle<PropertySet>());
    particle.mAnimation.AddValue(new IKAnimatedValue(&particle, Symbol("Root")));
    particle.mAnimation.AddValue(new FixedTransformValue(Symbol("other"), Transform()));
    // The position in the value list picks the joint and the name plays no part: a value called
    // "third" looks for joint 2, and the rig has only joints 0 and 1.
    particle.mAnimation.AddValue(new IKAnimatedValue(&particle, Symbol("third")));
    particle.PushPose();
    IKAnimatedValue* first = particle.GetIKValue(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mWeight, 1.0f);
    ik_test::ExpectNear(first->mValue.mTrans, Vector3(0.0f, 1.0f, 0.0f), "root");
    // Value 1 is no IK value and is skipped; value 2 has no joint 2.
    EXPECT_EQ(particle.GetIKValue(1), nullptr);
    EXPECT_EQ(particle.GetIKValue(2)->mWeight, 0.0f);
    // Joint 1 through a value at index 1 of another object.
    ParticleInverseKinematics second;
    second.Bind(rig.Instance(), nullptr, Handle<PropertySet>());
    second.mAnimation.AddValue(new IKAnimatedValue(&second, Symbol("a")));
    second.mAnimation.AddValue(new IKAnimatedValue(&second, Symbol("b")));
    second.PushPose();
    // The node's position in model space, (1, 2, 3), divided by the scale of 0.5. It is not taken
    // relative to the root at (0, 1, 0), which would have given a y of 2.
    ik_test::ExpectNear(second.GetIKValue(1)->mValue.mTrans, Vector3(2.0f, 4.0f, 6.0f), "scaled back");
    ik_test::ExpectSameRotation(second.GetIKValue(1)->mValue.mRot, half, "rotation");
    second.ClearWeights();
    EXPECT_EQ(second.GetIKValue(1)->mWeight, 0.0f);
}

TEST(InverseKinematicsTest, TheModuleDefaultsHoldTheirKeys) {
    PropertySet chain;
    InverseKinematics::BuildDefaults(chain);
    // The number of keys is checked along with their values, so a default added without a matching
    // check here is noticed.
    EXPECT_EQ(chain.GetNumKeys(false), 3);
    EXPECT_EQ(*chain.GetKeyValue<Symbol>(InverseKinematics::kIKChainJoint, false), Symbol("root"));
    EXPECT_EQ(*chain.GetKeyValue<int32_t>(InverseKinematics::kIKChainLength, false), 1);
    EXPECT_FALSE(*chain.GetKeyValue<bool>(InverseKinematics::kIKChainFlag, false));
    PropertySet attach;
    InverseKinematicsAttach::BuildDefaults(attach);
    EXPECT_EQ(attach.GetNumKeys(false), 4);
    EXPECT_EQ(*attach.GetKeyValue<Symbol>(InverseKinematics::kIKChainJoint, false), Symbol("root"));
    EXPECT_EQ(*attach.GetKeyValue<int32_t>(InverseKinematics::kIKChainLength, false), 1);
    // The key is spelled out here and not taken from a constant, which ties the test to the text
    // itself: a key is found by its name's hash, so even a changed space would lose existing
    // settings.
    EXPECT_EQ(*attach.GetKeyValue<Symbol>(Symbol("Attach Agent"), false), Symbol("default"));
    EXPECT_EQ(*attach.GetKeyValue<Symbol>(InverseKinematicsAttach::kIKAttachNode, false), Symbol("default"));
    PropertySet particle;
    ParticleInverseKinematics::BuildDefaults(particle);
    EXPECT_EQ(particle.GetNumKeys(false), 1);
    EXPECT_EQ(*particle.GetKeyValue<Symbol>(Symbol("Attach Agent"), false), Symbol("default"));
}

// The IK objects' interface keeps its slots: the class queries that the description's cast
// calls are 6 and 7, after ClearWeights, which each class supplies.
TEST(InverseKinematicsTest, TheBaseInterfaceHoldsItsSlotsWithTheClassQueriesAtSixAndSeven) {
    using Base = InverseKinematicsBase;
    // The list follows the order of declaration. A virtual method put in between moves the ones
    // after it to other slots, and the two class queries at the end have to stay where the cast
    // expects them.
    const std::vector<test::NamedSlot> slots = {
        {"Release", test::VirtualSlot(&Base::Release)},
        {"Update", test::VirtualSlot(&Base::Update)},
        {"PushPose", test::VirtualSlot(&Base::PushPose)},
        {"ClearWeights", test::VirtualSlot(&Base::ClearWeights)},
        {"SetUp", test::VirtualSlot(&Base::SetUp)},
        {"GetObjectMetaClassDescription", test::VirtualSlot(&Base::GetObjectMetaClassDescription)},
        {"GetMetaObjectPointer", test::VirtualSlot(&Base::GetMetaObjectPointer)},
    };
    test::ExpectSlotsInOrder(slots);
    // Weights cleared through the base reach each class's own clearing.
    ik_test::Rig rig;
    rig.Add(Symbol("Root"), -1, Vector3(0.0f, 1.0f, 0.0f));
    ParticleInverseKinematics particle;
    particle.Bind(rig.Instance(), nullptr, Handle<PropertySet>());
    particle.mAnimation.AddValue(new IKAnimatedValue(&particle, Symbol("Root")));
    particle.PushPose();
    // A new value already has weight 0, so the check after clearing means something only once the
    // push is known to have set it to 1.
    ASSERT_EQ(particle.GetIKValue(0)->mWeight, 1.0f);
    // The call goes through the base reference and so through the virtual table, which shows that
    // the slot leads to the particle class's own clearing.
    static_cast<Base&>(particle).ClearWeights();
    EXPECT_EQ(particle.GetIKValue(0)->mWeight, 0.0f);
}

} // namespace inverse_kinematics_test
