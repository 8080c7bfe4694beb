// The descriptions of the agent, the camera, the scene and its agent records, the language
// records, the animation, the mesh records and the render objects: the class each registers
// under its name, its extension and flags, its members in order with their types and flags, and
// the operations it installs; then what the object functions of the agent, the language records
// and the render objects make and take apart, the animation's cast to its complete object, and
// the object-data lookup of the first object of a class.
#include "Engine/Meta/Types/MemberLayoutCheck.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Application/EngineServices.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Localization/LanguageRes.h"
#include "GameEngine/Localization/LanguageResource.h"
#include "GameEngine/Render/MeshRenderEnums.h"
#include "GameEngine/Render/RenderObjectInterface.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/ObjOwner.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "GameEngine/Scene/ShadowLayer.h"
#include "GameEngine/Sound/SoundListenerInterface.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaOperation.h"
#include "Meta/Types/EnumDescriptions.h"
#include "Render/Mesh/D3DMesh.h"
#include "Render/Mesh/K4MeshRecords.h"
#include "Support/DescriptionInspection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace record_descriptions_test {

using MemberLayoutCheck::ExpectedMember;

// One expected description. The table check walks mMembers in step with the description's linked
// list of members, so the order written here is part of what is checked, while mOperations is
// sorted before it is compared.
struct LayoutRow {
    const char* mpName;
    // A function rather than a description, so building the table fetches no description. The call
    // is made per row inside the test body, after SetUp has registered the types.
    MetaClassDescription* (*mpDescription)();
    // Null is compared as a null pointer, so a description that stored an empty string instead
    // would fail its row.
    const char* mpExtension; // null: none
    // Written without MetaFlag_Registered, which the check adds itself. A row with 0, such as
    // Agent, therefore expects exactly that one flag.
    uint32_t mClassFlags;
    // Member name, then the type's registered name, then the member's flags where a row gives
    // them. An empty list expects a description without members, as the agent list's row does.
    std::vector<ExpectedMember> mMembers;
    // Compared as a whole list, so an id that is missing, extra or installed twice fails the row.
    std::vector<int32_t> mOperations; // the installed ids, in any order
};

// Gives each class a function of the signature that mpDescription holds, so &Describe<Agent> and
// &Describe<Camera> can stand in the same table although they are about different types.
template <typename T>
MetaClassDescription* Describe() {
    return GetMetaClassDescription<T>();
}

