// The event footstep module: an agent inheriting its module file gets the object (made by the
// set-up alone: its description makes and copies nothing) with one monitor per foot found; a
// foot rising above 0.075 and falling below 0.05 plays one event at the foot's world position,
// two feet in one frame play two; the bank and material fallbacks as a table; a paused scene
// plays nothing; the game loop's periodic stage drives the object until it is destroyed; destroying the
// object releases each foot once; storage that the description was asked to build or copy into holds no
// object, and destroying it in place touches nothing.
#include "FootstepTestSupport.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

namespace footstep_test {

class Footsteps2Test : public FootstepFixture {
protected:
    Footsteps2* Module() { return mpAgent->mpNode->GetObjData<Footsteps2>(Symbol(), false); }
    void Feet(std::initializer_list<const char*> names) {
        DCArray<Symbol> list;
        for (const char* name : names) {
            list.Push(Symbol(name));
        }
        SetKey(Footsteps2::kFootNodesKey, list);
    }
    std::vector<Played> Update() {
        Frame();
        Module()->Update();
        return TakePlayed();
    }
    static SoundEventName<0> Event(const char* name) { return SoundEventName<0>(Symbol(name)); }
    static Footsteps2FootstepBank Bank(const char* event,
                                       std::initializer_list<std::pair<int32_t, const char*>> map) {
        Footsteps2FootstepBank bank;
        bank.mEventName = Event(event);
        for (const auto& [material, name] : map) {
            SoundFootstepsEnumMaterial key;
            key.mVal = material;
            bank.mMaterialMap[key] = Event(name);
        }
        return bank;
    }
};

TEST_F(Footsteps2Test, TheSetUpMakesTheObjectItsDescriptionMakesNothing) {
    MetaClassDescription* description = GetMetaClassDescription<Footsteps2>();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("Footsteps2")), description);
    EXPECT_EQ(description->mClassSize, sizeof(Footsteps2));
    EXPECT_EQ(description->mpFirstMember, nullptr);
    EXPECT_EQ(MetaClassDescription::New(description), nullptr);

    Walker(AgentModuleRegistry::eSlot_Footsteps2);
    Footsteps2* module = Module();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetAgent(), mpAgent);
    EXPECT_EQ(module->GetVolume(), 1.0f);
    Feet({"foot_r", "nothing", "foot_l"});
    ASSERT_EQ(module->GetMonitors().size(), 2u);
    EXPECT_EQ(module->GetMonitors()[0].mpNode.Get(), mFeet[1].Get());
    EXPECT_TRUE(module->GetMonitors()[1].mbDown);
}

TEST_F(Footsteps2Test, EachLandingFootPlaysItsEventAtTheFoot) {
    Walker(AgentModuleRegistry::eSlot_Footsteps2);
    SetKey(Footsteps2::kDefaultBankKey, Bank("event:/step", {}));
    SetKey(Footsteps2::kVolumeKey, 0.7f);
    Feet({"foot_l", "foot_r"});

    SetFoot(0, 0.08f);
    EXPECT_TRUE(Update().empty());
    SetFoot(0, 0.05f);
    EXPECT_TRUE(Update().empty()) << "at the down height: no step";
    SetFoot(0, 0.04f);
    const Vector3 at = mFeet[0]->GetWorldPosition();
    std::vector<Played> played = Update();
    ASSERT_EQ(played.size(), 1u);
    const SoundPlayRequest& request = played[0].mRequest;
    EXPECT_EQ(request.mSource.GetKind(), static_cast<uint32_t>(SoundSource::eSoundSource_EventData));
    EXPECT_EQ(played[0].mName, Symbol("event:/step"));
    EXPECT_TRUE(request.mbPositionSet);
    EXPECT_EQ(request.mPosition[0], at.x);
    EXPECT_EQ(request.mPosition[1], at.y);
    EXPECT_EQ(request.mPosition[2], at.z);
    EXPECT_EQ(request.mBus, Symbol());
    ASSERT_TRUE(played[0].mpController);
    EXPECT_NE(played[0].mpController->mFlags & PlaybackController::eFlag_Drift, 0u);
    EXPECT_FLOAT_EQ(played[0].mpController->mContribution, 0.7f);

    // Both feet land in one frame: two events, each at its own foot.
    SetFoot(0, 0.2f);
    SetFoot(1, 0.2f);
    EXPECT_TRUE(Update().empty());
    SetFoot(0, 0.0f);
    SetFoot(1, 0.0f);
    played = Update();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_NE(played[0].mRequest.mPosition[2], played[1].mRequest.mPosition[2]) << "the feet stand apart";

    // A paused scene: the feet neither lift nor land.
    mpScene->SetTimeScale(0.0f);
    SetFoot(0, 0.2f);
    EXPECT_TRUE(Update().empty());
    EXPECT_TRUE(Module()->GetMonitors()[0].mbDown);
}

