#include "GameEngine/Chore/ChoreTypeRegistration.h"

#include "Animation/KeyframedValue.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/List.h"
#include "Containers/Templates/Map.h"
#include "GameEngine/Camera/CameraSelect.h"
#include "GameEngine/Chore/Acting/ActingTypeRegistration.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Chore/ChorecorderParameters.h"
#include "GameEngine/Chore/LipSync/LipSync.h"
#include "GameEngine/Chore/LipSync/PhonemeTable.h"
#include "GameEngine/Chore/Style/StyleIdleTransitionsRes.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Walk/Mover.h"
#include "GameEngine/Walk/WalkTypeRegistration.h"
#include "Meta/Handles/HandleDescriptions.h"

namespace {

using DescriptionGetter = MetaClassDescription* (*)();
constexpr DescriptionGetter kChoreTypes[] = {
    &GetMetaClassDescription<ChoreResource::Block>,
    &GetMetaClassDescription<ChoreResource>,
    &GetMetaClassDescription<DCArray<Ptr<ChoreResource>>>,
    &GetMetaClassDescription<DCArray<Ptr<ChoreAgent>>>,
    &GetMetaClassDescription<List<Handle<Chore>>>,
    &GetMetaClassDescription<Map<String, PhonemeTable::PhonemeEntry>>,
    &GetMetaClassDescription<ActorAgentBinding>,
    &GetMetaClassDescription<ChoreAgent::Attachment>,
    &GetMetaClassDescription<ChoreAgent>,
    &GetMetaClassDescription<Chore>,
    &GetMetaClassDescription<Handle<Chore>>,
    &GetMetaClassDescription<ChoreInst>,
    &GetMetaClassDescription<ChoreAgentInst>,
    // Members and resource properties.
    &GetMetaClassDescription<DCArray<ChoreResource::Block>>,
    &GetMetaClassDescription<DCArray<int32_t>>,
    &GetMetaClassDescription<Map<Symbol, float>>,
    &GetMetaClassDescription<Map<String, String>>,
    &GetMetaClassDescription<ClipResourceFilter>,
    &GetMetaClassDescription<PerAgentClipResourceFilter>,
    &GetMetaClassDescription<KeyframedValue<uint64_t>>,
    &GetMetaClassDescription<KeyframedValue<float>>,
    // Chore recording settings by name.
    &GetMetaClassDescription<Map<String, ChorecorderParameters>>,
};

// A camera candidate qualifies for a chore's camera selection when the chore instance of inst
// also plays a role of that name and the candidate carries a mover; that role's control values
// are then brought up to date at the chore controller's current time.
bool ChoreAnimatesCandidate(ChoreAgentInst* inst, Agent* candidate, PlaybackController*, float) {
    ChoreInst* owner = inst != nullptr ? inst->GetOwner() : nullptr;
    if (owner == nullptr || candidate == nullptr) {
        return false;
    }
    // The chore moves a camera only through its agent's mover: without one it cannot follow.
    ChoreAgentInst* other = owner->FindAgentInstByName(candidate->mNameSymbol);
    if (other == nullptr || Mover::Get(candidate, false) == nullptr) {
        return false;
    }
    PlaybackController* controller = owner->GetController();
    const float now = controller != nullptr ? controller->mCurrentTime : 0.0f;
    if (controller != nullptr) {
        controller->SetTime(now);
    }
    other->ApplySyncValuesAt(now);
    return true;
}

} // namespace

void RegisterChoreTypes() {
    RegisterWalkTypes();
    RegisterStyleIdleTransitionTypes();
    for (DescriptionGetter getter : kChoreTypes) {
        getter();
    }
    CameraSelectValue::SetChoreAgentQuery(&ChoreAnimatesCandidate);
    RegisterActingTypes();
    RegisterLipSyncTypes();
}