// Adding, removing or reordering a reflected member of one of these classes means changing its row
// as well. The type names are the registered texts, so a template's arguments must be spelled as
// its description spells them, as in "LinkedList<Scene::AgentInfo,0>".
const std::vector<LayoutRow>& LayoutRows() {
    // Built on the first call and kept for the rest of the run. That is why a reference can be
    // returned, and why the rows are const and must be copied before anything in them is sorted.
    static const std::vector<LayoutRow> rows = {
        {"Agent",
         &Describe<Agent>,
         nullptr,
         0,
         {{"mName", "String"},
          {"mNameSymbol", "Symbol"},
          {"mpNode", "Ptr<PtrBase>"},
          {"mpScene", "Ptr<PtrBase>"},
          {"mhAgentProps", "HandleLock<PropertySet>"},
          {"mAgentTransientProps", "PropertySet"},
          {"mhRuntimeProps", "HandleLock<PropertySet>"},
          {"mbHidden", "bool"},
          {"mbReferenced", "bool"},
          {"mScriptLockCount", "int32"},
          {"mDoesSceneExportToContentScene", "bool"}},
         {18, 19, 24}},
        {"Camera",
         &Describe<Camera>,
         nullptr,
         0,
         {{"mpAgent", "Ptr<PtrBase>"},
          {"mHFOV", "float"},
          {"mHFOVScale", "float"},
          {"mNearClip", "float"},
          {"mFarClip", "float"},
          {"mDOFNear", "float"},
          {"mDOFFar", "float"},
          {"mDOFNearRamp", "float"},
          {"mDOFFarRamp", "float"},
          {"mDOFNearMax", "float"},
          {"mDOFFarMax", "float"},
          {"mDOFDebug", "float"},
          {"mDOFCoverageBoost", "float"},
          {"mbDOFEnabled", "bool"},
          {"mUseHQDOF", "bool"},
          {"mUseBokeh", "bool"},
          {"mBokehBrightnessDeltaThreshold", "float"},
          {"mBokehBrightnessThreshold", "float"},
          {"mBokehBlurThreshold", "float"},
          {"mBokehMinSize", "float"},
          {"mBokehMaxSize", "float"},
          {"mBokehFalloff", "float"},
          {"mBokehAberrationOffsetsX", "Vector3"},
          {"mBokehAberrationOffsetsY", "Vector3"},
          {"mMaxBokehBufferVertexAmount", "float"},
          {"mFXColorActive", "bool"},
          {"mFXColor", "Color"},
          {"mFXColorOpacity", "float"},
          {"mFXLevelsActive", "bool"},
          {"mFXLevelsBlack", "float"},
          {"mFXLevelsWhite", "float"},
          {"mFXLevelsIntensity", "float"},
          {"mFXRadialBlurActive", "bool"},
          {"mFXRadialBlurInnerRadius", "float"},
          {"mFXRadialBlurOuterRadius", "float"},
          {"mFXRadialBlurIntensity", "float"},
          {"mFXRadialBlurTint", "Color"},
          {"mFXRadialBlurTintIntensity", "float"},
          {"mFXRadialBlurScale", "float"}},
         {}},
        {"Scene",
         &Describe<Scene>,
         "scene",
         0,
         {{"mTimeScale", "float", 0x1},
          {"mbActive", "bool", 0x1},
          {"mbHidden", "bool"},
          {"mName", "String"},
          {"mAgentList", "LinkedList<Scene::AgentInfo,0>", 0x1},
          {"mReferencedScenes", "DCArray<HandleLock<Scene>>"}},
         {74, 75, 11, 22, 24, 72, 2, 54}},
        {"LinkedList<Scene::AgentInfo,0>", &Describe<Scene::AgentList>, nullptr, 0x1, {}, {15}},
        {"Scene::AgentInfo",
         &Describe<Scene::AgentInfo>,
         nullptr,
         0,
         {{"mpAgent", "Ptr<PtrBase>"}, {"mAgentName", "String"}, {"mAgentSceneProps", "PropertySet"}},
         {74, 75}},
        {"LanguageRes",
         &Describe<LanguageRes>,
         "lang",
         0x2000008,
         {{"mResName", "Symbol", 0x20},
          {"mID", "uint32", 0x20},
          {"mIDAlias", "uint32"},
          {"mhAnimation", "Handle<Animation>"},
          {"mhVoiceData", "Handle<SoundData>"},
          {"mLocalData", "DCArray<LanguageResLocal>", 0x20},
          {"mLengthOverride", "float", 0x20},
          {"mResolvedLocalData", "LanguageResLocal", 0x20},
          {"mRecordingStatus", "RecordingUtils::EnumRecordingStatus", 0x20},
          {"mFlags", "Flags", 0x40000}},
         {18, 19, 2, 11, 3, 13, 25, 72, 73, 15}},
        {"LanguageResource",
         &Describe<LanguageResource>,
         "langres",
         0x2000000,
         {{"mId", "int32"},
          {"mPrefix", "String"},
          {"mText", "String"},
          {"mhAnimation", "Handle<Animation>"},
          {"mhVoiceData", "Handle<SoundData>"},
          {"mShared", "bool"},
          {"mAllowSharing", "bool"},
          {"mbNoAnim", "bool"},
          {"mpLipsyncAnimation", "Ptr<PtrBase>"},
          {"mFlags", "Flags", 0x40000}},
         // 72 and 73 keep and drop the cache entry the record was handed out under.
         {18, 19, 2, 11, 3, 25, 74, 72, 73}},
        {"LanguageResLocal",
         &Describe<LanguageResLocal>,
         nullptr,
         0x8,
         {{"mPrefix", "String"}, {"mText", "String"}, {"mLocalInfo", "LocalizeInfo", 0x20}},
         {}},
        {"Animation",
         &Describe<Animation>,
         "anm",
         0,
         {{"mVersion", "int32"},
          {"mFlags", "Flags"},
          {"mName", "Symbol"},
          {"mLength", "float"},
          {"mAdditiveMask", "float"},
          {"mValues", "DCArray<Ptr<AnimationValueInterfaceBase>>", 0x1},
          {"mToolProps", "ToolProps", 0x2020}},
         {11, 15, 3, 22, 74, 75, 72}},
        {"D3DMesh",
         &Describe<D3DMesh>,
         "d3dmesh",
         0x200000,
         {{"mName", "String"},
          {"mVersion", "int32"},
          {"mMeshData", "K4MeshData", 0x1},
          {"mInternalResources", "DCArray<HandleBase>", 0x1},
          {"mToolProps", "ToolProps", 0x20},
          {"mLightmapGlobalScale", "float"},
          {"mLightmapTexCoordVersion", "int32"},
          {"mLODParamCRC", "uint64"}},
         {74, 75, 72, 54, 77, 62, 37}},
        {"K4MeshData",
         &Describe<K4MeshData>,
         nullptr,
         0,
         {{"mLODs", "DCArray<K4MeshLOD>"},
          {"mTextures", "DCArray<K4MeshTexture>"},
          {"mMaterials", "DCArray<K4MeshMaterial>"},
          {"mMaterialOverrides", "DCArray<K4MeshMaterialOverride>"},
          {"mBones", "DCArray<K4MeshBoneEntry>"},
          {"mLocalTransforms", "DCArray<K4MeshLocalTransformEntry>"},
          {"mMaterialRequirements", "K4MaterialRequirements"},
          {"mVertexStreams", "BitSetBase<1>"},
          {"mBoundingBox", "BoundingBox"},
          {"mBoundingSphere", "Sphere"},
          {"mEndianType", "int32", 0x40},
          {"mPositionScale", "Vector3"},
          {"mPositionWScale", "Vector3"},
          {"mPositionOffset", "Vector3"},
          {"mLightmapTexelAreaPerSurfaceArea", "float"},
          {"mPropertyKeyBase", "Symbol"},
          {"mVertexCount", "uint32"},
          {"mFlags", "Flags"},
          {"mMeshPreload", "DCArray<K4MeshEffectPreload>"}},
         {74, 75}},
        {"K4MeshLOD",
         &Describe<K4MeshLOD>,
         nullptr,
         0,
         {{"mBatches[0]", "DCArray<K4MeshBatch>"},
          {"mBatches[1]", "DCArray<K4MeshBatch>"},
          {"mVertexStreams", "BitSetBase<1>"},
          {"mBoundingBox", "BoundingBox"},
          {"mBoundingSphere", "Sphere"},
          {"mFlags", "Flags"},
          {"mVertexStateIndex", "uint32"},
          {"mNumPrimitives", "uint32"},
          {"mNumBatches", "uint32"},
          {"mVertexStart", "uint32"},
          {"mVertexCount", "uint32"},
          {"mTextureAtlasWidth", "uint32"},
          {"mTextureAtlasHeight", "uint32"},
          {"mPixelSize", "float"},
          {"mDistance", "float"},
          {"mBones", "DCArray<Symbol>"}},
         {74, 75}},
        {"K4MeshBatch",
         &Describe<K4MeshBatch>,
         nullptr,
         0,
         {{"mBoundingBox", "BoundingBox"},
          {"mBoundingSphere", "Sphere"},
          {"mBatchUsage", "Flags"},
          {"mMinVertIndex", "uint32"},
          {"mMaxVertIndex", "uint32"},
          {"mBaseIndex", "uint32"},
          {"mStartIndex", "uint32"},
          {"mNumPrimitives", "uint32"},
          {"mNumIndices", "uint32"},
          {"mTextureIndices", "K4MeshTextureIndices"},
          {"mMaterialIndex", "int32"},
          {"mAdjacencyStartIndex", "uint32"}},
         {}},
        {"SkeletonInstance",
         &Describe<SkeletonInstance>,
         nullptr,
         0,
         {{"mpAgent", "Ptr<PtrBase>"},
          {"mhSkeleton", "HandleLock<Skeleton>"},
          {"mNodes", "DCArray<SklNodeData>"}},
         {54, 62}},
        {"RenderObjectInterface",
         &Describe<RenderObjectInterface>,
         nullptr,
         0,
         {{"mpScene", "Ptr<PtrBase>"},
          {"mName", "Symbol"},
          {"mRenderLayer", "int32"},
          {"mRenderDirty", "uint32"},
          {"mRenderCategory", "uint32"}},
         {}},
        // The instance lists are not among the members: the object keeps its instances in place
        // (they hold state bound to their addresses), not in reflected arrays.
        {"RenderObject_Mesh",
         &Describe<RenderObject_Mesh>,
         nullptr,
         0,
         {{"Baseclass_RenderObjectInterface", "RenderObjectInterface", 0x10},
          {"mbDraw", "bool"},
          {"mLODScale", "float"},
          {"mbCameraFacing", "bool"},
          {"mCamFacingType", "CameraFacingTypes"},
          {"mbZTest", "bool"},
          {"mbZWrite", "bool"},
          {"mbZWriteAlpha", "bool"},
          {"mbZ3DAlpha", "bool"},
          {"mZFunc", "ZTestFunction"},
          {"mbColorWrite", "bool"},
          {"mbCulling", "bool"},
          {"mbShowNormals", "bool"},
          {"mbShowTangents", "bool"},
          {"mbShowBitangents", "bool"},
          {"mbShowBounds", "bool"},
          {"mObjectScale", "float"},
          {"mAxisScale", "Vector3"},
          {"mbPreparedToDraw", "bool"},
          {"mbCastShadows", "bool"},
          {"mbReceiveShadowsNew", "bool"},
          {"mbRecieveShadowsDecal", "bool"},
          {"mbRecieveShadowsDoublesided", "bool"},
          {"mRecShadowsIntensity", "float"},
          {"mbConstantAlpha", "bool"},
          {"mbRenderToonOutline", "bool"},
          {"mbOverrideToonOutlineColor", "bool"},
          {"mToonOutlineColor", "Color"},
          {"mNPRLineFalloff", "float"},
          {"mNPRLineBias", "float"},
          {"mNPRLineFalloffBiasOverride", "float"},
          {"mNPRLineAlphaFalloff", "float"},
          {"mNPRLineAlphaBias", "float"},
          {"mNPRLineAlphaFalloffBiasOverride", "float"},
          {"mSSLineEnable", "bool"},
          {"mAlphaStreamValue", "float"},
          {"mAlphaMultiply", "float"},
          {"mbForceAsAlpha", "bool"},
          {"mbHasGlow", "bool"},
          {"mbHasAlpha", "bool"},
          {"mbFXColorActive", "bool"},
          {"mConstantEmission", "Color"},
          {"mLightGroups", "Map<Symbol,Symbol,less<Symbol>>"},
          {"mDebugRender", "EnumMeshDebugRenderType"},
          {"mbDebugRenderBoneBounds", "bool"},
          {"mOffsetPosition", "Vector3"},
          {"mOffsetScale", "Vector3"}},
         {54, 37, 62}},
    };
    return rows;
}

