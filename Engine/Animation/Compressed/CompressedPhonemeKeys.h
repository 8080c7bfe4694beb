// CompressedPhonemeKeys: the packed form of a lip-sync channel, whose keys are PhonemeKey
// records (a phoneme with fade-in, hold and fade-out times and a target contribution). The
// value in force at a time is the last key at or before it (key 0 before the first key, the
// last key after the end): keys are never blended.
//
// Value stream layout (bit 0 first, BitBuffer order):
//
//   bits 0-13   key count
//   bits 14-16  width of the fade-in bit-count field
//   bits 17-19  width of the hold bit-count field
//   bits 20-22  width of the fade-out bit-count field
//   bits 23-25  width of the contribution bit-count field
//   bits 26-28  width of the block-length field, minus 1
//   bits 29-31  width of the phoneme index field
//   then keys, with a block header before the first key of each block: the four bit counts,
//   the block length, the range R (raw float); and per key the phoneme index, then the
//   fade-in, hold, fade-out and contribution codes.
//
// A code of n > 0 bits is code / (2^n - 1), times R for the three times; a field without bits
// gives fade-in R, hold 0, fade-out R and contribution 1. The index names one of the phonemes
// AA, EE, I, O, U, MM, FV, TH, LL, NN, SH, Default (by their Symbols); indices past the table
// read as Default.
//
// Reading and checking the streams as CompressedWindowedValue does; a value that fails to read
// has no keys and evaluates to the default PhonemeKey with contribution 0.
//
// Threads: one thread at a time; evaluation and GetKeyData move the decoders.
#pragma once

#include "Animation/AnimationValueInterfaceBase.h"
#include "Animation/Compressed/CompressedKeyTimes.h"
#include "Animation/PhonemeKey.h"

#include <cstdint>

class CompressedPhonemeKeys : public AnimationValueInterfaceBase {
public:
    static constexpr uint32_t kHeaderBits = 32;
    static constexpr int32_t kPhonemeCount = 12;

    CompressedPhonemeKeys() = default;
    CompressedPhonemeKeys(const CompressedPhonemeKeys&) = delete;
    CompressedPhonemeKeys& operator=(const CompressedPhonemeKeys&) = delete;
    ~CompressedPhonemeKeys() override;

    MetaClassDescription* GetValueClassDescription() override;
    // MetaOpResult_Succeed, or MetaOpResult_Error with the value left without keys.
    int32_t SerializeSelf(AnimationValueSerializeContext& context) override;
    bool CanWriteSelf() const override { return false; } // read only: no writer
    // out is a ComputedValue<PhonemeKey>: the key in force, unscaled; the controller is not read.
    void ComputeValue(void* out, PlaybackController* controller, float time,
                      const float* contribution) override;
    // Each key's time plus 1e-6 (so that evaluating there finds the key), its tangent mode (always
    // eTangentFlat) and the key itself constructed into values (raw PhonemeKey storage); any
    // array may be null. The key count.
    int32_t GetKeyData(float* times, int32_t* modes, void* values) override;
    MetaClassDescription* GetObjectMetaClassDescription() override;

    int32_t GetKeyCount() const { return mKeyCount; }
    // The Symbol of phoneme index (Default past the table).
    static Symbol PhonemeSymbol(uint32_t index);

    static void DescribeMeta(MetaClassBuilder<CompressedPhonemeKeys>& meta);

    CompressedKeyTimes mKeyTimes;
    BitBuffer mValueStream;

private:
    void Load();
    void ResetDecoder();
    void ReadBlockHeader();
    // Decodes the next key into mCurrent.
    void DecodeNext();
    void Clear();

    // From the header, kept after loading.
    uint16_t mKeyCount = 0;
    uint8_t mWidths[4] = {};
    uint8_t mLengthWidth = 0;
    uint8_t mIndexWidth = 0;
    // Decoder state.
    int32_t mLastIndex = -1;
    int32_t mKeysInBlock = 0;
    PhonemeKey mCurrent;
    float mRange = 0.0f;
    uint8_t mBits[4] = {}; // fade-in, hold, fade-out, contribution
    uint8_t mBlockLength = 1;
};

ENGINE_TYPE_NAME(CompressedPhonemeKeys);
