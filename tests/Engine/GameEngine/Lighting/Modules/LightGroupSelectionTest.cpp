// The older light model: a light's kind names, final colour, placement and change filtering;
// how a light group ranks its lights for a drawable, with and without the light-count limit;
// how an instance fills its four weighted slots and its two spherical-harmonic arrays and
// carries hold times over, without allocating once settled; and the scene's light-set masks,
// rebuilt by the frame.
#include "Containers/Templates/DCArray.h"
#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Lighting/Modules/LightGroup.h"
#include "GameEngine/Lighting/Modules/LightGroupConstants.h"
#include "GameEngine/Lighting/Modules/LightGroupInstance.h"
#include "GameEngine/Lighting/Modules/LightInstance.h"
#include "GameEngine/Lighting/SceneLightRegistry.h"
#include "GameEngine/Render/RenderObject_Mesh.h"

#include "Engine/GameEngine/ScriptApi/SceneScriptTestSupport.h"
#include "Render/Frame/RenderConfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace light_group_selection_test {

// Lights made without scene or agent, placed on the z axis and named for the slot sort.
struct Lights {
    // The groups store the bare pointers passed to AddLight, so the lights sit behind unique_ptr:
    // growth of the vector moves the owners, not the lights.
    std::vector<std::unique_ptr<LightInstance>> mLights;

    // Builds a light with range 10, sets its kind and place before it joins the group, and returns
    // it so a caller can chain one more setting. The returned pointer stays valid for the life of
    // this struct.
    LightInstance* Add(LightGroup& group, float z, int32_t type = eLightType_Point,
                       const char* name = nullptr) {
        auto light = std::make_unique<LightInstance>(nullptr, nullptr);
        light->mLightType = type;
        light->mMaxDistance = 10.0f;
        light->mWorldTransform.mTrans = Vector3(0.0f, 0.0f, z);
        // The number is the count before this light is stored, so the first is "light0" and a
        // default name matches the light's index. The temporary string lives until the end of the
        // statement, long enough for Symbol to read it.
        light->mAgentName =
            Symbol(name != nullptr ? name : ("light" + std::to_string(mLights.size())).c_str());
        group.AddLight(light.get());
        mLights.push_back(std::move(light));
        return mLights.back().get();
    }
};

// Sets the light-count limit for one test and puts back what it found.
struct LightCountLimit {
    // The initialiser reads the old setting before the body replaces it; assigning in the body
    // after the call would save the new value instead.
    explicit LightCountLimit(bool limited) : mbWasLimited(RenderConfig::IsLightCountLimited()) {
        RenderConfig::SetLightCountLimited(limited);
    }
    // Limits nest: a local one inside a fixture test ends first and restores the fixture's
    // setting, then the fixture's member restores what was there before the test.
    ~LightCountLimit() { RenderConfig::SetLightCountLimited(mbWasLimited); }
    // A copy would put the old setting back a second time, at whatever moment the copy ended.
    LightCountLimit(const LightCountLimit&) = delete;
    LightCountLimit& operator=(const LightCountLimit&) = delete;
    bool mbWasLimited;
};

TEST(LightInstanceTest, KindNamesFinalColourPlacementAndClamps) {
    // Matching ignores case but needs the whole name: "Directional casting shadows" gives 3, while
    // "Directional shadows" is refused.
    const struct {
        const char* mpText;
        bool mbAccepted;
        int32_t mValue;
    } names[] = {
        {"Directional casting shadows", true, 3},
        {"DIRECTIONAL CASTING SHADOWS", true, 3},
        {"Directional shadows", false, -7},
        {"point casting shadows", true, 4},
        {"Directional scene shadows", true, 9},
        {"Lightmap Specular", true, 10},
        {"Gobo Shadows", true, 5},
        {"", false, -7},
    };
    for (const auto& c : names) {
        // -7 is no kind's number in the table, so finding it afterwards shows that a refused text
        // leaves the output untouched.
        int32_t value = -7;
        EXPECT_EQ(LightTypeFromString(c.mpText, value), c.mbAccepted) << c.mpText;
        EXPECT_EQ(value, c.mValue) << c.mpText;
    }

    LightInstance light(nullptr, nullptr);
    EXPECT_EQ(light.mFinalColor.r, 1.0f) << "white at full intensity from the start";
    light.SetColor(Color(0.5f, 0.25f, 1.0f, 1.0f));
    light.SetColorDark(Color(0.2f, 0.2f, 0.2f, 1.0f));
    light.SetIntensity(2.0f);
    light.SetColorCorrection(0.3f);
    // The dark colour goes through the same steps as the main one: power 2.2, then times the
    // intensity. Here 0.2 becomes about 0.029, and doubled about 0.058.
    const float dark = std::pow(0.2f, 2.2f) * 2.0f;
    // 0.5 to the power 2.2 is about 0.218, and intensity 2 makes it about 0.435. The blue channel
    // below ends at 2, so the result is not cut off at 1.
    EXPECT_NEAR(light.mFinalColor.r, std::pow(0.5f, 2.2f) * 2.0f, 1e-5f);
    EXPECT_NEAR(light.mFinalColor.g, std::pow(0.25f, 2.2f) * 2.0f, 1e-5f);
    EXPECT_NEAR(light.mFinalColor.b, 2.0f, 1e-5f);
    // Alpha carries the colour correction as given: neither the power, the intensity nor the
    // dimmer touches it.
    EXPECT_EQ(light.mFinalColor.a, 0.3f);
    // Dimmer 0 replaces the main colour by the dark one entirely, so red and blue, which differed
    // before, now agree.
    light.SetDimmer(0.0f);
    EXPECT_NEAR(light.mFinalColor.r, dark, 1e-5f);
    EXPECT_NEAR(light.mFinalColor.b, dark, 1e-5f);
    EXPECT_EQ(light.mFinalColor.a, 0.3f);

    light.mLightType = eLightType_Directional;
    // A directional light reports a place 1000 units back along its direction: direction (0, 0, 1)
    // gives (0, 0, -1000).
    EXPECT_EQ(light.GetPosition(), Vector3(0.0f, 0.0f, -1000.0f));
    EXPECT_EQ(light.GetDirection(), Vector3(0.0f, 0.0f, 1.0f));
    light.mWorldTransform.mTrans = Vector3(1.0f, 2.0f, 3.0f);
    light.mLightType = eLightType_Point;
    EXPECT_EQ(light.GetPosition(), Vector3(1.0f, 2.0f, 3.0f));
    // The translation is still (1, 2, 3) here, so the zero below comes from the kind and not from
    // an unset transform.
    light.mLightType = 11;
    EXPECT_EQ(light.GetPosition(), Vector3()) << "an unknown kind sits at the origin";

    // Cascades are held within 1 to 10, and the wrap below is held just above -1.
    light.SetShadowCascades(0);
    EXPECT_EQ(light.mShadowCascades, 1);
    light.SetShadowCascades(25);
    EXPECT_EQ(light.mShadowCascades, 10);
    light.SetWrapAround(-5.0f);
    EXPECT_EQ(light.mWrapAround, -0.999999f);
}