class RecordDescriptionsTest : public ::testing::Test {
protected:
    // The test framework calls this before each test of the fixture, so in one run both
    // registrations are called several times and have to bear being repeated. Without them the
    // lookups by name and extension below would have nothing to rely on.
    void SetUp() override {
        EngineServices::RegisterTypes();
        RegisterSceneTypes();
    }
};

// One loop covers the whole table. EXPECT checks let a row report several differences, while a
// failed ASSERT leaves the test, so the rows after it are not looked at in that run.
TEST_F(RecordDescriptionsTest, EachClassHasItsNameExtensionFlagsMembersAndOperations) {
    for (const LayoutRow& row : LayoutRows()) {
        // The checks below are shared by all rows, so the trace is what tells which class a
        // failure belongs to.
        SCOPED_TRACE(row.mpName);
        MetaClassDescription* description = row.mpDescription();
        ASSERT_NE(description, nullptr);
        EXPECT_STREQ(description->mpTypeName, row.mpName);
        // Compares pointers, not names: looking up the text must lead back to the very description
        // the type gives, which would fail if another description answered to the same name.
        EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol(row.mpName)), description);
        if (row.mpExtension != nullptr) {
            EXPECT_STREQ(description->mpExtension, row.mpExtension);
            // The extension has to lead back to the same description too. For the Scene row,
            // looking up "scene" must give what Describe<Scene> returned.
            EXPECT_EQ(MetaClassDescription::FindByExtension(row.mpExtension), description);
        } else {
            EXPECT_EQ(description->mpExtension, nullptr);
        }
        // Equality rather than a mask test, so a flag that is set but not listed fails as well as
        // one that is missing.
        EXPECT_EQ(description->GetFlags(), row.mClassFlags | MetaFlag_Registered);
        // The members form a singly linked list, and this cursor moves one link for each expected
        // entry. After the five entries of RenderObjectInterface it should have run off the end
        // and be null.
        const MetaMemberDescription* member = description->mpFirstMember;
        for (const ExpectedMember& expected : row.mMembers) {
            // Must stop the test rather than just report, because the next lines read through the
            // pointer. It is reached with null when the description has fewer members than the
            // row, and the message names the first one lacking.
            ASSERT_NE(member, nullptr) << "missing " << expected.mpName;
            EXPECT_STREQ(member->mpName, expected.mpName);
            ASSERT_NE(member->mpMemberType, nullptr) << expected.mpName;
            // The type is compared by name, not by identity. Pointer members to different classes
            // can share one name: the agent's mpNode and mpScene are both expected as
            // "Ptr<PtrBase>".
            EXPECT_STREQ(member->mpMemberType->mpTypeName, expected.mpTypeName) << expected.mpName;
            EXPECT_EQ(member->mFlags, expected.mFlags) << expected.mpName;
            member = member->mpNext;
        }
        // The loop ends when the row runs out, so members beyond it would go unnoticed without
        // this. For a row with no members it checks that the first link itself is null.
        EXPECT_EQ(member, nullptr) << "more members than listed";
        std::vector<int32_t> installed = test::InstallationOrder(description);
        // A copy, since the row belongs to the shared const table. Both lists are then sorted,
        // because the order in which operations were installed is not part of the expectation: the
        // agent's 18, 19, 24 would match in any order.
        std::vector<int32_t> expected = row.mOperations;
        std::sort(installed.begin(), installed.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(installed, expected);
    }
}

