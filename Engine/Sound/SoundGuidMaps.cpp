#include "SoundGuidMaps.h"

#include <cstring>
#include <vector>

namespace {

constexpr char kEventPrefix[] = "event:";
constexpr char kSnapshotPrefix[] = "snapshot:";
constexpr char kBusPrefix[] = "bus:";
constexpr char kLanguagePrefix[] = "/Langs";

// Case-sensitive test of prefix at position 0.
bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void Store(SoundGuidMaps::Map& map, const SoundEvents::Guid& guid, const char* path) {
    SoundGuidMaps::Entry& entry = map[SoundGuidMaps::KeyOf(guid)];
    entry.mGuid = guid;
    entry.mPathSymbol = Symbol(path);
    entry.mPath = String(path);
}

const SoundEvents::Guid* FindGuid(const SoundGuidMaps::Map& map, const Symbol& key) {
    const auto it = map.find(key);
    return it != map.end() ? &it->second.mGuid : nullptr;
}

} // namespace

void SoundGuidMaps::Clear() {
    mEventsByGuid.clear();
    mSnapshotsByGuid.clear();
    mLanguageEventsByGuid.clear();
    mBusesByGuid.clear();
}

void SoundGuidMaps::Build(SoundEvents::System* system) {
    Clear();
    ++mBuildCount;
    if (system == nullptr) {
        return;
    }
    // Banks loaded without waiting become visible.
    system->flushCommands();
    int32_t bankCount = 0;
    if (system->getBankCount(&bankCount) != SoundCore::Result::Ok || bankCount <= 0) {
        return;
    }
    std::vector<SoundEvents::Bank*> banks(static_cast<size_t>(bankCount), nullptr);
    int32_t listed = 0;
    if (system->getBankList(banks.data(), bankCount, &listed) != SoundCore::Result::Ok) {
        return;
    }
    for (int32_t b = 0; b < listed && b < bankCount; ++b) {
        SoundEvents::Bank* bank = banks[static_cast<size_t>(b)];
        int32_t count = 0;
        if (bank->getEventCount(&count) == SoundCore::Result::Ok && count > 0) {
            std::vector<SoundEvents::EventDescription*> events(static_cast<size_t>(count), nullptr);
            int32_t got = 0;
            if (bank->getEventList(events.data(), count, &got) != SoundCore::Result::Ok) {
                got = 0;
            }
            for (int32_t i = 0; i < got && i < count; ++i) {
                SoundEvents::Guid guid;
                if (events[static_cast<size_t>(i)]->getID(&guid) != SoundCore::Result::Ok) {
                    continue;
                }
                const String path = LookupPath(system, guid);
                const char* text = path.c_str();
                if (StartsWith(text, kEventPrefix)) {
                    const char* rest = text + std::strlen(kEventPrefix);
                    Store(StartsWith(rest, kLanguagePrefix) ? mLanguageEventsByGuid : mEventsByGuid, guid,
                          rest);
                } else if (StartsWith(text, kSnapshotPrefix)) {
                    Store(mSnapshotsByGuid, guid, text + std::strlen(kSnapshotPrefix));
                }
            }
        }
        count = 0;
        if (bank->getBusCount(&count) == SoundCore::Result::Ok && count > 0) {
            std::vector<SoundEvents::Bus*> buses(static_cast<size_t>(count), nullptr);
            int32_t got = 0;
            if (bank->getBusList(buses.data(), count, &got) != SoundCore::Result::Ok) {
                got = 0;
            }
            for (int32_t i = 0; i < got && i < count; ++i) {
                SoundEvents::Guid guid;
                if (buses[static_cast<size_t>(i)]->getID(&guid) != SoundCore::Result::Ok) {
                    continue;
                }
                const String path = LookupPath(system, guid);
                if (StartsWith(path.c_str(), kBusPrefix)) {
                    Store(mBusesByGuid, guid, path.c_str() + std::strlen(kBusPrefix));
                }
            }
        }
    }
}

const SoundEvents::Guid* SoundGuidMaps::FindEventGuid(const Symbol& key) const {
    for (const Map* map : {&mEventsByGuid, &mSnapshotsByGuid, &mLanguageEventsByGuid}) {
        if (const SoundEvents::Guid* guid = FindGuid(*map, key)) {
            return guid;
        }
    }
    return nullptr;
}

const SoundEvents::Guid* SoundGuidMaps::FindBusGuid(const Symbol& key) const {
    return FindGuid(mBusesByGuid, key);
}

Symbol SoundGuidMaps::FindIn(const Map& map, const Symbol& path) {
    for (const auto& [key, entry] : map) {
        if (entry.mPathSymbol == path) {
            return key;
        }
    }
    return Symbol();
}

Symbol SoundGuidMaps::FindKeyByPath(const Symbol& path) const {
    for (const Map* map : {&mEventsByGuid, &mSnapshotsByGuid, &mLanguageEventsByGuid, &mBusesByGuid}) {
        const Symbol key = FindIn(*map, path);
        if (!key.IsEmpty()) {
            return key;
        }
    }
    return Symbol();
}

Symbol SoundGuidMaps::FindBusKeyByPath(const Symbol& path) const {
    return FindIn(mBusesByGuid, path);
}

String SoundGuidMaps::FormatGuidText(const SoundEvents::Guid& guid) {
    char text[39];
    SoundEvents::FormatGuid(guid, text);
    return String(text);
}

Symbol SoundGuidMaps::KeyOf(const SoundEvents::Guid& guid) {
    char text[39];
    SoundEvents::FormatGuid(guid, text);
    return Symbol(text);
}

String SoundGuidMaps::LookupPath(const SoundEvents::System* system, const SoundEvents::Guid& guid) {
    if (system == nullptr) {
        return String();
    }
    // First the length (with its terminating zero), then the text.
    int32_t length = 0;
    if (system->lookupPath(&guid, nullptr, 0, &length) != SoundCore::Result::Ok || length <= 1) {
        return String();
    }
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    int32_t retrieved = 0;
    if (system->lookupPath(&guid, text.data(), length + 1, &retrieved) != SoundCore::Result::Ok) {
        return String();
    }
    return String(text.data());
}

bool SoundGuidMaps::IsReservedParameterName(const Symbol& name) {
    static const Symbol kReserved[] = {Symbol("Stop Trigger"), Symbol(uint64_t{0xF2A2B40CF06B5467})};
    for (const Symbol& reserved : kReserved) {
        if (name == reserved) {
            return true;
        }
    }
    return false;
}

bool SoundGuidMaps::IsUserParameter(const SoundEvents::ParameterDescription& parameter) {
    if (parameter.mType != SoundEvents::ParameterType::GameControlled) {
        return false;
    }
    return !IsReservedParameterName(Symbol(parameter.mName != nullptr ? parameter.mName : ""));
}
