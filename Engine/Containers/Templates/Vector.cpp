// The element-independent rules of Vector.
#include "Containers/Templates/Vector.h"

#include <stdexcept>

namespace VectorDetail {

uint64_t GrownCapacity(uint64_t capacity, uint64_t needed, uint64_t maxSize) noexcept {
    const uint64_t half = capacity / 2;
    // Comparing with maxSize - half keeps capacity + half from wrapping. Capacity 10 needing 11
    // grows to 15; capacity 1 has a half of 0, so grown stays 1 and a needed of 2 wins below.
    const uint64_t grown = capacity > maxSize - half ? maxSize : capacity + half;
    return grown < needed ? needed : grown;
}

void ThrowTooLong() {
    throw std::length_error("vector too long");
}

int32_t Equivalence(const ContainerElementWalk& walk, const ContainerElementWalk* other, void* record) {
    auto& equivalence = *static_cast<MetaEquivalence*>(record);
    if (other == nullptr) {
        equivalence.mbEqual = false;
        return MetaOpResult_Succeed;
    }
    return ContainerMeta::Equivalence(walk, *other, equivalence);
}

} // namespace VectorDetail
