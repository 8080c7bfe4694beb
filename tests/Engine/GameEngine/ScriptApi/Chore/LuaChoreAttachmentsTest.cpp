// The chore attachment functions from scripts: the role's attachment settings written and read
// back (an empty agent switches attaching off, degrees to radians, a zero quaternion), missing
// chores and roles, and the keys ChoreAddAttachmentKey adds to the role's location track (the
// track made with its flags, tangent modes, the placement chosen from the arguments or the live
// agent, an anchor that is not found, equal times, a foreign value under the track's name).
#include "Animation/KeyframedValue.h"
#include "Animation/LocationInfoBlend.h"
#include "Engine/GameEngine/ScriptApi/SceneScriptTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Chore/ChoreTypeRegistration.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Rules/RuleTypeRegistration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace lua_chore_attachments_test {
namespace {

using scene_script_test::SceneScriptFixture;

// Runs short Lua snippets through Call against a chore built in memory, then checks the outcome in
// the C++ objects and in the text Call returns. SetUp opens a scene with two placed agents and
// puts the chore in the object cache under the name the scripts use. From there control goes from
// the Lua string to the named chore and role, and the tests look at the result through Of for
// settings and Track for keys. Calls within one test build on each other's state, so their order
// matters.
constexpr float kHalfRoot2 = 0.70710677f;

class LuaChoreAttachmentsTest : public SceneScriptFixture {
protected:
    void SetUp() override {
        SceneScriptFixture::SetUp();
        RegisterRuleTypes();
        RegisterChoreTypes();
        RegisterAnimationTypes();
        OpenScene("yard.scene", {"Ann", "Bob"});
        // Ann stands at (4, 0, 0); Bob at (10, 0, 0) turned 90 degrees about y.
        Agent::FindGlobal(Symbol("Ann"))
            ->mpNode->SetWorldTransform(Transform(Quaternion::Identity, Vector3(4.0f, 0.0f, 0.0f)), true);
        // A quaternion stores the sine and cosine of half the angle, so 90 degrees about y has sin
        // 45 = cos 45 = 0.7071 in both y and w. The tests rely on this turn to tell a world
        // placement from one in Bob's frame.
        Agent::FindGlobal(Symbol("Bob"))
            ->mpNode->SetWorldTransform(
                Transform(Quaternion(0.0f, kHalfRoot2, 0.0f, kHalfRoot2), Vector3(10.0f, 0.0f, 0.0f)), true);
        // "dance.chore": roles Ann (with her own resource), Bob and Ghost (no live agent), and
        // Mute, a role without a resource.
        mpChore = new Chore();
        mpChore->mName = String("dance.chore");
        // Ann, Bob and Ghost get a resource in this order and Mute gets none, so the chore ends
        // with four roles but three resources. Ghost differs from the first two in having no agent
        // in the opened scene.
        for (const char* role : {"Ann", "Bob", "Ghost", "Mute"}) {
            mpChore->AddAgent(String(role));
            if (std::string(role) != "Mute") {
                mpChore->AddResource(Symbol(role), nullptr, Chore::kAdd_AgentResource, HandleBase());
            }
        }
        // The cache entry is made under the address of the same name the Lua calls pass, which is
        // how a plain string in a script leads to this object.
        HandleBase handle = HandleObjectCache::AddCachedObject(AddressOf("dance.chore"), mpChore,
                                                               GetMetaClassDescription<Chore>());
        // A fatal assertion leaves SetUp here, before the record is dereferenced below.
        ASSERT_NE(handle.GetHandleObjectInfo(), nullptr);
        handle.GetHandleObjectInfo()->SetFlags(HandleObjectInfo::eLoaded);
        handle.GetHandleObjectInfo()->SetNonPurgable(true);
        mpChore->SetOwnCacheRecord(handle.GetHandleObjectInfo());
        // The handle is kept with the fixture's scene handles so that it outlives SetUp; mpChore
        // is a raw pointer and keeps nothing alive by itself.
        mScenes.emplace_back(handle);
    }

