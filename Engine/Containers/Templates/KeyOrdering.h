// The key orderings of the ordered containers (Map, Set): the comparators that decide their
// iteration order, the order of index access and of the stream form, and which keys count as
// the same key (neither orders before the other).
//
// Every ordering is a stateless function object (a, b) -> "a orders before b". The standard
// less<K> is the comparator of most maps and sets; it works unchanged where the key type's
// own operator< already is the engine's ordering:
//   - integers, enumerations, float (a NaN on either side is unordered: false), raw pointers
//     (addresses as unsigned integers), Ptr<T> (the address of the object pointed to);
//   - Symbol: the 64-bit hashes as unsigned integers, never the texts (Symbol::CompareCRC is
//     the same order under another name);
//   - ResourceAddress: scheme (signed), then name hash (unsigned), then parent address.
// This header adds the orderings a key type does not bring itself:
//   - less<String>: the bytes of the common prefix as unsigned values, then the shorter text
//     first (the order of "LC_ALL=C sort");
//   - StringCompareCaseInsensitive: the same after folding only 'A'..'Z' to 'a'..'z'; bytes
//     0x80 and above are never folded, so texts that differ only there stay different keys;
//   - less<Color>: r, then g, then b at the first ordered, differing pair; alpha never takes
//     part, and an unordered pair (a NaN) counts as equal.
// Record keys bring their ordering beside their type: less<Meta::DependentResource> compares
// the resource names' hashes alone (PreloadDescriptions.h).
// NaN keys (floats, colour components) have no consistent place and must not be stored.
//
// Threads: every comparator is stateless and allocation-free; any thread.
#pragma once

#include "Core/Math/Color.h"
#include "Core/String.h"
#include "Meta/Reflection/TypeName.h"

#include <functional>

// The case-insensitive text ordering of the maps and sets that look texts up without regard to
// ASCII letter case. Compares as if both texts were lower-cased first, without making copies.
struct StringCompareCaseInsensitive {
    bool operator()(const String& left, const String& right) const noexcept;
};

ENGINE_TYPE_NAME(StringCompareCaseInsensitive);

template <>
struct std::less<String> {
    bool operator()(const String& left, const String& right) const noexcept {
        return String::Less{}(left, right);
    }
};

template <>
struct std::less<Color> {
    bool operator()(const Color& left, const Color& right) const noexcept {
        // A pair that is unordered (a NaN on either side) or equal moves on to the next one.
        if (left.r < right.r) {
            return true;
        }
        if (right.r < left.r) {
            return false;
        }
        if (left.g < right.g) {
            return true;
        }
        if (right.g < left.g) {
            return false;
        }
        return left.b < right.b;
    }
};
