/*
 * Keeps the main thread's records of the audio buses and ties them to float keys in an agent's
 * property sets. Incoming bus info creates or refreshes the records, and key creation then
 * registers each bus setter as the callback of its key. A setter only stores the value and raises
 * a bit in the bus's change mask; the send step turns raised bits into messages and clears them.
 * Keys are made for the buses known at that moment, so bus info must arrive first. The sound
 * system's functions at the end forward to this and look up scene volume levels.
 */
#include "BusKeys.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/Playback/PlaybackScheduler.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Sound/AudioThread.h"
#include "Sound/BusDescription.h"
#include "Sound/SoundMessages.h"
#include "SoundSystem.h"

#include <cmath>
#include <cstring>

namespace SoundSystemInternal {

namespace {

constexpr float kTolerance = 0.000001f;

// Compares with the stored value, so steps too small to count add up until their sum passes the
// tolerance. A NaN compares false and leaves the setting as it was.
bool Changes(float stored, float value) {
    return std::fabs(value - stored) > kTolerance;
}

// The four settings: key text, what the key is created with, setter, who has it.
struct Setting {
    const char* mpName;
    void (MainThread::Bus::*mSetter)(float);
};

const Setting kVolume{MainThread::Bus::kVolumeSetting, &MainThread::Bus::SetVolume};
const Setting kReverb{MainThread::Bus::kReverbSetting, &MainThread::Bus::SetReverbWetLevel};
const Setting kLowPass{MainThread::Bus::kLowPassSetting, &MainThread::Bus::SetLowPassAmount};
const Setting kHighPass{MainThread::Bus::kHighPassSetting, &MainThread::Bus::SetHighPassAmount};

} // namespace

// Serves both as a direct call and as the key's callback. Changes between two sends collapse into
// one message: 1.0 to 0.5 to 0.25 posts 0.25 alone. Going back to 1.0 before the send still posts
// 1.0, because the bit stays raised.
void MainThread::Bus::SetVolume(float value) {
    if (Changes(mVolume, value)) {
        mVolume = value;
        mChangeMask |= kVolumeChanged;
    }
}

void MainThread::Bus::SetReverbWetLevel(float value) {
    if (Changes(mReverbWetLevel, value)) {
        mReverbWetLevel = value;
        mChangeMask |= kReverbChanged;
    }
}

void MainThread::Bus::SetLowPassAmount(float value) {
    if (Changes(mLowPassAmount, value)) {
        mLowPassAmount = value;
        mChangeMask |= kLowPassChanged;
    }
}

void MainThread::Bus::SetHighPassAmount(float value) {
    if (Changes(mHighPassAmount, value)) {
        mHighPassAmount = value;
        mChangeMask |= kHighPassChanged;
    }
}

// Creation and reset both build their keys here, so the text must come out identical each time. A
// bus named Music gives "Audio Bus: Music " followed by the setting's text.
Symbol MainThread::Bus::KeyFor(const char* setting) const {
    String text("Audio Bus: ");
    text += mName;
    text += ' ';
    text += setting;
    return Symbol(text.c_str());
}

MainThread::~MainThread() {
    // Streams whose start never went out still own their callbacks' data.
    for (auto& [id, stream] : mUserStreams) {
        if (!stream.mbSent && stream.mStart.mpRelease != nullptr) {
            stream.mStart.mpRelease(stream.mStart.mpReleaseData);
        }
    }
    // Agents may outlive the sound system: their key callbacks must not reach freed records.
    for (const Handle<PropertySet>& handle : mBusCallbackSets) {
        if (PropertySet* set = PropertySet::LoadSet(handle)) {
            for (const auto& [key, bus] : mBuses) {
                // The bus address identifies its callbacks, as it was the object bound when they
                // were added. The records are still alive here, since members are destroyed after
                // the destructor's body.
                set->RemoveAllCallbacks(bus.get());
            }
        }
    }
}

// The context is the MainThread itself. A payload shorter than the struct is dropped whole; extra
// bytes after it are ignored.
void MainThread::OnBusInfo(void* context, const uint8_t* payload, uint64_t size) {
    MainThread* self = static_cast<MainThread*>(context);
    SoundMessages::BusInfo info;
    if (size < sizeof(info)) {
        return;
    }
    std::memcpy(&info, payload, sizeof(info));
    // Ends the name inside its array even if the sender filled every byte, so the string reads
    // below cannot run past it.
    info.mName[sizeof(info.mName) - 1] = '\0';
    const Symbol key = info.mName[0] != '\0' ? Symbol(info.mName) : info.mKey;
    // A repeated message for the same key refills the existing record instead of replacing it. Its
    // address has to stay the same, because key callbacks and the index slots hold plain pointers
    // to it.
    std::unique_ptr<Bus>& slot = self->mBuses[key];
    if (slot == nullptr) {
        slot = std::make_unique<Bus>();
    }
    Bus& bus = *slot;
    bus.mName = String(info.mName);
    bus.mKey = info.mKey;
    bus.mParent = info.mParent;
    // Written directly rather than through the setters, so the starting levels raise no change
    // bits.
    bus.mVolume = 1.0f;
    bus.mReverbWetLevel = 1.0f;
    bus.mLowPassAmount = 1.0f;
    bus.mHighPassAmount = 1.0f;
    bus.mbHasLowPass = info.mbHasLowPass != 0;
    bus.mbHasHighPass = info.mbHasHighPass != 0;
    bus.mIndex = info.mIndex;
    // A bus with an index outside the table can still be found by name; it just gets no slot.
    if (info.mIndex >= 0 && info.mIndex < SoundMessages::kBusIndexCount) {
        self->mpBusSlots[info.mIndex] = &bus;
    }
}

MainThread::Bus* MainThread::GetBusSlot(int32_t index) const {
    return index >= 0 && index < SoundMessages::kBusIndexCount ? mpBusSlots[index] : nullptr;
}

MainThread::Bus* MainThread::FindBus(const Symbol& name) const {
    const auto it = mBuses.find(name);
    return it != mBuses.end() ? it->second.get() : nullptr;
}

void MainThread::SendBusChanges(SoundMessageQueue& commands) {
    // Returns before the masks are touched, so changes stay marked while the event system is in
    // use.
    if (mbEventSystemAvailable) {
        return;
    }
    for (const auto& [name, bus] : mBuses) {
        const struct {
            uint32_t mBit;
            int32_t mProperty;
            float mValue;
        } changes[] = {
            {Bus::kVolumeChanged, SoundMessages::SetBusProperty::kVolume, bus->mVolume},
            {Bus::kReverbChanged, SoundMessages::SetBusProperty::kReverbWetScale, bus->mReverbWetLevel},
            {Bus::kLowPassChanged, SoundMessages::SetBusProperty::kLowPassAmount, bus->mLowPassAmount},
            {Bus::kHighPassChanged, SoundMessages::SetBusProperty::kHighPassAmount, bus->mHighPassAmount},
        };
        for (const auto& change : changes) {
            if ((bus->mChangeMask & change.mBit) != 0) {
                SoundMessages::SetBusProperty message;
                message.mBus = bus->mKey;
                message.mProperty = change.mProperty;
                message.mValue = change.mValue;
                commands.Post(SoundMessages::kSetBusProperty, &message, sizeof(message));
            }
        }
        bus->mChangeMask = 0;
    }
}

// A value already under the key wins over the bus: with 0.4 stored and the bus at 1.0, the setter
// takes 0.4 and the next send posts it. Without one, the key is created from the default and the
// bus is left alone.
void MainThread::CreateBusKey(PropertySet& runtime, PropertySet& agentProps, Bus& bus, const char* setting,
                              void (Bus::*setter)(float), float defaultValue) {
    const Symbol key = bus.KeyFor(setting);
    if (const float* value = runtime.GetKeyValue<float>(key, true)) {
        (bus.*setter)(*value);
    } else {
        runtime.SetKeyValue(key, defaultValue, true);
    }
    agentProps.AddKeyCallback(key, MakeMethodDelegate(&bus, setter));
}

void MainThread::CreateBusKeys(Agent& agent) {
    PropertySet* runtime = agent.GetRuntimeProps();
    PropertySet* agentProps = agent.GetAgentProps();
    if (runtime == nullptr || agentProps == nullptr) {
        return;
    }
    // Lists each property set once, however often keys are created for its agent; the destructor
    // walks this list to remove the callbacks.
    bool known = false;
    for (const Handle<PropertySet>& handle : mBusCallbackSets) {
        known = known || handle == agent.GetAgentPropsHandle();
    }
    if (!known) {
        mBusCallbackSets.push_back(agent.GetAgentPropsHandle());
    }
    for (const auto& [name, held] : mBuses) {
        Bus& bus = *held;
        CreateBusKey(*runtime, *agentProps, bus, kVolume.mpName, kVolume.mSetter, bus.mVolume);
        CreateBusKey(*runtime, *agentProps, bus, kReverb.mpName, kReverb.mSetter, bus.mReverbWetLevel);
        // Filter keys exist only for buses that have the filter, and start at 1.0 rather than at
        // the bus's current amount.
        if (bus.mbHasLowPass) {
            CreateBusKey(*runtime, *agentProps, bus, kLowPass.mpName, kLowPass.mSetter, 1.0f);
        }
        if (bus.mbHasHighPass) {
            CreateBusKey(*runtime, *agentProps, bus, kHighPass.mpName, kHighPass.mSetter, 1.0f);
        }
    }
}

// Without the bus agent or its runtime properties nothing is reset, the bus records included.
// Volume returns to 1.0 for the voice bus alone; other buses keep theirs.
void MainThread::ResetBusKeys() {
    Agent* agent = Agent::FindGlobal(Symbol(kBusAgentName));
    PropertySet* runtime = agent != nullptr ? agent->GetRuntimeProps() : nullptr;
    if (runtime == nullptr) {
        return;
    }
    const Symbol voice(SoundBusSystem::kVoiceBusName);
    for (const auto& [name, held] : mBuses) {
        Bus& bus = *held;
        if (name == voice) {
            bus.SetVolume(1.0f);
        }
        bus.SetReverbWetLevel(1.0f);
        bus.SetLowPassAmount(1.0f);
        bus.SetHighPassAmount(1.0f);
    }
    // The keys follow in a second pass, so a setter called by a key write finds 1.0 already stored
    // and changes nothing.
    for (const auto& [name, held] : mBuses) {
        Bus& bus = *held;
        if (name == voice) {
            runtime->SetKeyValue(bus.KeyFor(kVolume.mpName), 1.0f, true);
        }
        runtime->SetKeyValue(bus.KeyFor(kReverb.mpName), 1.0f, true);
        for (const char* setting : {kLowPass.mpName, kHighPass.mpName}) {
            const Symbol key = bus.KeyFor(setting);
            // Setting a missing key would create it, giving filter keys to buses without that
            // filter.
            if (runtime->ExistKey(key, true)) {
                runtime->SetKeyValue(key, 1.0f, true);
            }
        }
    }
}

} // namespace SoundSystemInternal

