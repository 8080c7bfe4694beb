// The path-info key's description.
#include "Animation/CompressedPathInfoKey.h"

#include "Meta/Reflection/MetaFillers.h"

// Registers the key's four fields by name on top of the default object functions; the order of the
// chained calls is the member order of the description.
void CompressedPathInfoKey::DescribeMeta(MetaClassBuilder<CompressedPathInfoKey>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&CompressedPathInfoKey::mFocusAgentName>("mFocusAgentName")
        .Member<&CompressedPathInfoKey::mFocusAgentBoneName>("mFocusAgentBoneName")
        .Member<&CompressedPathInfoKey::mFocusAgentOffset>("mFocusAgentOffset")
        .Member<&CompressedPathInfoKey::mfDampingFactor>("mfDampingFactor");
}