TEST(LightGroupTest, LimitedGatheringScoresByListPlaceAndTrimsWholeRanks) {
    LightCountLimit limited(true);
    LightGroup empty(nullptr, Symbol("empty"));
    GatheredLights none;
    // Gathering from a group without lights must leave all three lists empty and all three single
    // choices null.
    empty.GatherLights(Vector3(), 1.0f, nullptr, none);
    EXPECT_TRUE(none.mPoint.IsEmpty() && none.mDirectional.IsEmpty() && none.mSimple.IsEmpty());
    EXPECT_TRUE(none.mpLocalAmbient == nullptr && none.mpShadow == nullptr &&
                none.mpLightmapSpecular == nullptr);

    // Five lights within their minimum distance score by list place: 5, 4, 3, 2, 1.
    LightGroup group(nullptr, Symbol("five"));
    Lights lights;
    for (int32_t i = 0; i < 5; ++i) {
        // The lights stand at 0 to 0.4 with a minimum distance of 1, so distance makes no
        // difference between them and list order alone decides the score.
        lights.Add(group, 0.1f * static_cast<float>(i))->mMinDistance = 1.0f;
    }
    GatheredLights gathered;
    group.GatherLights(Vector3(), 0.0f, nullptr, gathered);
    ASSERT_EQ(gathered.mPoint.Size(), 3u) << "trimmed to three";
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(gathered.mPoint[i].mpLight, lights.mLights[i].get());
        // With five lights the scores kept are 5, 4 and 3; the lights scoring 2 and 1 are the ones
        // trimmed.
        EXPECT_EQ(gathered.mPoint[i].mScore, static_cast<float>(5 - i));
        EXPECT_FALSE(gathered.mPoint[i].mbKey);
    }

    // Two lights past their range (within it plus the radius) rank equal and leave together.
    LightGroup four(nullptr, Symbol("four"));
    Lights farLights;
    // With radius 5 the reach is 10 + 5 = 15, so the lights at 12 and 13 are still gathered, but
    // with equal rank. Four lights are one too many for the limit of three; since a rank is
    // dropped whole, two remain and not three.
    farLights.Add(four, 1.0f)->mMinDistance = 2.0f;
    farLights.Add(four, 3.0f)->mMinDistance = 2.0f;
    farLights.Add(four, 12.0f);
    farLights.Add(four, 13.0f);
    GatheredLights trimmed;
    four.GatherLights(Vector3(), 5.0f, nullptr, trimmed);
    EXPECT_EQ(trimmed.mPoint.Size(), 2u);
}

