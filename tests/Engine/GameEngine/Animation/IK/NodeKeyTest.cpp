// The node keys of inverse kinematics: the checked downcasts of every class and the description
// each answers through the base, the values a new key starts with (the linked key's parent
// reference frame), the six joint keys' descriptions with their members in stored group order
// and their named values, hand-made files of each joint key and of the root key (section bytes
// and layout checks worked out from the group order) read and written back byte for byte, text
// conversion that makes no text and changes nothing, damaged files refused cleanly, and the
// node-key fuzz corpus replayed.
#include "GameEngine/Animation/IK/NodeKey.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Animation/NodeKeyFuzzCheck.h"
#include "Meta/Reflection/MetaMemberDescription.h"
#include "Support/DescriptionInspection.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace node_key_test {
using namespace MetaSerializeTestSupport;

// --- Downcasts and defaults ----------------------------------------------------------------------

TEST(NodeKeyTest, EachClassAnswersOnlyItsOwnDowncastAndJointKeyLeavesAnswerGetJointKey) {
    RootKey root;
    PivotJointKey pivot;
    BallJointKey ball;
    HingeJointKey hinge;
    BallTwistJointKey ballTwist;
    LinkedBallTwistJointKey linked;
    PlaceableBallTwistJointKey placeable;
    NodeKey base;
    JointKey plainJoint; // not a key of its own: answers null even for GetJointKey
    // One row for each class. The own pointer is kept as void* so that it can be compared with the
    // result of whichever downcast answers, whatever its type.
    struct Row {
        const char* mName;
        NodeKey* mpKey;
        void* mpOwn; // what the class's own downcast must give
        bool mbJoint;
        MetaClassDescription* mpDescription; // null: the class is not described
    };
    const Row rows[] = {
        {"NodeKey", &base, nullptr, false, nullptr},
        {"RootKey", &root, &root, false, GetMetaClassDescription<RootKey>()},
        {"JointKey", &plainJoint, nullptr, false, nullptr},
        {"PivotJointKey", &pivot, &pivot, true, GetMetaClassDescription<PivotJointKey>()},
        {"BallJointKey", &ball, &ball, true, GetMetaClassDescription<BallJointKey>()},
        {"HingeJointKey", &hinge, &hinge, true, GetMetaClassDescription<HingeJointKey>()},
        {"BallTwistJointKey", &ballTwist, &ballTwist, true, GetMetaClassDescription<BallTwistJointKey>()},
        {"LinkedBallTwistJointKey", &linked, &linked, true,
         GetMetaClassDescription<LinkedBallTwistJointKey>()},
        {"PlaceableBallTwistJointKey", &placeable, &placeable, true,
         GetMetaClassDescription<PlaceableBallTwistJointKey>()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mName);
        NodeKey* key = row.mpKey;
        // Each result turns from a pointer to its own class into void*, so an answer has to match
        // the address of the object as that class, not merely be non-null.
        void* answers[] = {key->GetRootKey(),
                           key->GetPivotJointKey(),
                           key->GetBallJointKey(),
                           key->GetHingeJointKey(),
                           key->GetBallTwistJointKey(),
                           key->GetLinkedBallTwistJointKey(),
                           key->GetPlaceableBallTwistJointKey()};
        int nonNull = 0;
        for (void* answer : answers) {
            if (answer != nullptr) {
                ++nonNull;
                EXPECT_EQ(answer, row.mpOwn);
            }
        }
        // Counting the answers catches a key that also passes for a second kind, such as a
        // twisting key that answers as a ball key. The two base classes must give none.
        EXPECT_EQ(nonNull, row.mpOwn != nullptr ? 1 : 0);
        NodeKey* joint = key->GetJointKey();
        EXPECT_EQ(joint, row.mbJoint ? key : nullptr);
        // Code holding a key through the base (an IK node's key) finds its class and complete
        // object there; the description's cast gives the same answer.
        void* complete = row.mpOwn != nullptr ? row.mpOwn : static_cast<void*>(key);
        EXPECT_EQ(key->GetObjectMetaClassDescription(), row.mpDescription);
        EXPECT_EQ(key->GetMetaObjectPointer(), complete);
        // The cast takes the description and the object by reference and may replace both.
        // Starting from the concrete class it has nothing further to find, so both must come back
        // as they went in.
        if (row.mpDescription != nullptr) {
            void* object = complete;
            MetaClassDescription* concrete = row.mpDescription;
            MetaClassDescription::CastToConcreteObject(concrete, object, concrete);
            EXPECT_EQ(concrete, row.mpDescription);
            EXPECT_EQ(object, complete);
        }
    }
    // The twisting keys are not one another's kinds.
    EXPECT_EQ(ballTwist.GetBallJointKey(), nullptr);
    EXPECT_EQ(placeable.GetBallTwistJointKey(), nullptr);
    EXPECT_EQ(linked.GetBallTwistJointKey(), nullptr);
}

