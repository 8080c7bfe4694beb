// The effect-group module on live agents: which agents get a group, members built from their
// sets (locked while they live, rebuilt on a new list, a set naming itself left out), the
// override rules (push, restore, selectors, per-member keys, small vector changes, empty
// symbols), the enabling modes and cursors, the retrigger timer with and without jitter, the
// scale handed down, the enable time, same seeds giving same choices, and the manager driving
// the groups every frame.
#include "GameEngine/Particles/Groups/VfxGroup.h"

#include "Core/Delegate/MethodImpl.h"
#include "Engine/GameEngine/Scene/ModuleObjectTestSupport.h"
#include "GameEngine/Particles/Emitter/ParticleEmitter.h"
#include "GameEngine/Particles/Emitter/ParticleEmitterKeys.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Particles/ParticleModuleRegistration.h"
#include "GameEngine/Particles/Resources/ParticleResourceTypeRegistration.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "Meta/Types/ParticleDescriptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vfx_group_test {

using module_object_test::ModuleObjectFixture;

// Group keys.
const Symbol kEmitterSets(0x310EF51DFED3726Bull);
const Symbol kEmitterIndex(0xCD171D71F6CF43E7ull);
const Symbol kChildGroupSets(0x500CDF8417FEC3ADull);
const Symbol kChildIndex(0x312465780862B1DAull);
const Symbol kEnableType(0xF0B2E8C4C8211DB2ull);
const Symbol kEnableCount(0x47FADCE2CB56EE47ull);
const Symbol kAutoRetrigger(0x52F7C03FF99ACCD4ull);
const Symbol kGroupEnabled(0x46686AE3C8FE15B1ull);
const Symbol kGroupEnableTime(0xF6F871C14F236395ull);
const Symbol kRetriggerInterval(0x2A9EBBE0AB93E935ull);
const Symbol kRetriggerJitter(0xFE324D9B96B64E80ull);
// Each kind of override has its own way of being unset: a negative number for a float, -1 for a
// flag, the zero vector for a vector. A symbol override has none, since the empty name is pushed
// like any other.
const Symbol kPositionOffsetOverride(0x84ED070226AFE709ull);
const Symbol kLocalSpaceOverride(0x3B2199A73CEFED1Eull);
const Symbol kParticleCountScaleOverride(0x0F0F844C346CA985ull);
const Symbol kGroupRandomSeed(0x03FB3D9674123D90ull);
const Symbol kScaleBase(0x99B055C6A2208BF9ull);
const Symbol kScaleVariation(0x127E68F88E63F0B0ull);
// Addresses only the members at index 2, counted from 0: the third emitter and the third child
// group.
const Symbol kMember2KeyControl01(0xDFC31A880F5ACAACull);
const Symbol kAffectorGroupOverride(0x589D54948C2EA850ull);
// Emitter keys.
const Symbol kEnabled = ParticleEmitterKeys::kEnabled;
const Symbol kEnableTime = ParticleEmitterKeys::kEnableTime;
const Symbol kLocalSpace = ParticleEmitterKeys::kLocalSpace;
const Symbol kParticleCountScale = ParticleEmitterKeys::kParticleCountScale;
const Symbol kScale = ParticleEmitterKeys::kScale;
const Symbol kPositionOffset = ParticleEmitterKeys::kPositionOffset;
const Symbol kKeyControl01 = ParticleEmitterKeys::kKeyControl01;

// Wraps the number in the enum's own type, so the key receives an EnumEmittersEnableType and not a
// plain int32_t.
EnumEmittersEnableType EnableType(int32_t value) {
    EnumEmittersEnableType type;
    type.mVal = value;
    return type;
}