TEST(LightGroupTest, OnlyLitLightsAreChosenAndKeyLightsRankFirst) {
    LightGroup group(nullptr, Symbol("mixed"));
    Lights lights;
    // This one is at distance 0 and would win as the nearest local ambient if being off did not
    // rule it out.
    LightInstance* off = lights.Add(group, 0.0f, eLightType_LocalAmbient);
    off->SetTurnedOn(false);
    LightInstance* black = lights.Add(group, 0.0f, eLightType_PointShadows);
    // Intensity 0 clears red, green and blue, and the correction supplies the alpha, so both must
    // be 0 for the final colour to be zero in all four channels.
    black->SetIntensity(0.0f);
    black->SetColorCorrection(0.0f);
    // The three ambient lights are at distances 3, 4 and 3. The first and third tie, and the one
    // added earlier is kept.
    LightInstance* nearAmbient = lights.Add(group, 3.0f, eLightType_LocalAmbient);
    lights.Add(group, 4.0f, eLightType_LocalAmbient);
    lights.Add(group, -3.0f, eLightType_LocalAmbient);
    LightInstance* gobo = lights.Add(group, 0.0f, eLightType_GoboShadows);
    LightInstance* shadow1 = lights.Add(group, 0.0f, eLightType_DirectionalShadows);
    LightInstance* shadow2 = lights.Add(group, 0.0f, eLightType_DirectionalSceneShadows);
    LightInstance* specular = lights.Add(group, 1.0f, eLightType_LightmapSpecular);
    LightInstance* dim = lights.Add(group, 0.0f, eLightType_Directional);
    LightInstance* key = lights.Add(group, 0.0f, eLightType_Directional);
    // Despite its name, dim is the brighter of the two directional lights: 3 against the default
    // 1. It was also added first, so the key flag alone can put the other one ahead.
    dim->SetIntensity(3.0f);
    key->SetKeyLight(true);
    GatheredLights gathered;
    group.GatherLights(Vector3(), 0.0f, nullptr, gathered);
    EXPECT_EQ(gathered.mpLocalAmbient, nearAmbient) << "the nearest; the first of a tie; never the one off";
    EXPECT_EQ(gathered.mpShadow, shadow2) << "the last shadow light; gobo and black ones never";
    EXPECT_EQ(gathered.mpLightmapSpecular, specular);
    ASSERT_EQ(gathered.mDirectional.Size(), 1u) << "one directional light under the limit";
    EXPECT_EQ(gathered.mDirectional[0].mpLight, key) << "the key light before a brighter one";
    (void)shadow1;
    // The flags tell which kinds the group holds, not what a gather picks: the point flag is set
    // although no light here has the plain eLightType_Point kind.
    EXPECT_EQ(group.GetTypeFlags(), LightGroup::eTypeDirectional | LightGroup::eTypeLocalAmbient |
                                        LightGroup::eTypeShadow | LightGroup::eTypeActiveShadow |
                                        LightGroup::eTypePoint);
    LightGroup goboOnly(nullptr, Symbol("gobo"));
    // The gobo light is now in two groups at once. Alone, it raises both shadow flags, yet the
    // gather below offers no shadow light, so a raised flag does not promise that mpShadow is set.
    goboOnly.AddLight(gobo);
    EXPECT_EQ(goboOnly.GetTypeFlags(), LightGroup::eTypeShadow | LightGroup::eTypeActiveShadow);
    GatheredLights fromGobo;
    goboOnly.GatherLights(Vector3(), 0.0f, nullptr, fromGobo);
    EXPECT_EQ(fromGobo.mpShadow, nullptr);
    // The light belongs to the lights struct; the second group just lets go of it.
    goboOnly.RemoveLight(gobo);
}

// Six point lights on the z axis (white, range 10, near minimum 0.01) at increasing distances,
// selected with the light-count limit on unless a test lifts it.
class LightSlotsTest : public ::testing::Test {
protected:
    // Member order matters. The limit is set first and restored last, and on the way out the
    // instance goes before the lights, and the lights before the group.
    LightCountLimit mLimit{true};
    LightGroup mGroup{nullptr, Symbol("slots")};
    Lights mLights;
    LightGroupInstance mInstance;

    // Lights stand half a unit apart, by default at 0.5, 1.0, 1.5 and so on, so in a test that
    // calls this first a lower index means a nearer light.
    void AddPoints(int32_t count, float first = 0.5f) {
        for (int32_t i = 0; i < count; ++i) {
            mLights.Add(mGroup, first + 0.5f * static_cast<float>(i));
        }
    }
    LightInstance* Light(size_t index) const { return mLights.mLights[index].get(); }
    // Selects for a drawable at the origin, then clears the dirty flag by hand, so that a flag
    // found set later comes from a change made after this call.
    void Update() {
        mInstance.Update(&mGroup, Transform(), 1.0f);
        mInstance.mbSelectionDirty = false;
    }
    // Gathers afresh from the origin with radius 0 and returns the light's score among the point
    // lights. A light that was not gathered gives NaN, which makes an ordering check such as s3 >
    // s4 fail instead of passing by chance.
    float ScoreOf(const LightInstance* light) const {
        GatheredLights gathered;
        mGroup.GatherLights(Vector3(), 0.0f, nullptr, gathered);
        for (size_t i = 0; i < gathered.mPoint.Size(); ++i) {
            if (gathered.mPoint[i].mpLight == light) {
                return gathered.mPoint[i].mScore;
            }
        }
        return std::numeric_limits<float>::quiet_NaN();
    }
    // Keeps the array's order, so comparing with a list of lights checks their sequence as well as
    // their presence.
    std::vector<const LightInstance*> SHLights() const {
        std::vector<const LightInstance*> out;
        for (const auto& entry : mInstance.mSHLights) {
            out.push_back(entry.mpLight);
        }
        return out;
    }
};

