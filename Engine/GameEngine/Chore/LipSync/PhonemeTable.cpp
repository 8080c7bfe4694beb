/*
 * Maps phonemes to the animation or chore that shows them, and turns one phoneme key into an
 * animation under a caller's controller. Reads go through FindEntry, which leaves the map
 * untouched, while the two setters insert what is missing. Resources load on demand, and an
 * entry's animation is tried before its chore. The reflection functions serve serializing, naming,
 * preloading and resource visits from the same map, and one entry that cannot load does not make
 * preloading or visiting fail.
 */
#include "GameEngine/Chore/LipSync/PhonemeTable.h"

#include "Animation/PhonemeKey.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperations.h"

const char* const PhonemeTable::kDefaultPhonemes[kDefaultPhonemeCount] = {
    "AA", "EE", "I", "O", "U", "MM", "FV", "TH", "LL", "NN", "SH", "Default",
};

PhonemeTable::PhonemeTable() {
    for (const char* phoneme : kDefaultPhonemes) {
        // Indexing inserts a default entry, so each name starts with no resource and both scales
        // at 1.0.
        mAnimations[Symbol(phoneme)];
    }
}

// The result points into mAnimations, so it must not be kept beyond the table's lifetime.
const PhonemeTable::PhonemeEntry* PhonemeTable::FindEntry(const Symbol& phoneme) const {
    auto found = mAnimations.find(phoneme);
    return found != mAnimations.end() ? &found->second : nullptr;
}

void PhonemeTable::SetPhonemeAnimation(const Symbol& phoneme, const Handle<Animation>& animation) {
    PhonemeEntry& entry = mAnimations[phoneme];
    entry.mAnimation.SetAnimation(animation);
}

void PhonemeTable::SetPhonemeChore(const Symbol& phoneme, const Handle<Chore>& chore) {
    PhonemeEntry& entry = mAnimations[phoneme];
    entry.mAnimation.SetChore(chore);
}

// out is added to and not cleared, so the phonemes of several tables can be gathered in one set,
// where a repeated phoneme counts once. The test loads resources as a side effect.
void PhonemeTable::CollectAnimatedPhonemes(Set<Symbol>& out) const {
    for (const auto& [phoneme, entry] : mAnimations) {
        if (entry.mAnimation.EnsureLoaded()) {
            out.insert(phoneme);
        }
    }
}

Animation* PhonemeTable::CreatePhonemeAnimation(const PhonemeKey& key, Agent* agent,
                                                const Ptr<PlaybackController>& controller) const {
    const PhonemeEntry* entry = FindEntry(key.mPhoneme);
    if (entry == nullptr || !controller) {
        return nullptr;
    }
    const AnimOrChore& resource = entry->mAnimation;
    // An animation that loads wins, and the chore is then not looked at. The lock ties the
    // resource to the controller, because the caller receives only a plain pointer.
    if (resource.mhAnim.EnsureLoaded()) {
        controller->AddResourceLock(resource.mhAnim.GetHandleObjectInfo());
        return resource.mhAnim.GetObject();
    }
    if (!resource.mhChore.EnsureLoaded() || agent == nullptr) {
        return nullptr;
    }
    // The chore instance lives as long as the controller, which owns it as object data.
    auto* choreInst =
        static_cast<ChoreInst*>(MetaClassDescription::New(GetMetaClassDescription<ChoreInst>()));
    if (choreInst == nullptr) {
        return nullptr;
    }
    // The new instance belongs to this method until AddObjData succeeds, so only this failure path
    // deletes it. The later early returns must leave it alone: the controller owns it by then, and
    // deleting it here would leave the controller with a dangling pointer.
    if (!controller->AddObjData(GetMetaClassDescription<ChoreInst>(), Symbol(), choreInst)) {
        MetaClassDescription::Delete(GetMetaClassDescription<ChoreInst>(), choreInst);
        return nullptr;
    }
    choreInst->SetChore(resource.mhChore);
    choreInst->SetController(controller);
    Chore* chore = resource.mhChore.GetObject();
    // The agent's own name goes first and the shared role second. In a chore with "default" at
    // index 0 and "Guard" at index 1, the agent Guard binds to 1 and an agent the chore does not
    // name binds to 0. With neither, the index stays negative and the result is null.
    int32_t index = chore->FindAgentIndex(agent->mNameSymbol);
    if (index < 0) {
        index = chore->FindAgentIndex(Symbol("default"));
    }
    ChoreAgent* choreAgent = index >= 0 ? chore->GetAgent(index) : nullptr;
    if (choreAgent == nullptr) {
        return nullptr;
    }
    choreInst->CreateAgentInst(choreAgent, agent, nullptr);
    ChoreAgentInst* agentInst = choreInst->FindAgentInstByAgent(agent);
    // This is the address of a member inside the agent instance, so it is valid only while the
    // controller keeps the chore instance. The caller must not delete it.
    return agentInst != nullptr ? &agentInst->GetAnimation() : nullptr;
}

