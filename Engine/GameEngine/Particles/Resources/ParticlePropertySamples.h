// ParticlePropertySamples: a block of precomputed particle property samples (twelve floats
// each, read as three groups of four) that a particle property animation carries, with linear
// interpolation between neighbouring samples.
//
// Invariant: mpSamples holds exactly mSampleCount zero-initialised-or-read samples in one block
// aligned to 32 bytes, or is null with mSampleCount 0. The block is owned; a copy copies it.
// Not thread-safe: one owner reads or changes it at a time.
#pragma once

#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/TypeName.h"

#include <cstddef>
#include <cstdint>

struct ParticlePropertySample {
    float mValues[12];
};
static_assert(sizeof(ParticlePropertySample) == 48, "a sample is stored as 48 raw bytes");

class ParticlePropertySamples {
public:
    static constexpr size_t kAlignment = 32;

    ParticlePropertySamples() = default;
    ParticlePropertySamples(const ParticlePropertySamples& other);
    ParticlePropertySamples& operator=(const ParticlePropertySamples& other);
    ~ParticlePropertySamples();

    // Frees the old block and makes count zeroed samples. False (and an empty block) when
    // count is negative or the memory cannot be had.
    bool Allocate(int32_t count);
    void Clear();

    // The samples at t, each float a_i + (a_j - a_i) * f with i = floor(max(t, 0)),
    // j = min(i + 1, count - 1) and f the fraction. A t at or past the last sample answers
    // the last one; an empty block answers zeros.
    ParticlePropertySample Sample(float t) const;

    int32_t GetSampleCount() const { return mSampleCount; }
    ParticlePropertySample* GetSamples() { return mpSamples; }
    const ParticlePropertySample* GetSamples() const { return mpSamples; }

    // Serialize (74): the count, then count x 48 raw bytes. A read refuses a negative count
    // or one past the bytes the stream has left before allocating anything.
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<ParticlePropertySamples>& meta);

private:
    ParticlePropertySample* mpSamples = nullptr;
    int32_t mSampleCount = 0;
};

ENGINE_TYPE_NAME(ParticlePropertySamples);
