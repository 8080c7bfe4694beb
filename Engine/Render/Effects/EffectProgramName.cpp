// Program names: the label every program carries (effect name, feature suffixes, material
// key, quality part, debug mark, lighting version, extra text) and the operations that read
// such a name back. Writers never go past capacity - 1 and always zero-terminate.
#include "Core/String.h"
#include "Core/Text/StringConvert.h"
#include "Render/Effects/EffectNameTables.h"
#include "Render/Effects/EffectTables.h"
#include "Render/Frame/RenderConfig.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

// Appends into a caller's buffer, cutting at the capacity; the text stays zero-terminated.
class NameWriter {
public:
    // A null buffer counts as capacity 0, which turns every Put into a no-op and keeps the length
    // at 0.
    NameWriter(char* buffer, int32_t capacity)
        : mpBuffer(buffer), mCapacity(buffer != nullptr ? capacity : 0) {
        if (mCapacity > 0) {
            mpBuffer[0] = '\0';
        }
    }
    void Put(const char* text) {
        if (text == nullptr) {
            return;
        }
        // One byte stays reserved for the terminator: with capacity 8, seven characters fit and
        // the rest is dropped, even in the middle of a suffix. GetLength reports what was stored,
        // not what was asked for.
        while (*text != '\0' && mLength < mCapacity - 1) {
            mpBuffer[mLength++] = *text++;
        }
        if (mCapacity > 0) {
            mpBuffer[mLength] = '\0';
        }
    }
    int32_t GetLength() const { return mLength; }

private:
    char* mpBuffer;
    int32_t mCapacity;
    int32_t mLength = 0;
};

// The levels are counted first because the opening bracket must be written before the first
// suffix. Mask 1 gives "_QHI", mask 3 gives "[_QHI_QMD]", and a mask with none of bits 0-4 writes
// nothing.
void PutQualityPart(NameWriter& writer, uint32_t qualityMask) {
    int32_t levels = 0;
    for (int32_t q = 0; q < kEffectQualityCount; ++q) {
        levels += (qualityMask >> q) & 1u;
    }
    if (levels == 0) {
        return;
    }
    if (levels > 1) {
        writer.Put("[");
    }
    for (int32_t q = 0; q < kEffectQualityCount; ++q) {
        if ((qualityMask & (1u << q)) != 0) {
            writer.Put(EffectQuality::Get(q).mSuffix);
        }
    }
    if (levels > 1) {
        writer.Put("]");
    }
}

// Suffixes come out in ascending feature index, so equal sets give equal text whatever order their
// features were set in.
void PutFeatureSuffixes(NameWriter& writer, const EffectFeatureSet& features) {
    for (int32_t i = 0; i < kEffectFeatureCount; ++i) {
        if (features.IsSet(static_cast<uint32_t>(i))) {
            writer.Put(EffectFeatures::Get(i).mSuffix);
        }
    }
}

// Folds ASCII letters only and ignores the locale, so matching gives the same result on every
// machine.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The text without its extension: everything before the last ".".
std::string_view WithoutExtension(std::string_view text) {
    const size_t dot = text.rfind('.');
    return dot == std::string_view::npos ? text : text.substr(0, dot);
}

std::string_view View(const String& text) {
    return std::string_view(text.c_str(), static_cast<size_t>(text.length()));
}

// Matches a token against each feature's suffix or define, ignoring case. One leading underscore
// is dropped from the token and from the suffix, so the token may be given with or without it. The
// lowest matching index wins.
int32_t FindFeatureToken(std::string_view token) {
    if (!token.empty() && token.front() == '_') {
        token.remove_prefix(1);
    }
    token = WithoutExtension(token);
    // Without this test an empty token would match any feature whose suffix is empty.
    if (token.empty()) {
        return -1;
    }
    for (int32_t i = 0; i < kEffectFeatureCount; ++i) {
        const EffectFeatureInfo& info = EffectFeatures::Get(i);
        std::string_view suffix(info.mSuffix);
        if (!suffix.empty() && suffix.front() == '_') {
            suffix.remove_prefix(1);
        }
        if (EqualsIgnoringCase(token, suffix) || EqualsIgnoringCase(token, info.mDefine)) {
            return i;
        }
    }
    return -1;
}

} // namespace

// The parts have a fixed order, and those that do not apply are left out. With key 0x1234abcd5,
// mask 1, debug on and lighting version 3, the text after the effect name and features is
// "_M1234abcd5_QHI_DEBUG_V3", followed by extra. An effect type out of range leaves out only the
// effect name.
int32_t EffectTables::BuildProgramName(char* buffer, int32_t capacity, int32_t effectType,
                                       const EffectFeatureSet& features, uint32_t qualityMask,
                                       uint64_t materialKey, bool debug, const char* extra) {
    NameWriter writer(buffer, capacity);
    if (effectType >= 0 && effectType < kEffectTypeCount) {
        writer.Put(GetEffectTypeInfo(effectType).mName);
    }
    PutFeatureSuffixes(writer, features);
    char number[32];
    // Key 0 stands for no material, which is also what ParseMaterialKeyFromName returns when it
    // finds none. The longest text, "_M" with 16 digits, fits the 32-byte buffer.
    if (materialKey != 0) {
        std::snprintf(number, sizeof(number), "_M%llx", static_cast<unsigned long long>(materialKey));
        writer.Put(number);
    }
    PutQualityPart(writer, qualityMask);
    if (debug) {
        writer.Put("_DEBUG");
    }
    // The version is read at the time of the call, so the same arguments give a different name
    // once the configured version changes.
    const int32_t version = RenderConfig::GetLightingVersion();
    if (version > 0) {
        std::snprintf(number, sizeof(number), "_V%d", version);
        writer.Put(number);
    }
    if (extra != nullptr && extra[0] != '\0') {
        writer.Put(extra);
    }
    return writer.GetLength();
}