// Keys made through their descriptions must have the same starting values as the constructors
// give, since reading a file or copying a key begins from such an object.
TEST(NodeKeyTest, NewKeysStartFromTheStatedValues) {
    const NodeKey& fallback = NodeKey::DefaultNodeKey();
    EXPECT_FALSE(fallback.mTranslationConstraint__Enabled);
    EXPECT_EQ(fallback.mTranslationConstraint_MaxVelocity, -1.0f);
    EXPECT_EQ(fallback.mTranslationConstraint_MaxAcceleration, -1.0f);
    // The fallback key is one shared object: a second call gives the same address, not a fresh
    // copy.
    EXPECT_EQ(&NodeKey::DefaultNodeKey(), &fallback);

    // Makes the object through the description's function table, which returns void*, so the
    // caller must cast to exactly the class it asked for. The check is an EXPECT because a fatal
    // gtest assertion cannot be used in a function that returns a value.
    auto make = [](MetaClassDescription* description) {
        void* object = description->mpObjectFunctions->mpNew();
        EXPECT_NE(object, nullptr);
        return object;
    };
    auto* linked =
        static_cast<LinkedBallTwistJointKey*>(make(GetMetaClassDescription<LinkedBallTwistJointKey>()));
    auto* pivot = static_cast<PivotJointKey*>(make(GetMetaClassDescription<PivotJointKey>()));
    auto* placeable =
        static_cast<PlaceableBallTwistJointKey*>(make(GetMetaClassDescription<PlaceableBallTwistJointKey>()));
    auto* root = static_cast<RootKey*>(make(GetMetaClassDescription<RootKey>()));
    // The linked key is the one that starts with its rotation measured against the parent (2). Its
    // translation and the other keys checked here start in the world frame (0).
    EXPECT_EQ(linked->mRotationConstraint_ReferenceFrame, 2);
    EXPECT_EQ(linked->mTranslationConstraint_ReferenceFrame, 0);
    EXPECT_EQ(pivot->mRotationConstraint_ReferenceFrame, 0);
    EXPECT_EQ(placeable->mRotationConstraint_ReferenceFrame, 0);
    // The bone length constraint is on from the start. The stored fixtures below switch it off, so
    // a read that skipped this member would show.
    EXPECT_TRUE(pivot->mBoneLengthConstraint__Enabled);
    EXPECT_FALSE(pivot->mBoneLengthConstraint_RestRelative);
    EXPECT_EQ(pivot->mBoneLengthConstraint_NodeMobility, 1.0f);
    EXPECT_EQ(placeable->mRotationConstraint_MaxTwistAngularAcceleration, -1.0f);
    EXPECT_EQ(placeable->mPlacementLockToNodeConstraint_Node, 0);
    EXPECT_FALSE(root->mRotationConstraint__Enabled);
    EXPECT_EQ(root->mRotationConstraint_MaxTwistAngularVelocity, -1.0f);
    // A copy made by the description copies every field.
    linked->mLinkTwistConstraint_EchoDelay = 4.5f;
    // Raw bytes with the key's alignment, because the description's copy builds the object in
    // place and allocates nothing for it.
    alignas(LinkedBallTwistJointKey) unsigned char storage[sizeof(LinkedBallTwistJointKey)];
    GetMetaClassDescription<LinkedBallTwistJointKey>()->mpObjectFunctions->mpCopyConstruct(storage, linked);
    auto* copy = reinterpret_cast<LinkedBallTwistJointKey*>(storage);
    EXPECT_EQ(copy->mLinkTwistConstraint_EchoDelay, 4.5f);
    EXPECT_EQ(copy->mRotationConstraint_ReferenceFrame, 2);
    // The copy lives in stack storage, so it is destroyed but not deleted; mpDelete is for the
    // objects that came from mpNew, as at the end of the test.
    GetMetaClassDescription<LinkedBallTwistJointKey>()->mpObjectFunctions->mpDestroy(copy);
    // The concrete description of a key reached through its own class's description.
    void* object = placeable;
    MetaClassDescription* concrete = GetMetaClassDescription<PlaceableBallTwistJointKey>();
    MetaClassDescription::CastToConcreteObject(concrete, object, concrete);
    EXPECT_EQ(concrete, GetMetaClassDescription<PlaceableBallTwistJointKey>());
    EXPECT_EQ(object, static_cast<void*>(placeable));
    // Each object goes back through the description that made it. The pointers are passed as
    // void*, so the table has no other way to know which class to destroy.
    GetMetaClassDescription<LinkedBallTwistJointKey>()->mpObjectFunctions->mpDelete(linked);
    GetMetaClassDescription<PivotJointKey>()->mpObjectFunctions->mpDelete(pivot);
    GetMetaClassDescription<PlaceableBallTwistJointKey>()->mpObjectFunctions->mpDelete(placeable);
    GetMetaClassDescription<RootKey>()->mpObjectFunctions->mpDelete(root);
}

