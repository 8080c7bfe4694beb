// Chore camera blending and selection: the blend found from "Active Camera" keys at a time
// (a table), the chore value's evaluation and the chore blend camera's update, the selection
// switch, and the camera-select resource's stored form.
#include "CameraTestSupport.h"

#include "Core/Delegate/MethodImpl.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Camera/BlendCameraValue.h"
#include "GameEngine/Camera/CameraSelect.h"
#include "GameEngine/Camera/CameraSelectFuzzCheck.h"
#include "GameEngine/Camera/CameraWeakDescriptions.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Chore/ChoreTypeRegistration.h"
#include "GameEngine/Scene/CameraLayer.h"
#include "GameEngine/Scene/Rules/RuleTypeRegistration.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "GameEngine/Walk/Mover.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/ComputedValue.h"
#include "Support/FuzzCorpus.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace chore_camera_test {

using camera_test::CameraSceneFixture;
using namespace MetaSerializeTestSupport;

constexpr int32_t kSmooth = 3;
constexpr int32_t kFlat = 4;
constexpr int32_t kKnot = 2;

struct Key {
    float mTime;
    const char* mValue;
    int32_t mMode;
};

// A stand-in for a controller's parent length.
float gParentLength = -1.0f;
bool ParentLength(PlaybackController*, float& length) {
    if (gParentLength < 0.0f) {
        return false;
    }
    length = gParentLength;
    return true;
}

struct FindCase {
    const char* mName;
    std::vector<Key> mKeys;
    float mTime;
    float mParentLength; // below 0: no parent
    // Expected: fraction (-1: nothing found), names, modes.
    float mFraction;
    const char* mFrom;
    const char* mTo;
    int32_t mFromMode;
    int32_t mToMode;
};

const std::vector<Key> kCutBlendCut = {
    {0.0f, "A", kSmooth}, {2.0f, "cam_blendChore", kFlat}, {3.0f, "B", kFlat}};
const std::vector<Key> kEndsOnMarker = {{0.0f, "A", kSmooth}, {2.0f, "cam_blendChore", kKnot}};
const std::vector<Key> kStartsOnMarker = {{0.0f, "cam_blendChore", kFlat}, {1.5f, "B", kFlat}};
const std::vector<Key> kLateFirstMarker = {{1.0f, "cam_blendChore", kFlat}, {3.0f, "B", kSmooth}};
const float kNaN = std::numeric_limits<float>::quiet_NaN();

const FindCase kFindCases[] = {
    // Before the marker the blend camera waits on the destination.
    {"before the marker", kCutBlendCut, 1.0f, -1.0f, 1.0f, "A", "B", kFlat, kFlat},
    {"at the first key", kCutBlendCut, 0.0f, -1.0f, 1.0f, "A", "B", kFlat, kFlat},
    {"inside the blend", kCutBlendCut, 2.5f, -1.0f, 0.5f, "A", "B", kFlat, kFlat},
    {"at the marker", kCutBlendCut, 2.0f, -1.0f, 0.0f, "A", "B", kFlat, kFlat},
    {"at the last key", kCutBlendCut, 3.0f, -1.0f, -1.0f, "", "", 0, 0},
    {"after the last key", kCutBlendCut, 7.0f, -1.0f, -1.0f, "", "", 0, 0},
    {"before the first key", kCutBlendCut, -1.0f, -1.0f, 0.0f, "A", "B", kSmooth, kFlat},
    // A final marker blends to the scene's own camera over the parent's remaining length.
    {"after a final marker", kEndsOnMarker, 4.0f, 6.0f, 0.5f, "A", "", kKnot, kSmooth},
    {"after a final marker, beyond the parent", kEndsOnMarker, 10.0f, 6.0f, 1.0f, "A", "", kKnot, kSmooth},
    {"after a final marker, no length left", kEndsOnMarker, 4.0f, 2.0f, 1.0f, "A", "", kKnot, kSmooth},
    {"after a final marker, parent shorter", kEndsOnMarker, 4.0f, 1.0f, 1.0f, "A", "", kKnot, kSmooth},
    {"after a final marker, no parent", kEndsOnMarker, 4.0f, -1.0f, 1.0f, "A", "", kKnot, kSmooth},
    {"after a final marker, no parent, early", kEndsOnMarker, 2.25f, -1.0f, 1.0f, "A", "", kKnot, kSmooth},
    {"waiting on a final marker", kEndsOnMarker, 1.5f, -1.0f, 1.0f, "A", "", kKnot, kKnot},
    // A first key that is the marker blends from the scene's camera.
    {"first interval", kStartsOnMarker, 0.75f, -1.0f, 0.5f, "", "B", kFlat, kFlat},
    {"before a first marker", kStartsOnMarker, -0.5f, -1.0f, 0.0f, "", "B", kFlat, kFlat},
    {"time not a number", kStartsOnMarker, kNaN, -1.0f, 0.0f, "", "B", kFlat, kFlat},
    // The first interval counts from the first key's time: no jump at a later marker.
    {"before a later first marker", kLateFirstMarker, 0.5f, -1.0f, 0.0f, "", "B", kFlat, kSmooth},
    {"at a later first marker", kLateFirstMarker, 1.0f, -1.0f, 0.0f, "", "B", kFlat, kSmooth},
    {"inside a later first interval", kLateFirstMarker, 2.0f, -1.0f, 0.5f, "", "B", kFlat, kSmooth},
    {"a lone marker", {{0.0f, "cam_blendChore", kFlat}}, 0.5f, -1.0f, 0.0f, "", "", kFlat, kSmooth},
    {"a lone camera", {{0.0f, "A", kFlat}}, 0.5f, -1.0f, -1.0f, "", "", 0, 0},
    {"no keys", {}, 0.5f, -1.0f, -1.0f, "", "", 0, 0},
};