// Writing starts at buffer[0] and replaces what is there. To extend a name, pass the address of
// its terminator and the capacity that remains.
int32_t EffectTables::AppendFeatureSuffixes(char* buffer, int32_t capacity,
                                            const EffectFeatureSet& features) {
    NameWriter writer(buffer, capacity);
    PutFeatureSuffixes(writer, features);
    return writer.GetLength();
}

int32_t EffectTables::AppendQualitySuffixes(char* buffer, int32_t capacity, uint32_t qualityMask) {
    NameWriter writer(buffer, capacity);
    PutQualityPart(writer, qualityMask);
    return writer.GetLength();
}

// An effect name at the very end of the text wins at once, in table order. Otherwise the longest
// name followed by "_" is taken: if the table held "mesh" and "skin_mesh", "Skin_Mesh_QHI.fx"
// would be lowered to "skin_mesh_qhi", where both fit and "skin_mesh" wins.
int32_t EffectTables::FindEffectTypeByName(const String& text) {
    std::string lowered(WithoutExtension(View(text)));
    for (char& c : lowered) {
        c = Lower(c);
    }
    const std::string_view name(lowered);
    int32_t best = -1;
    size_t bestLength = 0;
    for (int32_t i = 0; i < kEffectTypeCount; ++i) {
        const std::string_view effect = EffectNameTables::GetLowerCaseEffectName(i);
        // Every text ends with the empty string, so an unnamed effect would otherwise match
        // anything.
        if (effect.empty()) {
            continue;
        }
        if (name.ends_with(effect)) {
            return i;
        }
        // Only strictly longer names are searched, so among names of equal length the lower index
        // is kept.
        if (effect.size() > bestLength) {
            // The name followed by "_" anywhere in the text.
            for (size_t at = name.find(effect); at != std::string_view::npos;
                 at = name.find(effect, at + 1)) {
                if (at + effect.size() < name.size() && name[at + effect.size()] == '_') {
                    best = i;
                    bestLength = effect.size();
                    break;
                }
            }
        }
    }
    return best;
}

int32_t EffectTables::FindFeatureByToken(const String& text) {
    return FindFeatureToken(View(text));
}

// Compares the whole text with case and extension intact, unlike the token look-up.
int32_t EffectTables::FindDynamicFeatureByDisplayName(const String& text) {
    const std::string_view name = View(text);
    // Features 54 and 83 are never found by their display names.
    for (int32_t i = kEffectFirstDynamicFeature + 1; i < kEffectFeatureCount - 1; ++i) {
        if (name == EffectFeatures::Get(i).mDisplayName) {
            return i;
        }
    }
    return -1;
}

// Levels are tried best first, so a name listing several, such as "mesh[_QHI_QMD]", answers 0,
// while "mesh_QMD_V3" answers 1. The comparison is case-sensitive. The quality table must be
// filled beforehand, since an empty suffix would match any text as level 0.
int32_t EffectTables::FindQualityInName(const String& text) {
    const std::string_view name = WithoutExtension(View(text));
    for (int32_t q = 0; q < kEffectQualityCount; ++q) {
        const std::string_view suffix(EffectQuality::Get(q).mSuffix);
        if (name.ends_with(suffix)) {
            return q;
        }
        for (size_t at = name.find(suffix); at != std::string_view::npos; at = name.find(suffix, at + 1)) {
            if (at + suffix.size() < name.size() && name[at + suffix.size()] == '_') {
                return q;
            }
        }
    }
    return -1;
}

// Splits the name at underscores and looks up each piece, skipping those that name no feature. The
// output set is cleared first, so it is empty when the result is false.
bool EffectTables::ParseFeaturesFromName(const String& text, EffectFeatureSet& out) {
    out = EffectFeatureSet();
    std::string_view name = WithoutExtension(View(text));
    bool found = false;
    while (true) {
        const size_t cut = name.find('_');
        const int32_t feature = FindFeatureToken(name.substr(0, cut));
        if (feature >= 0) {
            out.Set(static_cast<uint32_t>(feature));
            found = true;
        }
        // The last piece must leave the loop here: adding 1 to npos wraps to 0, which would remove
        // nothing and repeat forever.
        if (cut == std::string_view::npos) {
            break;
        }
        name.remove_prefix(cut + 1);
    }
    return found;
}

// Pieces are tried from the right, so the last one that fits wins. In "mesh_M1234abcd5_QHI.fx",
// "QHI" is rejected and "M1234abcd5" gives 0x1234abcd5. Text before the first underscore is not
// considered.
uint64_t EffectTables::ParseMaterialKeyFromName(const String& text) {
    std::string_view name = WithoutExtension(View(text));
    for (size_t cut = name.rfind('_'); cut != std::string_view::npos; cut = name.rfind('_')) {
        const std::string_view piece = name.substr(cut + 1);
        // At least eight digits must follow the capital M, which keeps short words made of hex
        // letters, such as "MAD", from being read as keys.
        if (piece.size() > 8 && piece.front() == 'M') {
            uint64_t value = 0;
            bool hex = true;
            for (char c : piece.substr(1)) {
                const int32_t digit = HexDigitValue(c);
                if (digit < 0) {
                    hex = false;
                    break;
                }
                // Only the low 64 bits are kept; names this engine writes hold at most 16 digits.
                value = (value << 4) | static_cast<uint64_t>(digit);
            }
            if (hex) {
                return value;
            }
        }
        name = name.substr(0, cut);
    }
    return 0;
}