// --- Stored forms --------------------------------------------------------------------------------

enum class Kind { Bool, Int, Float };

// One stored member as the group order lists it, with the value the fixture gives it.
struct FixtureMember {
    const char* mName;
    Kind mKind;
    float mValue; // bools: 0 or 1; ints: the integer
};

// The group that opens the stored form of all six joint keys. Its first three values differ from
// those a new pivot key has (on, not rest relative, mobility 1), so a member left unread cannot
// pass for one that was read.
std::vector<FixtureMember> BoneLength() {
    return {{"mBoneLengthConstraint__Enabled", Kind::Bool, 0},
            {"mBoneLengthConstraint_RestRelative", Kind::Bool, 1},
            {"mBoneLengthConstraint_NodeMobility", Kind::Float, 0.25f},
            {"mBoneLengthConstraint_ParentMobility", Kind::Float, 0.75f}};
}
// Shared by the joint keys. RootKey does not use it, because its translation group has no
// reference frame; its members are listed separately.
std::vector<FixtureMember> Translation() {
    return {{"mTranslationConstraint__Enabled", Kind::Bool, 1},
            {"mTranslationConstraint_ReferenceFrame", Kind::Int, 1},
            {"mTranslationConstraint_MaxVelocity", Kind::Float, 2.5f},
            {"mTranslationConstraint_MaxAcceleration", Kind::Float, 7.0f}};
}
// The pivot, ball and hinge keys store the four bend members. The three twisting keys add the two
// twist limits, which must come last to match the stored order.
std::vector<FixtureMember> Rotation(bool twisting) {
    std::vector<FixtureMember> members = {
        {"mRotationConstraint__Enabled", Kind::Bool, 1},
        {"mRotationConstraint_ReferenceFrame", Kind::Int, 2},
        {"mRotationConstraint_MaxBendAngularVelocity", Kind::Float, 90.0f},
        {"mRotationConstraint_MaxBendAngularAcceleration", Kind::Float, 360.0f}};
    if (twisting) {
        members.push_back({"mRotationConstraint_MaxTwistAngularVelocity", Kind::Float, 45.0f});
        members.push_back({"mRotationConstraint_MaxTwistAngularAcceleration", Kind::Float, 180.0f});
    }
    return members;
}
// The angle group of the three twisting keys: one bend limit without a lower bound, then a twist
// range that may be negative.
std::vector<FixtureMember> TwistingAngle() {
    return {{"mAngleConstraint__Enabled", Kind::Bool, 1},
            {"mAngleConstraint_MaxBendAngle", Kind::Float, 22.5f},
            {"mAngleConstraint_MinTwistAngle", Kind::Float, -35.0f},
            {"mAngleConstraint_MaxTwistAngle", Kind::Float, 35.0f}};
}
// Joins the groups in the order given. That order becomes the order of the section's bytes and of
// the layout check, so swapping two arguments in a fixture describes a different file.
std::vector<FixtureMember> Concat(std::initializer_list<std::vector<FixtureMember>> groups) {
    std::vector<FixtureMember> all;
    for (const auto& group : groups) {
        all.insert(all.end(), group.begin(), group.end());
    }
    return all;
}

