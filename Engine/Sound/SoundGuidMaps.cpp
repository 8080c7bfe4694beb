/*
 * Rebuilds four maps keyed by GUID text from the loaded banks and answers look-ups by key or by
 * path. Build walks each bank's events and buses, gets their paths through PathOf, sorts them by
 * prefix into four lists, and hands each list to Fill. A look-up by key is a tree search, while
 * one by path scans the entries. The GUID pointers handed out lead into the maps, so Clear and
 * Build end their life.
 */
#include "SoundGuidMaps.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr char kEventPrefix[] = "event:";
// Snapshots come out of a bank's event list, so this prefix is what tells them from events.
constexpr char kSnapshotPrefix[] = "snapshot:";
constexpr char kBusPrefix[] = "bus:";
constexpr char kLanguagePrefix[] = "/Langs";

// Case-sensitive test of prefix at position 0.
bool StartsWith(const char* text, const char* prefix) {
    // A text shorter than the prefix differs at its terminating zero, so it is no match and
    // nothing past its end is read.
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The entries of one map in the making, in the order the banks list them.
using Gathered = std::vector<std::pair<Symbol, SoundGuidMaps::Entry>>;

// Expects path with its prefix already cut. The text has to be taken over here, because the next
// look-up writes over the caller's buffer.
void Gather(Gathered& list, const Symbol& key, const SoundEvents::Guid& guid, const char* path) {
    SoundGuidMaps::Entry entry;
    entry.mGuid = guid;
    entry.mPathSymbol = Symbol(path);
    entry.mPath = String(path);
    list.emplace_back(key, std::move(entry));
}

// Fills map from list: sorted by key (stably, so that of one key the entry gathered last, from
// the latest bank, is kept) and entered in key order, each at the end of the tree, which costs
// constant time: building the map is a sort and a pass, not a search per entry.
void Fill(SoundGuidMaps::Map& map, Gathered& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < list.size(); ++i) {
        // Skips an entry when the next one has the same key. Gathered as A1, B1, A2, the list
        // sorts to A1, A2, B1, and A2 and B1 are entered. The skip is needed because emplace_hint
        // leaves an existing key as it is, so A1 would otherwise win.
        if (i + 1 < list.size() && list[i + 1].first == list[i].first) {
            continue;
        }
        map.emplace_hint(map.end(), list[i].first, std::move(list[i].second));
    }
}

// The full path of guid as LookupPath gives it, asked once into buffer when it fits there.
const char* PathOf(const SoundEvents::System* system, const SoundEvents::Guid& guid, char (&buffer)[256],
                   String& longPath) {
    // The returned text lies in buffer or in longPath, so it holds only until the next call with
    // the same two.
    int32_t retrieved = 0;
    if (system->lookupPath(&guid, buffer, sizeof(buffer), &retrieved) == SoundCore::Result::Ok) {
        return buffer;
    }
    // Any failure of the first try comes here, not just a path too long for 256 characters. If
    // this fails too, the path is empty, matches no prefix, and Build leaves the object out.
    longPath = SoundGuidMaps::LookupPath(system, guid);
    return longPath.c_str();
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
    // Counted even when the build ends early, since the maps were emptied and whatever follows
    // them has to notice.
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
    Gathered events, snapshots, languageEvents, buses;
    char buffer[256];
    String longPath;
    // Bounded by both numbers: fewer banks may be listed than were counted, and the vector holds
    // only bankCount.
    for (int32_t b = 0; b < listed && b < bankCount; ++b) {
        SoundEvents::Bank* bank = banks[static_cast<size_t>(b)];
        int32_t count = 0;
        if (bank->getEventCount(&count) == SoundCore::Result::Ok && count > 0) {
            std::vector<SoundEvents::EventDescription*> list(static_cast<size_t>(count), nullptr);
            int32_t got = 0;
            // A failed listing counts as no events, so the bank's buses are still gathered.
            if (bank->getEventList(list.data(), count, &got) != SoundCore::Result::Ok) {
                got = 0;
            }
            for (int32_t i = 0; i < got && i < count; ++i) {
                SoundEvents::Guid guid;
                if (list[static_cast<size_t>(i)]->getID(&guid) != SoundCore::Result::Ok) {
                    continue;
                }
                const char* text = PathOf(system, guid, buffer, longPath);
                if (StartsWith(text, kEventPrefix)) {
                    const char* rest = text + std::strlen(kEventPrefix);
                    // "event:/Langs/en/hello" leaves "/Langs/en/hello" and goes to the language
                    // list; "event:/Music/theme" leaves "/Music/theme" and goes to the events.
                    Gather(StartsWith(rest, kLanguagePrefix) ? languageEvents : events, KeyOf(guid), guid,
                           rest);
                } else if (StartsWith(text, kSnapshotPrefix)) {
                    Gather(snapshots, KeyOf(guid), guid, text + std::strlen(kSnapshotPrefix));
                }
            }
        }
        count = 0;
        if (bank->getBusCount(&count) == SoundCore::Result::Ok && count > 0) {
            std::vector<SoundEvents::Bus*> list(static_cast<size_t>(count), nullptr);
            int32_t got = 0;
            if (bank->getBusList(list.data(), count, &got) != SoundCore::Result::Ok) {
                got = 0;
            }
            for (int32_t i = 0; i < got && i < count; ++i) {
                SoundEvents::Guid guid;
                if (list[static_cast<size_t>(i)]->getID(&guid) != SoundCore::Result::Ok) {
                    continue;
                }
                const char* text = PathOf(system, guid, buffer, longPath);
                if (StartsWith(text, kBusPrefix)) {
                    Gather(buses, KeyOf(guid), guid, text + std::strlen(kBusPrefix));
                }
            }
        }
    }
    // Filled only after the last bank, so that Fill sees all entries of a key together and can
    // keep the latest.
    Fill(mEventsByGuid, events);
    Fill(mSnapshotsByGuid, snapshots);
    Fill(mLanguageEventsByGuid, languageEvents);
    Fill(mBusesByGuid, buses);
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
    // The maps are ordered by key, not by path, so this walks the entries one by one. The empty
    // Symbol stands for no match, and FindKeyByPath relies on that to go on to the next map.
    for (const auto& [key, entry] : map) {
        if (entry.mPathSymbol == path) {
            return key;
        }
    }
    return Symbol();
}