TEST_F(LightSlotsTest, TheFourthSlotFadesTowardsTheFifthLight) {
    // Overrides the fixture's limit until the test ends; with the limit on, the point lights would
    // be cut to three and there would be no fourth or fifth to compare.
    LightCountLimit unlimited(false);
    AddPoints(6);
    mInstance.AttachToGroup(&mGroup);
    Update();
    ASSERT_EQ(mInstance.GetSlotCount(), 4);
    EXPECT_EQ(mInstance.mSlots[0].mpLight, Light(0)) << "the first slot stays in place";
    // Indices are counted from 0, so these are the scores of the third, fourth and fifth ranked
    // lights, the three that the fade depends on.
    const float s3 = ScoreOf(Light(2)), s4 = ScoreOf(Light(3)), s5 = ScoreOf(Light(4));
    ASSERT_TRUE(s3 > s4 && s4 > s5);
    uint64_t previousHash = 0;
    for (int32_t slot = 1; slot < 4; ++slot) {
        const LightGroupInstance::Slot& s = mInstance.mSlots[slot];
        // Slots 1 to 3 follow the name's hash and not the rank, so the fourth ranked light may be
        // in any of them and is recognised below by its pointer.
        const uint64_t hash = s.mpLight->GetAgentName().GetCRC();
        EXPECT_GE(hash, previousHash) << "slots 1 to 3 by name hash";
        previousHash = hash;
        // The fourth light's weight is its lead over the fifth, as a share of the third's lead
        // over the fifth. With scores 10, 7 and 5 it would be (7 - 5) / (10 - 5) = 0.4. It nears 0
        // as the fourth and fifth draw level, so an exchange between them causes no jump.
        EXPECT_FLOAT_EQ(s.mWeight, s.mpLight == Light(3) ? (s4 - s5) / (s3 - s5) : 1.0f) << slot;
        EXPECT_EQ(s.mHoldTime, LightGroupInstance::kNewHoldTime);
    }
    // What finds no slot goes to this array in rank order.
    EXPECT_EQ(SHLights(), (std::vector<const LightInstance*>{Light(4), Light(5)}));
    EXPECT_TRUE(mInstance.mSHDirectionalLights.empty());
}

TEST_F(LightSlotsTest, OfTwoEqualLightsForTheFourthSlotTheSecondTakesIt) {
    LightCountLimit unlimited(false);
    AddPoints(3);
    mLights.Add(mGroup, 3.0f);
    // Indices 3 and 4 share one place and so tie for the last slot. The plain fade formula would
    // give weight 0 for equal scores; the selection must instead give the later light the slot at
    // full weight and send the earlier one to the array.
    mLights.Add(mGroup, 3.0f);
    Update();
    ASSERT_EQ(mInstance.GetSlotCount(), 4);
    bool secondInSlot = false;
    for (const auto& slot : mInstance.mSlots) {
        // The slot's position depends on the name hash, so all four are searched.
        secondInSlot |= slot.mpLight == Light(4) && slot.mWeight == 1.0f;
    }
    EXPECT_TRUE(secondInSlot);
    EXPECT_EQ(SHLights(), (std::vector<const LightInstance*>{Light(3)}));
}

TEST_F(LightSlotsTest, KeyLightsComeFirstAndToonSortingOrdersByPriority) {
    LightCountLimit unlimited(false);
    AddPoints(3);
    // With this one there are exactly four lights, so all of them get slots and the test is about
    // order alone.
    LightInstance* key = mLights.Add(mGroup, 8.0f);
    key->SetKeyLight(true);
    Light(0)->SetToonPriority(2.0f);
    Light(2)->SetToonPriority(7.0f);
    key->SetToonPriority(4.0f);
    Update();
    ASSERT_EQ(mInstance.GetSlotCount(), 4);
    EXPECT_EQ(mInstance.mSlots[0].mpLight, key) << "the farthest, but a key light";
    // Starts at 2 because slot 0 is outside the hash order; the pairs compared are 1 with 2 and 2
    // with 3.
    for (int32_t slot = 2; slot < 4; ++slot) {
        EXPECT_LE(mInstance.mSlots[slot - 1].mpLight->GetAgentName().GetCRC(),
                  mInstance.mSlots[slot].mpLight->GetAgentName().GetCRC());
    }
    // Toon sorting covers all four slots, slot 0 included, with the highest priority first: 7, 4,
    // 2, then the light left at its default. The key light therefore loses the first place.
    mInstance.mbToonSort = true;
    Update();
    const LightInstance* order[] = {Light(2), key, Light(0), Light(1)};
    for (int32_t slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(mInstance.mSlots[slot].mpLight, order[slot]) << slot;
    }
}

TEST_F(LightSlotsTest, LimitedSelectionLeavesTheFourthSlotEmptyAndDropsSimpleLights) {
    // The points take indices 0 to 4, the simple light 5 and the directional ones 6 and 7. Under
    // the limit, three points get slots; the two trimmed points and the simple light are dropped,
    // not passed to the array, and of the two equal directional lights the first stays.
    AddPoints(5);
    mLights.Add(mGroup, 0.0f, eLightType_PointSimple);
    mLights.Add(mGroup, 0.0f, eLightType_Directional);
    mLights.Add(mGroup, 0.0f, eLightType_Directional);
    Update();
    EXPECT_EQ(mInstance.GetSlotCount(), 3);
    EXPECT_EQ(mInstance.mSlots[3].mpLight, nullptr);
    EXPECT_TRUE(mInstance.mSHLights.empty());
    ASSERT_EQ(mInstance.mSHDirectionalLights.size(), 1u);
    EXPECT_EQ(mInstance.mSHDirectionalLights[0].mpLight, Light(6));
}

