/*
 * Describes the walk resource for serialization and builds the object that plays it.
 * CreateInstance hands a new instance to the controller as object data, lets it build its phase
 * graphs and then subscribes it to the controller's end, so the instance lets go of its graphs
 * when that controller finishes.
 */
#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManagerInst.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Reflection/MetaFillers.h"

// The order of the Member calls is the order of the values in the file, so moving or inserting one
// changes how existing files are read.
void BlendGraphManager::DescribeMeta(MetaClassBuilder<BlendGraphManager>& meta) {
    meta.Extension("bgm")
        .DefaultObjectFunctions()
        .Member<&BlendGraphManager::mfTransitionTime>("mfTransitionTime")
        .Member<&BlendGraphManager::mIdleAnimOrChore>("mIdleAnimOrChore")
        .Member<&BlendGraphManager::mbUseAnimationMoverData>("mbUseAnimationMoverData")
        .Member<&BlendGraphManager::mhFreewalkStartGraph>("mhFreewalkStartGraph")
        .Member<&BlendGraphManager::mhFreewalkLoopGraph>("mhFreewalkLoopGraph")
        .Member<&BlendGraphManager::mhFreewalkStopGraph>("mhFreewalkStopGraph")
        .Member<&BlendGraphManager::mhTurnToFaceGraph>("mhTurnToFaceGraph")
        .Member<&BlendGraphManager::mVersion>("mVersion", MetaMemberFlag_DialogMember)
        .Member<&BlendGraphManager::mbUseAlgorithmicHeadTurn>("mbUseAlgorithmicHeadTurn")
        .Member<&BlendGraphManager::mfMaxManualSteeringVelocityInDegrees>(
            "mfMaxManualSteeringVelocityInDegrees")
        .Member<&BlendGraphManager::mfMinManualSteeringVelocityInDegrees>(
            "mfMinManualSteeringVelocityInDegrees")
        .Member<&BlendGraphManager::mfMaxLeanInPercentVelocity>("mfMaxLeanInPercentVelocity")
        .Member<&BlendGraphManager::mfMinLeanInPercentVelocity>("mfMinLeanInPercentVelocity")
        .Member<&BlendGraphManager::mfWalkSpeedScale>("mfWalkSpeedScale")
        .Member<&BlendGraphManager::mfRunSpeedScale>("mfRunSpeedScale");
}

// mhSelf has to be set before this runs: with an empty handle the instance finds no manager, and
// its Initialize returns without building a phase.
BlendGraphManagerInst* BlendGraphManager::CreateInstance(Agent* agent,
                                                         const Ptr<PlaybackController>& controller,
                                                         int32_t mode) const {
    if (!controller) {
        return nullptr;
    }
    MetaClassDescription* type = GetMetaClassDescription<BlendGraphManagerInst>();
    auto* instance = new BlendGraphManagerInst(mhSelf, agent, controller, mode);
    // Until AddObjData succeeds the instance belongs to this function, which deletes it on
    // failure; afterwards the controller deletes it.
    if (!controller->AddObjData(type, Symbol(), instance)) {
        delete instance;
        return nullptr;
    }
    instance->Initialize();
    controller->mDoneCallbacks.AddCallback(
        MakeMethodDelegate(instance, &BlendGraphManagerInst::OnControllerDone));
    return instance;
}