// Everything the tests need for one class: its name and description, its members in stored order,
// and the byte put in front of a file to tell the fuzz check which class to read.
struct KeyFixture {
    const char* mClass;
    MetaClassDescription* mpDescription;
    std::vector<FixtureMember> mMembers;
    uint8_t mFuzzSelector;
};

std::vector<KeyFixture> KeyFixtures() {
    const std::vector<FixtureMember> pivotAngle = {
        {"mAngleConstraint__Enabled", Kind::Bool, 1},
        {"mAngleConstraint_MinHorizontalBendAngle", Kind::Float, -30.0f},
        {"mAngleConstraint_MaxHorizontalBendAngle", Kind::Float, 30.0f},
        {"mAngleConstraint_MinVerticalBendAngle", Kind::Float, -28.0f},
        {"mAngleConstraint_MaxVerticalBendAngle", Kind::Float, 10.0f}};
    const std::vector<FixtureMember> ballAngle = {{"mAngleConstraint__Enabled", Kind::Bool, 1},
                                                  {"mAngleConstraint_MaxBendAngle", Kind::Float, 90.0f}};
    const std::vector<FixtureMember> hingeAngle = {{"mAngleConstraint__Enabled", Kind::Bool, 1},
                                                   {"mAngleConstraint_MinBendAngle", Kind::Float, -10.0f},
                                                   {"mAngleConstraint_MaxBendAngle", Kind::Float, 170.0f}};
    const std::vector<FixtureMember> link = {{"mLinkBendConstraint__Enabled", Kind::Bool, 1},
                                             {"mLinkBendConstraint_Strength", Kind::Float, 0.5f},
                                             {"mLinkBendConstraint_EchoDelay", Kind::Float, 2.0f},
                                             {"mLinkTwistConstraint__Enabled", Kind::Bool, 0},
                                             {"mLinkTwistConstraint_Strength", Kind::Float, 0.25f},
                                             {"mLinkTwistConstraint_EchoDelay", Kind::Float, 3.0f}};
    // Stored between the angle and translation groups of the placeable key. Node 55 is the highest
    // named placement node, ankle_R; lock mode 2 is rotation and 1 is position.
    const std::vector<FixtureMember> placement = {{"mPlacementLockToAnimConstraint__Enabled", Kind::Bool, 1},
                                                  {"mPlacementLockToAnimConstraint_LockMode", Kind::Int, 2},
                                                  {"mPlacementLockToNodeConstraint__Enabled", Kind::Bool, 1},
                                                  {"mPlacementLockToNodeConstraint_Node", Kind::Int, 55},
                                                  {"mPlacementLockToNodeConstraint_LockMode", Kind::Int, 1}};
    // The root key has no bone length or angle group and no reference frames, so none of the
    // shared groups fits it.
    const std::vector<FixtureMember> rootMembers = {
        {"mTranslationConstraint__Enabled", Kind::Bool, 1},
        {"mTranslationConstraint_MaxVelocity", Kind::Float, 3.0f},
        {"mTranslationConstraint_MaxAcceleration", Kind::Float, 9.0f},
        {"mRotationConstraint__Enabled", Kind::Bool, 1},
        {"mRotationConstraint_MaxBendAngularVelocity", Kind::Float, 10.0f},
        {"mRotationConstraint_MaxBendAngularAcceleration", Kind::Float, 20.0f},
        {"mRotationConstraint_MaxTwistAngularVelocity", Kind::Float, 30.0f},
        {"mRotationConstraint_MaxTwistAngularAcceleration", Kind::Float, 40.0f}};
    // Other tests pick fixtures by position, 0 for the pivot key and 4 for the placeable key, so a
    // new entry belongs at the end. The selectors follow the same numbering from 0 to 6.
    return {
        {"PivotJointKey", GetMetaClassDescription<PivotJointKey>(),
         Concat({BoneLength(), pivotAngle, Translation(), Rotation(false)}), 0},
        {"BallJointKey", GetMetaClassDescription<BallJointKey>(),
         Concat({BoneLength(), ballAngle, Translation(), Rotation(false)}), 1},
        {"HingeJointKey", GetMetaClassDescription<HingeJointKey>(),
         Concat({BoneLength(), hingeAngle, Translation(), Rotation(false)}), 2},
        {"BallTwistJointKey", GetMetaClassDescription<BallTwistJointKey>(),
         Concat({BoneLength(), TwistingAngle(), Translation(), Rotation(true)}), 3},
        {"PlaceableBallTwistJointKey", GetMetaClassDescription<PlaceableBallTwistJointKey>(),
         Concat({BoneLength(), TwistingAngle(), placement, Translation(), Rotation(true)}), 4},
        {"LinkedBallTwistJointKey", GetMetaClassDescription<LinkedBallTwistJointKey>(),
         Concat({BoneLength(), TwistingAngle(), Translation(), Rotation(true), link}), 5},
        {"RootKey", GetMetaClassDescription<RootKey>(), rootMembers, 6},
    };
}

