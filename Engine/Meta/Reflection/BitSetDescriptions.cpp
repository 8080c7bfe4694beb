// Stream form and conversion of the fixed bit sets.
#include "Meta/Reflection/BitSetDescriptions.h"

#include "Core/String.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr char kBitSetPrefix[] = "BitSetBase<";

// The word count of a bit set named name ("BitSetBase<M>", normalised), or false. Digits beyond
// 32 bits saturate; the caller bounds the count by the source's size anyway.
bool ParseWordCount(const String& name, uint32_t& count) {
    const uint64_t prefixLength = sizeof(kBitSetPrefix) - 1;
    const uint64_t length = name.length();
    if (length < prefixLength + 2 || std::memcmp(name.c_str(), kBitSetPrefix, prefixLength) != 0 ||
        name[length - 1] != '>') {
        return false;
    }
    uint64_t value = 0;
    for (uint64_t i = prefixLength; i + 1 < length; ++i) {
        const char c = name[i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - '0'), UINT32_MAX);
    }
    count = static_cast<uint32_t>(value);
    return true;
}

template <int... Ns>
void BuildAll(std::integer_sequence<int, Ns...>) {
    (GetMetaClassDescription<BitSetBase<Ns + BitSetDescriptions::kFirstWordCount>>(), ...);
}

} // namespace

namespace BitSetDescriptions {

int32_t SerializeWords(void* object, uint32_t wordCount, void* userData) {
    MetaStream* stream = static_cast<MetaStream*>(userData);
    uint32_t* words = static_cast<uint32_t*>(object);
    // Every word is moved whole, or the set fails (a stream that ran short).
    bool whole = true;
    for (uint32_t i = 0; i < wordCount; ++i) {
        whole = stream->SerializeUInt(&words[i]) == sizeof(uint32_t) && whole;
    }
    return whole ? MetaOpResult_Succeed : MetaOpResult_Error;
}

int32_t ConvertWordsFrom(void* object, uint32_t wordCount, MetaClassDescription* description,
                         MetaMemberDescription* member, void* userData) {
    const MetaConvertFromInfo* info = static_cast<const MetaConvertFromInfo*>(userData);
    uint32_t sourceCount = 0;
    if (info == nullptr || info->mpFrom == nullptr || info->mpFromDescription == nullptr ||
        !ParseWordCount(MetaClassDescription::GetTypeNameString(info->mpFromDescription), sourceCount)) {
        return Meta::DefaultConvertFrom(object, description, member, userData);
    }
    // Never read past the source object, whatever its name claims.
    sourceCount = std::min(sourceCount, info->mpFromDescription->mClassSize / 4);
    const uint32_t copied = std::min(sourceCount, wordCount);
    uint8_t* target = static_cast<uint8_t*>(object);
    // The source may be the target itself.
    std::memmove(target, info->mpFrom, std::size_t{copied} * 4);
    std::memset(target + std::size_t{copied} * 4, 0, std::size_t{wordCount - copied} * 4);
    return MetaOpResult_Succeed;
}

void RegisterAll() {
    BuildAll(std::make_integer_sequence<int, kLastWordCount - kFirstWordCount + 1>{});
}

} // namespace BitSetDescriptions
