// Reading the two streams of the windowed codecs.
#include "Animation/Compressed/CompressedWindowedValue.h"

#include "Meta/Reflection/MetaOperation.h"

// Reads the value stream, then the key times, and keeps them only if both pass a full decode;
// either failure ends in the same clearing.
template <typename Shape>
int32_t CompressedWindowedValue<Shape>::SerializeSelf(AnimationValueSerializeContext& context) {
    mKeyTimes.Clear();
    mValueStream.Reset();
    mDecoder.Clear();
    const bool read = CompressedKeyStream::ReadFramed(context, CompressedKeyStream::CountForm::eShortOrLong,
                                                      mValueStream) &&
                      mKeyTimes.Serialize(context);
    if (read) {
        mDecoder.Load(mValueStream);
        // Load must come first: the key times are checked against the count it took from the value
        // header.
        if (mDecoder.Validate(mValueStream) && mKeyTimes.Validate(mDecoder.GetKeyCount())) {
            return MetaOpResult_Succeed;
        }
    }
    // A zero key count makes LocateWindow return false.
    mKeyTimes.Clear();
    mValueStream.Reset();
    mDecoder.Clear();
    return MetaOpResult_Error;
}

// SerializeSelf is defined only here, so a new shape needs its own line.
template class CompressedWindowedValue<Vector3KeyShape>;
template class CompressedWindowedValue<QuaternionKeyShape>;
template class CompressedWindowedValue<TransformKeyShape>;
