/*
 * Builds and runs the audio thread's bus map in one of two modes. In event-system mode the map
 * follows the bus records of the GUID maps and each entry wraps a bus of the loaded banks;
 * otherwise a tree of channel groups is built from a bus configuration or, without one, from five
 * built-in buses. The map owns the buses, while the well-known table and the parent and child
 * links are raw pointers, so they are reset or detached whenever entries go. UpdateBuses moves
 * fades on or picks up rebuilt GUID maps, and the message handlers change volume, mute and filters
 * through the virtual Bus calls. Code that casts a bus to its concrete type relies on
 * mbEventSystemMode, because one map never mixes the two kinds.
 */
#include "Buses.h"

#include "PlatformClock.h"
#include "SoundMessages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

namespace SoundSystemInternal {

namespace {

// Fade durations at or below this count as no fade, which keeps GetFadeDb from dividing by zero on
// a bus that never had one.
constexpr float kFadeEpsilon = 1e-6f;
// Scales at or below this count as silence. SetReverbWetScale tests the new and the old scale
// against the same limit, so it never divides by an old scale it treated as silent.
constexpr float kReverbScaleEpsilon = 1e-6f;

// Amplitude decibels to linear gain: 0 dB gives 1, -20 dB gives 0.1 and -6 dB about 0.5.
float DbToGain(float db) {
    return std::pow(10.0f, db / 20.0f);
}

// Descriptions for buses that have no description of their own: the sound system's default
// when it exists, else one made on first use.
const SoundBusSystem::BusDescription& DefaultDescription() {
    // Low-level buses keep a pointer to the description returned here, so the default description
    // has to outlive the buses built from it. The static fallback lives until the program ends.
    if (const SoundBusSystem::BusDescription* description = SoundBusSystem::GetDefaultBusDescription()) {
        return *description;
    }
    static const SoundBusSystem::BusDescription kFallback;
    return kFallback;
}

// Plain defaults for a well-known bus that the loaded configuration does not name: 0 dB, no
// filters and no children. Being static, it can be pointed to by a bus for any length of time.
const SoundBusSystem::BusDescription& FillInDescription() {
    static const SoundBusSystem::BusDescription kFillIn;
    return kFillIn;
}

// Copies a message out of its raw bytes. A payload shorter than T is refused and leaves out
// untouched; extra bytes are ignored. The memcpy means the payload needs no particular alignment,
// but T must be trivially copyable.
template <class T>
bool ReadBusPayload(const uint8_t* payload, uint64_t size, T* out) {
    if (size < sizeof(T)) {
        return false;
    }
    std::memcpy(out, payload, sizeof(T));
    return true;
}

} // namespace

// --- EventSystemBus ---

AudioThread::EventSystemBus::EventSystemBus(const Symbol& key, const SoundGuidMaps& maps,
                                            SoundEvents::System* studio) {
    const SoundEvents::Guid* guid = maps.FindBusGuid(key);
    if (guid != nullptr && studio != nullptr) {
        studio->getBusByID(guid, &mpStudioBus);
    }
}

// The value is stored even without a handle, so ReloadEventSystemBuses can apply it to a handle it
// fetches later.
void AudioThread::EventSystemBus::SetUserVolume(float volume) {
    mUserVolume = volume;
    if (mpStudioBus != nullptr) {
        mpStudioBus->setVolume(volume);
    }
}

void AudioThread::EventSystemBus::SetPaused(bool paused) {
    if (mpStudioBus != nullptr) {
        mpStudioBus->setPaused(paused);
    }
}

// The handle can outlive the bus it names, so it is checked for validity before use. Callers get
// null for a missing handle, an invalid one or a failed fetch.
SoundCore::ChannelGroup* AudioThread::EventSystemBus::GetChannelGroup() const {
    SoundCore::ChannelGroup* group = nullptr;
    if (mpStudioBus == nullptr || !mpStudioBus->isValid() ||
        mpStudioBus->getChannelGroup(&group) != SoundCore::Result::Ok) {
        return nullptr;
    }
    return group;
}

void AudioThread::EventSystemBus::ApplyMute() {
    if (mpStudioBus != nullptr) {
        mpStudioBus->setMute(IsMuted());
    }
}

// --- LowLevelBus ---

AudioThread::LowLevelBus::LowLevelBus(SoundCore::System* core)
    : mpCore(core), mLastTick(PlatformQueryPerformanceCounter()) {}

// Filters go first, then the groups. The loops work on the addresses of the members so that each
// pointer is nulled along with its release.
AudioThread::LowLevelBus::~LowLevelBus() {
    for (SoundCore::Dsp** dsp : {&mpHighPass, &mpLowPass}) {
        if (*dsp != nullptr) {
            (*dsp)->release();
            *dsp = nullptr;
        }
    }
    // The user group is released first: it is a child of the main group.
    for (SoundCore::ChannelGroup** group : {&mpUserGroup, &mpGroup}) {
        if (*group != nullptr) {
            (*group)->release();
            *group = nullptr;
        }
    }
    // An alias of one of the two groups released above, so it is cleared and not released a second
    // time.
    mpAttachGroup = nullptr;
}

// Linear interpolation in dB. From 0 to -20 dB over 2 s, 0.5 s in gives 0 + (-20 x 0.5 / 2) = -5
// dB. The duration is kept after the fade ends, and elapsed is then equal to it, so the result
// stays at the target.
float AudioThread::LowLevelBus::GetFadeDb() const {
    if (std::fabs(mFadeDuration) <= kFadeEpsilon) {
        return mFadeTo;
    }
    return mFadeFrom + (mFadeTo - mFadeFrom) * mFadeElapsed / mFadeDuration;
}

void AudioThread::LowLevelBus::Update() {
    const uint64_t now = PlatformQueryPerformanceCounter();
    const uint64_t frequency = PlatformQueryPerformanceFrequency();
    // Elapsed seconds, or 0 when the counter has no frequency or appears to run backwards. The
    // division is done in double because large tick counts would lose precision in float.
    const float dt =
        frequency != 0 && now >= mLastTick
            ? static_cast<float>(static_cast<double>(now - mLastTick) / static_cast<double>(frequency))
            : 0.0f;
    // Taken on every update, fading or not, so that the first step of a later fade does not
    // include the idle time before it.
    mLastTick = now;
    if (mFadeElapsed < mFadeDuration) {
        // The given volume is read back at the old fade point, before the fade moves on.
        const float current = GetVolume();
        // The clamp lets the last step land exactly on the duration, which ends the fade at its
        // target and makes the test above fail from then on.
        mFadeElapsed = std::min(std::max(mFadeElapsed + dt, 0.0f), mFadeDuration);
        // Writes the same given volume back under the new fade value; this is the step that makes
        // the fade audible.
        SetVolume(current);
    }
}

void AudioThread::LowLevelBus::StartFade(float toDb, float seconds) {
    // Must be read before the other fade fields change, since it is computed from them. Starting
    // from the current value keeps a fade that interrupts another free of a jump, and the group
    // volume needs no write here because the dB value is the same at elapsed 0.
    mFadeFrom = GetFadeDb();
    mFadeTo = toDb;
    mFadeDuration = std::max(seconds, 0.001f);
    mFadeElapsed = 0.0f;
}

// Divides the fade and the base gain back out of the group's volume. With a fade at -20 dB and a
// base gain of 0.5 the scale is 0.05, so a group volume of 0.04 gives 0.8. Without a group, on a
// failed read or with a scale of 0 there is nothing to divide, and 1 is returned.
float AudioThread::LowLevelBus::GetVolume() const {
    float volume = 0.0f;
    const float scale = DbToGain(GetFadeDb()) * mBaseGain;
    if (mpGroup == nullptr || mpGroup->getVolume(&volume) != SoundCore::Result::Ok || scale <= 0.0f) {
        return 1.0f;
    }
    return volume / scale;
}

void AudioThread::LowLevelBus::SetVolume(float volume) {
    if (mpGroup != nullptr) {
        mpGroup->setVolume(DbToGain(GetFadeDb()) * volume * mBaseGain);
    }
}

// Acts on the user group only, so it multiplies with the volume from SetVolume on the main group
// and GetVolume does not see it. A bus without a user group ignores the call.
void AudioThread::LowLevelBus::SetUserVolume(float volume) {
    if (mpUserGroup != nullptr) {
        mpUserGroup->setVolume(volume);
    }
}

// The main group sits above the user group, where channels and child buses attach, so the pause is
// set at the top of the bus.
void AudioThread::LowLevelBus::SetPaused(bool paused) {
    if (mpGroup != nullptr) {
        mpGroup->setPaused(paused);
    }
}

bool AudioThread::LowLevelBus::HasLowPass() const {
    return mpDescription != nullptr && mpDescription->bEnableLowPass;
}

bool AudioThread::LowLevelBus::HasHighPass() const {
    return mpDescription != nullptr && mpDescription->bEnableHighPass;
}

// The dB levels were summed from the root down when the bus was built; the scale part changes at
// run time through SetReverbWetScale. A path of -20 dB with an effective scale of 0.5 gives 0.1 x
// 0.5 = 0.05.
float AudioThread::LowLevelBus::GetReverbWetGain() const {
    return DbToGain(mReverbWetPathdB) * mEffectiveReverbWetScale;
}

void AudioThread::LowLevelBus::ApplyMute() {
    if (mpGroup != nullptr) {
        mpGroup->setMute(IsMuted());
    }
}

// Keeps each effective scale in the subtree equal to the product of the own scales from that bus
// up to the root, without touching the own scales of descendants. The subtree is walked breadth
// first through a queue.
void AudioThread::LowLevelBus::SetReverbWetScale(float x) {
    const float old = mReverbWetScale;
    mReverbWetScale = x;
    std::deque<LowLevelBus*> queue{this};
    while (!queue.empty()) {
        LowLevelBus* bus = queue.front();
        queue.pop_front();
        if (x <= kReverbScaleEpsilon) {
            bus->mEffectiveReverbWetScale = 0.0f;
        } else if (old > kReverbScaleEpsilon) {
            // One factor of the product changed, so the ratio corrects it for every descendant:
            // going from 0.5 to 0.25 turns an effective 0.4 into 0.2. A bus silenced by its own
            // scale or by an ancestor stays at 0.
            bus->mEffectiveReverbWetScale = x / old * bus->mEffectiveReverbWetScale;
        } else {
            // The subtree was silenced: its scales are made again from the chain of own scales.
            float product = 1.0f;
            // A zero cannot be scaled back up, so the product is taken afresh. Own scales of 0.5
            // here, 0.8 on the parent and 1 on the root give 0.4; a link that is still 0 keeps the
            // result at 0. The new own scale was stored before the walk, so it is included.
            for (const LowLevelBus* link = bus; link != nullptr; link = link->mpParent) {
                product *= link->mReverbWetScale;
            }
            bus->mEffectiveReverbWetScale = product;
        }
        queue.insert(queue.end(), bus->mChildren.begin(), bus->mChildren.end());
    }
}

void AudioThread::LowLevelBus::SetLowPassAmount(float x) {
    mLowPassAmount = x;
    if (mpLowPass != nullptr) {
        mpLowPass->setParameterFloat(SoundCore::kFilterCutoff, x * mLowPassCutoff);
    }
}

// Runs opposite to the low-pass: a smaller amount raises the cutoff towards kMaxCutoff. With a
// configured 200 Hz, amount 1 gives 200, 0.5 gives 21800 x 0.5 + 200 = 11100 and 0 gives 22000.
float AudioThread::LowLevelBus::HighPassFrequency(float amount) const {
    return (kMaxCutoff - mHighPassCutoff) * (1.0f - amount) + mHighPassCutoff;
}

void AudioThread::LowLevelBus::SetHighPassAmount(float x) {
    mHighPassAmount = x;
    if (mpHighPass != nullptr) {
        mpHighPass->setParameterFloat(SoundCore::kFilterCutoff, HighPassFrequency(x));
    }
}

// --- The audio thread's buses ---

void AudioThread::SetBusConfiguration(std::shared_ptr<const SoundBusSystem::BusHolder> configuration) {
    // Low-level buses point into the descriptions of the holder they were built from, so the
    // previous holder has to stay alive until those buses are cleared or rebuilt. Setting a new
    // one does not rebuild anything by itself.
    mpBusConfiguration = std::move(configuration);
}

void AudioThread::ResetWellKnownBuses() {
    // The table does not own its buses; a pointer left here after its map entry is erased would
    // dangle.
    std::fill(std::begin(mpWellKnownBuses), std::end(mpWellKnownBuses), nullptr);
}

// The index arrives in messages, so a value outside the table gives null instead of a read past
// its end.
AudioThread::Bus* AudioThread::GetWellKnownBus(int32_t index) const {
    return index >= 0 && index < SoundMessages::kBusIndexCount ? mpWellKnownBuses[index] : nullptr;
}

AudioThread::Bus* AudioThread::FindBus(const Symbol& key) const {
    const auto it = mBuses.find(key);
    return it != mBuses.end() ? it->second.Get() : nullptr;
}

void AudioThread::BuildBuses() {
    ResetWellKnownBuses();
    if (mbEventSystemMode) {
        // Building them is following the banks' buses from none.
        ReloadEventSystemBuses();
    } else {
        BuildLowLevelBuses();
    }
    for (const auto& [key, bus] : mBuses) {
        PostBusInfo(key, *bus);
    }
}

void AudioThread::PostBusInfo(const Symbol& key, const Bus& bus) {
    if (mpReportQueue == nullptr) {
        return;
    }
    SoundMessages::BusInfo info;
    // At most size - 1 bytes are copied and the last byte is not written, so a long name is cut
    // and its terminator comes from the way BusInfo initialises mName.
    std::strncpy(info.mName, bus.mName.c_str(), sizeof(info.mName) - 1);
    info.mKey = key;
    if (const LowLevelBus* parent = bus.GetParent()) {
        info.mParent = Symbol(parent->mName.c_str());
    }
    info.mIndex = bus.mIndex;
    info.mbHasLowPass = bus.HasLowPass() ? 1 : 0;
    info.mbHasHighPass = bus.HasHighPass() ? 1 : 0;
    mpReportQueue->Post(SoundMessages::kBusInfo, &info, sizeof(info));
}

int32_t AudioThread::ClassifyEventBusPath(const Symbol& path) {
    // The position in this list is the well-known index that is returned, so its order must match
    // the kBus constants in SoundMessages.
    static const Symbol kPaths[SoundMessages::kBusIndexCount] = {
        Symbol("/"), Symbol("/Music"), Symbol("/Voice"), Symbol("/Ambience"), Symbol("/SFX")};
    for (int32_t i = 0; i < SoundMessages::kBusIndexCount; ++i) {
        if (path == kPaths[i]) {
            return i;
        }
    }
    return -1;
}

// Brings the map in line with the current GUID records: entries without a record go, new records
// get a bus, and survivors keep their object with its mute flag and user volume.
void AudioThread::ReloadEventSystemBuses() {
    if (!mbEventSystemMode) {
        return;
    }
    const SoundGuidMaps::Map& records = mGuidMaps.GetBuses();
    // erase returns the next iterator, which keeps the loop valid while entries are removed.
    for (auto it = mBuses.begin(); it != mBuses.end();) {
        it = records.count(it->first) == 0 ? mBuses.erase(it) : std::next(it);
    }
    ResetWellKnownBuses();
    for (const auto& [key, entry] : records) {
        auto it = mBuses.find(key);
        if (it == mBuses.end()) {
            EventSystemBus* bus = new EventSystemBus(key, mGuidMaps, mpStudioSystem);
            bus->mKey = key;
            it = mBuses.emplace(key, Ptr<Bus>(bus)).first;
        }
        EventSystemBus* bus = static_cast<EventSystemBus*>(it->second.Get());
        // The role is worked out again from the record's path, since a key may have changed its
        // path between builds of the maps.
        bus->mIndex = -1;
        const int32_t index = ClassifyEventBusPath(entry.mPathSymbol);
        if (index >= 0) {
            // The handle is cleared before the fetch so that a failed lookup leaves null and not
            // the old handle. The stored volume and mute are then handed to the new one.
            bus->mpStudioBus = nullptr;
            if (mpStudioSystem != nullptr) {
                mpStudioSystem->getBusByID(&entry.mGuid, &bus->mpStudioBus);
            }
            bus->SetUserVolume(bus->mUserVolume);
            bus->ApplyMute();
            bus->mIndex = index;
            mpWellKnownBuses[index] = bus;
            if (bus->mpStudioBus != nullptr) {
                bus->mpStudioBus->lockChannelGroup();
            }
        }
    }
    // Without an sfx path in the banks, the master bus takes the role, so sounds with no usable
    // bus still resolve to one. It stays null if there is no master either.
    if (mpWellKnownBuses[SoundMessages::kBusSfx] == nullptr) {
        mpWellKnownBuses[SoundMessages::kBusSfx] = mpWellKnownBuses[SoundMessages::kBusMaster];
    }
    // Remembers which build of the maps was followed; UpdateBuses reloads only when the count
    // differs.
    mBusMapsBuild = mGuidMaps.GetBuildCount();
}

void AudioThread::UnlockEventSystemBuses() {
    if (!mbEventSystemMode) {
        return;
    }
    for (auto& [key, bus] : mBuses) {
        EventSystemBus* eventBus = static_cast<EventSystemBus*>(bus.Get());
        // Only a handle that is still valid may be called; the handle is dropped in either case.
        // The bus objects stay in the map with their volume and mute for a later reload.
        if (eventBus->mpStudioBus != nullptr && eventBus->mpStudioBus->isValid()) {
            eventBus->mpStudioBus->unlockChannelGroup();
        }
        eventBus->mpStudioBus = nullptr;
    }
}

void AudioThread::BuildLowLevelBuses() {
    using namespace SoundBusSystem;
    const BusDescription& fallback = DefaultDescription();
    // Without a configuration, four buses are made directly under the master from the default
    // description. The master comes first because the others need it as parent.
    if (mpBusConfiguration == nullptr) {
        auto master = BuildLowLevelBus(nullptr, String(kMasterBusName), &fallback, SoundMessages::kBusMaster);
        LowLevelBus* root = static_cast<LowLevelBus*>(master->second.Get());
        mpWellKnownBuses[SoundMessages::kBusMaster] = root;
        mpWellKnownBuses[SoundMessages::kBusMusic] =
            BuildLowLevelBus(root, String(kMusicBusName), &fallback, SoundMessages::kBusMusic)->second.Get();
        mpWellKnownBuses[SoundMessages::kBusSfx] =
            BuildLowLevelBus(root, String(kSfxBusName), &fallback, SoundMessages::kBusSfx)->second.Get();
        mpWellKnownBuses[SoundMessages::kBusAmbient] =
            BuildLowLevelBus(root, String(kAmbientBusName), &fallback, SoundMessages::kBusAmbient)
                ->second.Get();
        mpWellKnownBuses[SoundMessages::kBusVoice] =
            BuildLowLevelBus(root, String(kVoiceBusName), &fallback, SoundMessages::kBusVoice)->second.Get();
        mbBusesFromResource = false;
        return;
    }
    // Builds the whole configured tree recursively. Whatever name the tree omits among the
    // well-known buses is filled in below.
    BuildLowLevelBus(nullptr, String(kMasterBusName), &mpBusConfiguration->masterBus,
                     SoundMessages::kBusMaster);
    auto master = mBuses.find(Symbol(kMasterBusName));
    if (master == mBuses.end()) {
        master = BuildLowLevelBus(nullptr, String(kMasterBusName), &fallback, SoundMessages::kBusMaster);
    }
    // Has to be set before the FindOrCreateLowLevelBus calls, which read it as the parent of any
    // bus they create.
    mpWellKnownBuses[SoundMessages::kBusMaster] = master->second.Get();
    mpWellKnownBuses[SoundMessages::kBusMusic] =
        FindOrCreateLowLevelBus(kMusicBusName, SoundMessages::kBusMusic)->second.Get();
    mpWellKnownBuses[SoundMessages::kBusSfx] = FindOrCreateLowLevelBus(kSfxBusName, -1)->second.Get();
    mpWellKnownBuses[SoundMessages::kBusVoice] =
        FindOrCreateLowLevelBus(kVoiceBusName, SoundMessages::kBusVoice)->second.Get();
    mpWellKnownBuses[SoundMessages::kBusAmbient] =
        FindOrCreateLowLevelBus(kAmbientBusName, SoundMessages::kBusAmbient)->second.Get();
    mbBusesFromResource = true;
}

// A bus the configuration already made is returned unchanged, wherever it sits in the tree, and
// index is then ignored. Only a missing one is built, as a child of the master.
AudioThread::BusMap::iterator AudioThread::FindOrCreateLowLevelBus(const char* name, int32_t index) {
    const auto it = mBuses.find(Symbol(name));
    if (it != mBuses.end()) {
        return it;
    }
    LowLevelBus* master = static_cast<LowLevelBus*>(mpWellKnownBuses[SoundMessages::kBusMaster]);
    return BuildLowLevelBus(master, String(name), &FillInDescription(), index);
}

// Creates one bus, links it to its parent and then builds its children. The result is the new
// entry, the existing entry for a name already in the map, or end() when the name belongs to an
// ancestor still being built, so an iterator for an arbitrary name must be checked before use.
AudioThread::BusMap::iterator AudioThread::BuildLowLevelBus(LowLevelBus* parent, const String& name,
                                                            const SoundBusSystem::BusDescription* description,
                                                            int32_t index) {
    const Symbol key(name.c_str());
    // A name that exists keeps its bus: the new one would leave its parent and children
    // pointing at a released bus, so neither it nor its subtree is built. Children enter the
    // map before their parent, so a name still being built higher up the chain counts too.
    const auto existing = mBuses.find(key);
    if (existing != mBuses.end()) {
        return existing;
    }
    for (const LowLevelBus* ancestor = parent; ancestor != nullptr; ancestor = ancestor->mpParent) {
        if (Symbol(ancestor->mName.c_str()) == key) {
            return mBuses.end();
        }
    }
    // Children are built with index -1, so a music bus inside a configured tree is recognised by
    // name. The index also decides whether it gets a user group below.
    if (key == Symbol(SoundBusSystem::kMusicBusName)) {
        index = SoundMessages::kBusMusic;
    }
    // Holds the only owning reference until the bus enters the map at the end; the raw pointers
    // given to the parent and children in between depend on it.
    Ptr<Bus> held(new LowLevelBus(mpCoreSystem));
    LowLevelBus* bus = static_cast<LowLevelBus*>(held.Get());
    bus->mName = name;
    bus->mpDescription = description;
    bus->mpParent = parent;
    bus->mIndex = index;
    bus->mBaseGain = std::pow(10.0f, description->fVolumedB * 0.05f);
    bus->mReverbWetLeveldB = description->fReverbWetLeveldB;
    // Levels add along the path in dB: a parent path of -3 and an own level of -6 give -9. The
    // parent's sum is complete here because parents are set up before their children.
    bus->mReverbWetPathdB =
        (parent != nullptr ? parent->mReverbWetPathdB : 0.0f) + description->fReverbWetLeveldB;
    bus->mLowPassCutoff = description->fLowPassFrequencyCutoff;
    bus->mHighPassCutoff = description->fHighPassFrequencyCutoff;
    if (mpCoreSystem != nullptr) {
        mpCoreSystem->createChannelGroup(name.c_str(), &bus->mpGroup);
        // Only a bus with a well-known index gets a user group. It goes under the main group, so
        // user volume and bus volume multiply.
        if (index != -1) {
            String userName = name;
            userName += "_User";
            if (mpCoreSystem->createChannelGroup(userName.c_str(), &bus->mpUserGroup) ==
                    SoundCore::Result::Ok &&
                bus->mpGroup != nullptr) {
                bus->mpGroup->addGroup(bus->mpUserGroup);
            }
        }
    }
    // Channels and child buses attach below the user group when there is one, so the user volume
    // reaches them as well. Otherwise they attach to the main group directly.
    bus->mpAttachGroup = bus->mpUserGroup != nullptr ? bus->mpUserGroup : bus->mpGroup;
    if (parent != nullptr && parent->mpAttachGroup != nullptr && bus->mpGroup != nullptr &&
        parent->mpAttachGroup != bus->mpGroup) {
        parent->mpAttachGroup->addGroup(bus->mpGroup);
    }
    // The filters sit on the main group, so they shape everything the bus mixes: its channels,
    // its user volume and its child buses.
    if (mpCoreSystem != nullptr && description->bEnableLowPass &&
        mpCoreSystem->createDsp(SoundCore::DspType::LowPass, &bus->mpLowPass) == SoundCore::Result::Ok) {
        if (bus->mpGroup != nullptr) {
            bus->mpGroup->addDsp(0, bus->mpLowPass);
        }
        // Sets the starting cutoff at once, as the amount is otherwise handed to the filter only
        // when SetLowPassAmount is called.
        bus->mpLowPass->setParameterFloat(SoundCore::kFilterCutoff,
                                          bus->mLowPassAmount * bus->mLowPassCutoff);
    }
    if (mpCoreSystem != nullptr && description->bEnableHighPass &&
        mpCoreSystem->createDsp(SoundCore::DspType::HighPass, &bus->mpHighPass) == SoundCore::Result::Ok) {
        if (bus->mpGroup != nullptr) {
            bus->mpGroup->addDsp(0, bus->mpHighPass);
        }
        bus->mpHighPass->setParameterFloat(SoundCore::kFilterCutoff,
                                           bus->HighPassFrequency(bus->mHighPassAmount));
    }
    // Writes the base gain into the group: a configured -6 dB gives a group volume of about 0.5,
    // which GetVolume reports as 1. It needs mBaseGain and mpGroup, so it comes after both.
    bus->SetVolume(1.0f);
    if (parent != nullptr) {
        parent->mChildren.push_back(bus);
    }
    // Each child attaches to this bus's group and adds to its reverb path, so the recursion starts
    // only once those are set.
    for (const auto& [childName, child] : description->children) {
        BuildLowLevelBus(bus, childName, &child, -1);
    }
    // Children enter the map before their parent; none of them took this name (see above).
    return mBuses.emplace(key, std::move(held)).first;
}

void AudioThread::ClearBuses() {
    ResetWellKnownBuses();
    // A bus a channel still holds outlives the map: it must not reach its released relatives.
    for (auto& [key, bus] : mBuses) {
        // Every bus is detached before the first is released, so no order of release in clear()
        // can leave a surviving bus with a pointer to a freed one.
        bus->DetachFromTree();
    }
    mBuses.clear();
}

void AudioThread::DestroyLowLevelBuses() {
    if (!mbEventSystemMode) {
        ClearBuses();
    }
}

// The new buses are fresh objects: volumes, mutes, fades and filter amounts set on the old ones
// are not carried over. The current configuration is used, which makes this the way to apply a
// newly set one.
void AudioThread::RebuildLowLevelBuses() {
    if (!mbEventSystemMode) {
        ClearBuses();
        BuildLowLevelBuses();
    }
}

void AudioThread::UpdateBuses() {
    if (mbEventSystemMode) {
        if (mGuidMaps.GetBuildCount() != mBusMapsBuild) {
            ReloadEventSystemBuses();
        }
        return;
    }
    for (auto& [key, bus] : mBuses) {
        bus->Update();
    }
    ApplyBusModifiers();
}

// Picks the map key for a sound in order: the bus asked for, the configuration's assignment for
// the resource, then the sfx bus. The result is empty only when no sfx bus is in the map.
Symbol AudioThread::ResolveBusKey(const Symbol& bus, const Symbol& resource) const {
    Symbol key;
    if (!bus.IsEmpty()) {
        // In event-system mode the request is a bus path that has to be translated to the map's
        // key; low-level buses are keyed by name already.
        key = mbEventSystemMode ? mGuidMaps.FindBusKeyByPath(bus) : bus;
        if (mBuses.count(key) == 0) {
            // An unknown bus goes straight to the sfx fallback; the assignment by resource is
            // consulted only when no bus was asked for.
            key = Symbol();
        }
    } else if (!mbEventSystemMode && mbBusesFromResource && mpBusConfiguration != nullptr) {
        const auto assigned = mpBusConfiguration->assetMap.find(resource);
        if (assigned != mpBusConfiguration->assetMap.end() && mBuses.count(assigned->second) != 0) {
            key = assigned->second;
        }
    }
    // The well-known table holds only pointers, so the key is found by comparing them. When the
    // master stands in for sfx, this gives the master's key.
    if (key.IsEmpty()) {
        // The sfx bus, found back by its map entry.
        const Bus* sfx = mpWellKnownBuses[SoundMessages::kBusSfx];
        for (const auto& [candidate, held] : mBuses) {
            if (held.Get() == sfx && sfx != nullptr) {
                return candidate;
            }
        }
    }
    return key;
}

SoundCore::ChannelGroup* AudioThread::FindBusChannelGroup(const Symbol& bus, const Symbol& resource) const {
    const Bus* found = FindBus(ResolveBusKey(bus, resource));
    return found != nullptr ? found->GetChannelGroup() : nullptr;
}

// --- Handlers ---

void AudioThread::OnSetBusVolume(void* context, const uint8_t* payload, uint64_t size) {
    AudioThread* self = static_cast<AudioThread*>(context);
    SoundMessages::SetBusVolume message;
    if (!ReadBusPayload(payload, size, &message)) {
        return;
    }
    // Master and music take a user volume in every mode. Voice, ambient and sfx take one only
    // while the five built-in buses are in use; with a loaded configuration or banks the message
    // is dropped.
    const bool always =
        message.mIndex == SoundMessages::kBusMaster || message.mIndex == SoundMessages::kBusMusic;
    const bool ownBuses = !self->mbBusesFromResource && !self->mbEventSystemMode;
    if (!always && !(ownBuses && message.mIndex >= SoundMessages::kBusVoice &&
                     message.mIndex <= SoundMessages::kBusSfx)) {
        return;
    }
    if (Bus* bus = self->GetWellKnownBus(message.mIndex)) {
        bus->SetUserVolume(message.mVolume);
    }
}

void AudioThread::OnSetBusMute(void* context, const uint8_t* payload, uint64_t size) {
    AudioThread* self = static_cast<AudioThread*>(context);
    SoundMessages::SetBusMute message;
    if (!ReadBusPayload(payload, size, &message)) {
        return;
    }
    if (Bus* bus = self->GetWellKnownBus(message.mIndex)) {
        // The flag is stored first because ApplyMute reads it through IsMuted, which keeps a bus
        // muted while its master mute is set.
        bus->mbMute = message.mbMute != 0;
        bus->ApplyMute();
    }
}

void AudioThread::OnSetBusProperty(void* context, const uint8_t* payload, uint64_t size) {
    AudioThread* self = static_cast<AudioThread*>(context);
    SoundMessages::SetBusProperty message;
    // The mode test also protects the cast below: outside event-system mode every bus in the map
    // is a LowLevelBus.
    if (self->mbEventSystemMode || !ReadBusPayload(payload, size, &message)) {
        return;
    }
    Bus* found = self->FindBus(message.mBus);
    if (found == nullptr) {
        return;
    }
    LowLevelBus* bus = static_cast<LowLevelBus*>(found);
    switch (message.mProperty) {
    case SoundMessages::SetBusProperty::kVolume:
        // Sets the main group's volume under the running fade and base gain, apart from the user
        // volume set by OnSetBusVolume.
        bus->SetVolume(message.mValue);
        break;
    case SoundMessages::SetBusProperty::kReverbWetScale:
        bus->SetReverbWetScale(message.mValue);
        self->mbReverbScaleChanged = true;
        break;
    case SoundMessages::SetBusProperty::kLowPassAmount:
        bus->SetLowPassAmount(message.mValue);
        break;
    case SoundMessages::SetBusProperty::kHighPassAmount:
        bus->SetHighPassAmount(message.mValue);
        break;
    default:
        break;
    }
}

} // namespace SoundSystemInternal
