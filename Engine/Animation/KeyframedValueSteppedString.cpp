// The stepped text value's own class.
#include "Animation/KeyframedValueSteppedString.h"

// Gives the text value a class description of its own while its evaluation stays that of
// KeyframedValue<String>.
KeyframedValueSteppedString::~KeyframedValueSteppedString() = default;

void KeyframedValueSteppedString::ComputeValue(void* out, PlaybackController* controller, float time,
                                               const float* contribution) {
    // The qualified name bypasses virtual dispatch; an unqualified call would come back to this
    // override and recurse without end.
    KeyframedValue<String>::ComputeValue(out, controller, time, contribution);
}

MetaClassDescription* KeyframedValueSteppedString::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<KeyframedValueSteppedString>();
}

void KeyframedValueSteppedString::DescribeMeta(MetaClassBuilder<KeyframedValueSteppedString>& meta) {
    meta.DefaultObjectFunctions().Base<KeyframedValue<String>>();
}