// MakeGroup must run first in a test: it fills mpScene and mpAgent, which Toggle and the tests'
// SetKey calls rely on. Writes through SetKey are expected to show in the members at once, while
// values written straight into a member's set need PropertySet::ProcessPendingCallbacks before the
// live member is looked at.
class VfxGroupTest : public ModuleObjectFixture {
protected:
    // The types, modules and default sets have to be in place before a scene is made, because the
    // sets from MakeSet inherit the module sets filled here.
    void SetUp() override {
        ModuleObjectFixture::SetUp();
        RegisterSceneTypes();
        RegisterParticleTypes();
        RegisterParticleModules();
        RegisterParticleResourceTypes();
        ParticleEmitter::BuildBaseDefaults(*ModuleSet(AgentModuleRegistry::eSlot_BaseParticleEmitter));
        // Completes the chain a member's set reads through: the set itself, then the emitter
        // module set, then the base emitter set. A key that a test leaves alone, such as the scale
        // of emitter 0, resolves to the base default this way.
        ModuleSet(AgentModuleRegistry::eSlot_ParticleEmitter)
            ->AddParent(AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_BaseParticleEmitter), false,
                        true, false, false);
        VfxGroup::BuildDefaults(*ModuleSet(AgentModuleRegistry::eSlot_VfxGroup));
    }

    // A set of the memory cache under name inheriting the module file of slot.
    static Handle<PropertySet> MakeSet(const std::string& name, int32_t slot) {
        HandleBase handle = HandleObjectCache::SetCachedObject(Symbol(name.c_str()), new PropertySet,
                                                               GetMetaClassDescription<PropertySet>());
        Handle<PropertySet> set(handle);
        set.GetObject()->AddParent(AgentModuleRegistry::GetSlot(slot), false, true, false, false);
        return set;
    }
    // count emitter sets "e0.prop"... whose Particle Count Scale is 10 + index.
    static DCArray<Handle<PropertySet>> EmitterSets(int32_t count, const std::string& prefix = "e") {
        // The prefix keeps the names of a later list apart from those of an earlier one, so
        // "n0.prop" is a different cached set from "e0.prop" and replacing a list really changes
        // the sets.
        DCArray<Handle<PropertySet>> sets;
        for (int32_t i = 0; i < count; ++i) {
            Handle<PropertySet> set =
                MakeSet(prefix + std::to_string(i) + ".prop", AgentModuleRegistry::eSlot_ParticleEmitter);
            // A different value per member lets a test tell a restored value from a pushed one:
            // after an override of 2 is unset, three members must read 10, 11 and 12 again.
            set.GetObject()->SetKeyValue(kParticleCountScale, 10.0f + static_cast<float>(i));
            sets.Push(set);
        }
        return sets;
    }
    static DCArray<Handle<PropertySet>> ChildSets(int32_t count, const std::string& prefix = "c") {
        DCArray<Handle<PropertySet>> sets;
        for (int32_t i = 0; i < count; ++i) {
            sets.Push(MakeSet(prefix + std::to_string(i) + ".prop", AgentModuleRegistry::eSlot_VfxGroup));
        }
        return sets;
    }

    // An open scene with a group agent "grp" (and a plain agent) whose set names the members.
    VfxGroup* MakeGroup(int32_t emitters, int32_t children = 0) {
        // The scene opens with the group still without members; the lists are set afterwards, so
        // the members are built by the key change on a live group.
        mpScene =
            MakeSceneWith("fx.scene", {{"plain", kNoModule}, {"grp", AgentModuleRegistry::eSlot_VfxGroup}});
        mpAgent = Find("grp", mpScene);
        // The function returns a value, so the ASSERT macros, which need a void function, cannot
        // be used here; callers assert on the returned group instead.
        EXPECT_NE(mpAgent, nullptr);
        if (emitters > 0) {
            SetKey(mpAgent, kEmitterSets, EmitterSets(emitters));
        }
        if (children > 0) {
            SetKey(mpAgent, kChildGroupSets, ChildSets(children));
        }
        return VfxGroup::Of(mpAgent);
    }

    // Reads the live value in the emitter's shared data, not the key in its set, so it shows what
    // was really pushed or restored. The index must name a built member, because a null one is not
    // handled.
    static float CountScale(const VfxGroup* group, int32_t index) {
        return group->GetEmitter(index)->GetShared()->mParticleCountScale;
    }
    static std::vector<float> CountScales(const VfxGroup* group) {
        std::vector<float> values;
        for (int32_t i = 0; i < group->GetEmitterCount(); ++i) {
            values.push_back(CountScale(group, i));
        }
        return values;
    }
    // The indexes of the enabled emitters / children.
    static std::string EnabledEmitters(const VfxGroup* group) {
        // One digit per enabled member, in index order: emitters 0 and 2 on give "02", none gives
        // an empty string. The text is unambiguous only while indexes stay below 10, and no member
        // may be null.
        std::string text;
        for (int32_t i = 0; i < group->GetEmitterCount(); ++i) {
            text += group->GetEmitter(i)->mbEnabled ? std::to_string(i) : "";
        }
        return text;
    }
    static std::string EnabledChildren(const VfxGroup* group) {
        std::string text;
        for (int32_t i = 0; i < group->GetChildGroupCount(); ++i) {
            text += group->GetChildGroup(i)->mbEnabled ? std::to_string(i) : "";
        }
        return text;
    }
    // Switches the group off (every member off) and on again (one restart).
    void Toggle() {
        // New members start enabled, so the off write is needed to clear them first; what is on
        // afterwards is exactly what the restart chose. In the sequential mode each call moves the
        // choice on by one step.
        SetKey(mpAgent, kGroupEnabled, false);
        SetKey(mpAgent, kGroupEnabled, true);
    }

    Scene* mpScene = nullptr;
    Agent* mpAgent = nullptr;
};