float PhonemeTable::GetPhonemeLength(const Symbol& phoneme) const {
    const PhonemeEntry* entry = FindEntry(phoneme);
    return entry != nullptr ? entry->mAnimation.GetLength() : 0.0f;
}

Symbol PhonemeTable::GetPhonemeAnimationName(const Symbol& phoneme) const {
    const PhonemeEntry* entry = FindEntry(phoneme);
    return entry != nullptr ? entry->mAnimation.GetName() : Symbol();
}

// --- Reflection ---

int32_t PhonemeTable::MetaSerialize(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData) {
    // Every result other than success is folded into the plain error code, so callers see just two
    // outcomes.
    return Meta::DefaultSerialize(object, description, member, userData) == MetaOpResult_Succeed
               ? MetaOpResult_Succeed
               : MetaOpResult_Error;
}

int32_t PhonemeTable::MetaSetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                        void* userData) {
    auto* table = static_cast<PhonemeTable*>(object);
    const auto* name = static_cast<const String*>(userData);
    if (table == nullptr || name == nullptr) {
        return MetaOpResult_Error;
    }
    // The caller may pass the table's own mName, in which case there is nothing to copy.
    if (name != &table->mName) {
        table->mName = *name;
    }
    return MetaOpResult_Succeed;
}

int32_t PhonemeTable::MetaLoadAndLockResources(void* object, MetaClassDescription*, MetaMemberDescription*,
                                               void*) {
    auto* table = static_cast<PhonemeTable*>(object);
    if (table == nullptr) {
        return MetaOpResult_Error;
    }
    for (auto& [phoneme, entry] : table->mAnimations) {
        // GetObject is called for its loading effect and its result is dropped. An entry that is
        // empty or fails to load does not stop the loop or change the success returned below.
        entry.mAnimation.GetObject();
    }
    return MetaOpResult_Succeed;
}

int32_t PhonemeTable::MetaVisitResourceHandles(void* object, MetaClassDescription*, MetaMemberDescription*,
                                               void* userData) {
    auto* table = static_cast<PhonemeTable*>(object);
    if (table == nullptr) {
        return MetaOpResult_Error;
    }
    // Each entry answers for itself whether it names a resource; the table succeeds whatever
    // the entries answer.
    MetaClassDescription* const entryType = GetMetaClassDescription<AnimOrChore>();
    for (auto& [phoneme, entry] : table->mAnimations) {
        Meta::PerformOperation(&entry.mAnimation, entryType, nullptr, MetaOperation_VisitResourceHandles,
                               userData);
    }
    return MetaOpResult_Succeed;
}

void PhonemeTable::PhonemeEntry::DescribeMeta(MetaClassBuilder<PhonemeEntry>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&PhonemeEntry::mAnimation>("mAnimation")
        .Member<&PhonemeEntry::mContributionScalar>("mContributionScalar")
        .Member<&PhonemeEntry::mTimeScalar>("mTimeScalar");
}

void PhonemeTable::DescribeMeta(MetaClassBuilder<PhonemeTable>& meta) {
    meta.Extension("ptable")
        .DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &PhonemeTable::MetaSerialize>()
        .Operation<MetaOperation_SetObjectName, &PhonemeTable::MetaSetObjectName>()
        .Operation<MetaOperation_LoadAndLockResources, &PhonemeTable::MetaLoadAndLockResources>()
        .Operation<MetaOperation_VisitResourceHandles, &PhonemeTable::MetaVisitResourceHandles>()
        .Member<&PhonemeTable::mName>("mName", 0x20)
        .Member<&PhonemeTable::mContributionScaler>("mContributionScaler")
        .Member<&PhonemeTable::mAnimations>("mAnimations");
}

void RegisterPhonemeTableTypes() {
    GetMetaClassDescription<PhonemeKey>();
    GetMetaClassDescription<PhonemeTable::PhonemeEntry>();
    GetMetaClassDescription<Map<Symbol, PhonemeTable::PhonemeEntry>>();
    GetMetaClassDescription<PhonemeTable>();
    GetMetaClassDescription<Handle<PhonemeTable>>();
}
