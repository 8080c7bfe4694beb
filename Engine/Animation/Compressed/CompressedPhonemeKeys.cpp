// The packed lip-sync channel: reading, decoding and evaluation.
#include "Animation/Compressed/CompressedPhonemeKeys.h"

#include "Animation/KeyframedValueCore.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperation.h"

#include <new>

namespace {

// A code of bits bits (1 to 31) as a fraction of its largest value.
float Fraction(uint32_t code, uint32_t bits) {
    // The caller must rule out bits == 0: the divisor would be zero. Code 5 of 3 bits gives 5 / 7,
    // and the largest code gives exactly 1.
    return static_cast<float>(code) / static_cast<float>((1u << bits) - 1u);
}

} // namespace

CompressedPhonemeKeys::~CompressedPhonemeKeys() = default;

// The table is built once, on the first call. A 7-bit index can reach 127, so the index is clamped
// here rather than treated as damage.
Symbol CompressedPhonemeKeys::PhonemeSymbol(uint32_t index) {
    static const Symbol kPhonemes[kPhonemeCount] = {
        Symbol("AA"), Symbol("EE"), Symbol("I"),  Symbol("O"),  Symbol("U"),  Symbol("MM"),
        Symbol("FV"), Symbol("TH"), Symbol("LL"), Symbol("NN"), Symbol("SH"), Symbol("Default"),
    };
    return kPhonemes[index < kPhonemeCount ? index : kPhonemeCount - 1];
}

MetaClassDescription* CompressedPhonemeKeys::GetValueClassDescription() {
    return GetMetaClassDescription<PhonemeKey>();
}

// mBits is left alone: after a reset the first key reads a block header, which overwrites it
// before any code is read.
void CompressedPhonemeKeys::Clear() {
    mKeyTimes.Clear();
    mValueStream.Reset();
    mKeyCount = 0;
    for (uint8_t& width : mWidths) {
        width = 0;
    }
    mLengthWidth = 0;
    mIndexWidth = 0;
    mCurrent = PhonemeKey();
    mRange = 0.0f;
    ResetDecoder();
}

void CompressedPhonemeKeys::Load() {
    mKeyCount = static_cast<uint16_t>(mValueStream.ReadBitsAt(0, 14));
    for (uint32_t field = 0; field < 4; ++field) {
        mWidths[field] = static_cast<uint8_t>(mValueStream.ReadBitsAt(14 + 3 * field, 3));
    }
    // Stored minus one, so the width is 1 to 8 bits and a block length (at most 255) fits its
    // uint8_t.
    mLengthWidth = static_cast<uint8_t>(mValueStream.ReadBitsAt(26, 3) + 1);
    mIndexWidth = static_cast<uint8_t>(mValueStream.ReadBitsAt(29, 3));
    ResetDecoder();
}

// A count of 0 against a length of 1 makes the next DecodeNext read a block header, as the stream
// needs right after the 32 header bits.
void CompressedPhonemeKeys::ResetDecoder() {
    mLastIndex = -1;
    mValueStream.SetPos(kHeaderBits);
    mKeysInBlock = 0;
    mBlockLength = 1;
}

void CompressedPhonemeKeys::ReadBlockHeader() {
    uint32_t bits[4];
    mValueStream.ReadFields(bits, mWidths, 4);
    for (uint32_t field = 0; field < 4; ++field) {
        // A count field may be up to 7 bits wide and so hold up to 127. Zero replaces a count too
        // large to shift by, and the mark makes SerializeSelf reject the value.
        if (bits[field] > kMaxCodeBits) {
            mValueStream.MarkDamaged();
            bits[field] = 0;
        }
        mBits[field] = static_cast<uint8_t>(bits[field]);
    }
    mBlockLength = static_cast<uint8_t>(mValueStream.ReadBits(mLengthWidth));
    mRange = mValueStream.ReadFloat();
    mKeysInBlock = 0;
}