TEST_F(VfxGroupTest, ModuleAgentsGetAGroupWhoseMembersLiveAsLongAsTheirList) {
    PropertySet defaults;
    VfxGroup::BuildDefaults(defaults);
    // Ties the constant to the defaults: a key added to or removed from BuildDefaults must change
    // kKeyCount as well.
    EXPECT_EQ(defaults.GetNumKeys(false), VfxGroup::kKeyCount);

    VfxGroup* group = MakeGroup(3, 2);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(VfxGroup::Of(Find("plain", mpScene)), nullptr);
    ParticleManager* manager = mpScene->FindParticleManager();
    ASSERT_NE(manager, nullptr);
    // The group stays at the head of the manager's list, with the child groups built later behind
    // it.
    EXPECT_EQ(manager->GetVfxGroups().GetHead(), group);
    EXPECT_EQ(manager->GetVfxGroups().GetCount(), 3) << "the group and its two children";
    EXPECT_EQ(manager->GetEmitters().GetCount(), 3);
    ASSERT_EQ(group->GetEmitterCount(), 3);
    EXPECT_EQ(CountScales(group), (std::vector<float>{10.0f, 11.0f, 12.0f})) << "each reads its own set";
    EXPECT_EQ(group->GetEmitter(3), nullptr);
    EXPECT_EQ(group->GetEmitter(-1), nullptr);
    EXPECT_EQ(group->GetEmitter(0)->GetAgent(), mpAgent);
    // A member holds one lock on its set while it lives (the memory cache holds its own).
    HandleObjectInfo* firstSet = group->mEmitterSets[0].GetHandleObjectInfo();
    DCArray<Handle<PropertySet>> next = EmitterSets(1, "n");
    // This set is not in use by a member yet, so its count serves as the baseline. Measuring it
    // avoids fixing a number that depends on how many handles and caches hold a set.
    const int32_t unlocked = next[0].GetHandleObjectInfo()->GetLockCount();
    EXPECT_EQ(firstSet->GetLockCount(), unlocked + 1);

    // A new list replaces the members; the old sets are unlocked.
    SetKey(mpAgent, kEmitterSets, next);
    EXPECT_EQ(group->GetEmitterCount(), 1);
    EXPECT_EQ(manager->GetEmitters().GetCount(), 1);
    EXPECT_EQ(firstSet->GetLockCount(), unlocked);
    EXPECT_EQ(next[0].GetHandleObjectInfo()->GetLockCount(), unlocked + 1);
    EXPECT_EQ(CountScale(group, 0), 10.0f);

    // A set that cannot be loaded leaves a null member in its place.
    DCArray<Handle<PropertySet>> sets = EmitterSets(1, "m");
    sets.Push(Handle<PropertySet>(Symbol("missing.prop")));
    SetKey(mpAgent, kEmitterSets, sets);
    // The failed entry still counts, so positions in the member list match positions in the set
    // list. Code that walks the members has to expect null in between.
    EXPECT_EQ(group->GetEmitterCount(), 2);
    EXPECT_EQ(group->GetEmitter(1), nullptr);

    mpScene->Close();
    EXPECT_EQ(mpScene->FindParticleManager(), nullptr);
    EXPECT_EQ(sets[0].GetHandleObjectInfo()->GetLockCount(), unlocked) << "closing releases every member";
}

TEST_F(VfxGroupTest, ChildSetOnItsOwnChainIsLeftOut) {
    VfxGroup* group = MakeGroup(0);
    ASSERT_NE(group, nullptr);
    // Child "c0" names itself as its child; "c1" names the agent's own set.
    DCArray<Handle<PropertySet>> sets = ChildSets(1);
    DCArray<Handle<PropertySet>> self;
    self.Push(sets[0]);
    // This has to be written before the agent gets its list, because the child builds its own
    // children from the set while it is being built.
    sets[0].GetObject()->SetKeyValue(kChildGroupSets, self);
    sets.Push(mpAgent->GetAgentPropsHandle());
    SetKey(mpAgent, kChildGroupSets, sets);

    ASSERT_EQ(group->GetChildGroupCount(), 2);
    VfxGroup* child = group->GetChildGroup(0);
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(child->GetChildGroupCount(), 1);
    // The place is kept with a null member, so the count is 1 although nothing was built; the same
    // holds for the agent's own set below.
    EXPECT_EQ(child->GetChildGroup(0), nullptr) << "a set already above is not built again";
    EXPECT_EQ(group->GetChildGroup(1), nullptr);
    // Only the agent's group and the one made from "c0" exist; both refused sets add nothing to
    // the manager.
    EXPECT_EQ(mpScene->FindParticleManager()->GetVfxGroups().GetCount(), 2);
}

