// SoundSceneEntries: the list handling the ambience and music systems share. Each keeps entries
// (with mScene and mPriority) sorted by scene priority, ascending, and waiting requests
// {mScene, mSource}, at most one per scene. These helpers keep those invariants.
//
// Lifetime: stateless; the callers own the vectors. Threads: main thread only.
#pragma once

#include "Core/Symbol.h"
#include "GameEngine/Sound/SoundSource.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace SoundSceneEntries {

// Index of the scene's entry, or -1.
template <class Entry>
int32_t FindIndex(const std::vector<Entry>& entries, const Symbol& scene) {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].mScene == scene) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// The scene has a waiting request.
template <class Request>
bool HasRequest(const std::vector<Request>& requests, const Symbol& scene) {
    for (const Request& request : requests) {
        if (request.mScene == scene) {
            return true;
        }
    }
    return false;
}

// Records the scene's waiting request; one it already has gets the new source.
template <class Request>
void SetRequest(std::vector<Request>& requests, const Symbol& scene, const SoundSource& source) {
    for (Request& request : requests) {
        if (request.mScene == scene) {
            request.mSource = source;
            return;
        }
    }
    requests.push_back({scene, source});
}

// Inserts entry before the first entry whose priority is not lower; gives its index.
template <class Entry>
size_t InsertByPriority(std::vector<Entry>& entries, const Entry& entry) {
    size_t at = 0;
    while (at < entries.size() && entries[at].mPriority < entry.mPriority) {
        ++at;
    }
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), entry);
    return at;
}

} // namespace SoundSceneEntries