// The value names of the enumeration wrappers and of the language records' flag members, in the
// order they were added (the lists keep the latest first). "No Anim" names bit 32 of a line but
// not of a language resource, which keeps it as a member of its own.
TEST_F(RecordDescriptionsTest, WrappersAndFlagMembersNameTheirValuesInTheOrderAdded) {
    using Names = std::vector<std::pair<std::string, int64_t>>;
    // Collects the names and values attached to the wrapper's mVal member. If there is no such
    // member the walk starts at null and gives an empty list, so the comparison fails with
    // readable output instead of reading through null.
    auto enumNames = [](MetaClassDescription* description) {
        Names names;
        const MetaMemberDescription* member = MetaClassDescription::FindMember(description, "mVal");
        for (const MetaEnumDescription* value = member != nullptr ? member->mpEnumDescriptions : nullptr;
             value != nullptr; value = value->mpNext) {
            // Inserting at the front undoes the newest-first order of the list. The chain for the
            // debug render type runs from value 2 to value 1, and comes out as 1, 2.
            names.insert(names.begin(), {value->mpName, value->mValue});
        }
        return names;
    };
    // The same walk for the named bits of an mFlags member, again giving an empty list when the
    // member is absent. The masks are widened to int64_t, so one Names type serves both
    // enumerations and flags.
    auto flagNames = [](MetaClassDescription* description) {
        Names names;
        const MetaMemberDescription* member = MetaClassDescription::FindMember(description, "mFlags");
        for (const MetaFlagDescription* bit = member != nullptr ? member->mpFlagDescriptions : nullptr;
             bit != nullptr; bit = bit->mpNext) {
            names.insert(names.begin(), {bit->mpName, bit->mMask});
        }
        return names;
    };
    // Names are matched as exact text together with their values, so changing the spelling of a
    // stored name, even by one letter, fails here.
    EXPECT_EQ(enumNames(GetMetaClassDescription<EnumMeshDebugRenderType>()),
              (Names{{"eMeshRender_Solid", 1}, {"eMeshRender_Wirefame", 2}}));
    EXPECT_EQ(enumNames(GetMetaClassDescription<RecordingUtils::EnumRecordingStatus>()),
              (Names{{"Not Recorded", 0}, {"Sent To Studio", 1}, {"Recorded", 2}, {"Delivered", 3}}));
    // The values run without a gap from 0 to 16, and ePlatform_Count is listed like the rest. Its
    // 16 is one above ePlatform_NX, so a platform added before it would move it and need a new
    // entry here.
    EXPECT_EQ(enumNames(GetMetaClassDescription<EnumPlatformType>()), (Names{{"ePlatform_None", 0},
                                                                             {"ePlatform_All", 1},
                                                                             {"ePlatform_PC", 2},
                                                                             {"ePlatform_Wii", 3},
                                                                             {"ePlatform_Xbox", 4},
                                                                             {"ePlatform_PS3", 5},
                                                                             {"ePlatform_Mac", 6},
                                                                             {"ePlatform_iPhone", 7},
                                                                             {"ePlatform_Android", 8},
                                                                             {"ePlatform_Vita", 9},
                                                                             {"ePlatform_Linux", 10},
                                                                             {"ePlatform_PS4", 11},
                                                                             {"ePlatform_XBOne", 12},
                                                                             {"ePlatform_WiiU", 13},
                                                                             {"ePlatform_Win10", 14},
                                                                             {"ePlatform_NX", 15},
                                                                             {"ePlatform_Count", 16}}));
    // The five bits that both kinds of language record name, each a single bit from 1 to 16, in
    // the order they have to be added.
    const Names resourceBits = {{"Synthesized", 1},
                                {"Lipsync ignore text", 2},
                                {"Hide Subtitles", 4},
                                {"Is Voiced", 8},
                                {"Is Silent", 16}};
    // Starts from a copy so the two expectations share their first five entries. "No Anim" goes at
    // the back, so for LanguageRes it must also be the last bit added, not just present with mask
    // 32.
    Names lineBits = resourceBits;
    lineBits.push_back({"No Anim", 32});
    EXPECT_EQ(flagNames(GetMetaClassDescription<LanguageRes>()), lineBits);
    EXPECT_EQ(flagNames(GetMetaClassDescription<LanguageResource>()), resourceBits);
}