TEST_F(LightSlotsTest, HoldTimesCarryOverAndChangesRaiseThem) {
    LightCountLimit unlimited(false);
    AddPoints(5);
    mInstance.AttachToGroup(&mGroup);
    Update();
    LightGroupInstance::Slot* kept = &mInstance.mSlots[0];
    // A value written by hand, so that finding it after the next selection proves it was carried
    // over and not set anew.
    kept->mHoldTime = 0.5f;
    kept->mbCached = true;
    LightGroupInstance::Slot* leaving = nullptr;
    // The hash order hides which slot holds this light, so it is searched for.
    for (auto& slot : mInstance.mSlots) {
        if (slot.mpLight == Light(3)) {
            leaving = &slot;
        }
    }
    ASSERT_NE(leaving, nullptr);
    leaving->mbCached = true;
    // Light 3 moves out of range: it leaves its slot for the array and starts again.
    Light(3)->mWorldTransform.mTrans = Vector3(0.0f, 0.0f, 9.0f);
    // Writing the transform directly tells nobody, so the test reports the change itself, as a
    // change of ranking.
    mGroup.OnLightChanged(LightInstance::kChangeRanking, Light(3));
    EXPECT_TRUE(mInstance.mbSelectionDirty);
    EXPECT_TRUE(mInstance.mbCacheInvalid) << "a change on a cached slot drops its flag";
    EXPECT_EQ(leaving->mHoldTime, LightGroupInstance::kChangedHoldTime);
    // Both flags are set up again so that the next check is about Update alone: if the cache is
    // invalid afterwards, it is because a cached light left its slot. The pointer still names that
    // light's slot, since nothing was selected in between.
    mInstance.mbCacheInvalid = false;
    leaving->mbCached = true;
    Update();
    EXPECT_EQ(mInstance.mSlots[0].mpLight, Light(0));
    EXPECT_EQ(mInstance.mSlots[0].mHoldTime, 0.5f);
    EXPECT_TRUE(mInstance.mSlots[0].mbCached);
    // At distance 9 the light is now the farthest of the five, so the former fifth takes over its
    // slot.
    ASSERT_EQ(SHLights().back(), Light(3));
    // The raised hold time is not carried from slot to array; the light begins there as a new one.
    EXPECT_EQ(mInstance.mSHLights.back().mHoldTime, LightGroupInstance::kNewHoldTime);
    EXPECT_FALSE(mInstance.mSHLights.back().mbCached);
    EXPECT_TRUE(mInstance.mbCacheInvalid) << "its cached slot was left behind";

    // A change raises the hold time to at least 5 and drops the cached flag.
    mInstance.mSlots[1].mHoldTime = 7.0f;
    // The hold time goes from 0.5 up to 5. The other slot, set to 7, keeps its 7 in the next
    // check, because a change raises the time and does not lower it.
    mGroup.OnLightChanged(LightInstance::kChangeColor, Light(0));
    EXPECT_EQ(mInstance.mSlots[0].mHoldTime, LightGroupInstance::kChangedHoldTime);
    EXPECT_FALSE(mInstance.mSlots[0].mbCached);
    mGroup.OnLightChanged(LightInstance::kChangeColor, mInstance.mSlots[1].mpLight);
    EXPECT_EQ(mInstance.mSlots[1].mHoldTime, 7.0f);

    // The group going leaves the instance empty and unattached.
    auto group = std::make_unique<LightGroup>(nullptr, Symbol("short-lived"));
    // This instance outlives its group. The group must detach it when it ends, or the instance
    // would be left pointing at a destroyed group.
    LightGroupInstance other;
    other.AttachToGroup(group.get());
    group->AddLight(Light(0));
    other.Update(group.get(), Transform(), 1.0f);
    EXPECT_EQ(other.GetSlotCount(), 1);
    group.reset();
    EXPECT_EQ(other.GetGroup(), nullptr);
    EXPECT_EQ(other.GetSlotCount(), 0);
    EXPECT_TRUE(other.mbSelectionDirty);
}

