// The slot of a virtual member function in its class's virtual table, counted the way the
// engine's interfaces are described: the destructor is slot 0 and each further virtual
// operation one slot. Tests use it to pin the order of an interface whose slots are fixed.
//
// Relies on the Itanium C++ ABI (GCC and Clang on Linux): a pointer to a virtual member function
// holds 1 plus the byte offset of its entry, and a virtual destructor fills two entries (the
// class must declare its destructor as its first virtual function).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace test {

// -1 when the function is not virtual.
template <typename MemberFunction>
std::ptrdiff_t VirtualSlot(MemberFunction function) {
    struct Representation {
        std::uintptr_t mPointer;
        std::ptrdiff_t mAdjustment;
    };
    static_assert(sizeof(MemberFunction) == sizeof(Representation));
    Representation representation;
    std::memcpy(&representation, &function, sizeof(representation));
    if ((representation.mPointer & 1u) == 0) {
        return -1;
    }
    return static_cast<std::ptrdiff_t>((representation.mPointer - 1) / sizeof(void*)) - 1;
}

// An operation's name and the slot VirtualSlot found for it.
using NamedSlot = std::pair<const char*, std::ptrdiff_t>;

// Expects the operations of the table to hold slots 1, 2, 3... in the table's order.
inline void ExpectSlotsInOrder(const std::vector<NamedSlot>& slots) {
    for (std::size_t index = 0; index < slots.size(); ++index) {
        EXPECT_EQ(slots[index].second, static_cast<std::ptrdiff_t>(index) + 1) << slots[index].first;
    }
}

} // namespace test
