// The descriptions of the fixed bit sets BitSetBase<N> (Core/BitSet.h): name "BitSetBase<N>",
// no class flags, size 4 * N, no members, the default object functions of a trivially copyable
// type (New and Construct give all words zero, CopyConstruct copies the words, Destroy does
// nothing, Delete frees), and two operations installed in this order:
//   74 Serialize:   the N words in order, each through MetaStream::SerializeUInt (4 bytes, no
//                   count, no block, no label); MetaOpResult_Succeed when every word was moved
//                   whole, MetaOpResult_Error when the stream ran short (the words it could not
//                   deliver keep their values; the stream reports the error too).
//   6  ConvertFrom: from any bit set, whatever its size: the first min(M, N) words of a source
//                   of M words, the remaining target words zero, MetaOpResult_Succeed. Any other
//                   source goes to Meta::DefaultConvertFrom.
// Equality needs no operation of its own: the default equivalence of a class without members
// compares its bytes, which are exactly the words.
//
// The per-N code is only the wrappers that pass N to the compiled functions below. This header
// declares the filler, so code asking for GetMetaClassDescription<BitSetBase<N>> includes it.
//
// Threads: the operations touch only the objects, the stream and the record they are given;
// descriptions are built under the build lock like every other getter's.
#pragma once

#include "Core/BitSet.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaOperation.h"

#include <cstdint>

ENGINE_VALUE_TEMPLATE_TYPE_NAME(BitSetBase);

namespace BitSetDescriptions {

// The word counts the engine describes and builds at start-up.
inline constexpr int kFirstWordCount = 1;
inline constexpr int kLastWordCount = 9;

// Serialize of a bit set of wordCount words at object (MetaStream in userData): each word as
// 4 bytes; MetaOpResult_Error when a word was not moved whole.
int32_t SerializeWords(void* object, uint32_t wordCount, void* userData);

// ConvertFrom into a bit set of wordCount words at object (MetaConvertFromInfo in userData).
// A source is a bit set when its normalised type name is exactly "BitSetBase<" decimal digits
// ">"; its word count is that number, bounded by the words its description's size holds.
int32_t ConvertWordsFrom(void* object, uint32_t wordCount, MetaClassDescription* description,
                         MetaMemberDescription* member, void* userData);

template <int N>
int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    return SerializeWords(object, static_cast<uint32_t>(N), userData);
}

template <int N>
int32_t ConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                    void* userData) {
    return ConvertWordsFrom(object, static_cast<uint32_t>(N), description, member, userData);
}

// Builds the descriptions of BitSetBase<1> to BitSetBase<9> (start-up registration; the getters
// build them on first use anyway).
void RegisterAll();

} // namespace BitSetDescriptions

template <int N>
struct MetaClassFiller<BitSetBase<N>> {
    static void Fill(MetaClassBuilder<BitSetBase<N>>& meta) {
        meta.DefaultObjectFunctions()
            .template Operation<MetaOperation_Serialize, &BitSetDescriptions::Serialize<N>>()
            .template Operation<MetaOperation_ConvertFrom, &BitSetDescriptions::ConvertFrom<N>>();
    }
};