KeyframedValue<String> MakeKeys(const std::vector<Key>& keys) {
    KeyframedValue<String> value;
    for (const Key& key : keys) {
        value.AddKey(key.mTime, String(key.mValue), key.mMode);
    }
    // Text keys are prepared as stepped; a chore's keys keep the modes their author gave them.
    for (int32_t i = 0; i < value.mSamples.GetSize(); ++i) {
        value.mSamples[i].mTangentMode = keys[static_cast<size_t>(i)].mMode;
    }
    return value;
}

Symbol NameOrEmpty(const char* text) {
    return *text == '\0' ? Symbol() : Symbol(text);
}

class ChoreCameraTest : public CameraSceneFixture {
protected:
    void SetUp() override {
        CameraSceneFixture::SetUp();
        gParentLength = -1.0f;
        BlendCameraValue::SetParentLengthQuery(&ParentLength);
        CameraSelectValue::SetChoreAgentQuery(nullptr);
    }
    void TearDown() override {
        BlendCameraValue::SetParentLengthQuery(nullptr);
        CameraSelectValue::SetChoreAgentQuery(nullptr);
        CameraSceneFixture::TearDown();
    }
    // A scene with a scene agent (no class properties, "Active Camera" bound as the scene
    // module binds it), cameras A (origin), B (at (10, 0, 0), turned 90 degrees), C and the
    // chore blend camera; C is the default layer's camera and a "Chore" layer exists.
    Scene* OpenChoreScene(const std::string& name) {
        Scene* scene = MakeScene(name);
        scene->AddAgent(String(name.c_str()), Handle<PropertySet>());
        for (const char* agent : {"A", "B", "C", "cam_blendChore"}) {
            scene->AddAgent(String(agent), CameraModule());
        }
        Scene::RequestAdd(AddressOf(name), String(), 1000, false, false, false);
        ProcessRequests();
        PropertySet* sceneProps = scene->GetSceneAgent()->GetAgentProps();
        sceneProps->AddKeyCallback(Symbol("Active Camera"),
                                   MakeMethodDelegate(scene, &Scene::SetActiveCameraKey), true);
        const float half = 3.14159265f / 4.0f;
        AgentOf(scene, "B")
            ->mpNode->SetWorldTransform(
                Transform(Quaternion(0.0f, std::sin(half), 0.0f, std::cos(half)), Vector3(10.0f, 0.0f, 0.0f)),
                true);
        AgentOf(scene, "C")
            ->mpNode->SetWorldTransform(Transform(Quaternion::Identity, Vector3(0, 5, 0)), true);
        for (const char* agent : {"A", "B", "C"}) {
            const float base = agent[0] == 'A' ? 0.0f : agent[0] == 'B' ? 10.0f : 20.0f;
            AgentOf(scene, agent)->GetTransientProps().SetKeyValue(Symbol("Field of View"), 40.0f + base);
        }
        scene->ActivateCamera(CameraOf(scene, "C"));
        scene->CreateCameraLayer(String("Chore"), nullptr);
        PropertySet::ProcessPendingCallbacks();
        return scene;
    }
    static CameraBlendState StoredState(Agent* agent) {
        CameraBlendState state;
        state.Read(*agent->GetRuntimeProps());
        return state;
    }
};

