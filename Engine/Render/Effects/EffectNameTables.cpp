#include "Render/Effects/EffectNameTables.h"

#include "Render/Effects/EffectTypes.h"

#include <cstring>

namespace {

// Longest effect type name plus its terminator, with room to spare.
constexpr size_t kMaxNameLength = 64;

struct NameTables {
    bool mbBuilt = false;
    char mLowerCase[kEffectTypeCount][kMaxNameLength] = {};
    uint8_t mLength[kEffectTypeCount] = {};
};

NameTables gNames;

} // namespace

void EffectNameTables::Initialize() {
    if (gNames.mbBuilt) {
        return;
    }
    for (int32_t i = 0; i < kEffectTypeCount; ++i) {
        const char* name = EffectTypeGetRow(i).mName;
        const size_t length = std::strlen(name);
        // The names are compiled in; a longer one would be a mistake in the table.
        const size_t kept = length < kMaxNameLength ? length : kMaxNameLength - 1;
        for (size_t c = 0; c < kept; ++c) {
            const char ch = name[c];
            gNames.mLowerCase[i][c] = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
        }
        gNames.mLength[i] = static_cast<uint8_t>(kept);
    }
    gNames.mbBuilt = true;
}

bool EffectNameTables::IsInitialized() {
    return gNames.mbBuilt;
}

std::string_view EffectNameTables::GetLowerCaseEffectName(int32_t effectType) {
    if (!gNames.mbBuilt || effectType < 0 || effectType >= kEffectTypeCount) {
        return {};
    }
    return std::string_view(gNames.mLowerCase[effectType], gNames.mLength[effectType]);
}