TEST_F(VfxGroupTest, ChildGroupsNestAtMostSixteenDeep) {
    VfxGroup* group = MakeGroup(0);
    ASSERT_NE(group, nullptr);
    // "d0" names "d1" as its child, "d1" names "d2", and so on: a chain of 20 distinct sets.
    DCArray<Handle<PropertySet>> chain = ChildSets(20, "d");
    // Links 19 pairs and leaves the last set without a child. The chain must stay longer than
    // kMaxNesting, or the walk below would measure the length of the chain and not the limit.
    for (int32_t i = 0; i + 1 < chain.GetSize(); ++i) {
        DCArray<Handle<PropertySet>> next;
        next.Push(chain[i + 1]);
        chain[i].GetObject()->SetKeyValue(kChildGroupSets, next);
    }
    DCArray<Handle<PropertySet>> first;
    first.Push(chain[0]);
    SetKey(mpAgent, kChildGroupSets, first);

    int32_t depth = 0;
    // Follows the first child down until a null member, which is what the level beyond the limit
    // holds. With a limit of 16, "d0" to "d15" are built and "d16" is not.
    for (VfxGroup* child = group->GetChildGroup(0); child != nullptr; child = child->GetChildGroup(0)) {
        ++depth;
    }
    EXPECT_EQ(depth, VfxGroup::kMaxNesting);
    // The extra one is the agent's own group, which does not count as a nesting level.
    EXPECT_EQ(mpScene->FindParticleManager()->GetVfxGroups().GetCount(), 1 + VfxGroup::kMaxNesting);
}

TEST_F(VfxGroupTest, FloatOverrideIsPushedAndUnsettingRestoresEachMembersOwnValue) {
    VfxGroup* group = MakeGroup(3, 2);
    ASSERT_NE(group, nullptr);
    // Emitters take the value into their live data, while child groups take it as their own
    // override of the same kind.
    SetKey(mpAgent, kParticleCountScaleOverride, 2.0f);
    EXPECT_EQ(CountScales(group), (std::vector<float>{2.0f, 2.0f, 2.0f}));
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(group->GetChildGroup(i)->mFloatOverrides[VfxGroup::eFloat_ParticleCountScale], 2.0f);
    }
    SetKey(mpAgent, kParticleCountScaleOverride, -1.0f);
    EXPECT_EQ(CountScales(group), (std::vector<float>{10.0f, 11.0f, 12.0f}));
    EXPECT_EQ(group->GetChildGroup(1)->mFloatOverrides[VfxGroup::eFloat_ParticleCountScale], -1.0f)
        << "children take their own set's value";

    // Another negative value after an unset one changes nothing in the members.
    group->GetEmitter(0)->GetShared()->mParticleCountScale = 5.0f;
    // The 5 written into the emitter is a marker: a second restore would bring back 10. Going from
    // -1 to -3 is unset to unset, so no restore runs, yet the group still stores the new number.
    SetKey(mpAgent, kParticleCountScaleOverride, -3.0f);
    EXPECT_EQ(CountScale(group, 0), 5.0f);
    EXPECT_EQ(group->mFloatOverrides[VfxGroup::eFloat_ParticleCountScale], -3.0f);

    // A member rebuilt later does not get the override already set.
    SetKey(mpAgent, kParticleCountScaleOverride, 4.0f);
    SetKey(mpAgent, kEmitterSets, EmitterSets(1, "n"));
    // The group holds an override of 4 at this point, but the new emitter shows the 10 of its own
    // set: a push happens when the override changes, not when a member is built.
    EXPECT_EQ(CountScale(group, 0), 10.0f);
}