TEST_F(ChoreCameraTest, FindBlendOverTheActiveCameraKeys) {
    for (const FindCase& row : kFindCases) {
        SCOPED_TRACE(row.mName);
        KeyframedValue<String> keys = MakeKeys(row.mKeys);
        BlendCameraValue value(nullptr, &keys);
        gParentLength = row.mParentLength;
        CameraBlendState state;
        value.FindBlend(state, nullptr, row.mTime);
        EXPECT_FLOAT_EQ(state.mFraction, row.mFraction);
        EXPECT_EQ(state.mFromCamera, NameOrEmpty(row.mFrom));
        EXPECT_EQ(state.mToCamera, NameOrEmpty(row.mTo));
        EXPECT_EQ(state.mFromMode, row.mFromMode);
        EXPECT_EQ(state.mToMode, row.mToMode);
    }
}

TEST_F(ChoreCameraTest, TheChoreValueWritesTheStateAndTheBlendedTransform) {
    Scene* scene = OpenChoreScene("chore.scene");
    Agent* blend = AgentOf(scene, "cam_blendChore");
    KeyframedValue<String> keys = MakeKeys(kCutBlendCut);
    BlendCameraValue value(blend, &keys);
    EXPECT_EQ(value.mName, BlendCameraValue::kAgentTransformChannel);
    EXPECT_EQ(value.GetValueKindByte(), 4u);
    EXPECT_EQ(value.mFlags & 0x84000u, 0x84000u);

    // Halfway between A and B, easing at both ends (flat, flat): the midpoint.
    ComputedValue<Transform> out;
    value.ComputeValue(&out, nullptr, 2.5f, nullptr);
    EXPECT_EQ(out.mTranslationContribution, 1.0f);
    EXPECT_EQ(out.mRotationContribution, 1.0f);
    EXPECT_NEAR(out.mValue.mTrans.x, 5.0f, 1e-5f);
    EXPECT_NEAR(2.0f * std::atan2(out.mValue.mRot.y, out.mValue.mRot.w), 3.14159265f / 4.0f, 1e-5f);
    const CameraBlendState stored = StoredState(blend);
    EXPECT_EQ(stored.mFraction, 0.5f);
    EXPECT_EQ(stored.mFromCamera, Symbol("A"));
    EXPECT_EQ(stored.mToCamera, Symbol("B"));
    // The keys are blended at once; the node waits for the frame's update.
    EXPECT_NEAR(*blend->GetTransientProps().GetKeyValue<float>(Symbol("Field of View"), false), 45.0f, 1e-5f);
    EXPECT_EQ(blend->GetWorldTransform().mTrans, Vector3());
    CameraBlend::UpdateAll(1.0f / 60.0f);
    EXPECT_NEAR(blend->GetWorldTransform().mTrans.x, 5.0f, 1e-5f);

    // After the last key nothing is written: the output and the stored state stay.
    ComputedValue<Transform> untouched;
    value.ComputeValue(&untouched, nullptr, 3.5f, nullptr);
    EXPECT_EQ(untouched.mTranslationContribution, 0.0f);
    EXPECT_EQ(StoredState(blend).mFraction, 0.5f);

    // A "Camera Select" key on the scene agent replaces the source of the keys and the node.
    scene->GetSceneAgent()->GetRuntimeProps()->SetKeyValue(CameraSelectValue::kCameraSelectKey, Symbol("C"));
    value.ComputeValue(&out, nullptr, 2.5f, nullptr);
    EXPECT_NEAR(*blend->GetTransientProps().GetKeyValue<float>(Symbol("Field of View"), false), 55.0f, 1e-5f);
    CameraBlend::UpdateAll(1.0f / 60.0f);
    EXPECT_NEAR(blend->GetWorldTransform().mTrans.x, 5.0f, 1e-5f);
    EXPECT_NEAR(blend->GetWorldTransform().mTrans.y, 2.5f, 1e-5f);
}

