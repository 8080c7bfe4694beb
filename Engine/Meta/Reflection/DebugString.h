// DebugString: a text that only matters while the program runs (names given to objects for
// debugging, labels of tools). It is the standard library's byte string (32 bytes: a 16-byte
// inline buffer, a length and a capacity; longer texts in a heap buffer), not the engine's
// String, so it takes nothing from the engine allocator.
//
// Its text never reaches a stream: the description's serialize stands in an empty String for
// it, so writing stores a zero length and reading reads one String and drops it, leaving the
// DebugString as it was. Otherwise it behaves as a text value: converted from a String,
// folded into object-state checksums by its bytes, and to and from text as itself.
//
// Description "DebugString", 32 bytes, no class flags, no members; operations in this order:
// serialize (74), conversion (6), object state (15), to text (23), from text (10).
//
// Threads: a plain value; the description is built once by its getter (any thread).
#pragma once

#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaOperation.h"

#include <cstdint>
#include <string>
#include <utility>

class DebugString : public std::string {
public:
    DebugString() = default;
    explicit DebugString(std::string text) : std::string(std::move(text)) {}
    explicit DebugString(const char* text) : std::string(text) {}

    static void DescribeMeta(MetaClassBuilder<DebugString>& meta);
};
ENGINE_TYPE_NAME(DebugString);

static_assert(sizeof(DebugString) == 32, "a DebugString is the 32-byte standard string");

namespace DebugStringDescription {

// Serialize (MetaStream): in read or write mode an empty String goes through the stream in the
// DebugString's place; other modes do nothing. Returns 1 in every mode.
int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                  void* userData);
// ConvertFrom (MetaConvertFromInfo): from a String its bytes and 1; any other source goes to
// Meta::DefaultConvertFrom, whose result is returned.
int32_t ConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                    void* userData);
// ObjectState (MetaObjectStateChecksum): the text's bytes folded into the running CRC-32; 1.
int32_t ObjectState(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                    void* userData);
// ToString / FromString (String): the text itself, either way; 1.
int32_t ToString(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                 void* userData);
int32_t FromString(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                   void* userData);

} // namespace DebugStringDescription
