// Platform_PC: language and region, the machine identifier and the system description.
#include "Platform_PC.h"

#include "GameEngine/PlatformServices/ExternalPlatform_Gog.h"
#include "GameEngine/PlatformServices/ExternalPlatform_Steam.h"

#include "Core/Crypto/Hmac.h"
#include "Core/Hash/Crc64.h"
#include "Core/Text/Utf8.h"

namespace {

// The languages the engine has texts for, by the ISO 639 code of the system's language.
// Every variant of Chinese is "chinese" (index 7), as the system's primary language is.
struct SystemLanguage {
    const char* mCode;
    int32_t miIndex;
};
constexpr SystemLanguage kSystemLanguages[] = {
    {"ar", 13}, {"zh", 7}, {"de", 3}, {"es", 4},  {"fr", 1}, {"it", 2},
    {"ja", 5},  {"ko", 8}, {"nl", 6}, {"pl", 11}, {"pt", 9}, {"ru", 10},
};

// The game languages the store clients report that the engine has texts for, compared whole
// and case-sensitively. The clients name some languages differently ("brazilian" is Steam's
// Portuguese; traditional Chinese is "tchinese" or "chinese (traditional)"); a language not
// listed here (Korean, Dutch, Polish ...) leaves the choice to the system's language.
struct StoreLanguage {
    const char* mText;
    int32_t miIndex;
};
constexpr StoreLanguage kSteamLanguages[] = {
    {"english", 0},  {"french", 1},    {"italian", 2},    {"german", 3},    {"spanish", 4},  {"japanese", 5},
    {"russian", 10}, {"brazilian", 9}, {"portuguese", 9}, {"tchinese", 12}, {"schinese", 7}, {"arabic", 13},
};
constexpr StoreLanguage kGogLanguages[] = {
    {"english", 0},
    {"french", 1},
    {"italian", 2},
    {"german", 3},
    {"spanish", 4},
    {"japanese", 5},
    {"russian", 10},
    {"portuguese", 9},
    {"chinese (traditional)", 12},
    {"chinese (simplified)", 7},
    {"arabic", 13},
};

// The index of text in a store's table; -1 when it is not there (or empty).
template <size_t Count>
int32_t FindStoreLanguage(const StoreLanguage (&table)[Count], const String& text) {
    for (const StoreLanguage& entry : table) {
        if (text == entry.mText) {
            return entry.miIndex;
        }
    }
    return -1;
}

// Territories of the North American market.
constexpr const char* kNorthAmerica[] = {"US", "CA", "MX"};

// The engine's own application id for the machine identifier: the machine's id is the key of
// an HMAC-SHA-256 over it, so the value derived here identifies the machine to this engine
// only and cannot be turned back into the machine's id.
constexpr uint8_t kMachineIdApplicationId[16] = {0x3d, 0x8a, 0x51, 0xc7, 0x0e, 0x94, 0x4b, 0x2f,
                                                 0xa6, 0x1c, 0x77, 0xe2, 0x58, 0xb3, 0x09, 0xd4};

// The description texts are at most this many characters.
constexpr uint64_t kMaxDescriptionCharacters = 255;

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The 16 bytes of a 32-digit hexadecimal id; false for any other text.
bool ParseId(const std::string& text, uint8_t (&bytes)[16]) {
    if (text.size() != 32) {
        return false;
    }
    for (size_t i = 0; i < 16; ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

// text cut after its first maxCharacters characters (never inside a character).
String CutToCharacters(const std::string& text, uint64_t maxCharacters) {
    const char* cursor = text.c_str();
    const char* end = cursor + text.size();
    for (uint64_t count = 0; cursor < end && count < maxCharacters; ++count) {
        UTF8DecodeNext(cursor, end);
    }
    return String(text.c_str(), static_cast<uint64_t>(cursor - text.c_str()));
}

} // namespace

int32_t Platform_PC::GetLanguageIndexOfCode(const std::string& language) {
    for (const SystemLanguage& entry : kSystemLanguages) {
        if (language == entry.mCode) {
            return entry.miIndex;
        }
    }
    return 0;
}

// The game language the player chose in the store client decides when the engine knows it:
// Steam's first, then GOG Galaxy's; otherwise the system's language. Each store is given its
// start here when it has not started yet (GOG Galaxy only when Steam gave no known language),
// so the language is known before scripts start the platforms; each start is still tried
// only once in the process.
int32_t Platform_PC::GetLanguageIndex() {
    if (!ExternalPlatform_Steam::IsInitialised()) {
        ExternalPlatform_Steam::Create();
        ExternalPlatform_Steam::Update();
    }
    int32_t index = FindStoreLanguage(kSteamLanguages, ExternalPlatform_Steam::GetCurrentGameLanguage());
    if (index >= 0) {
        return index;
    }
    if (!ExternalPlatform_Gog::IsStarted()) {
        ExternalPlatform_Gog::Create();
        ExternalPlatform_Gog::Update();
    }
    index = FindStoreLanguage(kGogLanguages, ExternalPlatform_Gog::GetCurrentGameLanguage());
    if (index >= 0) {
        return index;
    }
    std::string language;
    std::string territory;
    if (mServices.mpLocale != nullptr) {
        mServices.mpLocale->GetLanguageAndTerritory(language, territory);
    }
    return GetLanguageIndexOfCode(language);
}

String Platform_PC::GetRegion() {
    std::string language;
    std::string territory;
    if (mServices.mpLocale != nullptr) {
        mServices.mpLocale->GetLanguageAndTerritory(language, territory);
    }
    for (const char* code : kNorthAmerica) {
        if (territory == code) {
            return String("NA");
        }
    }
    return String("OTHER");
}

String Platform_PC::GetMachineID() {
    uint64_t hash = 0;
    std::string id;
    uint8_t idBytes[16];
    if (mServices.mpMachine != nullptr && mServices.mpMachine->GetMachineId(id) && ParseId(id, idBytes)) {
        // The application-specific id as the system's own library derives it: HMAC-SHA-256
        // keyed by the machine id over the application id, the first 16 bytes marked as a
        // version-4 UUID. Only its hexadecimal text enters the hash, never the machine's id.
        uint8_t derived[HmacSha256::kDigestSize];
        HmacSha256::Compute(idBytes, sizeof(idBytes), kMachineIdApplicationId,
                            sizeof(kMachineIdApplicationId), derived, sizeof(derived));
        derived[6] = static_cast<uint8_t>((derived[6] & 0x0F) | 0x40);
        derived[8] = static_cast<uint8_t>((derived[8] & 0x3F) | 0x80);
        static constexpr char kHex[] = "0123456789abcdef";
        char text[32];
        for (size_t i = 0; i < 16; ++i) {
            text[2 * i] = kHex[derived[i] >> 4];
            text[2 * i + 1] = kHex[derived[i] & 0xF];
        }
        hash = CRC64Update(hash, text, sizeof(text));
    }
    return String(hash);
}

void Platform_PC::GetSystemInfo(PlatformSystemInfo& info) {
    info.miProcessorCount = mServices.mpMachine != nullptr ? mServices.mpMachine->GetProcessorCount() : 1;
    info.mDeviceType = "PC";
    info.mDeviceModel = "PC";
    const std::string host =
        mServices.mpMachine != nullptr ? mServices.mpMachine->GetHostName() : std::string();
    info.mDeviceName = String(host.c_str(), host.size());
}

String Platform_PC::GetOSDescription() {
    if (mServices.mpMachine == nullptr) {
        return String();
    }
    std::string text = mServices.mpMachine->GetSystemName();
    text += " (build ";
    text += mServices.mpMachine->GetKernelRelease();
    text += ")";
    const std::string architecture = mServices.mpMachine->GetArchitecture();
    if (architecture == "x86_64") {
        text += ", 64-bit";
    } else if (architecture.size() == 4 && architecture[0] == 'i' && architecture.compare(2, 2, "86") == 0) {
        text += ", 32-bit"; // i386 to i686
    }
    return CutToCharacters(text, kMaxDescriptionCharacters);
}

String Platform_PC::GetCPUDescription() {
    if (mServices.mpMachine == nullptr) {
        return String();
    }
    const std::string name = mServices.mpMachine->GetProcessorName();
    return String(name.c_str(), name.size());
}

// Empty until a graphics back end names its adapter.
String Platform_PC::GetGPUDescription() {
    return String();
}