Symbol SoundGuidMaps::FindKeyByPath(const Symbol& path) const {
    // With prefixes cut, an event and a bus can both have the path "/Music". The event wins here,
    // so a caller that wants the bus must use FindBusKeyByPath.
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
    // Room for the 38 characters of the text and its terminating zero.
    char text[39];
    SoundEvents::FormatGuid(guid, text);
    return String(text);
}

// Makes the key from the same text FormatGuidText returns, so the Symbol of that text finds the
// entry.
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
    // A length of 1 is the terminating zero alone, which means an empty path.
    if (system->lookupPath(&guid, nullptr, 0, &length) != SoundCore::Result::Ok || length <= 1) {
        return String();
    }
    // One character more than reported, all zero at first, so the text stays terminated. For
    // "bus:/" the length is 6 and the buffer 7.
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    int32_t retrieved = 0;
    if (system->lookupPath(&guid, text.data(), length + 1, &retrieved) != SoundCore::Result::Ok) {
        return String();
    }
    return String(text.data());
}

bool SoundGuidMaps::IsReservedParameterName(const Symbol& name) {
    // Built once, on the first call. The comparison is between Symbols, so the case of the letters
    // does not matter.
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
    // A null name is read as empty text, so Symbol gets a valid pointer either way.
    return !IsReservedParameterName(Symbol(parameter.mName != nullptr ? parameter.mName : ""));
}

void SoundGuidMaps::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    const auto startsWith = [](const String& text, const char* prefix) {
        const uint64_t length = std::strlen(prefix);
        // The length is compared first, so memcmp does not read past a short path.
        return text.length() >= length && std::memcmp(text.c_str(), prefix, length) == 0;
    };
    for (const Map* map : {&mEventsByGuid, &mSnapshotsByGuid, &mLanguageEventsByGuid, &mBusesByGuid}) {
        for (const auto& [key, entry] : *map) {
            ENGINE_VALIDATE_CHECK(!startsWith(entry.mPath, "event:") &&
                                      !startsWith(entry.mPath, "snapshot:") &&
                                      !startsWith(entry.mPath, "bus:"),
                                  "an entry's path has its prefix cut");
            if (map == &mEventsByGuid || map == &mLanguageEventsByGuid) {
                // Comparing the two truth values checks both directions: a "/Langs" path among the
                // events fails, and so does any other path in the language map.
                ENGINE_VALIDATE_CHECK(startsWith(entry.mPath, "/Langs") == (map == &mLanguageEventsByGuid),
                                      "language events sit only in the language map");
            }
        }
    }
}