// Agents are made and destroyed by their scenes only. Language records belong to their
// database: the description makes none and deletes none, but constructs, copies and destroys
// them in place for the containers that hold them, and the asynchronous loader leaves them be.
TEST_F(RecordDescriptionsTest, AgentsAndLanguageRecordsAreNeitherMadeNorDeletedThroughTheirDescriptions) {
    // The agent's description has no function table at all, so New has to cope with a null table
    // and answer null. The language records below are different: they have a table, but one that
    // lacks some entries.
    EXPECT_EQ(GetMetaClassDescription<Agent>()->mpObjectFunctions, nullptr);
    EXPECT_EQ(MetaClassDescription::New(GetMetaClassDescription<Agent>()), nullptr);
    for (MetaClassDescription* description :
         {GetMetaClassDescription<LanguageRes>(), GetMetaClassDescription<LanguageResource>()}) {
        SCOPED_TRACE(description->mpTypeName);
        // An ASSERT because the lines below read through the table. The same check also sets these
        // classes apart from the agent.
        ASSERT_NE(description->mpObjectFunctions, nullptr);
        // Null although mpConstruct is present: building in place and creating on the heap are
        // separate abilities, and these records offer just the first.
        EXPECT_EQ(MetaClassDescription::New(description), nullptr);
        EXPECT_EQ(description->mpObjectFunctions->mpDelete, nullptr);
        EXPECT_NE(description->mpObjectFunctions->mpConstruct, nullptr);
        EXPECT_NE(description->mpObjectFunctions->mpCopyConstruct, nullptr);
        EXPECT_NE(description->mpObjectFunctions->mpDestroy, nullptr);
        // A mask test, because here the other class flags do not matter. The exact set is compared
        // in the table check.
        EXPECT_NE(description->GetFlags() & MetaFlag_NotAsyncLoaded, 0u);
    }
    // A record on the stack, so it must not be freed. With mpDelete null, Delete has to leave it
    // alone, and the 7 read back afterwards shows that the record is still intact.
    LanguageRes line;
    line.mID = 7;
    MetaClassDescription::Delete(GetMetaClassDescription<LanguageRes>(), &line); // nothing
    EXPECT_EQ(line.mID, 7u);
    // Raw bytes with the record's size and alignment, in which no constructor has run. That is the
    // state CopyConstruct expects of its target; a LanguageRes variable would already hold a live
    // object that the copy would overwrite.
    alignas(LanguageRes) unsigned char storage[sizeof(LanguageRes)];
    // The target comes first and the source second. Swapping them would read a record out of
    // uninitialised bytes.
    MetaClassDescription::CopyConstruct(GetMetaClassDescription<LanguageRes>(), storage, &line);
    auto* copy = reinterpret_cast<LanguageRes*>(storage);
    EXPECT_EQ(copy->mID, 7u);
    // The byte array runs no destructor of its own, so the copy has to be ended by hand, exactly
    // once. The source is still a normal local and is destroyed when the test returns.
    MetaClassDescription::Destroy(GetMetaClassDescription<LanguageRes>(), copy);
}