TEST_F(ChoreCameraTest, AFinalMarkerBlendsToTheSceneCamera) {
    Scene* scene = OpenChoreScene("final.scene");
    Agent* blend = AgentOf(scene, "cam_blendChore");
    KeyframedValue<String> keys = MakeKeys(kEndsOnMarker);
    BlendCameraValue value(blend, &keys);
    gParentLength = 4.0f;
    ComputedValue<Transform> out;
    value.ComputeValue(&out, nullptr, 3.0f, nullptr);
    const CameraBlendState stored = StoredState(blend);
    EXPECT_EQ(stored.mFraction, 0.5f);
    EXPECT_EQ(stored.mFromCamera, Symbol("A"));
    EXPECT_EQ(stored.mToCamera, Symbol("C"));
    // Knot then smooth is a curve: the source reflected about A, C as the far point.
    EXPECT_NEAR(out.mValue.mTrans.y, 5.0f * 0.5625f, 1e-5f);
    // The blend cameras themselves never count as the scene's camera.
    EXPECT_EQ(CameraBlend::FindRegularCameraName(nullptr), Symbol());
    scene->PushCamera(CameraOf(scene, "cam_blendChore"));
    EXPECT_EQ(CameraBlend::FindRegularCameraName(scene), Symbol("C"));
}

TEST_F(ChoreCameraTest, TheResourceOperations) {
    float length = 0.0f;
    for (MetaClassDescription* type :
         {GetMetaClassDescription<BlendCameraResource>(), GetMetaClassDescription<CameraSelect>()}) {
        SCOPED_TRACE(type->mpTypeName);
        length = 0.0f;
        EXPECT_EQ(Meta::PerformOperation(nullptr, type, nullptr, MetaOperation_GetLength, &length),
                  MetaOpResult_Succeed);
        EXPECT_EQ(length, 1.0f);
        EXPECT_EQ(Meta::PerformOperation(nullptr, type, nullptr, MetaOperation_SetupChoreResource, nullptr),
                  MetaOpResult_Succeed);
    }
}

// Chore instances stand-in: only B is animated by the chore.
bool OnlyB(ChoreAgentInst*, Agent* candidate, PlaybackController*, float) {
    return candidate->mNameSymbol == Symbol("B");
}