// A drawable's selection from a group of 50 point and directional lights, with its light block
// filled, frame after frame: once the first frames have sized the instance's records, a steady
// frame takes nothing from the general heap.
TEST_F(LightSlotsTest, SteadySelectionsOfFiftyLightsAllocateNothingOnTheGeneralHeap) {
    LightCountLimit unlimited(false);
    for (int32_t i = 0; i < 50; ++i) {
        // Places run from 0 to 7.35, all within the range of 10. Indices 9, 19, 29, 39 and 49 are
        // directional, which makes 45 point lights and 5 directional ones.
        mLights.Add(mGroup, 0.15f * static_cast<float>(i),
                    i % 10 == 9 ? eLightType_Directional : eLightType_Point);
    }
    mInstance.AttachToGroup(&mGroup);
    float block[LightGroupConstants::kWords];
    LightGroupConstants::DrawLighting draw;
    // One frame selects and fills the block, then returns how many lights found a place: 4 in
    // slots, 41 in the point array and 5 in the directional array, together 50.
    const auto frame = [&] {
        Update();
        uint32_t flags = 0;
        mInstance.FillLightConstants(block, flags, draw);
        return mInstance.GetSlotCount() + static_cast<int32_t>(mInstance.mSHLights.size()) +
               static_cast<int32_t>(mInstance.mSHDirectionalLights.size());
    };
    ASSERT_EQ(frame(), 50);
    // Runs before measuring starts, so storage that grows in the first frames is not counted.
    frame();
    EngineHeap::BeginPeakMeasure();
    int32_t lit = 0;
    for (int32_t f = 0; f < 10; ++f) {
        lit += frame();
    }
    EXPECT_EQ(EngineHeap::GetMeasuredAllocations(), 0);
    EngineHeap::EndPeakMeasure();
    // Ten frames of 50 lights: this shows the measured frames did the full work and were not free
    // of allocations merely because they selected nothing.
    EXPECT_EQ(lit, 500);
}

TEST(SceneLightRegistryTest, SevenLightSetsGetSixBitMasks) {
    SceneLightRegistry registry;
    EXPECT_EQ(registry.GetLightGroup(Symbol("none"), false), nullptr);
    EXPECT_EQ(registry.GetGroupCount(), 0u);
    Lights lights;
    std::vector<LightGroup*> groups;
    for (int32_t i = 0; i < 7; ++i) {
        // Each group gets a light of its own, so the seven groups form seven different light sets.
        groups.push_back(registry.GetLightGroup(Symbol(("g" + std::to_string(i)).c_str()), true));
        lights.Add(*groups.back(), 0.0f);
    }
    LightGroup* twin = registry.GetLightGroup(Symbol("twin"), true);
    twin->AddLight(lights.mLights[2].get());
    // Adding the light a second time must not make the set differ from that of g2, which holds it
    // once.
    twin->AddLight(lights.mLights[2].get());
    LightGroup* dark = registry.GetLightGroup(Symbol("dark"), true);
    lights.Add(*dark, 0.0f)->SetTurnedOn(false);
    EXPECT_TRUE(registry.UpdateLightGroupMasks());
    // Six bits for seven sets: four sets own a bit each (1, 2, 4, 8), and the two bits left give
    // three nonzero patterns, 16, 32 and 48, for the other three. Five owned bits would leave a
    // single shared bit and room for just six sets.
    EXPECT_EQ(registry.GetDedicatedBits(), 4);
    const int32_t masks[] = {1, 2, 4, 8, 16, 32, 48};
    for (int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(groups[static_cast<size_t>(i)]->mMask, masks[i]) << i;
    }
    EXPECT_EQ(twin->mSetIndex, 2) << "the same lights share a set";
    EXPECT_EQ(twin->mMask, 4);
    // A group with no lit light belongs to no set, so it has index -1 and an empty mask.
    EXPECT_EQ(dark->mSetIndex, -1);
    EXPECT_EQ(dark->mMask, 0);

    // Removing a light whose group never existed makes that group on the way.
    LightInstance stray(nullptr, nullptr);
    // Written directly to the member, so no group is looked up or joined at this point.
    stray.mGroups = {Symbol("ghost")};
    registry.AddLight(&stray);
    registry.RemoveLight(&stray);
    EXPECT_NE(registry.GetLightGroup(Symbol("ghost"), false), nullptr);
    // The count covers lights given to the registry itself; those added straight to the groups
    // above are not in it.
    EXPECT_EQ(registry.GetLightCount(), 0u);

    // A name has one group: asking to make it again finds it, and once removed it is gone.
    const uint32_t before = registry.GetGroupCount();
    LightGroup* first = registry.GetLightGroup(Symbol("pair"), true);
    EXPECT_EQ(registry.GetLightGroup(Symbol("pair"), true), first);
    EXPECT_EQ(registry.GetGroupCount(), before + 1);
    registry.RemoveLightGroup(Symbol("pair"));
    EXPECT_EQ(registry.GetLightGroup(Symbol("pair"), false), nullptr);
    EXPECT_EQ(registry.GetGroupCount(), before);
    // The group pointers kept in this test must not be used after this; the check below goes by
    // name instead.
    registry.DestroyLightGroups();
    EXPECT_EQ(registry.GetLightGroup(Symbol("g0"), false), nullptr);
}