// Render objects are made by their owners (a scene's agents) only: through the description none
// is created, constructed or copied, while one is deleted and destroyed through its virtual
// destructor and casts to the class it reports.
TEST_F(RecordDescriptionsTest, RenderObjectsAreNotMadeThroughTheirDescriptions) {
    // Both the interface and the concrete mesh object are checked, so the rule holds for the
    // derived description as well as for the base.
    for (MetaClassDescription* description :
         {GetMetaClassDescription<RenderObjectInterface>(), GetMetaClassDescription<RenderObject_Mesh>()}) {
        SCOPED_TRACE(description->mpTypeName);
        // Null is expected here even though a function table exists, as the next check confirms.
        // New must therefore look at what the table offers and not merely at whether there is one.
        EXPECT_EQ(MetaClassDescription::New(description), nullptr);
        ASSERT_NE(description->mpObjectFunctions, nullptr);
        EXPECT_EQ(description->mpObjectFunctions->mpConstruct, nullptr);
        EXPECT_EQ(description->mpObjectFunctions->mpCopyConstruct, nullptr);
        // The entries for taking an object apart and for casting are just checked for presence.
        // None is called, since the test has no render object to pass to it.
        EXPECT_NE(description->mpObjectFunctions->mpDelete, nullptr);
        EXPECT_NE(description->mpObjectFunctions->mpDestroy, nullptr);
        EXPECT_NE(description->mpObjectFunctions->mpCastToConcreteObject, nullptr);
    }
}