    // Gives a reference into the chore itself, so tests can both read what a script wrote and
    // plant a starting state. The index is not checked: pass one of the four roles from SetUp.
    ChoreAgent::Attachment& Of(const char* role) {
        return mpChore->GetAgent(mpChore->FindAgentIndex(Symbol(role)))->mAttachment;
    }
    // Looks the track up afresh on each call, so it can be asked again after a script has made
    // one. Null means either that nothing has the track's name or that the value there is of
    // another type, because the dynamic_cast fails for both. The resource is used unchecked, so
    // this is for roles that were given one, not for Mute.
    KeyframedValue<LocationInfo>* Track(const char* role) {
        ChoreResource* resource =
            mpChore->GetAgent(mpChore->FindAgentIndex(Symbol(role)))->GetAgentResource();
        return dynamic_cast<KeyframedValue<LocationInfo>*>(
            resource->GetControlAnimation().FindValue(Scene::kKeyStartLocation, nullptr, 0, 0));
    }

    Chore* mpChore = nullptr;
};

TEST_F(LuaChoreAttachmentsTest, SettingsAreWrittenAndReadBack) {
    EXPECT_EQ(Call("return ChoreGetAgentAttachment('dance.chore', 'Ann')"), "nil:") << "not attaching";
    EXPECT_EQ(Call("ChoreSetAttachmentAgent('dance.chore', 'Ann', 'Bob', 'hand') "
                   "local t = ChoreGetAgentAttachment('dance.chore', 'Ann') return t[1], t[2]"),
              "string:Bob | string:hand");
    EXPECT_TRUE(Of("Ann").mbDoAttach);
    // An empty agent switches attaching off; the node name stays as given.
    EXPECT_EQ(Call("ChoreSetAttachmentAgent('dance.chore', 'Ann', '', 'wrist') "
                   "return ChoreGetAgentAttachment('dance.chore', 'Ann')"),
              "nil:");
    EXPECT_FALSE(Of("Ann").mbDoAttach);
    // The name is written even though attaching goes off, so the earlier 'hand' is replaced by
    // 'wrist'.
    EXPECT_EQ(Of("Ann").mAttachToNode, String("wrist"));
    // Attaching on with an empty target still reads as none.
    Of("Ann").mbDoAttach = true;
    EXPECT_EQ(Call("return ChoreGetAgentAttachment('dance.chore', 'Ann')"), "nil:");

    Call("ChoreSetAttachmentPosition('dance.chore', 'Bob', 1, 2, 3)");
    EXPECT_EQ(Of("Bob").mAttachPos, Vector3(1.0f, 2.0f, 3.0f));
    Call("ChoreSetAttachmentPreserveWorldPos('dance.chore', 'Bob', false) "
         "ChoreSetAttachmentLeaveAttached('dance.chore', 'Bob', true)");
    EXPECT_FALSE(Of("Bob").mbAttachPreserveWorldPos);
    EXPECT_TRUE(Of("Bob").mbLeaveAttachedWhenComplete);

    // 90 degrees is 1.5707964 radians in 32-bit floats; angles go to SetEuler in order.
    static_assert(90.0f * 0.017453292f == 1.5707964f);
    Call("ChoreSetAttachmentRotation('dance.chore', 'Bob', 90, 0, 0)");
    Quaternion expected = Quaternion::Identity;
    expected.SetEuler(1.5707964f, 0.0f, 0.0f);
    EXPECT_EQ(Of("Bob").mAttachQuat, expected);
    // Two different angles in y and z would expose swapped arguments, which a single angle about x
    // cannot. The expected value uses the same conversion factor, so exact comparison holds.
    Call("ChoreSetAttachmentRotation('dance.chore', 'Bob', 0, 45, 30)");
    expected.SetEuler(0.0f, 45.0f * 0.017453292f, 30.0f * 0.017453292f);
    EXPECT_EQ(Of("Bob").mAttachQuat, expected);

    struct QuatCase {
        const char* mArgs;
        Quaternion mExpected;
    };
    // The input is scaled to unit length: (0, 3, 0, 4) has length 5 and becomes (0, 0.6, 0, 0.8).
    // Four zeros have no length to divide by and give the identity instead.
    const QuatCase quats[] = {
        {"0, 0, 0, 0", Quaternion::Identity},
        {"0, 0, 2, 0", Quaternion(0.0f, 0.0f, 1.0f, 0.0f)},
        {"0, 3, 0, 4", Quaternion(0.0f, 0.6f, 0.0f, 0.8f)},
    };
    for (const QuatCase& c : quats) {
        Call(std::string("ChoreSetAttachmentQuaternion('dance.chore', 'Bob', ") + c.mArgs + ")");
        // Compared component by component with a tolerance for rounding in the division; a result
        // with all signs flipped would fail here, although it means the same rotation.
        EXPECT_NEAR(Of("Bob").mAttachQuat.x, c.mExpected.x, 1e-6f) << c.mArgs;
        EXPECT_NEAR(Of("Bob").mAttachQuat.y, c.mExpected.y, 1e-6f) << c.mArgs;
        EXPECT_NEAR(Of("Bob").mAttachQuat.z, c.mExpected.z, 1e-6f) << c.mArgs;
        EXPECT_NEAR(Of("Bob").mAttachQuat.w, c.mExpected.w, 1e-6f) << c.mArgs;
    }
}

TEST_F(LuaChoreAttachmentsTest, AMissingChoreOrRoleChangesNothing) {
    // Bob gets a recognisable target first, so a call that wrongly fell through to him would show
    // up as a changed name.
    Of("Bob").mbDoAttach = true;
    Of("Bob").mAttachTo = String("Ann");
    const char* calls[] = {
        "return ChoreGetAgentAttachment('nothing.chore', 'Bob')",
        "return ChoreGetAgentAttachment('dance.chore', 'Nobody')",
        "return ChoreGetAgentAttachment(nil, 'Bob')",
        "ChoreSetAttachmentAgent('nothing.chore', 'Bob', 'Zed', 'n')",
        "ChoreSetAttachmentAgent('dance.chore', 'Nobody', 'Zed', 'n')",
        "ChoreSetAttachmentPosition('dance.chore', 'Nobody', 1, 1, 1)",
        "ChoreSetAttachmentLeaveAttached('nothing.chore', 'Bob', true)",
        "ChoreAddAttachmentKey('dance.chore', 'Nobody', 1, 'Bob', '')",
        "ChoreAddAttachmentKey('dance.chore', 'Mute', 1, 'Bob', '')",
    };
    for (const char* call : calls) {
        const std::string result = Call(call);
        // Setters return nothing and give an empty string, while readers answer nil; either is
        // accepted because the list mixes both.
        EXPECT_TRUE(result.empty() || result == "nil:") << call << ": " << result;
    }
    EXPECT_EQ(Of("Bob").mAttachTo, String("Ann"));
    EXPECT_EQ(Of("Bob").mAttachPos, Vector3());
    EXPECT_FALSE(Of("Bob").mbLeaveAttachedWhenComplete);
    EXPECT_EQ(Track("Bob"), nullptr);
    // Asks the animations directly, since Track also gives null for a value of another type. Here
    // no value of any type may exist under the name, in any of the three resources.
    for (ChoreResource* resource :
         {mpChore->GetResource(0), mpChore->GetResource(1), mpChore->GetResource(2)}) {
        EXPECT_EQ(resource->GetControlAnimation().FindValue(Scene::kKeyStartLocation, nullptr, 0, 0),
                  nullptr);
    }
}

// The first key makes the track: kind 5, mover-like, mixing mode 1 (mode 2 with the behaviour).
TEST_F(LuaChoreAttachmentsTest, TheFirstKeyMakesTheLocationTrack) {
    Call("ChoreAddAttachmentKey('dance.chore', 'Ann', 0, '', '')");
    KeyframedValue<LocationInfo>* track = Track("Ann");
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->GetValueKindByte(), 5u);
    // The mask leaves out the top eight bits and compares the low 24 exactly, so an unexpected
    // extra flag fails too. Mode 1 shows as 0x80000 and mode 2 as 0x100000, that is, the mode
    // number shifted left by 19.
    EXPECT_EQ(track->mFlags & 0x00FFFFFFu, 0x400000u | 0x80000u);
    EXPECT_EQ(track->mName, Scene::kKeyStartLocation);
    // The behaviour switch is the seventh argument, so the tangent before it has to be given as
    // well. Bob is used because his role has no track yet and the flags are checked on a newly
    // made one.
    Call("ChoreAddAttachmentKey('dance.chore', 'Bob', 0, '', '', 0, true)");
    EXPECT_EQ(Track("Bob")->mFlags & 0x00FFFFFFu, 0x400000u | 0x100000u);
    // A value of another type under the track's name takes no key.
    auto* foreign = new KeyframedValue<float>();
    foreign->mName = Scene::kKeyStartLocation;
    ChoreResource* ghost = mpChore->GetAgent(mpChore->FindAgentIndex(Symbol("Ghost")))->GetAgentResource();
    ASSERT_TRUE(ghost->GetControlAnimation().AddValue(static_cast<AnimatedValueInterface<float>*>(foreign)));
    Call("ChoreAddAttachmentKey('dance.chore', 'Ghost', 0, '', '')");
    EXPECT_EQ(foreign->mSamples.GetSize(), 0);
    // The count shows that no second track was added beside the foreign value, and the check
    // before it that the value itself took no key.
    EXPECT_EQ(ghost->GetControlAnimation().mValues.GetSize(), 1);
}