// Gives the described type of a stored member. The layout check of the hand-made file and the test
// of the descriptions both use it, so they agree on what a Bool, Int or Float member is.
MetaClassDescription* TypeOf(Kind kind) {
    switch (kind) {
    case Kind::Bool:
        return GetMetaClassDescription<bool>();
    case Kind::Int:
        return GetMetaClassDescription<int32_t>();
    default:
        return GetMetaClassDescription<float>();
    }
}

// The file of one key: its class in the table with the layout check of its members (the class
// counts as blocked, its members of intrinsic types do not), then the members: bools as the characters '0'
// and '1', int32 and float as 4 bytes.
ByteVector KeyFile(const KeyFixture& fixture) {
    // The layout list and the section bytes are filled in the same pass, which keeps the check and
    // the data in the same order.
    std::vector<StoredMember> layout;
    ByteVector section;
    for (const FixtureMember& member : fixture.mMembers) {
        layout.push_back({member.mName, TypeOf(member.mKind), false});
        switch (member.mKind) {
        case Kind::Bool:
            section.push_back(member.mValue != 0.0f ? '1' : '0');
            break;
        case Kind::Int:
            // The value goes through int32_t first, because turning a negative float straight into
            // an unsigned integer is undefined. The small integers used here are exact as floats.
            PutU32(section, static_cast<uint32_t>(static_cast<int32_t>(member.mValue)));
            break;
        case Kind::Float:
            PutFloat(section, member.mValue);
            break;
        }
    }
    // The class table has a single entry, the hash of the class name with its layout check, since
    // the members are of intrinsic types and add no entries of their own.
    return MakeFile({{Symbol(fixture.mClass).GetCRC(), LayoutCrc(true, layout)}}, section);
}

// Walks the description's linked list and compares whole names. It returns null for an unknown
// name, so the tests check the result before they use its offset or type.
const MetaMemberDescription* FindMember(const MetaClassDescription* description, const char* name) {
    for (const MetaMemberDescription* member = description->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        if (std::strcmp(member->mpName, name) == 0) {
            return member;
        }
    }
    return nullptr;
}

