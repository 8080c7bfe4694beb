#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"

#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Reflection/MetaFillers.h"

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
