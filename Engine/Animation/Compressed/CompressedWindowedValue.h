// CompressedWindowedValue<Shape>: what the delta-coded vector, rotation and transform channels
// of an animation share: a key-time stream, a value stream and the windowed decoder over it
// (WindowedKeyDecoder.h), read once from an animation's stream and then evaluated any number of
// times. The classes derived from it only turn the window into a value of their type.
//
// Reading (SerializeSelf): the value stream, then the key-time stream, each framed as a byte
// count and bytes that are placed in the serialization context's block (attached, not copied;
// the block must outlive the value). Both streams are checked by decoding every key once; a
// stream that is cut short, runs past its bytes or states a bit count above 31 fails the read
// and leaves the value without keys (it then evaluates to its empty value).
//
// A value keeps the base behaviour of AnimationValueInterfaceBase elsewhere: no clone, the time
// range 10000 .. 0, no rate of change. It cannot be copied (the decoder state is per value).
//
// Threads: one thread at a time; evaluation moves the decoders (never the stream bytes), so two
// evaluations at the same time give the same result.
#pragma once

#include "Animation/AnimationValueInterfaceBase.h"
#include "Animation/Compressed/CompressedKeyTimes.h"
#include "Animation/Compressed/WindowedKeyDecoder.h"

template <typename Shape>
class CompressedWindowedValue : public AnimationValueInterfaceBase {
public:
    CompressedWindowedValue() = default;
    CompressedWindowedValue(const CompressedWindowedValue&) = delete;
    CompressedWindowedValue& operator=(const CompressedWindowedValue&) = delete;
    ~CompressedWindowedValue() override = default;

    // MetaOpResult_Succeed, or MetaOpResult_Error with the value left without keys.
    int32_t SerializeSelf(AnimationValueSerializeContext& context) override;
    bool CanWriteSelf() const override { return false; } // read only: no writer

    int32_t GetKeyCount() const { return mDecoder.GetKeyCount(); }

    CompressedKeyTimes mKeyTimes;
    BitBuffer mValueStream;
    WindowedKeyDecoder<Shape> mDecoder;

protected:
    // What ComputeValue evaluates at time: false without keys, else the window around it.
    bool LocateWindow(float time, WindowedSegment& segment) {
        if (mDecoder.GetKeyCount() == 0) {
            return false;
        }
        segment = mDecoder.Locate(mKeyTimes, mValueStream, time);
        return true;
    }
};

extern template class CompressedWindowedValue<Vector3KeyShape>;
extern template class CompressedWindowedValue<QuaternionKeyShape>;
extern template class CompressedWindowedValue<TransformKeyShape>;
