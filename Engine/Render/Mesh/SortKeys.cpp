/*
 * Packs draw-order criteria into 64-bit keys, the most significant criterion highest, so that
 * comparing two integers compares the criteria in turn. The group sits in bits 62 and 63, the
 * layer in 46 to 61 and a distance code in 36 to 45. Below that, a key holds either an explicit
 * order or the program and resource identities.
 */
#include "Render/Mesh/SortKeys.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint64_t kStateIdentityMask = (uint64_t{1} << 18) - 1u;

uint64_t GroupField(int32_t group) noexcept {
    // Masked, not clamped: group 4 becomes 0 and -1 becomes 3.
    return (static_cast<uint64_t>(static_cast<uint32_t>(group)) & 3u) << 62;
}

uint64_t OrderField(int32_t order) noexcept {
    return static_cast<uint64_t>(std::clamp(order, 0, 1023)) << 26;
}

uint64_t StateFields(uint32_t programId, uint32_t resourceId) noexcept {
    // Identities that differ by a multiple of 262144 share a field value.
    return ((uint64_t{programId} & kStateIdentityMask) << 18) | (uint64_t{resourceId} & kStateIdentityMask);
}

// trunc(d x 20.475) with its two low bits cleared, so bits 36..45 receive its quarter. The
// product lies in 0..4095: truncated as a 32-bit integer (one instruction rather than the
// unsigned 64-bit conversion's sequence; the same value).
uint64_t FineDistanceField(float distance) noexcept {
    const auto fine = static_cast<uint64_t>(static_cast<int32_t>(SortKey::ClampDistance(distance) * 20.475f));
    // Distance 100 gives 2047, then 2044, which leaves 511 in the field; uncleared low bits would
    // spill into the program identity.
    return (fine & ~uint64_t{3}) << 34;
}

} // namespace

uint64_t SortKey::LayerField(int32_t layer) noexcept {
    // The offset makes negative layers sort below positive ones: -1 becomes 32767 and 0 becomes
    // 32768. Clamping keeps the sum within 16 bits, clear of the group.
    return static_cast<uint64_t>(std::clamp(layer, -32768, 32767) + 32768) << 46;
}

float SortKey::ClampDistance(float distance) noexcept {
    // A not-a-number would otherwise pass through std::min and reach an integer conversion that is
    // undefined for it.
    if (std::isnan(distance) || distance < 0.0f) {
        return 0.0f;
    }
    return std::min(distance, 200.0f);
}

uint64_t MakeSortKeyBackToFront(int32_t group, int32_t layer, int32_t order, float distance) noexcept {
    // 0..1023: truncated as a 32-bit integer, as in FineDistanceField.
    const auto code =
        static_cast<uint64_t>(static_cast<int32_t>(1023.0f - SortKey::ClampDistance(distance) * 5.115f));
    return GroupField(group) | SortKey::LayerField(layer) | (code << 36) | OrderField(order);
}

uint64_t MakeSortKeyOrdered(int32_t group, int32_t layer, int32_t order) noexcept {
    // 1023 is the back-to-front code of distance 0.
    return GroupField(group) | SortKey::LayerField(layer) | (uint64_t{1023} << 36) | OrderField(order);
}

uint64_t MakeSortKeyFrontToBack(int32_t group, float distance) noexcept {
    const auto code = static_cast<uint64_t>(static_cast<int32_t>(SortKey::ClampDistance(distance) * 5.115f));
    // The layer bits stay zero, matching layer -32768.
    return GroupField(group) | (code << 36);
}

uint64_t MakeSortKeyByState(int32_t group, int32_t layer, float distance, uint32_t programId,
                            uint32_t resourceId) noexcept {
    return GroupField(group) | SortKey::LayerField(layer) | FineDistanceField(distance) |
           StateFields(programId, resourceId);
}

uint64_t MakeSortKeyByStateFlagged(int32_t group, int32_t layer, uint8_t flag, float distance,
                                   uint32_t programId, uint32_t resourceId) noexcept {
    // Groups 2 and up share one bit here, and a nonzero flag gives the smaller key.
    const uint64_t high = (group >= 2 ? uint64_t{1} << 63 : 0) | (flag == 0 ? uint64_t{1} << 62 : 0);
    return high | SortKey::LayerField(layer) | FineDistanceField(distance) |
           StateFields(programId, resourceId);
}