TEST_F(ChoreCameraTest, SelectionFollowsTheSwitch) {
    Scene* scene = OpenChoreScene("select.scene");
    PropertySet* sceneProps = scene->GetSceneAgent()->GetAgentProps();
    PropertySet* sceneRuntime = scene->GetSceneAgent()->GetRuntimeProps();
    sceneProps->SetKeyValue(Symbol("Active Camera"), String("A"));
    PropertySet::ProcessPendingCallbacks();
    ASSERT_EQ(scene->GetActiveCamera(), CameraOf(scene, "A"));

    CameraSelect resource;
    for (const char* name : {"missing", "A", "B", "C"}) {
        resource.mCameraNames.Push(Symbol(name));
    }
    KeyframedValue<bool> switchKeys;
    switchKeys.AddKey(0.0f, false, 1);
    switchKeys.AddKey(1.0f, true, 1);
    switchKeys.AddKey(2.0f, false, 1);
    CameraSelectValue value(&resource, nullptr, AgentOf(scene, "cam_blendChore"), &switchKeys);
    EXPECT_EQ(value.GetValueKindByte(), 4u);
    EXPECT_EQ(value.mFlags & 0x104000u, 0x104000u);

    // Off from the start: nothing changes.
    value.ComputeValue(nullptr, nullptr, 0.5f, nullptr);
    EXPECT_EQ(scene->GetActiveCamera(), CameraOf(scene, "A"));
    // No candidate animated by the chore: the first that exists.
    value.ComputeValue(nullptr, nullptr, 1.5f, nullptr);
    EXPECT_EQ(scene->GetActiveCamera(), CameraOf(scene, "A"));
    EXPECT_EQ(*sceneRuntime->GetKeyValue<Symbol>(CameraSelectValue::kCameraSelectKey), Symbol("A"));
    value.ComputeValue(nullptr, nullptr, 2.5f, nullptr);
    EXPECT_EQ(sceneRuntime->GetKeyValue<Symbol>(CameraSelectValue::kCameraSelectKey), nullptr);

    // Only B is animated by the chore: switching on selects B; off shows the chore's camera.
    CameraSelectValue::SetChoreAgentQuery(&OnlyB);
    value.ComputeValue(nullptr, nullptr, 1.5f, nullptr);
    EXPECT_EQ(scene->GetActiveCamera(), CameraOf(scene, "B"));
    EXPECT_EQ(*sceneRuntime->GetKeyValue<Symbol>(CameraSelectValue::kCameraSelectKey), Symbol("B"));
    value.ComputeValue(nullptr, nullptr, 1.75f, nullptr);
    EXPECT_EQ(scene->GetActiveCamera(), CameraOf(scene, "B"));
    value.ComputeValue(nullptr, nullptr, 2.5f, nullptr);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(scene->GetActiveCamera(), CameraOf(scene, "A"));
    EXPECT_EQ(sceneRuntime->GetKeyValue<Symbol>(CameraSelectValue::kCameraSelectKey), nullptr);

    // A switch that starts on selects at the first evaluation; with no candidate at all the
    // camera stays but the switch is followed.
    KeyframedValue<bool> alwaysOn;
    alwaysOn.AddKey(0.0f, true, 1);
    CameraSelectValue first(&resource, nullptr, AgentOf(scene, "cam_blendChore"), &alwaysOn);
    first.ComputeValue(nullptr, nullptr, 0.0f, nullptr);
    EXPECT_EQ(scene->GetActiveCamera(), CameraOf(scene, "B"));
    CameraSelect empty;
    empty.mCameraNames.Push(Symbol("nobody"));
    CameraSelectValue none(&empty, nullptr, AgentOf(scene, "cam_blendChore"), &alwaysOn);
    none.ComputeValue(nullptr, nullptr, 0.0f, nullptr);
    EXPECT_TRUE(none.mbSelected);
    EXPECT_EQ(scene->GetActiveCamera(), CameraOf(scene, "B"));
}