TEST_F(Footsteps2Test, BankAndMaterialFallbacks) {
    Walker(AgentModuleRegistry::eSlot_Footsteps2);
    Feet({"foot_l"});
    SetKey(Footsteps2::kDefaultBankKey, Bank("event:/default", {{18, "event:/default_wood"}}));
    Footsteps2::BankMap banks;
    banks[Symbol("snow")] = Bank("event:/snow", {{9, "event:/snow_leaves"}});
    banks[Symbol("silent")] = Bank("", {{9, "event:/silent_leaves"}});
    SetKey(Footsteps2::kBanksKey, banks);

    struct Case {
        const char* mName;
        const char* mBank;
        int32_t mMaterial;
        const char* mPlayed; // null: nothing
    };
    const Case cases[] = {
        {"default bank, material 1", "", 1, "event:/default"},
        {"default bank, its material", "", 18, "event:/default_wood"},
        {"default bank, a material it lacks", "", 9, "event:/default"},
        {"a missing bank uses the default bank's material entry", "nowhere", 18, "event:/default_wood"},
        {"a missing bank, material 1", "nowhere", 1, "event:/default"},
        {"a named bank's material", "snow", 9, "event:/snow_leaves"},
        {"a material missing from the named bank plays its event", "snow", 18, "event:/snow"},
        {"an empty event plays nothing for material 1", "silent", 1, nullptr},
        {"nor for a material missing from its map", "silent", 18, nullptr},
        {"but its material entries play", "silent", 9, "event:/silent_leaves"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        SetKey(Footsteps2::kBankKey, Symbol(c.mBank));
        GroundMaterial() = c.mMaterial;
        SetFoot(0, 0.2f);
        EXPECT_TRUE(Update().empty());
        SetFoot(0, 0.0f);
        const std::vector<Played> played = Update();
        if (c.mPlayed == nullptr) {
            EXPECT_TRUE(played.empty());
        } else {
            ASSERT_EQ(played.size(), 1u);
            EXPECT_EQ(played[0].mName, Symbol(c.mPlayed));
        }
    }
}

TEST_F(Footsteps2Test, TheGameLoopsPeriodicStageUpdatesTheObject) {
    Walker(AgentModuleRegistry::eSlot_Footsteps2);
    SetKey(Footsteps2::kDefaultBankKey, Bank("event:/step", {}));
    Feet({"foot_l"});
    SetFoot(0, 0.3f);
    Frame();
    Periodic::UpdateAll();
    EXPECT_TRUE(TakePlayed().empty());
    SetFoot(0, 0.0f);
    Frame();
    Periodic::UpdateAll();
    const std::vector<Played> played = TakePlayed();
    ASSERT_EQ(played.size(), 1u) << "one landing, one event";
    EXPECT_EQ(played[0].mName, Symbol("event:/step"));

    // Once the object is gone the stage no longer reaches it.
    mpAgent->mpNode->DeleteAllObjData();
    SetFoot(0, 0.3f);
    Frame();
    Periodic::UpdateAll();
    SetFoot(0, 0.0f);
    Frame();
    Periodic::UpdateAll();
    EXPECT_TRUE(TakePlayed().empty());
}

TEST_F(Footsteps2Test, DestroyingTheObjectReleasesEachFootOnce) {
    Walker(AgentModuleRegistry::eSlot_Footsteps2);
    const uint32_t members = Periodic::GetCount();
    Feet({"foot_l", "foot_r"});
    const int32_t left = mFeet[0]->GetRefCount();
    const int32_t right = mFeet[1]->GetRefCount();
    // Naming the same feet again rebuilds the list without leaking a reference.
    Feet({"foot_l", "foot_r"});
    EXPECT_EQ(mFeet[0]->GetRefCount(), left);
    ASSERT_NE(Module(), nullptr);
    mpAgent->mpNode->DeleteAllObjData();
    EXPECT_EQ(mFeet[0]->GetRefCount(), left - 1);
    EXPECT_EQ(mFeet[1]->GetRefCount(), right - 1);
    EXPECT_EQ(Periodic::GetCount(), members - 1) << "the object left the periodic list";
}

TEST(Footsteps2DescriptionTest, StorageTheDescriptionBuiltNothingInIsDestroyedAsNothing) {
    RegisterFootstepTypes();
    MetaClassDescription* description = GetMetaClassDescription<Footsteps2>();
    EXPECT_EQ(MetaClassDescription::New(description), nullptr) << "only the module makes one";
    // As a script value or a skipped stream value would be: zeroed storage, built, then destroyed.
    alignas(16) unsigned char storage[sizeof(Footsteps2)] = {};
    alignas(16) const unsigned char source[sizeof(Footsteps2)] = {};
    const uint32_t members = Periodic::GetCount();
    for (int copy = 0; copy < 2; ++copy) {
        if (copy != 0) {
            MetaClassDescription::CopyConstruct(description, storage, source);
        } else {
            MetaClassDescription::Construct(description, storage);
        }
        MetaClassDescription::Destroy(description, storage);
        EXPECT_EQ(Periodic::GetCount(), members);
        EXPECT_TRUE(std::all_of(std::begin(storage), std::end(storage), [](unsigned char b) {
            return b == 0;
        })) << "nothing was run over the storage";
    }
}

} // namespace footstep_test
