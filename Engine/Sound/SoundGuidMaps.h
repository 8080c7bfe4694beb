// SoundGuidMaps: the audio thread's names for the event system's objects. Events, snapshots
// and buses are known inside the engine by the Symbol of their GUID text (the key), never by
// the layer's handles; these four maps turn a key back into the GUID and path, and a path into
// a key. They are rebuilt from every loaded bank whenever the set of banks changes.
//
// GUID text: "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}" (Data1, Data2, Data3, then
// the eight bytes of Data4 in storage order), lower case, 38 characters. Symbols fold case, so
// upper-case text gives the same key.
//
// Invariant: an entry's path has its prefix cut ("event:", "snapshot:", "bus:"); language
// events (the path after "event:" starts with "/Langs") sit only in the language map.
//
// Threads: the audio thread owns the maps; the main thread reads or rebuilds them only while it
// holds the audio thread still.
#pragma once

#include "Core/String.h"
#include "Core/Symbol.h"
#include "SoundEvents.h"

#include <cstdint>
#include <map>

class SoundGuidMaps {
public:
    struct Entry {
        SoundEvents::Guid mGuid;
        Symbol mPathSymbol;
        String mPath;
    };
    using Map = std::map<Symbol, Entry>;

    // Empties the maps and refills them from every bank the system has loaded, in bank order:
    // a later bank's entry under the same key replaces the earlier one. A null system or a
    // failing call contributes nothing. Each object costs one look-up of its path; the entries
    // are sorted and entered in key order, so a build is a sort and a pass however many banks
    // and objects there are (no search per object).
    void Build(SoundEvents::System* system);
    void Clear();
    // How many builds ran: what follows the maps (the buses) sees when they changed.
    uint64_t GetBuildCount() const { return mBuildCount; }

    // The GUID under key in the events, then the snapshots, then the language events; null
    // when none holds it.
    const SoundEvents::Guid* FindEventGuid(const Symbol& key) const;
    // The GUID under key in the buses only.
    const SoundEvents::Guid* FindBusGuid(const Symbol& key) const;
    // The key of the first entry (in key order) whose path is path: events, then snapshots,
    // then language events, then buses; the empty Symbol when none matches.
    Symbol FindKeyByPath(const Symbol& path) const;
    // As FindKeyByPath over the buses only.
    Symbol FindBusKeyByPath(const Symbol& path) const;

    const Map& GetEvents() const { return mEventsByGuid; }
    const Map& GetSnapshots() const { return mSnapshotsByGuid; }
    const Map& GetLanguageEvents() const { return mLanguageEventsByGuid; }
    const Map& GetBuses() const { return mBusesByGuid; }
    // Validating builds: no entry's path keeps its prefix ("event:", "snapshot:", "bus:"),
    // and language events ("/Langs...") sit in the language map alone.
    void Validate() const;

    // The GUID text of guid and its key.
    static String FormatGuidText(const SoundEvents::Guid& guid);
    static Symbol KeyOf(const SoundEvents::Guid& guid);
    // The full path (with its prefix) the system knows for guid; empty when it knows none.
    static String LookupPath(const SoundEvents::System* system, const SoundEvents::Guid& guid);

    // True for the two parameter names the engine drives itself: "Stop Trigger" and one known
    // only by its Symbol. Any thread (the table never changes).
    static bool IsReservedParameterName(const Symbol& name);
    // False for a built-in parameter and for a reserved name; true otherwise.
    static bool IsUserParameter(const SoundEvents::ParameterDescription& parameter);

private:
    static Symbol FindIn(const Map& map, const Symbol& path);

    Map mEventsByGuid;
    Map mSnapshotsByGuid;
    Map mLanguageEventsByGuid;
    Map mBusesByGuid;
    uint64_t mBuildCount = 0;
};