TEST_F(LuaChoreAttachmentsTest, KeysTakeTheirPlacementTangentAndOrder) {
    struct Case {
        const char* mName;
        const char* mRole;
        const char* mArgs; // after the chore and the role
        const char* mAgent;
        const char* mNode;
        Vector3 mTrans;
        Quaternion mRot;
        // The tangent argument maps 0 to stepped, 1 to knot, 2 to smooth and 3 to flat; leaving it
        // out gives stepped, and 7 gives knot.
        int32_t mMode;
    };
    const Quaternion bobTurn(0.0f, kHalfRoot2, 0.0f, kHalfRoot2);
    // Placements on an anchor are the world placement with the anchor's undone: subtract its
    // position, then turn by the conjugate. For Bob at (10, 0, 0) turned 90 degrees, turning back
    // takes (x, y, z) to (-z, y, x). The explicit (10, 0, -2) is (0, 0, -2) from him and becomes
    // (2, 0, 0), and an unturned rotation becomes his conjugate.
    const Case cases[] = {
        {"no anchor: where Ann stands, stepped",
         "Ann",
         "1, '', ''",
         "",
         "",
         {4.0f, 0.0f, 0.0f},
         Quaternion::Identity,
         eTangentStepped},
        // (4, 0, 0) in Bob's frame: (-6, 0, 0) turned back by 90 degrees about y.
        {"on Bob: Ann's place in his frame, knot",
         "Ann",
         "1, 'Bob', '', 1",
         "Bob",
         "",
         {0.0f, 0.0f, -6.0f},
         bobTurn.Conjugate(),
         eTangentKnot},
        {"an anchor not found: the identity, names kept",
         "Ann",
         "1, 'Zed', 'hand', 2",
         "Zed",
         "hand",
         {0.0f, 0.0f, 0.0f},
         Quaternion::Identity,
         eTangentSmooth},
        {"tangent 7 gives knot",
         "Ann",
         "1, '', '', 7",
         "",
         "",
         {4.0f, 0.0f, 0.0f},
         Quaternion::Identity,
         eTangentKnot},
        {"tangent 3 gives flat",
         "Ann",
         "1, '', '', 3",
         "",
         "",
         {4.0f, 0.0f, 0.0f},
         Quaternion::Identity,
         eTangentFlat},
        {"eight arguments: the position is ignored",
         "Ann",
         "1, '', '', 0, false, Vec(7, 7, 7)",
         "",
         "",
         {4.0f, 0.0f, 0.0f},
         Quaternion::Identity,
         eTangentStepped},
        {"nine arguments: the explicit placement",
         "Ann",
         "1, '', '', 0, false, Vec(7, 8, 9), {x=0, y=0, z=1, w=0}",
         "",
         "",
         {7.0f, 8.0f, 9.0f},
         Quaternion(0.0f, 0.0f, 1.0f, 0.0f),
         eTangentStepped},
        {"an explicit placement on Bob",
         "Ann",
         "1, 'Bob', '', 0, false, Vec(10, 0, -2), {x=0, y=0, z=0, w=1}",
         "Bob",
         "",
         {2.0f, 0.0f, 0.0f},
         bobTurn.Conjugate(),
         eTangentStepped},
        {"no live agent: the identity",
         "Ghost",
         "1, '', ''",
         "",
         "",
         {0.0f, 0.0f, 0.0f},
         Quaternion::Identity,
         eTangentStepped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // The cases for one role share its track, so earlier keys are dropped to leave exactly one
        // after the call. The first case of a role finds no track and has it made by the call.
        if (KeyframedValue<LocationInfo>* old = Track(c.mRole)) {
            old->mSamples.ClearElements();
        }
        EXPECT_EQ(
            Call(std::string("ChoreAddAttachmentKey('dance.chore', '") + c.mRole + "', " + c.mArgs + ")"),
            "");
        KeyframedValue<LocationInfo>* track = Track(c.mRole);
        ASSERT_NE(track, nullptr);
        ASSERT_EQ(track->mSamples.GetSize(), 1);
        const auto& key = track->mSamples[0];
        EXPECT_FLOAT_EQ(key.mTime, 1.0f);
        EXPECT_EQ(key.mTangentMode, c.mMode);
        EXPECT_EQ(key.mValue.mAttachmentAgent, String(c.mAgent));
        EXPECT_EQ(key.mValue.mAttachmentNode, c.mNode[0] != '\0' ? Symbol(c.mNode) : Symbol());
        const Transform& placed = key.mValue.mInitialLocalTransform;
        EXPECT_NEAR(placed.mTrans.x, c.mTrans.x, 1e-4f);
        EXPECT_NEAR(placed.mTrans.y, c.mTrans.y, 1e-4f);
        EXPECT_NEAR(placed.mTrans.z, c.mTrans.z, 1e-4f);
        // A quaternion and its negative describe the same rotation, so the absolute dot product is
        // compared with 1 instead of the components.
        EXPECT_NEAR(std::fabs(Quaternion::Dot(placed.mRot, c.mRot)), 1.0f, 1e-5f);
    }

    // Keys go in time order; two at the same time both stay.
    Track("Ann")->mSamples.ClearElements();
    Call("ChoreAddAttachmentKey('dance.chore', 'Ann', 2, 'Bob', '') "
         "ChoreAddAttachmentKey('dance.chore', 'Ann', 0.5, '', '') "
         "ChoreAddAttachmentKey('dance.chore', 'Ann', 2, '', '')");
    const KeyframedValue<LocationInfo>* track = Track("Ann");
    // The keys were added at 2, 0.5 and 2, so the second had to go in front of an existing one.
    // Only times are checked, which leaves open which of the two keys at 2 comes first.
    ASSERT_EQ(track->mSamples.GetSize(), 3);
    EXPECT_FLOAT_EQ(track->mSamples[0].mTime, 0.5f);
    EXPECT_FLOAT_EQ(track->mSamples[1].mTime, 2.0f);
    EXPECT_FLOAT_EQ(track->mSamples[2].mTime, 2.0f);
    // The stored reciprocal must match the neighbour after insertion: from 0.5 to 2 is 1.5, giving
    // about 0.667.
    EXPECT_FLOAT_EQ(track->mSamples[0].mRecipTimeToNextSample, 1.0f / 1.5f);
}

} // namespace
} // namespace lua_chore_attachments_test
