// The element a registered container makes for a null value, through the generic container
// interface that scripts and the reflection code use: an array's AddElement, a map's
// SetElement with a key, a set's and a list's AddElement. Each row is one element type with
// the fields its default fixes.
#include "Animation/CompressedPathInfoKey.h"
#include "Animation/KeyframedValue.h"
#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Descriptions/ListDescriptions.h"
#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/List.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "GameEngine/Animation/BlendGraph/BlendEntry.h"
#include "GameEngine/Animation/BlendGraph/CorrespondencePoint.h"
#include "GameEngine/Animation/Playback/ProceduralLookAt.h"
#include "GameEngine/Animation/Skeleton/SkeletonPoseValue.h"
#include "GameEngine/Chore/Acting/ActingPaletteClass.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/LipSync/PhonemeTable.h"
#include "GameEngine/Localization/LanguageLookupMap.h"
#include "GameEngine/Render/Overlay/K4OverlayData.h"
#include "GameEngine/Scene/Rules/LogicGroup.h"
#include "Input/InputMapper.h"
#include "Input/PlatformInputMapper.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Types/LightingDescriptions.h"
#include "Meta/Types/SoundDescriptions.h"
#include "Render/Lighting/K4LightSceneInternalData.h"
#include "Render/Overlay/ParticleSprite.h"
#include "Render/Text/Font.h"
#include "Resources/System/ResourceBundle.h"
#include "Resources/System/ResourcePatchSet.h"

#include <gtest/gtest.h>