// A chore plays both camera resources on "cam_blendChore": each makes its value for the agent
// instance (the blend over the scene role's "Active Camera" keys, the selection over its
// switch), and the selection's chore step picks the candidate the same chore animates.
TEST_F(ChoreCameraTest, ChoresMakeTheCameraResourcesValues) {
    RegisterRuleTypes();
    RegisterAnimationTypes();
    RegisterChoreTypes(); // installs the chore side of the selection
    Scene* scene = OpenChoreScene("ops.scene");
    auto* chore = new Chore();
    chore->mName = String("ops.chore");
    chore->mLength = 4.0f;
    CacheLoaded("ops.chore", chore);
    auto addRole = [chore](const char* role) {
        const int32_t agent = chore->AddAgent(String(role));
        const int32_t own =
            chore->AddResource(Symbol(role), nullptr, Chore::kAdd_AgentResource, HandleBase());
        chore->GetAgent(agent)->AddResource(own);
        return agent;
    };
    auto addObject = [chore](int32_t agent, const char* name, const HandleBase& handle) {
        const int32_t index = chore->AddResource(Symbol(name), nullptr, 0, HandleBase());
        chore->GetResource(index)->mhObject = handle;
        chore->GetAgent(agent)->AddResource(index);
        return chore->GetResource(index);
    };
    addRole("ops.scene");
    auto* activeCamera = new KeyframedValue<String>(MakeKeys(kCutBlendCut));
    activeCamera->mName = Symbol("Active Camera");
    chore->FindResource(Symbol("ops.scene"))
        ->GetControlAnimation()
        .AddValue(static_cast<AnimatedValueInterface<String>*>(activeCamera));
    const int32_t blendRole = addRole("cam_blendChore");
    addRole("B");
    auto* select = new CameraSelect();
    for (const char* name : {"A", "B", "C"}) {
        select->mCameraNames.Push(Symbol(name));
    }
    addObject(blendRole, "ops.blendcameraresource",
              CacheLoaded("ops.blendcameraresource", new BlendCameraResource()));
    ChoreResource* selecting =
        addObject(blendRole, "ops.cameraselectresource", CacheLoaded("ops.cameraselectresource", select));
    auto* switchKeys = new KeyframedValue<bool>();
    switchKeys->mName = CameraSelectValue::kSwitchName;
    switchKeys->AddKey(0.0f, true, 1);
    selecting->GetControlAnimation().AddValue(static_cast<AnimatedValueInterface<bool>*>(switchKeys));

    Ptr<PlaybackController> controller(new PlaybackController());
    ChoreInst* inst =
        ChoreInst::Create(chore, nullptr, 0, nullptr, controller, false, false, HandleBase(), -1);
    ASSERT_NE(inst, nullptr);
    ChoreAgentInst* blendInst = inst->FindAgentInstByName(Symbol("cam_blendChore"));
    ASSERT_NE(blendInst, nullptr);
    EXPECT_EQ(blendInst->GetAgent(), AgentOf(scene, "cam_blendChore"));
    // The chore's camera values reach the blend camera through its mover, made for them: the blend
    // in the base mixer, the selection (mixing mode 2) in the overlay mixer.
    Mover* blendMover = Mover::Get(AgentOf(scene, "cam_blendChore"), false);
    ASSERT_NE(blendMover, nullptr);
    EXPECT_EQ(blendMover->GetAgent(), AgentOf(scene, "cam_blendChore"));
    EXPECT_TRUE(blendMover->HasActiveBaseValues());
    EXPECT_TRUE(blendMover->HasActiveOverlayValues());
    EXPECT_EQ(blendMover->GetVelocityMixer(), nullptr);

    // The operations themselves: 1 with what they need, 0 without.
    ChoreResourceSetupContext context;
    context.mpAgentInst = blendInst;
    context.mpResource = selecting;
    context.mpController = controller.Get();
    BlendCameraResource blendResource;
    EXPECT_EQ(Meta::PerformOperation(&blendResource, GetMetaClassDescription<BlendCameraResource>(), nullptr,
                                     MetaOperation_AddToChoreInst, &context),
              1);
    EXPECT_EQ(Meta::PerformOperation(select, GetMetaClassDescription<CameraSelect>(), nullptr,
                                     MetaOperation_AddToChoreInst, &context),
              1);
    context.mpResource = chore->FindResource(Symbol("B")); // no switch there
    EXPECT_EQ(Meta::PerformOperation(select, GetMetaClassDescription<CameraSelect>(), nullptr,
                                     MetaOperation_AddToChoreInst, &context),
              0);
    ChoreAgentInst* bInst = inst->FindAgentInstByName(Symbol("B"));
    context.mpAgentInst = bInst;
    chore->FindResource(Symbol("ops.scene"))->GetControlAnimation().Clear(); // no keys anywhere
    EXPECT_EQ(Meta::PerformOperation(&blendResource, GetMetaClassDescription<BlendCameraResource>(), nullptr,
                                     MetaOperation_AddToChoreInst, &context),
              0);
    context.mpAgentInst = nullptr;
    EXPECT_EQ(Meta::PerformOperation(&blendResource, GetMetaClassDescription<BlendCameraResource>(), nullptr,
                                     MetaOperation_AddToChoreInst, &context),
              0);

    // The selection's chore step: of the candidates A, B, C the chore plays a role named B, which
    // qualifies once its agent has a mover to be moved through. Without the chore's answer the
    // first candidate is taken.
    CameraSelectValue value(select, blendInst, blendInst->GetAgent(), switchKeys);
    EXPECT_EQ(value.ChooseCamera(controller.Get(), 0.0f), CameraOf(scene, "A")) << "B has no mover";
    Mover::Get(AgentOf(scene, "B"), true)->SetAgent(AgentOf(scene, "B"));
    EXPECT_EQ(value.ChooseCamera(controller.Get(), 0.0f), CameraOf(scene, "B"));
    select->mCameraNames.ClearElements();
    for (const char* name : {"missing", "C", "A"}) {
        select->mCameraNames.Push(Symbol(name));
    }
    EXPECT_EQ(value.ChooseCamera(controller.Get(), 0.0f), CameraOf(scene, "C"));
    CameraSelectValue::SetChoreAgentQuery(nullptr);
    select->mCameraNames.Push(Symbol("B"));
    EXPECT_EQ(value.ChooseCamera(controller.Get(), 0.0f), CameraOf(scene, "C"));
    controller->Kill();
}