// Compares each description with the fixtures as an ordered list, so a missing, extra or misplaced
// member fails. The stored bytes follow this order, which makes a reordering a change of file
// format.
TEST(NodeKeyTest, DescriptionsListTheMembersInTheStoredGroupOrder) {
    for (const KeyFixture& fixture : KeyFixtures()) {
        SCOPED_TRACE(fixture.mClass);
        std::vector<std::string> expected;
        for (const FixtureMember& member : fixture.mMembers) {
            expected.emplace_back(member.mName);
        }
        EXPECT_EQ(test::MemberNames(fixture.mpDescription), expected);
        // The list is exact: a description that installed a further operation, or these two the
        // other way round, would fail.
        EXPECT_EQ(test::InstallationOrder(fixture.mpDescription),
                  (std::vector<int32_t>{MetaOperation_ToString, MetaOperation_FromString}));
        for (const FixtureMember& member : fixture.mMembers) {
            const MetaMemberDescription* described = FindMember(fixture.mpDescription, member.mName);
            ASSERT_NE(described, nullptr);
            EXPECT_EQ(described->mpMemberType, TypeOf(member.mKind)) << member.mName;
            // The integer members are the reference frames, the lock modes and the placement node,
            // each a choice from named values. Bools and floats must not carry the flag.
            const bool named = (described->mFlags & MetaMemberFlag_EnumValues) != 0;
            EXPECT_EQ(named, member.mKind == Kind::Int) << member.mName;
        }
    }
}

// The value names of a member, in the order a walk meets them.
std::vector<std::pair<std::string, int32_t>> ValueNames(MetaClassDescription* description,
                                                        const char* member) {
    // A member that is not found gives an empty list instead of a crash, and the comparison in the
    // calling test then fails.
    std::vector<std::pair<std::string, int32_t>> names;
    const MetaMemberDescription* described = FindMember(description, member);
    for (const MetaEnumDescription* name = described != nullptr ? described->mpEnumDescriptions : nullptr;
         name != nullptr; name = name->mpNext) {
        names.emplace_back(name->mpName, name->mValue);
    }
    return names;
}

TEST(NodeKeyTest, EnumeratedMembersCarryTheirNamedValues) {
    MetaClassDescription* placeable = GetMetaClassDescription<PlaceableBallTwistJointKey>();
    // Names are pushed on the front: a walk meets the last registered name first.
    const std::vector<std::pair<std::string, int32_t>> frames = {{"Parent", 2}, {"Root", 1}, {"World", 0}};
    EXPECT_EQ(ValueNames(placeable, "mTranslationConstraint_ReferenceFrame"), frames);
    EXPECT_EQ(ValueNames(placeable, "mRotationConstraint_ReferenceFrame"), frames);
    EXPECT_EQ(ValueNames(GetMetaClassDescription<HingeJointKey>(), "mRotationConstraint_ReferenceFrame"),
              frames);
    // The modes do not run in order of value: read backwards, the walk shows that position (1) was
    // registered first, then rotation (2), then both (0). Sorting the names by value would break
    // this.
    const std::vector<std::pair<std::string, int32_t>> modes = {{"pos & rot", 0}, {"rot", 2}, {"pos", 1}};
    EXPECT_EQ(ValueNames(placeable, "mPlacementLockToAnimConstraint_LockMode"), modes);
    EXPECT_EQ(ValueNames(placeable, "mPlacementLockToNodeConstraint_LockMode"), modes);
    const auto nodes = ValueNames(placeable, "mPlacementLockToNodeConstraint_Node");
    // Fatal on a wrong count, because front and back below need a list that is not empty. The
    // values run from 0 for world up to 55, hence 56 names, and the walk meets 55 first.
    ASSERT_EQ(nodes.size(), 56u);
    EXPECT_EQ(nodes.back(), (std::pair<std::string, int32_t>{"world", 0}));
    EXPECT_EQ(nodes.front(), (std::pair<std::string, int32_t>{"ankle_R", 55}));
    // The right hand lists pinky first, the left hand middle first.
    EXPECT_STREQ(kIKPlacementNodeNames[10].mpName, "middleF1_L");
    EXPECT_STREQ(kIKPlacementNodeNames[29].mpName, "pinkyF1_R");
    EXPECT_STREQ(kIKPlacementNodeNames[44].mpName, "neck");
    EXPECT_STREQ(kIKPlacementNodeNames[49].mpName, "pelvis");
}

