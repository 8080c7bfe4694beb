// The bus system's records: how a tree of mixing buses is described when the game ships no
// event-system banks. SoundBusSystem::BusHolder is the "audiobus" resource (the engine reads
// "master.audiobus"); its masterBus is the root BusDescription and each description names its
// children by bus name. AssetCollection holds name patterns ("acol").
//
// The default description (every field at its default) is created by sound start-up and
// deleted at sound shut-down; the audio thread builds the five built-in buses from it when no
// bus resource was loaded.
//
// Threads: a loaded holder is read-only; the audio thread reads the holder the sound system
// handed it before the thread started, and never after the system let it go.
#pragma once

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <functional>

// Include and exclude name patterns, with a filter text applied before them.
class AssetCollection {
public:
    DCArray<String> mIncludeMasks;
    DCArray<String> mExcludeMasks;
    String mPreFilter;

    AssetCollection() = default;
    // The cached state is not part of a copy.
    AssetCollection(const AssetCollection& other);
    AssetCollection& operator=(const AssetCollection& other);

    static void DescribeMeta(MetaClassBuilder<AssetCollection>& meta);

private:
    // State derived from the masks on use; cleared on construction, not serialized.
    uint32_t mCachedState = 0;
};
ENGINE_TYPE_NAME(AssetCollection);

namespace SoundBusSystem {

// One bus of the tree: its level, reverb send, optional filters and its children by name.
struct BusDescription {
    float fVolumedB = 0.0f;
    float fReverbWetLeveldB = 0.0f;
    float fLowPassFrequencyCutoff = 22000.0f;
    float fHighPassFrequencyCutoff = 0.0f;
    bool bEnableLowPass = false;
    bool bEnableHighPass = false;
    Map<String, BusDescription, std::less<String>> children;
    AssetCollection autoAssignPatternCollection;

    static void DescribeMeta(MetaClassBuilder<BusDescription>& meta);
};

// The "audiobus" resource: the bus tree and the assignment of sounds (by resource name) to
// buses (by bus name).
class BusHolder {
public:
    BusDescription masterBus;
    Map<Symbol, Symbol, std::less<Symbol>> assetMap;

    static constexpr const char* kMasterResourceName = "master.audiobus";

    static void DescribeMeta(MetaClassBuilder<BusHolder>& meta);
    // The layout record of the class: the members' layout, its checksum extended by one byte
    // of value 1 (the stored form's own revision).
    static int32_t MetaOp_SerializedVersionInfo(void* object, MetaClassDescription* description,
                                                MetaMemberDescription* member, void* userData);
};

// The default description: created when absent, deleted, read (null while it does not exist).
// Main thread for create and delete; the audio thread reads it between them.
void CreateDefaultBusDescription();
void DeleteDefaultBusDescription();
const BusDescription* GetDefaultBusDescription();

// The names of the five well-known buses.
inline constexpr const char* kMasterBusName = "master";
inline constexpr const char* kMusicBusName = "music";
inline constexpr const char* kVoiceBusName = "voice";
inline constexpr const char* kAmbientBusName = "ambient";
inline constexpr const char* kSfxBusName = "sfx";

} // namespace SoundBusSystem

ENGINE_TYPE_NAME(SoundBusSystem::BusDescription);
ENGINE_TYPE_NAME(SoundBusSystem::BusHolder);

// Builds the descriptions of the bus records and their containers (start-up registration).
void RegisterBusSystemTypes();