// --- The sound system's bus operations ---

namespace {

// The scene levels, each kept while nothing newer can be read; a new sound system starts them
// at 1.0 again.
float gSceneAudioVolumes[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Indexed by the numeric value of SceneAudioCategory, so the order must match that enum.
constexpr const char* kSceneAudioKeys[4] = {"Scene Audio: Voice", "Scene Audio: SFX", "Scene Audio: Music",
                                            "Scene Audio: Ambient"};

} // namespace

void SoundSystem::CreateBusKeys(Agent* agent) {
    if (agent == nullptr || !IsAudioAvailable() || IsEventSystemMode()) {
        return;
    }
    mpMainThread->CreateBusKeys(*agent);
}

void SoundSystem::ResetBusKeys() {
    mpMainThread->ResetBusKeys();
}

void SoundSystem::ResetBusKeysIfCreated() {
    if (SoundSystem* sound = Get()) {
        sound->ResetBusKeys();
    }
}

size_t SoundSystem::GetBusCount() const {
    return mpMainThread->GetBuses().size();
}

void SoundSystem::ResetSceneAudioVolumes() {
    for (float& volume : gSceneAudioVolumes) {
        volume = 1.0f;
    }
}

// A level read from the bottom visible scene is remembered and answers later calls that find no
// value: after a scene with music at 0.3, one without the key still gets 0.3. A category outside
// the four gives 1.0.
float SoundSystem::GetSceneAudioVolume(SceneAudioCategory category) {
    const int32_t index = static_cast<int32_t>(category);
    if (index < 0 || index >= 4) {
        return 1.0f;
    }
    Scene* scene = Scene::GetBottomVisibleScene();
    Agent* agent = scene != nullptr ? scene->GetSceneAgent() : nullptr;
    PropertySet* props = agent != nullptr ? agent->GetAgentProps() : nullptr;
    if (props != nullptr) {
        if (const float* value = props->GetKeyValue<float>(Symbol(kSceneAudioKeys[index]), true)) {
            gSceneAudioVolumes[index] = *value;
        }
    }
    return gSceneAudioVolumes[index];
}