// Runs each fixture through read, field check and write. The expected file is built by hand, not
// by the writer, so a mistake made alike in reading and writing cannot hide.
TEST(NodeKeyTest, HandMadeKeyFilesReadAndWriteBackByteForByte) {
    for (const KeyFixture& fixture : KeyFixtures()) {
        SCOPED_TRACE(fixture.mClass);
        const ByteVector file = KeyFile(fixture);
        void* key = fixture.mpDescription->mpObjectFunctions->mpNew();
        ASSERT_NE(key, nullptr);
        const ReadResult read = Read(file, key, fixture.mpDescription);
        EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
        // Success alone would not show that bytes were left over; the whole section must have been
        // used.
        EXPECT_TRUE(read.mbConsumedSection);
        for (const FixtureMember& member : fixture.mMembers) {
            const MetaMemberDescription* described = FindMember(fixture.mpDescription, member.mName);
            ASSERT_NE(described, nullptr);
            // Finds the field by the offset in its description, so one loop serves all the
            // classes. The member's kind decides how the bytes there are read.
            const auto* at = static_cast<const uint8_t*>(key) + described->mOffset;
            switch (member.mKind) {
            case Kind::Bool:
                EXPECT_EQ(*reinterpret_cast<const bool*>(at), member.mValue != 0.0f) << member.mName;
                break;
            case Kind::Int:
                EXPECT_EQ(*reinterpret_cast<const int32_t*>(at), static_cast<int32_t>(member.mValue))
                    << member.mName;
                break;
            case Kind::Float:
                EXPECT_EQ(*reinterpret_cast<const float*>(at), member.mValue) << member.mName;
                break;
            }
        }
        // Writes the object that was just read. Equality of the whole file covers the header, the
        // class table with its layout check, and the order of the members.
        const WriteResult written = Write(key, fixture.mpDescription);
        EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
        EXPECT_EQ(written.mFile, file) << Hex(written.mFile) << "\n" << Hex(file);
        fixture.mpDescription->mpObjectFunctions->mpDelete(key);

        // The same file also goes through the fuzz check, which expects the class selector as the
        // first byte and the file after it. A null answer means that it found nothing wrong;
        // otherwise it gives a message.
        ByteVector input = {fixture.mFuzzSelector};
        input.insert(input.end(), file.begin(), file.end());
        EXPECT_EQ(NodeKeyFuzzCheck(input.data(), input.size()), nullptr);
    }
    // The stored order is not the memory order: the pivot key's fields land where they belong.
    const KeyFixture pivotFixture = KeyFixtures()[0];
    // Reads through the named C++ fields this time. The loop above looks up the same offsets that
    // the reader uses, so two members with swapped offsets would pass there and fail here.
    PivotJointKey pivot;
    ASSERT_EQ(Read(KeyFile(pivotFixture), &pivot, pivotFixture.mpDescription).mResult, MetaOpResult_Succeed);
    EXPECT_FALSE(pivot.mBoneLengthConstraint__Enabled);
    EXPECT_EQ(pivot.mAngleConstraint_MinVerticalBendAngle, -28.0f);
    EXPECT_EQ(pivot.mTranslationConstraint_ReferenceFrame, 1);
    EXPECT_EQ(pivot.mTranslationConstraint_MaxAcceleration, 7.0f);
    EXPECT_EQ(pivot.mRotationConstraint_ReferenceFrame, 2);
    EXPECT_EQ(pivot.mRotationConstraint_MaxBendAngularAcceleration, 360.0f);
}

