/*
 * Registers BlendEntry's fields and default object functions with the reflection system, which is
 * how a BlendGraph's entry array is described; the length alone carries the dialog-member flag.
 */
#include "GameEngine/Animation/BlendGraph/BlendEntry.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Meta/Reflection/MetaFillers.h"

void BlendEntry::DescribeMeta(MetaClassBuilder<BlendEntry>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&BlendEntry::mParameterValues>("mParameterValues")
        .Member<&BlendEntry::mAnimOrChore>("mAnimOrChore")
        .Member<&BlendEntry::mCorrespondencePoints>("mCorrespondencePoints")
        .Member<&BlendEntry::mfAnimOrChoreLength>("mfAnimOrChoreLength", MetaMemberFlag_DialogMember)
        .Member<&BlendEntry::mComment>("mComment");
}
