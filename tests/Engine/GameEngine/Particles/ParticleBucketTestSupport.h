// Reading a bucket's particles in tests whatever its format: a live view of its entries as
// their common head (ParticleEntryHead), in array order. The view follows the bucket: it reads
// the array anew on every access, so it stays valid while particles come and go.
#pragma once

#include "GameEngine/Particles/Buckets/ParticleBucketImpl.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

namespace particle_bucket_test_support {

template <int32_t... N>
const DCArrayBase* EntryArrayOf(ParticleBucket* bucket, std::integer_sequence<int32_t, N...>) {
    const DCArrayBase* out = nullptr;
    ((bucket->mFormatIndex == N ? (out = &static_cast<ParticleBucketImpl<N>*>(bucket)->GetEntries(), 0) : 0),
     ...);
    return out;
}

inline const DCArrayBase* EntryArrayOf(ParticleBucket* bucket) {
    return bucket == nullptr ? nullptr : EntryArrayOf(bucket, std::make_integer_sequence<int32_t, 16>());
}

class EntryView {
public:
    explicit EntryView(ParticleBucket* bucket) : mpArray(EntryArrayOf(bucket)) {}

    std::size_t size() const { return mpArray == nullptr ? 0 : static_cast<std::size_t>(mpArray->GetSize()); }
    bool empty() const { return size() == 0; }
    const ParticleEntryHead& operator[](std::size_t i) const {
        return *static_cast<const ParticleEntryHead*>(mpArray->GetElementAt(static_cast<int32_t>(i)));
    }
    const ParticleEntryHead& back() const { return (*this)[size() - 1]; }

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ParticleEntryHead;
        using difference_type = std::ptrdiff_t;
        using pointer = const ParticleEntryHead*;
        using reference = const ParticleEntryHead&;

        Iterator(const EntryView* view, std::size_t i) : mpView(view), mIndex(i) {}
        const ParticleEntryHead& operator*() const { return (*mpView)[mIndex]; }
        const ParticleEntryHead* operator->() const { return &(*mpView)[mIndex]; }
        Iterator& operator++() {
            ++mIndex;
            return *this;
        }
        bool operator==(const Iterator& other) const { return mIndex == other.mIndex; }
        bool operator!=(const Iterator& other) const { return mIndex != other.mIndex; }

    private:
        const EntryView* mpView;
        std::size_t mIndex;
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, size()); }

private:
    const DCArrayBase* mpArray;
};

} // namespace particle_bucket_test_support