// The two conversions exist for each key but do no work: both return 0, one leaves the string
// empty and the other leaves the key as it was.
TEST(NodeKeyTest, TextConversionMakesNoTextAndSetsNothing) {
    for (MetaClassDescription* description :
         {GetMetaClassDescription<PivotJointKey>(), GetMetaClassDescription<BallJointKey>(),
          GetMetaClassDescription<HingeJointKey>(), GetMetaClassDescription<BallTwistJointKey>(),
          GetMetaClassDescription<PlaceableBallTwistJointKey>(),
          GetMetaClassDescription<LinkedBallTwistJointKey>(), GetMetaClassDescription<RootKey>()}) {
        SCOPED_TRACE(description->mpTypeName);
        void* key = description->mpObjectFunctions->mpNew();
        // The written file serves as a snapshot of all the stored members, to be compared after
        // the conversions have run.
        const WriteResult before = Write(key, description);
        String text;
        MetaOperation toString =
            MetaClassDescription::GetOperationSpecialization(description, MetaOperation_ToString);
        ASSERT_NE(toString, nullptr);
        EXPECT_EQ(toString(key, description, nullptr, &text), 0);
        EXPECT_TRUE(text.empty());
        // The text names a real member of the six joint keys, so a conversion that did parse it
        // would have something to set. RootKey has no such member.
        String source("mAngleConstraint__Enabled=true");
        MetaOperation fromString =
            MetaClassDescription::GetOperationSpecialization(description, MetaOperation_FromString);
        ASSERT_NE(fromString, nullptr);
        EXPECT_EQ(fromString(key, description, nullptr, &source), 0);
        EXPECT_EQ(Write(key, description).mFile, before.mFile);
        description->mpObjectFunctions->mpDelete(key);
    }
}

TEST(NodeKeyTest, DamagedKeyFilesFailCleanly) {
    const KeyFixture fixture = KeyFixtures()[4]; // the placeable key, the longest
    const ByteVector good = KeyFile(fixture);
    ByteVector shortSection = good;
    // The section size, stored low byte first at byte 4, is lowered to match the cut, so the
    // header still agrees with the file and the shortage shows up while the members are read. The
    // members take 71 bytes, so the low byte drops to 68 with no borrow.
    shortSection.resize(good.size() - 3); // the last float cut
    shortSection[4] = static_cast<uint8_t>(shortSection[4] - 3);
    ByteVector wrongLayout = good;
    // The table's count takes bytes 16 to 19 and the eight-byte class hash 20 to 27, so the layout
    // check starts at byte 28.
    wrongLayout[28] ^= 0xFF; // the layout check no longer matches
    ByteVector hugeTable = good;
    // Changes the count from 1 to 0x7F0000FF, over two billion entries. A reader that reserved
    // room for the count before comparing it with the bytes at hand would ask for far too much
    // memory.
    hugeTable[16] = 0xFF;
    hugeTable[19] = 0x7F;
    ByteVector longSection = good;
    // Byte 5 is the second byte of the size, so 0x10 there adds 16 * 256 = 4096.
    longSection[5] = 0x10; // section 1 claims 4 KiB more than there is
    // The first two inputs are an empty file and one that ends inside its four-byte signature, so
    // the header itself cannot be read.
    for (const ByteVector& bad :
         {ByteVector{}, ByteVector{'6', 'V'}, shortSection, wrongLayout, hugeTable, longSection}) {
        ByteVector input = {fixture.mFuzzSelector};
        input.insert(input.end(), bad.begin(), bad.end());
        // Null does not mean that the file was read. It means that the check found no broken rule
        // while the damaged file was being handled.
        EXPECT_EQ(NodeKeyFuzzCheck(input.data(), input.size()), nullptr) << Hex(bad);
    }
    // A short section leaves the members it could not read as they were.
    PlaceableBallTwistJointKey key;
    // This is the last stored member, and the cut leaves 1 of its 4 bytes. The value 11 is neither
    // the starting -1 nor the 180 in the file, so a reset and a completed read would both be
    // noticed.
    key.mRotationConstraint_MaxTwistAngularAcceleration = 11.0f;
    const char* failure = nullptr;
    NodeKeyFuzz::Read<PlaceableBallTwistJointKey>(
        metastream_fuzz::StreamOf(shortSection.data(), shortSection.size()), key, failure);
    EXPECT_EQ(failure, nullptr);
    EXPECT_EQ(key.mRotationConstraint_MaxTwistAngularAcceleration, 11.0f);
}

// Replays the stored inputs as they are and then altered copies of them, through the same check
// that the hand-made and damaged files use. The first byte of an input therefore selects the key
// class here too.
TEST(NodeKeyTest, TheFuzzCorpusReadsCleanly) {
    test::ReplayFuzzCorpus("NodeKey", NodeKeyFuzzCheck);
    test::ReplayMutatedFuzzCorpus("NodeKey", 61u, 300, NodeKeyFuzzCheck);
}

} // namespace node_key_test