// An animation seen through its base finds its complete object and the class it reports.
class OffsetAnimationBase {
public:
    virtual ~OffsetAnimationBase() = default;
    // Gives the first base some content besides its virtual table pointer, so the Animation part
    // of the derived class starts at a later address than the whole object.
    int64_t mPad = 0;
};

// Animation is deliberately the second base. As the first, it could share the address of the
// complete object, and a cast that adjusted nothing would still give the right answer.
class OffsetAnimation : public OffsetAnimationBase, public Animation {
public:
    // Declared here but defined further down, after the type has been given its name, because the
    // body asks for the description of this class.
    MetaClassDescription* GetObjectMetaClassDescription() override;
    // Describes neither members nor bases. The cast under test starts from Animation's description
    // and learns the derived class from the object's own virtual call, so nothing here has to link
    // the two.
    static void DescribeMeta(MetaClassBuilder<OffsetAnimation>& meta) { meta.DefaultObjectFunctions(); }
};

} // namespace record_descriptions_test

// Stands outside the namespace, which is closed before it and reopened after it, and so spells the
// class with its full qualification. The registered text is separate from the C++ name and does
// not repeat the namespace.
ENGINE_TYPE_NAME_AS(record_descriptions_test::OffsetAnimation, "RecordDescriptionsTest::OffsetAnimation");