TEST_F(ChoreCameraTest, ACameraSelectFileReadsAndWritesBackByteIdentically) {
    MetaClassDescription* type = GetMetaClassDescription<CameraSelect>();
    // The class table lists the resource and the name type of its array's elements.
    MetaClassDescription* symbol = GetMetaClassDescription<Symbol>();
    ByteVector content;
    const uint64_t hashes[3] = {0x5be7cc2d3b7c8a11ull, 0x9e1f0a2b3c4d5e6full, 0x0123456789abcdefull};
    PutU32(content, 3);
    for (uint64_t hash : hashes) {
        PutU64(content, hash);
    }
    ByteVector section;
    PutBlock(section, content);
    // The debug section: each name's text, empty for names known only by their hashes.
    ByteVector debug;
    for (int i = 0; i < 3; ++i) {
        PutU32(debug, 0);
    }
    const ByteVector file = MakeFile({Current(type), Current(symbol)}, section, debug);

    CameraSelect resource;
    const ReadResult read = Read(file, &resource, type);
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    ASSERT_EQ(resource.mCameraNames.GetSize(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(resource.mCameraNames[i].GetCRC(), hashes[i]);
    }
    const WriteResult written = Write(&resource, type);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(written.mFile, file);

    // A count beyond the bytes there fails cleanly.
    ByteVector lying;
    PutU32(lying, 0x10000000u);
    PutU64(lying, hashes[0]);
    ByteVector lyingSection;
    PutBlock(lyingSection, lying);
    CameraSelect refused;
    EXPECT_NE(Read(MakeFile({Current(type), Current(symbol)}, lyingSection), &refused, type).mResult,
              MetaOpResult_Succeed);
    EXPECT_LE(refused.mCameraNames.GetSize(), 1);
}

// A list of weak camera references is stored as its count alone and read back as that many
// empty references; a count no bytes back is refused.
TEST_F(ChoreCameraTest, AListOfWeakCameraReferencesStoresItsCountAlone) {
    RegisterSceneTypes();
    MetaClassDescription* type = GetMetaClassDescription<List<WeakPtr<Camera>>>();
    EXPECT_STREQ(GetMetaClassDescription<WeakPtr<Camera>>()->mpTypeName, "WeakPtr<Camera>");
    Camera camera;
    List<WeakPtr<Camera>> cameras;
    for (int i = 0; i < 3; ++i) {
        cameras.PushBack(WeakPtr<Camera>(&camera));
    }
    const WriteResult written = Write(&cameras, type);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    const ByteVector section = Section1(written.mFile);
    ByteVector count;
    PutU32(count, 3);
    EXPECT_EQ(section, count);

    List<WeakPtr<Camera>> read;
    ASSERT_EQ(Read(written.mFile, &read, type).mResult, MetaOpResult_Succeed);
    ASSERT_EQ(read.GetSize(), 3u);
    for (const WeakPtr<Camera>& entry : read) {
        EXPECT_EQ(entry.Get(), nullptr);
    }
    ByteVector huge;
    PutU32(huge, 0x7FFFFFFFu);
    ByteVector file = written.mFile;
    std::copy(huge.begin(), huge.end(), file.end() - 4);
    List<WeakPtr<Camera>> refused;
    EXPECT_NE(Read(file, &refused, type).mResult, MetaOpResult_Succeed);
}

TEST_F(ChoreCameraTest, CameraSelectFuzzCorpus) {
    test::ReplayFuzzCorpus("CameraSelect", CameraSelectFuzzCheck);
    test::ReplayMutatedFuzzCorpus("CameraSelect", 31u, 400, CameraSelectFuzzCheck);
}

} // namespace chore_camera_test
