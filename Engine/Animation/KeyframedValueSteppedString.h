// KeyframedValueSteppedString: a keyframed text value of its own class (captions, event names),
// with no data or behaviour beyond KeyframedValue<String>: its description lists the single
// base "Baseclass_KeyframedValue<String>", through which it is stored; its clone is a plain
// KeyframedValue<String>.
//
// Threads: as KeyframedValue<T>.
#pragma once

#include "Animation/KeyframedValue.h"

class KeyframedValueSteppedString : public KeyframedValue<String> {
public:
    KeyframedValueSteppedString() = default;
    KeyframedValueSteppedString(const KeyframedValueSteppedString&) = default;
    KeyframedValueSteppedString& operator=(const KeyframedValueSteppedString&) = default;
    ~KeyframedValueSteppedString() override;

    // KeyframedValue<String>'s evaluation (texts never interpolate).
    void ComputeValue(void* out, PlaybackController* controller, float time,
                      const float* contribution) override;
    MetaClassDescription* GetObjectMetaClassDescription() override;

    static void DescribeMeta(MetaClassBuilder<KeyframedValueSteppedString>& meta);
};

ENGINE_TYPE_NAME(KeyframedValueSteppedString);