namespace record_descriptions_test {

MetaClassDescription* OffsetAnimation::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<OffsetAnimation>();
}

TEST_F(RecordDescriptionsTest, AnAnimationCastsToItsCompleteObjectAndClass) {
    OffsetAnimation derived;
    Animation* seen = &derived;
    // Checks the premise of the test: the conversion to Animation must really have moved the
    // pointer. If the addresses were equal, the checks below could pass without any adjustment.
    ASSERT_NE(static_cast<void*>(seen), static_cast<void*>(&derived));
    // As a void pointer this keeps the address of the Animation part and loses its type, so it may
    // only be passed together with Animation's description.
    void* object = seen;
    MetaClassDescription* concrete = nullptr;
    // Takes the object and the class by reference and replaces both: the address moves back to the
    // start of the derived object, and concrete receives the class the object reports.
    MetaClassDescription::CastToConcreteObject(GetMetaClassDescription<Animation>(), object, concrete);
    EXPECT_EQ(object, static_cast<void*>(&derived));
    EXPECT_EQ(concrete, GetMetaClassDescription<OffsetAnimation>());

    Animation plain;
    object = &plain;
    // Both variables are set anew, so a cast that wrote nothing would leave concrete null and fail
    // instead of passing on a leftover. For a plain Animation the address must stay the same and
    // the class must be Animation itself.
    concrete = nullptr;
    MetaClassDescription::CastToConcreteObject(GetMetaClassDescription<Animation>(), object, concrete);
    EXPECT_EQ(object, static_cast<void*>(&plain));
    EXPECT_EQ(concrete, GetMetaClassDescription<Animation>());
}

// The first object of a class on an owner, whatever name it is held under; other classes are
// passed over and an owner without one answers null.
TEST_F(RecordDescriptionsTest, FindObjDataGivesTheFirstObjectOfItsClassUnderAnyName) {
    MetaClassDescription* listenerType = GetMetaClassDescription<SoundListenerInterface>();
    MetaClassDescription* layerType = GetMetaClassDescription<ShadowLayer>();
    ObjOwner owner;
    // Asked before anything is added, so the search has to cope with an owner that holds no
    // objects.
    EXPECT_EQ(owner.FindObjData<SoundListenerInterface>(), nullptr);
    void* layer = MetaClassDescription::New(layerType);
    void* first = MetaClassDescription::New(listenerType);
    void* second = MetaClassDescription::New(listenerType);
    // The layer goes in first, so a search that simply took the owner's first object would return
    // it for the listener and fail below.
    ASSERT_TRUE(owner.AddObjData(layerType, Symbol(), layer));
    // The first listener has a name and the second does not. This makes the search by class and
    // the search by class and name give different answers.
    ASSERT_TRUE(owner.AddObjData(listenerType, Symbol("ears"), first));
    // Uses the same default Symbol as the layer. The add still has to succeed, so one owner can
    // hold objects of different classes under the same name.
    ASSERT_TRUE(owner.AddObjData(listenerType, Symbol(), second));
    // The search passes over the layer, whose class differs, and stops at the listener added
    // earlier, although that one is held under "ears" and no name was asked for.
    EXPECT_EQ(owner.FindObjData<SoundListenerInterface>(), first);
    EXPECT_EQ(owner.FindObjData<ShadowLayer>(), layer);
    // With a name given, class and name must both match: the layer has the name but not the class,
    // the first listener has the class but not the name, and so the second listener is the answer.
    EXPECT_EQ(owner.GetObjData<SoundListenerInterface>(Symbol(), false), second);
}

} // namespace record_descriptions_test