namespace new_container_elements_test {

// The comparison is exact, with no tolerance: the rotation must be (0, 0, 0, 1) and the
// translation zero. The quaternion (0, 0, 0, -1) turns nothing either but fails here, and so does
// a zero-filled transform, because its w is 0. The helper therefore tells a constructed transform
// from cleared memory.
bool IsIdentity(const Transform& transform) {
    return transform.mRot.x == 0.0f && transform.mRot.y == 0.0f && transform.mRot.z == 0.0f &&
           transform.mRot.w == 1.0f && transform.mTrans.x == 0.0f && transform.mTrans.y == 0.0f &&
           transform.mTrans.z == 0.0f;
}

// The header of a keyframed key that an array made: time 0, reciprocal interval 1, interpolation
// on, tangent mode unknown.
template <typename SampleT>
void ExpectNewKeyHeader(const SampleT& sample) {
    // Four header fields are read and mValue is left alone, so one template serves samples of
    // different value types; the calling row checks the value. These are EXPECT checks, so a wrong
    // header field does not hide the results for the value that follow.
    EXPECT_EQ(sample.mTime, 0.0f);
    EXPECT_EQ(sample.mRecipTimeToNextSample, 1.0f);
    EXPECT_TRUE(sample.mbInterpolateToNextKey);
    EXPECT_EQ(sample.mTangentMode, eTangentUnknown);
}

// Adds a null value at index 0 of an empty array through its container interface and hands the
// element made to check; then sets it again from a null value, which must give the same.
template <typename T, typename Check>
void ExpectNewArrayElement(const char* row, Check check) {
    // The checks run inside shared templates and lambdas, so a failure's own line may not tell
    // which element type was being tested. The trace adds the row's name to each failure reported
    // until this function returns.
    SCOPED_TRACE(row);
    // Each call starts with its own empty array, so index 0 is also the end position and rows
    // cannot affect one another.
    DCArray<T> array;
    ContainerInterface& container = array;
    // The arguments are the index, the key, the value and the element's description; an array has
    // no use for a key, so both pointers are null. ASSERT is needed because check reads array[0],
    // which would not exist after a failed add. In a helper it returns from the helper alone, so
    // the test goes on to the next row.
    ASSERT_TRUE(container.AddElement(0, nullptr, nullptr, GetMetaClassDescription<T>()));
    ASSERT_EQ(array.GetSize(), 1);
    check(array[0]);
    // The slot is now occupied, so this takes the replacing path instead of the inserting one. A
    // null value must again mean the type's default and not cleared memory: the look-at row, for
    // example, must still find 30 in mMaxLeftRight, not 0. Since check runs twice on the same
    // element, it must not depend on being called once.
    ASSERT_TRUE(container.SetElement(0, nullptr, nullptr, GetMetaClassDescription<T>()));
    check(array[0]);
}

TEST(NewContainerElementsTest, ArraysMakeEachElementTypesDefaultForANullValue) {
    // The limits are not symmetrical: left and right span -30 to 30, but up spans -20 to 35. Small
    // whole numbers like these are exact as floats, so plain equality is enough.
    ExpectNewArrayElement<Procedural_LookAt::Constraint>("look-at constraint", [](const auto& e) {
        EXPECT_EQ(e.mMaxLeftRight, 30.0f);
        EXPECT_EQ(e.mMinLeftRight, -30.0f);
        EXPECT_EQ(e.mMaxUp, 35.0f);
        EXPECT_EQ(e.mMinUp, -20.0f);
        EXPECT_EQ(e.mLeftRightFixedOffsset, 0.0f);
        EXPECT_EQ(e.mUpDownFixedOffsset, 0.0f);
    });
    ExpectNewArrayElement<SkeletonPoseValue::BoneEntry>("pose bone", [](const auto& e) {
        EXPECT_EQ(e.mName, Symbol());
        EXPECT_EQ(e.mFlags, 0u);
    });
    // Unlike a keyframed key, a pose key starts without a reciprocal interval.
    ExpectNewArrayElement<SkeletonPoseValue::Sample>("pose key", [](const auto& e) {
        EXPECT_EQ(e.mTime, 0.0f);
        EXPECT_EQ(e.mRecipTimeToNextSample, 0.0f);
        EXPECT_TRUE(e.mValues.IsEmpty());
        EXPECT_TRUE(e.mTangents.IsEmpty());
    });
    ExpectNewArrayElement<BlendEntry>("blend entry", [](const auto& e) {
        // One sum stands for three components: a single component that is not zero makes it differ
        // from 0.
        EXPECT_EQ(e.mParameterValues.x + e.mParameterValues.y + e.mParameterValues.z, 0.0f);
        EXPECT_TRUE(e.mAnimOrChore.mhAnim.IsEmpty());
        EXPECT_TRUE(e.mAnimOrChore.mhChore.IsEmpty());
        EXPECT_TRUE(e.mComment.empty());
        EXPECT_TRUE(e.mCorrespondencePoints.IsEmpty());
    });
    ExpectNewArrayElement<CorrespondencePoint>("correspondence point", [](const auto& e) {
        // The seven flag words are ORed together, so the result is 0 only when no bit is set in
        // any of them. A failure prints the combined bits, not the field they came from.
        EXPECT_EQ(e.mFlags.mFlags | e.mEaseOutStartFlags.mFlags | e.mEaseOutEndFlags.mFlags |
                      e.mEaseInStartFlags.mFlags | e.mEaseInEndFlags.mFlags | e.mSteeringFlags.mFlags |
                      e.mTransitionFlags.mFlags,
                  0u);
        EXPECT_EQ(e.mfTime, 0.0f);
        EXPECT_TRUE(e.mComment.empty());
    });
    ExpectNewArrayElement<Transform>("transform", [](const auto& e) { EXPECT_TRUE(IsIdentity(e)); });

    // The key is a nested Sample, so two defaults meet here: the header's and that of the
    // CompressedPathInfoKey inside it. The damping factor of 12.5 shows that the inner value was
    // constructed too, since zeroed memory would give 0.
    ExpectNewArrayElement<KeyframedValue<CompressedPathInfoKey>::Sample>("path focus key", [](const auto& e) {
        ExpectNewKeyHeader(e);
        EXPECT_EQ(e.mValue.mFocusAgentName, Symbol());
        EXPECT_EQ(e.mValue.mFocusAgentBoneName, Symbol());
        EXPECT_EQ(e.mValue.mFocusAgentOffset.x + e.mValue.mFocusAgentOffset.y + e.mValue.mFocusAgentOffset.z,
                  0.0f);
        EXPECT_EQ(e.mValue.mfDampingFactor, 12.5f);
    });
    // The value inside the key must be an identity as well, which needs w to be 1; zero-filling
    // the sample would fail both here and at the header's reciprocal interval.
    ExpectNewArrayElement<KeyframedValue<Transform>::Sample>("transform key", [](const auto& e) {
        ExpectNewKeyHeader(e);
        EXPECT_TRUE(IsIdentity(e.mValue));
    });
    ExpectNewArrayElement<KeyframedValue<String>::Sample>("text key", [](const auto& e) {
        ExpectNewKeyHeader(e);
        EXPECT_TRUE(e.mValue.empty());
    });
    ExpectNewArrayElement<KeyframedValue<Handle<Chore>>::Sample>("chore key", [](const auto& e) {
        ExpectNewKeyHeader(e);
        EXPECT_TRUE(e.mValue.IsEmpty());
    });
    // This row covers the header alone and makes no statement about the float's starting value.
    ExpectNewArrayElement<KeyframedValue<float>::Sample>("float key",
                                                         [](const auto& e) { ExpectNewKeyHeader(e); });

    // A built-in type has no constructor to set it. The container has to value-initialise the
    // element to get 0, as plain default initialisation would leave it indeterminate.
    ExpectNewArrayElement<unsigned short>("light index", [](const auto& e) { EXPECT_EQ(e, 0); });
    ExpectNewArrayElement<MeshSceneLightmapData::Entry>("lightmap entry", [](const auto& e) {
        EXPECT_EQ(e.mMeshName, Symbol());
        EXPECT_EQ(e.mLODIndex, 0u);
        // The quality is the one field in this row that does not start at zero, so it separates a
        // real default from cleared memory.
        EXPECT_EQ(e.mLightQuality, 2);
        EXPECT_EQ(e.mTextureScale.x + e.mTextureScale.y, 0.0f);
        EXPECT_EQ(e.mTextureOffset.x + e.mTextureOffset.y, 0.0f);
        EXPECT_EQ(e.mTexturePage, 0u);
    });
    ExpectNewArrayElement<K4LightSceneInternalData::LightmapPage>("lightmap page", [](const auto& e) {
        EXPECT_TRUE(e.mhTextureAtlas.IsEmpty());
        EXPECT_EQ(e.mFlags.mFlags, 0u);
    });
    ExpectNewArrayElement<SoundAmbienceEventContext>("ambience event", [](const auto& e) {
        EXPECT_EQ(e.mEventname.mEventGuid, Symbol());
        EXPECT_EQ(e.mEventname.GetKind(), 0);
        EXPECT_EQ(e.mPlayChance, 100.0f);
        // The silent and play ranges both start as 10 to 15, while the two volume ranges below
        // start at zero.
        EXPECT_EQ(e.mSilentTimeRange.min, 10.0f);
        EXPECT_EQ(e.mSilentTimeRange.max, 15.0f);
        EXPECT_EQ(e.mPlayTimeRange.min, 10.0f);
        EXPECT_EQ(e.mPlayTimeRange.max, 15.0f);
        EXPECT_EQ(e.mVolumeRangedB.min + e.mVolumeRangedB.max, 0.0f);
        EXPECT_EQ(e.mVolumeFadeTimeRange.min + e.mVolumeFadeTimeRange.max, 0.0f);
    });
    ExpectNewArrayElement<LanguageLookupMap::DlgIDSet>("dialog id set", [](const auto& e) {
        EXPECT_EQ(e.mIDRange.min, 0u);
        EXPECT_EQ(e.mIDRange.max, 0u);
        EXPECT_TRUE(e.mAdditionalIDs.empty());
        EXPECT_TRUE(e.mhDlg.IsEmpty());
    });
    ExpectNewArrayElement<LogicGroup>("logic group", [](const auto& e) {
        EXPECT_EQ(e.mOperator, 1);
        EXPECT_EQ(e.mGroupOperator, 1);
        EXPECT_EQ(e.mType, 1);
        // The default name is the one-character text "0", not an empty string, so code that tests
        // a new group's name for emptiness gets false.
        EXPECT_EQ(e.mName, String("0"));
        EXPECT_TRUE(e.mItems.empty());
        EXPECT_TRUE(e.mLogicGroups.IsEmpty());
    });

    ExpectNewArrayElement<InputMapper::EventMapping>("input mapping", [](const auto& e) {
        EXPECT_EQ(e.mInputCode, 0);
        EXPECT_EQ(e.mEvent, 0);
        EXPECT_TRUE(e.mScriptFunction.empty());
        // The override starts at -1 although both codes start at 0, so clearing the element's
        // memory is no substitute for its default.
        EXPECT_EQ(e.mControllerIndexOverride, -1);
    });
    ExpectNewArrayElement<PlatformInputMapper::EventMapping>("platform mapping", [](const auto& e) {
        EXPECT_EQ(e.mPlatformInputCode, 0);
        EXPECT_EQ(e.mInputCode, 0);
    });
    ExpectNewArrayElement<K4OverlayObjectData_Sprite>("overlay sprite", [](const auto& e) {
        EXPECT_EQ(e.mName, Symbol());
        EXPECT_TRUE(e.mParams.mhSprite.IsEmpty());
        // Size and animation speed start at 1, not 0, and they sit in the nested mParams, so the
        // default has to reach the inner structure too.
        EXPECT_EQ(e.mParams.mSize.x, 1.0f);
        EXPECT_EQ(e.mParams.mSize.y, 1.0f);
        EXPECT_EQ(e.mParams.mAnimationSpeed, 1.0f);
        EXPECT_EQ(e.mParams.mFlags.mFlags, 0u);
    });
    ExpectNewArrayElement<ParticleSprite::Animation>("sprite animation", [](const auto& e) {
        EXPECT_EQ(e.mName, Symbol());
        EXPECT_EQ(e.mStartFrame, 0);
        EXPECT_EQ(e.mFrameCount, 0);
    });
    ExpectNewArrayElement<ResourceBundle::ResourceInfo>("bundle member", [](const auto& e) {
        EXPECT_EQ(e.mResNameSymbol, Symbol());
        EXPECT_EQ(e.mStreamOffset, 0u);
        EXPECT_EQ(e.mStreamSize, 0u);
        // A terminator in the first character makes the name an empty C string; the characters
        // after it are not checked.
        EXPECT_EQ(e.mNameText[0], '\0');
        EXPECT_TRUE(e.mHandle.IsEmpty());
    });
    ExpectNewArrayElement<ResourcePatchSet::SetData>("patch pair", [](const auto& e) {
        EXPECT_EQ(e.mSrcLocation, Symbol());
        EXPECT_EQ(e.mDstLocation, Symbol());
    });
}

// Keyed containers: a key with a null value stores the value type's default; a set's null
// value is the element's default, inserted once; a list's is its default element.
TEST(NewContainerElementsTest, KeyedAndLinkedContainersMakeTheirDefaultsForANullValue) {
    Map<unsigned int, Font::GlyphInfo, std::less<unsigned int>> glyphs;
    // The key is passed by address, so the variable must have exactly the map's key type. A plain
    // char holding 'A' would be too small to be read as an unsigned int.
    const unsigned int code = 'A';
    // Unlike the array calls, this one passes no description either, so the map must make the
    // value from its own value type. The cast to the base reference makes the call go through the
    // generic interface.
    ASSERT_TRUE(static_cast<ContainerInterface&>(glyphs).SetElement(0, &code, nullptr, nullptr));
    // begin() is dereferenced next, which is undefined on an empty map, so a wrong size has to
    // stop the test.
    ASSERT_EQ(glyphs.size(), 1u);
    const Font::GlyphInfo& glyph = glyphs.begin()->second;
    EXPECT_EQ(glyph.mTexturePage, 0);
    EXPECT_EQ(glyph.mChannel, 0);
    // Width, height and advance start at -1, whereas the offsets start at 0; a new glyph is thus
    // distinguishable from one measured as zero wide.
    EXPECT_EQ(glyph.mWidth, -1.0f);
    EXPECT_EQ(glyph.mHeight, -1.0f);
    EXPECT_EQ(glyph.mXAdvance, -1.0f);
    EXPECT_EQ(glyph.mXOffset + glyph.mYOffset, 0.0f);

    Map<Symbol, PhonemeTable::PhonemeEntry, std::less<Symbol>> phonemes;
    const Symbol phoneme("AA");
    ASSERT_TRUE(static_cast<ContainerInterface&>(phonemes).SetElement(0, &phoneme, nullptr, nullptr));
    ASSERT_EQ(phonemes.size(), 1u);
    // Both scalars start at 1, so an entry made from a null value differs from a zero-filled one.
    EXPECT_EQ(phonemes.begin()->second.mContributionScalar, 1.0f);
    EXPECT_EQ(phonemes.begin()->second.mTimeScalar, 1.0f);
    EXPECT_TRUE(phonemes.begin()->second.mAnimation.mhAnim.IsEmpty());

    Set<unsigned int> ids;
    ContainerInterface& idContainer = ids;
    // With no value given, the set inserts a value-initialised unsigned int, which is 0. The
    // second call's result is not checked; the size and contents afterwards are what count.
    ASSERT_TRUE(idContainer.AddElement(0, nullptr, nullptr, nullptr));
    // The index is ignored, and 0 is already there: nothing changes.
    idContainer.AddElement(3, nullptr, nullptr, nullptr);
    EXPECT_EQ(ids.size(), 1u);
    EXPECT_TRUE(ids.contains(0u));

    List<ActingPaletteGroup::ActingPaletteTransition> transitions;
    ASSERT_TRUE(static_cast<ContainerInterface&>(transitions).AddElement(0, nullptr, nullptr, nullptr));
    // Front() needs at least one element, so the size is asserted before the reference is taken.
    ASSERT_EQ(transitions.GetSize(), 1u);
    const ActingPaletteGroup::ActingPaletteTransition& transition = transitions.Front();
    EXPECT_TRUE(transition.mTransition.empty());
    EXPECT_EQ(transition.mCenterOffset, 0.0f);
    // The f suffix matters: 0.2 has no exact binary form, so a float holding it compares unequal
    // to the double 0.2. The same applies to 0.4f below.
    EXPECT_EQ(transition.mPreDelay, 0.2f);
    EXPECT_EQ(transition.mPostDelay, 0.2f);
    EXPECT_EQ(transition.mFadeTime, 0.4f);
}

} // namespace new_container_elements_test
