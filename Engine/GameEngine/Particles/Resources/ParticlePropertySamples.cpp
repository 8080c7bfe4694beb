/*
 * Owns, copies, interpolates and serializes one aligned block of samples. Every new size goes
 * through Allocate, which frees the old block first, so copying and reading both replace the
 * contents rather than merge with them. The pointer and the count change together: whatever fails
 * on the way, the object ends up either full or empty, and Sample relies on that when it indexes
 * the block.
 */
#include "GameEngine/Particles/Resources/ParticlePropertySamples.h"

#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Answers null instead of throwing when memory runs out, which lets Allocate report the failure as
// false.
ParticlePropertySample* AllocateBlock(int32_t count) {
    const size_t bytes = static_cast<size_t>(count) * sizeof(ParticlePropertySample);
    void* block = ::operator new (bytes, std::align_val_t{ParticlePropertySamples::kAlignment}, std::nothrow);
    if (block != nullptr) {
        std::memset(block, 0, bytes);
    }
    return static_cast<ParticlePropertySample*>(block);
}

// Memory from the aligned operator new must go back through the delete that takes the same
// alignment; a plain delete here would be undefined behaviour.
void FreeBlock(ParticlePropertySample* block) {
    ::operator delete (block, std::align_val_t{ParticlePropertySamples::kAlignment});
}

} // namespace

ParticlePropertySamples::ParticlePropertySamples(const ParticlePropertySamples& other) {
    *this = other;
}

ParticlePropertySamples& ParticlePropertySamples::operator=(const ParticlePropertySamples& other) {
    // The self test comes first because Allocate frees the block that would then be copied from. A
    // failed allocation leaves this object empty, and only its sample count shows it.
    if (this != &other && Allocate(other.mSampleCount) && mSampleCount > 0) {
        std::memcpy(mpSamples, other.mpSamples,
                    static_cast<size_t>(mSampleCount) * sizeof(ParticlePropertySample));
    }
    return *this;
}

ParticlePropertySamples::~ParticlePropertySamples() {
    Clear();
}

bool ParticlePropertySamples::Allocate(int32_t count) {
    Clear();
    if (count < 0) {
        return false;
    }
    if (count == 0) {
        return true;
    }
    mpSamples = AllocateBlock(count);
    if (mpSamples == nullptr) {
        return false;
    }
    // Set only once the block exists, so a failed call leaves null with count 0.
    mSampleCount = count;
    return true;
}

void ParticlePropertySamples::Clear() {
    if (mpSamples != nullptr) {
        FreeBlock(mpSamples);
    }
    mpSamples = nullptr;
    mSampleCount = 0;
}

ParticlePropertySample ParticlePropertySamples::Sample(float t) const {
    ParticlePropertySample result{};
    if (mSampleCount <= 0 || mpSamples == nullptr) {
        return result;
    }
    // NaN is caught apart because it would pass through floor and make the integer conversion
    // below undefined.
    const float clamped = std::isnan(t) ? 0.0f : std::max(t, 0.0f);
    const int32_t last = mSampleCount - 1;
    const float whole = std::floor(clamped);
    // The comparison is made in float, before the cast, so a huge t never reaches an int32_t it
    // does not fit. With 4 samples, t = 1.25 gives i = 1, j = 2, f = 0.25, and t = 7 gives i = j =
    // 3, f = 0.
    const int32_t i = whole >= static_cast<float>(last) ? last : static_cast<int32_t>(whole);
    const int32_t j = std::min(i + 1, last);
    const float f = i == last ? 0.0f : clamped - whole;
    const ParticlePropertySample& a = mpSamples[i];
    const ParticlePropertySample& b = mpSamples[j];
    for (int k = 0; k < 12; ++k) {
        result.mValues[k] = a.mValues[k] + (b.mValues[k] - a.mValues[k]) * f;
    }
    return result;
}

int32_t ParticlePropertySamples::MetaSerialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                               void* userData) {
    auto* samples = static_cast<ParticlePropertySamples*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (samples == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    const int32_t mode = stream->GetMode();
    if (mode == MetaStream::eMetaStream_Write) {
        int32_t count = samples->mSampleCount;
        stream->SerializeInt32(&count);
        const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(ParticlePropertySample);
        if (bytes > 0 && stream->SerializeBytes(samples->mpSamples, static_cast<uint32_t>(bytes)) != bytes) {
            return MetaOpResult_Error;
        }
        return MetaOpResult_Succeed;
    }
    if (mode != MetaStream::eMetaStream_Read) {
        return MetaOpResult_Error;
    }
    samples->Clear();
    int32_t count = 0;
    stream->SerializeInt32(&count);
    if (stream->HasReadError() || count < 0) {
        return MetaOpResult_Error;
    }
    const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(ParticlePropertySample);
    // Computed in 64 bits, so the product cannot wrap: a count of 100 asks for 4800 bytes and is
    // refused if fewer are left. The second limit keeps the cast to uint32_t below exact.
    if (bytes > stream->GetBytesLeft() || bytes > UINT32_MAX) {
        return MetaOpResult_Error;
    }
    if (!samples->Allocate(count)) {
        return MetaOpResult_Failed;
    }
    if (bytes > 0 && (stream->SerializeBytes(samples->mpSamples, static_cast<uint32_t>(bytes)) != bytes ||
                      stream->HasReadError())) {
        // A block filled only in part is dropped, so a failed read leaves no samples behind.
        samples->Clear();
        return MetaOpResult_Error;
    }
    return MetaOpResult_Succeed;
}

void ParticlePropertySamples::DescribeMeta(MetaClassBuilder<ParticlePropertySamples>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &ParticlePropertySamples::MetaSerialize>()
        .Member<&ParticlePropertySamples::mSampleCount>("mSampleCount");
}