// Callers keep a group found by name while the groups version holds: every change that could
// make a kept answer wrong moves it, and lookups alone leave it.
TEST(SceneLightRegistryTest, TheGroupsVersionMovesWithEveryGroupMadeOrGone) {
    // The version is shared by all registries and earlier tests may have moved it, so the test
    // looks at differences and not at values.
    uint64_t version = SceneLightRegistry::GetGroupsVersion();
    // Each call also makes the current version the new baseline, so an answer covers just the
    // steps since the call before.
    const auto moved = [&version] {
        const uint64_t now = SceneLightRegistry::GetGroupsVersion();
        const bool changed = now != version;
        version = now;
        return changed;
    };
    auto registry = std::make_unique<SceneLightRegistry>();
    EXPECT_TRUE(moved()) << "a new registry";
    registry->GetLightGroup(Symbol("a"), true);
    EXPECT_TRUE(moved()) << "a group made";
    registry->GetLightGroup(Symbol("a"), true);
    registry->GetLightGroup(Symbol("a"), false);
    registry->GetLightGroup(Symbol("b"), false);
    EXPECT_FALSE(moved()) << "lookups";
    registry->RemoveLightGroup(Symbol("b"));
    EXPECT_FALSE(moved()) << "removing a missing group";
    registry->RemoveLightGroup(Symbol("a"));
    EXPECT_TRUE(moved()) << "a group removed";
    registry->GetLightGroup(Symbol("c"), true);
    // Called for its effect on the baseline: it absorbs the making of "c", so the next check sees
    // the destruction alone.
    moved();
    registry->DestroyLightGroups();
    EXPECT_TRUE(moved()) << "every group destroyed";
    // The registry holds no groups by now, and its end must still move the version.
    registry.reset();
    EXPECT_TRUE(moved()) << "a registry destroyed";
}

class SceneLightsTest : public scene_script_test::SceneScriptFixture {};

TEST_F(SceneLightsTest, LightsJoinTheirGroupsAndTheFrameRebuildsTheMasks) {
    Scene* scene = OpenScene("lit.scene", {});
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->GetLightGroup(Symbol("second"), false), nullptr);
    // A light made with a scene joins the "default" group on construction, creating it if needed,
    // so the order of these two lines is the order expected in the list.
    auto first = std::make_unique<LightInstance>(scene, nullptr);
    auto light = std::make_unique<LightInstance>(scene, nullptr);
    LightGroup* group = scene->GetLightGroup(Symbol("default"), false);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetLights(), (std::vector<LightInstance*>{first.get(), light.get()}));
    Frame();
    EXPECT_EQ(group->mMask, 1) << "the frame rebuilt the masks";

    LightGroupInstance instance;
    instance.AttachToGroup(group);
    instance.Update(group, Transform(), 1.0f);
    instance.mbSelectionDirty = false;
    // The same colour, or one differing only by a NaN, notifies no group.
    light->SetColor(Color(1.0f, 1.0f, 1.0f, 1.0f));
    // NaN differs from everything in a plain comparison, so a simple inequality test would store
    // it and notify. The setter must treat it as no change, and green stays 1 below.
    light->SetColor(Color(1.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f));
    EXPECT_FALSE(instance.mbSelectionDirty);
    EXPECT_EQ(light->mColor.g, 1.0f);
    light->SetColor(Color(0.5f, 1.0f, 1.0f, 1.0f));
    EXPECT_TRUE(instance.mbSelectionDirty);

    // Joining a second group moves the light to the end of the first and makes the second.
    light->SetGroups({Symbol("default"), Symbol("second")});
    // Setting the same groups again still leaves and rejoins them. After the line above the list
    // is {first, light}; this moves first to the end and gives {light, first}. The argument is the
    // light's own member, so it must stay readable while the groups are being left.
    first->SetGroups(first->mGroups);
    EXPECT_EQ(group->GetLights(), (std::vector<LightInstance*>{light.get(), first.get()}));
    LightGroup* second = scene->GetLightGroup(Symbol("second"), false);
    ASSERT_NE(second, nullptr);
    Frame();
    // The two groups hold different sets, {light, first} and {light}, so the second gets the next
    // bit.
    EXPECT_EQ(second->mMask, 2);
    light->SetTurnedOn(false);
    first->SetTurnedOn(false);
    Frame();
    EXPECT_EQ(group->mMask, 0) << "no enabled light";
    // The frame has just done the rebuild and nothing changed since, so there is nothing left to
    // do.
    EXPECT_FALSE(scene->UpdateLightGroupMasks());
    light.reset();
    EXPECT_EQ(group->GetLights(), (std::vector<LightInstance*>{first.get()}));
}

// A frame rebuilds the masks only after a change; a mesh joining or leaving the scene is one.
TEST_F(SceneLightsTest, AMeshAddedOrRemovedMakesTheNextFrameRebuildTheMasks) {
    Scene* scene = OpenScene("lit.scene", {});
    ASSERT_NE(scene, nullptr);
    auto light = std::make_unique<LightInstance>(scene, nullptr);
    LightGroup* group = scene->GetLightGroup(Symbol("default"), false);
    ASSERT_NE(group, nullptr);
    // Uses up the change caused by making the light; otherwise the next frame would rebuild for
    // that reason.
    Frame();
    ASSERT_EQ(group->mMask, 1);

    group->mMask = 0; // stale on purpose: only a rebuild restores it
    Frame();
    EXPECT_EQ(group->mMask, 0) << "nothing changed, nothing rebuilt";
    Ptr<Scene> owner(scene);
    // Constructing the mesh with the scene is what adds it, and the test deletes it by hand
    // further down.
    auto* mesh = new RenderObject_Mesh(owner);
    Frame();
    EXPECT_EQ(group->mMask, 1) << "the frame after the mesh came rebuilt the masks";

    group->mMask = 0;
    delete mesh;
    Frame();
    EXPECT_EQ(group->mMask, 1) << "the frame after the mesh went rebuilt the masks";
}