TEST_F(VfxGroupTest, EmitterIndexSelectsWhatIsPushedButRestoringReachesEveryone) {
    VfxGroup* group = MakeGroup(3);
    ASSERT_NE(group, nullptr);
    SetKey(mpAgent, kEmitterIndex, 1);
    SetKey(mpAgent, kParticleCountScaleOverride, 2.0f);
    EXPECT_EQ(CountScales(group), (std::vector<float>{10.0f, 2.0f, 12.0f}));

    // Marks the two emitters the index does not select. They must return to 10 and 12 below, which
    // happens only if restoring ignores the index.
    for (ParticleEmitter* emitter : {group->GetEmitter(0), group->GetEmitter(2)}) {
        emitter->GetShared()->mParticleCountScale = 7.0f;
    }
    SetKey(mpAgent, kParticleCountScaleOverride, -1.0f);
    EXPECT_EQ(CountScales(group), (std::vector<float>{10.0f, 11.0f, 12.0f}));

    // An index past the end is no error and does not fall back to all members; the push simply
    // finds nobody.
    SetKey(mpAgent, kEmitterIndex, 7);
    SetKey(mpAgent, kParticleCountScaleOverride, 3.0f);
    EXPECT_EQ(CountScales(group), (std::vector<float>{10.0f, 11.0f, 12.0f})) << "no member has index 7";
}

TEST_F(VfxGroupTest, MemberKeyControlReachesOnlyTheMemberOfItsIndex) {
    VfxGroup* group = MakeGroup(3, 3);
    ASSERT_NE(group, nullptr);
    for (int32_t i = 0; i < 3; ++i) {
        group->mEmitterSets[i].GetObject()->SetKeyValue(kKeyControl01, 0.25f);
    }
    // The values went straight into the sets of members that are already live, so the callbacks
    // must run for the emitters to pick up 0.25 before the override arrives.
    PropertySet::ProcessPendingCallbacks();
    SetKey(mpAgent, kMember2KeyControl01, 0.5f);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(group->GetEmitter(i)->mKeyControl01, i == 2 ? 0.5f : 0.25f);
        EXPECT_EQ(group->GetChildGroup(i)->mFloatOverrides[VfxGroup::eFloat_KeyControl01],
                  i == 2 ? 0.5f : -1.0f);
    }
    // A marker for the restore: had it reached emitter 0 as well, this 9 would turn back into the
    // 0.25 of its set.
    group->GetEmitter(0)->mKeyControl01 = 9.0f;
    SetKey(mpAgent, kMember2KeyControl01, -1.0f);
    EXPECT_EQ(group->GetEmitter(2)->mKeyControl01, 0.25f);
    EXPECT_EQ(group->GetEmitter(0)->mKeyControl01, 9.0f) << "the restore is for member 2 only";
    EXPECT_EQ(group->GetChildGroup(2)->mFloatOverrides[VfxGroup::eFloat_KeyControl01], -1.0f);
}