// The stream can only be read forwards, one key per call, so mLastIndex, mKeysInBlock and the
// stream position must move together.
void CompressedPhonemeKeys::DecodeNext() {
    ++mLastIndex;
    ++mKeysInBlock;
    // Past the last key nothing is read and mCurrent keeps that key.
    if (mLastIndex >= mKeyCount) {
        return;
    }
    // The count restarts at 0 on the block's first key. With a length of 3, the next two keys
    // count 1 and 2, and the one after reaches 3 and reads a new header.
    if (mKeysInBlock >= mBlockLength) {
        ReadBlockHeader();
    }
    const uint32_t index = mValueStream.ReadBits(mIndexWidth);
    uint32_t codes[4];
    mValueStream.ReadFields(codes, mBits, 4);
    PhonemeKey key;
    // The zero test also keeps Fraction from dividing by zero. With 3 bits, code 5 and R = 0.7,
    // the time is 5 / 7 x 0.7 = 0.5.
    key.mFadeInTime = mBits[0] != 0 ? Fraction(codes[0], mBits[0]) * mRange : mRange;
    key.mHoldTime = mBits[1] != 0 ? Fraction(codes[1], mBits[1]) * mRange : 0.0f;
    key.mFadeOutTime = mBits[2] != 0 ? Fraction(codes[2], mBits[2]) * mRange : mRange;
    key.mTargetContribution = mBits[3] != 0 ? Fraction(codes[3], mBits[3]) : 1.0f;
    mCurrent = key;
    mCurrent.mPhoneme = PhonemeSymbol(index);
}

int32_t CompressedPhonemeKeys::SerializeSelf(AnimationValueSerializeContext& context) {
    Clear();
    if (CompressedKeyStream::ReadFramed(context, CompressedKeyStream::CountForm::eShortOrLong,
                                        mValueStream) &&
        mKeyTimes.Serialize(context)) {
        Load();
        // Marks left by Load's header reads are dropped, so a stream whose count reads as zero is
        // accepted. With keys, the size test below decides.
        mValueStream.ClearOverrun();
        if (mKeyCount > 0 && mValueStream.GetSizeInBits() < kHeaderBits) {
            mValueStream.MarkDamaged();
        }
        // A trial decode of each key finds damage at load time, so that ComputeValue can decode
        // without checking.
        while (mLastIndex + 1 < mKeyCount && !mValueStream.HasOverrun()) {
            DecodeNext();
        }
        const bool sound = !mValueStream.HasOverrun();
        mValueStream.ClearOverrun();
        // The trial left the decoder on the last key; evaluation starts again before key 0.
        ResetDecoder();
        if (sound && mKeyTimes.Validate(mKeyCount)) {
            return MetaOpResult_Succeed;
        }
    }
    Clear();
    return MetaOpResult_Error;
}

void CompressedPhonemeKeys::ComputeValue(void* out, PlaybackController*, float time,
                                         const float* contribution) {
    ComputedValue<PhonemeKey>& output = *static_cast<ComputedValue<PhonemeKey>*>(out);
    if (mKeyCount == 0) {
        RefreshIfNeeded();
        AnimatedValueTraits<PhonemeKey>::Store(output, PhonemeKey(), 0.0f, IsAdditive());
        return;
    }
    const int32_t key = mKeyTimes.FindKey(time, mKeyCount).mKey;
    // An earlier key can only be reached by decoding again from key 0: going from key 5 to key 2
    // decodes keys 0, 1 and 2. Playing forwards decodes just the new keys.
    if (key < mLastIndex) {
        ResetDecoder();
    }
    while (mLastIndex < key) {
        DecodeNext();
    }
    RefreshIfNeeded();
    AnimatedValueTraits<PhonemeKey>::Store(output, mCurrent, contribution != nullptr ? *contribution : 0.0f,
                                           IsAdditive());
}

int32_t CompressedPhonemeKeys::GetKeyData(float* times, int32_t* modes, void* values) {
    if (times != nullptr) {
        mKeyTimes.GetAllTimes(times, mKeyCount);
    }
    for (int32_t index = 0; modes != nullptr && index < mKeyCount; ++index) {
        modes[index] = eTangentFlat;
    }
    // This uses the same decoder as ComputeValue and leaves it on the last key, so a later
    // evaluation at an earlier time rewinds. The caller's storage must have room for mKeyCount
    // keys.
    if (values != nullptr) {
        ResetDecoder();
        for (int32_t index = 0; index < mKeyCount; ++index) {
            DecodeNext();
            ::new (static_cast<void*>(static_cast<PhonemeKey*>(values) + index)) PhonemeKey(mCurrent);
        }
    }
    return mKeyCount;
}

MetaClassDescription* CompressedPhonemeKeys::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<CompressedPhonemeKeys>();
}

void CompressedPhonemeKeys::DescribeMeta(MetaClassBuilder<CompressedPhonemeKeys>& meta) {
    meta.DefaultObjectFunctions().Base<AnimationValueInterfaceBase>();
}
