// Flags: a 32-bit flag word, reflected as a class so that members of this type can carry the
// names of their bits. Its description ("Flags", size 4, class flag 0x2) has one member mFlags
// described as "int32", and two operations of its own: ConvertFrom (6), which accepts only an
// "int32" source, and id 4, which succeeds without doing anything.
//
// A class names the bits of a Flags member with FlagsMember, which registers the member with
// MetaMemberFlag_FlagValues and links one static MetaFlagDescription per named bit, pushed on the
// front (the chain runs from the last named bit to the first). Bits may be left without a name.
//
// Threads: a value type; the description is built once through its getter (any thread).
#pragma once

#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaEnum.h"
#include "Meta/Reflection/MetaFillers.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct Flags {
    uint32_t mFlags = 0;

    static void DescribeMeta(MetaClassBuilder<Flags>& meta);
};
ENGINE_TYPE_NAME(Flags);

static_assert(sizeof(Flags) == 4);

namespace MetaFlags {

// MetaOperation_ConvertFrom of Flags (MetaConvertFromInfo): from an "int32" source copies the
// word and returns MetaOpResult_Succeed; any other source leaves the word and returns
// MetaOpResult_Error.
int32_t ConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                    void* userData);

// Static records of the bit names of one member; one array per owner and member.
template <typename Owner, auto MemberPtr, std::size_t N>
constinit MetaFlagDescription gBitNameRecords[N]{};

} // namespace MetaFlags

// Registers MemberPtr (a Flags member of T) as name, with the named bits of names in their
// declaration order.
template <auto MemberPtr, typename T, std::size_t N>
void FlagsMember(MetaClassBuilder<T>& meta, const char* name, const MetaFlagValue (&names)[N],
                 uint32_t flags = 0) {
    using MemberType = typename MetaDetail::MemberPointerTraits<decltype(MemberPtr)>::MemberType;
    static_assert(std::is_same_v<MemberType, Flags>, "named bits belong to a Flags member");
    meta.template Member<MemberPtr>(name, flags);
    MetaEnum::LinkFlagNames(MetaFillers::LastMember(meta.GetDescription()), names,
                            MetaFlags::gBitNameRecords<T, MemberPtr, N>, N);
}