TEST_F(VfxGroupTest, FlagVectorAndSymbolOverridesFollowTheirRules) {
    VfxGroup* group = MakeGroup(2, 2);
    ASSERT_NE(group, nullptr);
    group->mEmitterSets[0].GetObject()->SetKeyValue(kLocalSpace, true);
    group->mChildGroupSets[1].GetObject()->SetKeyValue(kLocalSpaceOverride, 1);
    PropertySet::ProcessPendingCallbacks();
    // Confirms the starting state, since the check for false below would prove nothing if the
    // emitter had never been in local space.
    ASSERT_TRUE(group->GetEmitter(0)->mbLocalSpace);

    // Flag: 0 pushes false; unsetting gives every member its own value back.
    SetKey(mpAgent, kLocalSpaceOverride, 0);
    EXPECT_FALSE(group->GetEmitter(0)->mbLocalSpace);
    // Child 1 had 1 from its own set, so the push of 0 replaces it, and the later unset brings the
    // 1 back.
    EXPECT_EQ(group->GetChildGroup(1)->mFlagOverrides[VfxGroup::eFlag_LocalSpace], 0);
    SetKey(mpAgent, kLocalSpaceOverride, -1);
    EXPECT_TRUE(group->GetEmitter(0)->mbLocalSpace);
    EXPECT_FALSE(group->GetEmitter(1)->mbLocalSpace);
    EXPECT_EQ(group->GetChildGroup(0)->mFlagOverrides[VfxGroup::eFlag_LocalSpace], -1);
    EXPECT_EQ(group->GetChildGroup(1)->mFlagOverrides[VfxGroup::eFlag_LocalSpace], 1);

    // Vector: a change under 1e-4 in length is no change; the zero vector restores.
    SetKey(mpAgent, kPositionOffsetOverride, Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(group->GetEmitter(1)->mPositionOffset, Vector3(1.0f, 0.0f, 0.0f));
    SetKey(mpAgent, kPositionOffsetOverride, Vector3(1.00005f, 0.0f, 0.0f));
    // The stored override keeps its old value too, not only the members: the difference of 0.00005
    // is dropped entirely.
    EXPECT_EQ(group->mVectorOverrides[VfxGroup::eVector_PositionOffset], Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(group->GetEmitter(1)->mPositionOffset, Vector3(1.0f, 0.0f, 0.0f));
    SetKey(mpAgent, kPositionOffsetOverride, Vector3());
    EXPECT_EQ(group->GetEmitter(1)->mPositionOffset, Vector3());

    // Symbol: every change is pushed, the empty name too.
    SetKey(mpAgent, kAffectorGroupOverride, Symbol("wind"));
    EXPECT_EQ(group->GetChildGroup(0)->mSymbolOverrides[VfxGroup::eSymbol_AffectorGroup], Symbol("wind"));
    // Clearing the name is a push like any other, so the child ends with the empty name and not
    // with a value restored from its set.
    SetKey(mpAgent, kAffectorGroupOverride, Symbol());
    EXPECT_EQ(group->GetChildGroup(0)->mSymbolOverrides[VfxGroup::eSymbol_AffectorGroup], Symbol());
}

TEST_F(VfxGroupTest, SequentialModeWalksEmittersFromTheCursorAndChildrenPastIt) {
    VfxGroup* group = MakeGroup(3, 3);
    ASSERT_NE(group, nullptr);
    SetKey(mpAgent, kEnableType, EnableType(VfxGroup::eEnableType_Sequential));
    std::string emitters;
    std::string children;
    for (int step = 0; step < 4; ++step) {
        Toggle();
        emitters += EnabledEmitters(group);
        children += EnabledChildren(group);
    }
    // Step by step the emitters go 0, 1, 2 and wrap to 0, while the children are always one ahead:
    // 1, 2, 0 and then 1. With three of each, the child is (emitter + 1) modulo 3.
    EXPECT_EQ(emitters, "0120");
    EXPECT_EQ(children, "1201");

    // Switching the group off switches every member off, whatever the mode.
    SetKey(mpAgent, kGroupEnabled, false);
    EXPECT_EQ(EnabledEmitters(group), "");
    EXPECT_EQ(EnabledChildren(group), "");
}

TEST_F(VfxGroupTest, RandomModeNeverPicksTheSameMemberTwiceAndSameSeedsChooseAlike) {
    VfxGroup* group = MakeGroup(2);
    ASSERT_NE(group, nullptr);
    SetKey(mpAgent, kEnableType, EnableType(VfxGroup::eEnableType_Random));
    SetKey(mpAgent, kGroupRandomSeed, 7);
    std::string picks;
    for (int step = 0; step < 6; ++step) {
        Toggle();
        picks += EnabledEmitters(group);
    }
    // With two emitters and one pick per restart, refusing the previous pick leaves a single
    // candidate, so the choice has to alternate.
    EXPECT_EQ(picks, "101010");

    // Three emitters, two per step: two different members each time.
    SetKey(mpAgent, kEmitterSets, EmitterSets(3, "t"));
    SetKey(mpAgent, kEnableCount, 2);
    // The 0 is refused and the earlier 2 stays in force, so the loop below still switches on two
    // emitters per restart.
    SetKey(mpAgent, kEnableCount, 0);
    EXPECT_EQ(group->miEnableCount, 2) << "a count below 1 is not stored";
    std::vector<std::string> sequences;
    for (int step = 0; step < 5; ++step) {
        Toggle();
        const std::string on = EnabledEmitters(group);
        // Each enabled emitter adds one digit, so picking the same one twice in a step would show
        // as a string of length 1.
        EXPECT_EQ(on.size(), 2u) << on;
        sequences.push_back(on);
    }

    // A second group with the same members and seed makes the same choices.
    Scene::AgentInfo* entry =
        mpScene->AddAgent(String("twin"), AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_VfxGroup));
    mpScene->CreateAgentForEntry(entry, false);
    Agent::UpdatePending();
    Agent* twinAgent = Find("twin", mpScene);
    ASSERT_NE(twinAgent, nullptr);
    SetKey(twinAgent, kEnableType, EnableType(VfxGroup::eEnableType_Random));
    SetKey(twinAgent, kGroupRandomSeed, 7);
    SetKey(twinAgent, kEmitterSets, EmitterSets(3, "w"));
    SetKey(twinAgent, kEnableCount, 2);
    VfxGroup* twin = VfxGroup::Of(twinAgent);
    ASSERT_NE(twin, nullptr);
    SetKey(mpAgent, kEmitterSets, EmitterSets(3, "u"));
    // The first group has been through eleven restarts the twin has not seen. A fresh list of
    // three and a cursor of 0 put both at the same starting point, which the comparison needs.
    group->miEmitterCursor = 0;
    std::vector<std::string> first;
    std::vector<std::string> second;
    for (int step = 0; step < 5; ++step) {
        Toggle();
        // Toggle acts only on mpAgent, so the twin is switched here. Restarting the two in turn
        // also checks that they do not disturb each other's choices.
        SetKey(twinAgent, kGroupEnabled, false);
        SetKey(twinAgent, kGroupEnabled, true);
        first.push_back(EnabledEmitters(group));
        second.push_back(EnabledEmitters(twin));
    }
    EXPECT_EQ(first, second);
}

TEST_F(VfxGroupTest, RetriggerTimerFiresAtOnceThenAfterEachWait) {
    VfxGroup* group = MakeGroup(2);
    ASSERT_NE(group, nullptr);
    ParticleManager* manager = mpScene->FindParticleManager();
    for (int32_t i = 0; i < 2; ++i) {
        group->GetEmitter(i)->SetEnabled(false);
    }
    SetKey(mpAgent, kRetriggerInterval, 2.0f);
    manager->Update(0.1f);
    EXPECT_EQ(EnabledEmitters(group), "") << "without Auto Retrigger nothing is switched";

    SetKey(mpAgent, kAutoRetrigger, true);
    manager->Update(0.1f);
    EXPECT_EQ(EnabledEmitters(group), "01") << "the first update fires: members off, then on";
    // The countdown restarts at the full interval; the 0.1 seconds of this frame are not taken
    // off.
    EXPECT_EQ(group->mRetriggerCountdown, 2.0f);
    int fired = 0;
    for (int frame = 0; frame < 40; ++frame) {
        // Switched off before each frame, so finding it on afterwards means a restart took place
        // in that very frame.
        group->GetEmitter(0)->SetEnabled(false);
        manager->Update(0.25f);
        fired += group->GetEmitter(0)->mbEnabled ? 1 : 0;
    }
    // From 2.0 in steps of 0.25 the countdown is exactly 0 after eight frames, which does not
    // fire, and -0.25 after nine, which does. Restarts thus fall on frames 9, 18, 27 and 36 of 40;
    // firing at 0 would give five.
    EXPECT_EQ(fired, 4) << "10 seconds: a restart every 2.25 (the countdown must fall below 0)";

    // With a jitter of 0.5 every wait lies between 1 and 2 seconds.
    SetKey(mpAgent, kRetriggerJitter, 0.5f);
    SetKey(mpAgent, kGroupRandomSeed, 3);
    for (int fire = 0; fire < 20; ++fire) {
        group->mRetriggerCountdown = -1.0f;
        // A step of 0 with the countdown forced below zero fires at once and leaves the newly
        // drawn wait untouched. Jitter only shortens the wait: an interval of 2 with jitter 0.5
        // gives at least 2 * (1 - 0.5) = 1 and at most 2.
        manager->Update(0.0f);
        EXPECT_GE(group->mRetriggerCountdown, 1.0f);
        EXPECT_LE(group->mRetriggerCountdown, 2.0f);
    }
    // Jitter is a fraction, so values outside 0 to 1 are stored as the nearer bound: 7 becomes 1
    // and -1 becomes 0.
    SetKey(mpAgent, kRetriggerJitter, 7.0f);
    EXPECT_EQ(group->mRetriggerJitter, 1.0f);
    SetKey(mpAgent, kRetriggerJitter, -1.0f);
    EXPECT_EQ(group->mRetriggerJitter, 0.0f);
}

TEST_F(VfxGroupTest, AllModeWithoutTimerRestartsOnlyOnceNoEmitterIsActive) {
    VfxGroup* group = MakeGroup(2);
    ASSERT_NE(group, nullptr);
    SetKey(mpAgent, kAutoRetrigger, true);
    group->GetEmitter(0)->SetEnabled(false);
    // A restart here would switch emitter 0 back on and the text would read "01"; the group waits
    // as long as one emitter is still enabled.
    group->Update(0.1f);
    EXPECT_EQ(EnabledEmitters(group), "1") << "one member still runs";
    group->GetEmitter(1)->SetEnabled(false);
    group->Update(0.1f);
    EXPECT_EQ(EnabledEmitters(group), "01");
}

TEST_F(VfxGroupTest, ScaleIsDrawnAtEachRestartAndUnsettingRestoresTheMembersScale) {
    VfxGroup* group = MakeGroup(2);
    ASSERT_NE(group, nullptr);
    group->mEmitterSets[1].GetObject()->SetKeyValue(kScale, 3.0f);
    PropertySet::ProcessPendingCallbacks();
    SetKey(mpAgent, kScaleVariation, 0.25f);
    SetKey(mpAgent, kScaleBase, 1.0f);
    for (int step = 0; step < 10; ++step) {
        Toggle();
        const float scale = group->GetEmitter(0)->mScale;
        EXPECT_GT(scale, 0.75f);
        EXPECT_LE(scale, 1.0f);
        // The scale is drawn once per restart and shared by the members, so emitter 1 gets the
        // same number although its own set says 3. With base 1 and variation 0.25 it lies above
        // 0.75 and never above 1.
        EXPECT_EQ(group->GetEmitter(1)->mScale, scale);
    }
    SetKey(mpAgent, kScaleBase, -1.0f);
    EXPECT_EQ(group->GetEmitter(0)->mScale, 1.0f);
    EXPECT_EQ(group->GetEmitter(1)->mScale, 3.0f);
}

TEST_F(VfxGroupTest, EnableTimeIsPushedStoredOrRestoredAndAlwaysRestarts) {
    VfxGroup* group = MakeGroup(2);
    ASSERT_NE(group, nullptr);
    group->mEmitterSets[0].GetObject()->SetKeyValue(kEnableTime, 0.5f);
    PropertySet::ProcessPendingCallbacks();
    // Only emitter 1 is pushed to and restarted; a restore reaches both.
    SetKey(mpAgent, kEmitterIndex, 1);
    SetKey(mpAgent, kGroupEnableTime, 3.0f);
    EXPECT_EQ(group->GetEmitter(0)->mTriggerValue, 0.5f);
    EXPECT_EQ(group->GetEmitter(1)->mTriggerValue, 3.0f);
    group->GetEmitter(0)->SetTriggerValueKey(2.0f);
    SetKey(mpAgent, kGroupEnableTime, -1.0f);
    EXPECT_EQ(group->GetEmitter(0)->mTriggerValue, 0.5f) << "its own value again";
    // The order matters: the restore runs first and reaches both emitters, then the restart gives
    // the group's -1 to the selected one, so emitter 1 does not end on its own value.
    EXPECT_EQ(group->GetEmitter(1)->mTriggerValue, -1.0f) << "the restart hands the group's time";

    // -2 is stored and restarts the members without a push.
    group->GetEmitter(1)->SetEnabled(false);
    SetKey(mpAgent, kGroupEnableTime, -2.0f);
    EXPECT_EQ(group->mEnableTime, -2.0f);
    EXPECT_TRUE(group->GetEmitter(1)->mbEnabled) << "restarted";
    // Neither a push nor a restore happened, and the index keeps the restart away from emitter 0,
    // so its value is unchanged.
    EXPECT_EQ(group->GetEmitter(0)->mTriggerValue, 0.5f);
}

TEST_F(VfxGroupTest, TheManagerDrivesAndDetachesItsGroups) {
    const ParticleManagerMemberHooks& hooks = ParticleManager::GetMemberHooks();
    EXPECT_NE(hooks.mpUpdateVfxGroup, nullptr);
    EXPECT_NE(hooks.mpDetachVfxGroup, nullptr);
    EXPECT_NE(AgentModuleRegistry::GetModuleSetup(AgentModuleRegistry::eSlot_VfxGroup), nullptr);

    VfxGroup* group = MakeGroup(1, 1);
    ASSERT_NE(group, nullptr);
    ParticleManager* manager = mpScene->FindParticleManager();
    // Shutdown empties the manager's list and clears the group's links to manager and agent, but
    // does not destroy the group, so the pointer can still be used for the checks below.
    manager->Shutdown();
    EXPECT_TRUE(manager->GetVfxGroups().IsEmpty());
    EXPECT_EQ(group->GetManager(), nullptr);
    EXPECT_EQ(group->GetAgent(), nullptr);
    EXPECT_EQ(group->GetEmitterCount(), 1) << "a detached group keeps its members";
    // The agent itself lives on and its key does change; the group keeps -1 because detaching
    // ended its listening to the agent's keys.
    SetKey(mpAgent, kParticleCountScaleOverride, 2.0f);
    EXPECT_EQ(group->mFloatOverrides[VfxGroup::eFloat_ParticleCountScale], -1.0f) << "and hears no key";
}

} // namespace vfx_group_test
