// PhonemeTable: the resource ("ptable" files) that maps each phoneme name to the animation or
// chore showing that mouth shape on a character. The lip-sync drivers read a table named by an
// agent's properties and blend its phoneme animations on the agent.
//
// Invariants: a table always holds at least the twelve default phonemes (AA, EE, I, O, U, MM,
// FV, TH, LL, NN, SH, Default): construction makes them and reading a file only overwrites or
// adds entries, never removes any. mAnimations is ordered by the phonemes' 64-bit Symbol values.
// A lookup never inserts: a phoneme the table lacks has no animation, no length and no name.
//
// Stored form: mName (a String), mContributionScaler (float), mAnimations (the map's stream
// form: a count bounded by the bytes left, then each key and its entry; an entry is mAnimation,
// mContributionScalar, mTimeScalar). Neither scale is read by the first lip-sync driver.
//
// Threads: main thread, like the handles it holds.
#pragma once

#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class Agent;
class Animation;
class Chore;
class PlaybackController;
struct PhonemeKey;

class PhonemeTable {
public:
    struct PhonemeEntry {
        AnimOrChore mAnimation;
        float mContributionScalar = 1.0f;
        float mTimeScalar = 1.0f;

        static void DescribeMeta(MetaClassBuilder<PhonemeEntry>& meta);
    };

    static constexpr int32_t kDefaultPhonemeCount = 12;
    // The default phoneme names, in the order a new table inserts them.
    static const char* const kDefaultPhonemes[kDefaultPhonemeCount];

    // Empty name, contribution scaler 1.0 and the twelve default entries.
    PhonemeTable();
    PhonemeTable(const PhonemeTable& other) = default;
    PhonemeTable& operator=(const PhonemeTable& other) = default;
    ~PhonemeTable() = default;

    // The entry of phoneme; null when the table lacks it.
    const PhonemeEntry* FindEntry(const Symbol& phoneme) const;
    // Finds or inserts the entry and makes it hold the animation (the chore is cleared); the
    // scales stay.
    void SetPhonemeAnimation(const Symbol& phoneme, const Handle<Animation>& animation);
    // The same with a chore (the animation is cleared).
    void SetPhonemeChore(const Symbol& phoneme, const Handle<Chore>& chore);
    // Inserts every phoneme whose animation or chore loads (loading on demand).
    void CollectAnimatedPhonemes(Set<Symbol>& out) const;
    // The animation showing key's phoneme on agent under controller, or null: a loaded animation
    // is returned (the controller keeps its resource locked); a chore is played through a chore
    // instance hung on the controller, bound to the chore agent named as the agent (else
    // "default"), and that agent instance's animation is returned.
    Animation* CreatePhonemeAnimation(const PhonemeKey& key, Agent* agent,
                                      const Ptr<PlaybackController>& controller) const;
    // The length of the phoneme's animation or chore; 0 when it has none.
    float GetPhonemeLength(const Symbol& phoneme) const;
    // The resource name of the phoneme's animation or chore; empty when it has none.
    Symbol GetPhonemeAnimationName(const Symbol& phoneme) const;

    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    // 22: the resource's name is handed to the table.
    static int32_t MetaSetObjectName(void* object, MetaClassDescription* description,
                                     MetaMemberDescription* member, void* userData);
    static int32_t MetaLoadAndLockResources(void* object, MetaClassDescription* description,
                                            MetaMemberDescription* member, void* userData);
    // 54: performs every entry's own operation 54 (AnimOrChore) with userData, the caller's
    // float argument; succeeds whatever the entries answer.
    static int32_t MetaVisitResourceHandles(void* object, MetaClassDescription* description,
                                            MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<PhonemeTable>& meta);

    String mName;
    float mContributionScaler = 1.0f;
    Map<Symbol, PhonemeEntry> mAnimations;
};

ENGINE_TYPE_NAME(PhonemeTable);
ENGINE_TYPE_NAME(PhonemeTable::PhonemeEntry);

// The types of the phoneme tables: the table, its entries, their map and the table's handle.
void RegisterPhonemeTableTypes();