// A scene's groups by name: a lookup without creation on a scene that has none makes nothing;
// CreateLightGroup always adds a group, even under a name already taken, and the first of a name
// is the one found until it is removed; the manager is only reported once made.
TEST_F(SceneLightsTest, TheSceneCreatesFindsRemovesAndDestroysItsGroups) {
    Scene* scene = OpenScene("lit.scene", {});
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->GetLightGroup(Symbol("twin"), false), nullptr);
    // The scene may already have groups, so later counts are compared with this one.
    const uint32_t before = scene->GetLightRegistry().GetGroupCount();
    LightGroup* first = scene->CreateLightGroup(Symbol("twin"));
    LightGroup* second = scene->CreateLightGroup(Symbol("twin"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(scene->GetLightRegistry().GetGroupCount(), before + 2);
    // Even with creation allowed, a name already taken gives the first group and adds no third.
    EXPECT_EQ(scene->GetLightGroup(Symbol("twin"), true), first);
    // Removes one group and not all of that name, which is why the second becomes the one found.
    scene->RemoveLightGroup(Symbol("twin"));
    EXPECT_EQ(scene->GetLightGroup(Symbol("twin"), false), second);
    scene->RemoveLightGroup(Symbol("twin"));
    EXPECT_EQ(scene->GetLightGroup(Symbol("twin"), false), nullptr);
    scene->RemoveLightGroup(Symbol("twin")); // none left: nothing
    EXPECT_EQ(scene->GetLightRegistry().GetGroupCount(), before);

    scene->DestroyLightGroups();
    EXPECT_EQ(scene->GetLightRegistry().GetGroupCount(), 0u);
    EXPECT_EQ(scene->GetLightGroup(Symbol("default"), false), nullptr);

    LightManager* manager = scene->GetLightManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(scene->GetLightManagerIfAny(), manager);
    EXPECT_EQ(scene->GetLightManager(), manager) << "made once";
}

// An array of instances never carries an attachment to another place: every copy it makes (an
// element added from an attached instance, growth, a copy of the array, a copy through the
// description) is a new instance, detached with nothing selected, while the source stays in its
// group; an element attached in the array leaves the group when it is removed or the array ends.
TEST(LightGroupInstanceArrayTest, CopiesAreNewDetachedInstances) {
    LightGroup group(nullptr, Symbol("arrayed"));
    Lights lights;
    lights.Add(group, 1.0f);
    LightGroupInstance attached;
    attached.AttachToGroup(&group);
    attached.Update(&group, Transform(), 1.0f);
    ASSERT_EQ(attached.GetSlotCount(), 1);
    MetaClassDescription* element = GetMetaClassDescription<LightGroupInstance>();
    {
        DCArray<LightGroupInstance> array;
        for (int32_t i = 0; i < 5; ++i) {
            // Inserting at index 0 shifts the elements already there and makes the array grow from
            // empty, so shifting and growth both run on copies of an attached instance.
            ASSERT_TRUE(array.AddElement(0, nullptr, &attached, element));
        }
        for (int32_t i = 0; i < array.GetSize(); ++i) {
            EXPECT_EQ(array[i].GetGroup(), nullptr) << i;
            EXPECT_EQ(array[i].GetSlotCount(), 0) << i;
        }
        // The one instance counted is the source itself.
        EXPECT_EQ(group.GetInstanceCount(), 1u);
        array[4].AttachToGroup(&group);
        EXPECT_EQ(group.GetInstanceCount(), 2u);
        const DCArray<LightGroupInstance> copy(array);
        EXPECT_EQ(copy[4].GetGroup(), nullptr);
        EXPECT_EQ(group.GetInstanceCount(), 2u);
        // A null value stands for the default instance, so the attached element is replaced by a
        // detached one.
        ASSERT_TRUE(array.SetElement(4, nullptr, nullptr, element));
        EXPECT_EQ(group.GetInstanceCount(), 1u) << "an element set to the default leaves its group";
        array[0].AttachToGroup(&group);
        ASSERT_TRUE(array.RemoveElement(0));
        EXPECT_EQ(group.GetInstanceCount(), 1u) << "the shifted elements are new ones";
        // Left attached on purpose: the end of the scope destroys the array, and the count after
        // it shows that this element left the group.
        array[1].AttachToGroup(&group);
    }
    EXPECT_EQ(group.GetInstanceCount(), 1u);
    EXPECT_EQ(attached.GetGroup(), &group);
    EXPECT_EQ(attached.GetSlotCount(), 1);

    // Raw memory, because CopyConstruct builds the object in place. It must therefore be ended
    // with Destroy before the memory is released with the matching operator delete.
    void* copied = ::operator new(sizeof(LightGroupInstance));
    MetaClassDescription::CopyConstruct(element, copied, &attached);
    EXPECT_EQ(static_cast<LightGroupInstance*>(copied)->GetGroup(), nullptr);
    MetaClassDescription::Destroy(element, copied);
    ::operator delete(copied);
    // Neither making the copy nor destroying it changed the source's membership.
    EXPECT_EQ(group.GetInstanceCount(), 1u);
}

} // namespace light_group_selection_test
