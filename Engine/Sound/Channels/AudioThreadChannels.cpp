// The audio thread's channel work: creating and registering channels, the tick's walk with its
// end reports, the channel messages' handlers, the bus-volume modifier entries, and the release
// of what messages hand over.
#include "Sound/AudioThread.h"
#include "Sound/Buses.h"

#include "Sound/Channels/AmbienceChannel.h"
#include "Sound/Channels/ChannelHandOvers.h"
#include "Sound/Channels/EventChannel.h"
#include "Sound/Channels/EventDialogChannel.h"
#include "Sound/Channels/LowLevelChannel.h"
#include "Sound/Channels/SoundChannel.h"
#include "Sound/Channels/StreamChannel.h"
#include "Sound/SoundMessages.h"
#include "Sound/SoundRequest.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>

namespace SoundSystemInternal {

namespace {

// Atomic because the setter and the reader may be on different threads; null until a source is
// set.
std::atomic<uint32_t (*)()> gUserLanguageSource{nullptr};

// Copies the bytes out instead of casting the pointer, so the payload needs no particular
// alignment. A payload longer than T is accepted and its tail ignored; a short or null one leaves
// the output untouched.
template <class T>
bool ReadMessage(const uint8_t* payload, uint64_t size, T* out) {
    if (payload == nullptr || size < sizeof(T)) {
        return false;
    }
    std::memcpy(out, payload, sizeof(T));
    return true;
}

} // namespace

// The release store pairs with the acquire load in GetUserLanguage, so whatever the setting thread
// wrote before this call is visible to a reader that sees the new pointer.
void AudioThread::SetUserLanguageSource(uint32_t (*source)()) {
    gUserLanguageSource.store(source, std::memory_order_release);
}

// The pointer is loaded once into a local, so the null test and the call use the same function
// even if it is replaced in between. Without a source the answer is 1.
uint32_t AudioThread::GetUserLanguage() {
    uint32_t (*source)() = gUserLanguageSource.load(std::memory_order_acquire);
    return source != nullptr ? source() : 1;
}

// --- Creation and lookup ---

void AudioThread::RegisterChannel(Channel* channel, int32_t id, int32_t ownerId) {
    // Held by a Ptr before it goes into a map. During the walk the channel goes into the pending
    // map, so the map being walked stays as it is.
    Ptr<Channel> held(channel);
    (mbWalkingChannels ? mPendingChannels : mChannels)[id] = held;
    // The owner map holds weak pointers and keeps no channel alive. A second channel with the same
    // owner id takes over the entry; the earlier one plays on but can then be reached only by its
    // internal id.
    if (ownerId >= 0) {
        mChannelsByOwner[ownerId] = static_cast<WeakPointerID*>(channel);
    }
}

// The message's owner id replaces the one inside its parameter block. An unknown event type gives
// -1 and registers nothing, though an id has been used up by then.
int32_t AudioThread::CreateEventChannel(const SoundMessages::StartEventChannel& message) {
    const int32_t id = AllocateChannelId();
    ChannelParams params = message.mParams;
    params.mOwnerId = message.mOwnerId;
    Channel* channel = nullptr;
    switch (message.mEventType) {
    case SoundMessages::StartEventChannel::kEvent:
        channel = new EventChannel(this, id, params, message.mEvent);
        break;
    case SoundMessages::StartEventChannel::kSnapshot:
        channel = new EventSnapshotChannel(this, id, params, message.mEvent);
        break;
    case SoundMessages::StartEventChannel::kDialog: {
        // A dialog channel takes the whole message rather than just the event, so the corrected
        // parameters are put into a copy of it.
        SoundMessages::StartEventChannel copy = message;
        copy.mParams = params;
        channel = new EventDialogChannel(this, id, copy);
        break;
    }
    default:
        return -1;
    }
    RegisterChannel(channel, id, message.mOwnerId);
    return id;
}

int32_t AudioThread::CreateAmbienceChannel(const SoundMessages::StartAmbienceChannel& message) {
    // Adopted first, so that the contexts are released even if nothing else happens.
    const Ptr<SoundAmbienceContextList> contexts(message.mpContexts);
    const int32_t id = AllocateChannelId();
    ChannelParams params = message.mParams;
    params.mOwnerId = message.mOwnerId;
    // The channel gets its own reference to the contexts; the local one ends with this method.
    RegisterChannel(new AmbienceChannel(this, id, params, contexts, message.mDefinition), id,
                    message.mOwnerId);
    return id;
}

int32_t AudioThread::CreateLowLevelChannel(const SoundMessages::StartLowLevelChannel& message) {
    const int32_t id = AllocateChannelId();
    // The message is const, so the owner id is written into a copy, which makes the parameter
    // block agree with the id used for registering.
    SoundMessages::StartLowLevelChannel copy = message;
    copy.mParams.mOwnerId = message.mOwnerId;
    RegisterChannel(new LowLevelChannel(this, id, copy), id, message.mOwnerId);
    return id;
}

int32_t AudioThread::CreateStreamChannel(const SoundMessages::StartStreamChannel& message) {
    const int32_t id = AllocateChannelId();
    SoundMessages::StartStreamChannel copy = message;
    copy.mParams.mOwnerId = message.mOwnerId;
    RegisterChannel(new StreamChannel(this, id, copy), id, message.mOwnerId);
    return id;
}

// Gives null for an owner never registered and also for one whose channel has died, since the weak
// pointer then yields null. Callers need no separate test for an ended channel.
AudioThread::Channel* AudioThread::FindChannel(int32_t ownerId) const {
    const auto it = mChannelsByOwner.find(ownerId);
    return it != mChannelsByOwner.end() ? static_cast<Channel*>(it->second.Get()) : nullptr;
}

// Looks in both maps, so a channel made earlier in the same walk is found before it has joined the
// main map. Negative ids, the mark for no channel, give null.
AudioThread::Channel* AudioThread::FindChannelById(int32_t id) const {
    if (id < 0) {
        return nullptr;
    }
    auto it = mChannels.find(id);
    if (it != mChannels.end()) {
        return it->second.Get();
    }
    it = mPendingChannels.find(id);
    return it != mPendingChannels.end() ? it->second.Get() : nullptr;
}

// Without a report queue the report is dropped.
void AudioThread::ReportChannelStarted(int32_t ownerId, bool started) {
    SoundMessages::ChannelReport report;
    report.mOwnerId = ownerId;
    report.mbFlag = started ? 1 : 0;
    if (mpReportQueue != nullptr) {
        mpReportQueue->Post(SoundMessages::kChannelStarted, &report, sizeof(report));
    }
}

// --- The tick ---

void AudioThread::UpdateChannels() {
    // While the mixer is suspended no channel advances or finishes, but channels created meanwhile
    // are still moved into the main map below.
    if (!mbMixerSuspended) {
        // Channels made during the walk wait in the pending map; none leaves the map before the
        // walk is over.
        mbWalkingChannels = true;
        for (const auto& [id, channel] : mChannels) {
            channel->Update();
            if (channel->IsFinished()) {
                // This extra reference keeps the channel alive after its map entry is erased,
                // until the list is cleared.
                mFinishedChannels.push_back(channel);
            }
        }
        mbWalkingChannels = false;
    }
    mbReverbScaleChanged = false;
    if (!mPendingChannels.empty()) {
        // These channels missed this walk, so their first update comes with the next one.
        for (auto& [id, channel] : mPendingChannels) {
            mChannels.emplace(id, std::move(channel));
        }
        mPendingChannels.clear();
    }
    for (Ptr<Channel>& channel : mFinishedChannels) {
        // Channels without an owner, such as an ambience's children, end without a report.
        if (channel->GetOwnerId() >= 0 && mpReportQueue != nullptr) {
            SoundMessages::ChannelReport report;
            report.mOwnerId = channel->GetOwnerId();
            report.mbFlag = channel->GetEndFlag() ? 1 : 0;
            mpReportQueue->Post(SoundMessages::kChannelFinished, &report, sizeof(report));
        }
        mChannels.erase(channel->GetId());
    }
    // The channels die here, on the audio thread, outside the walk.
    mFinishedChannels.clear();
    // Done after the finished channels have died, so their owner entries go in the same tick. An
    // entry that a newer channel has taken over still points to a live object and stays.
    for (auto it = mChannelsByOwner.begin(); it != mChannelsByOwner.end();) {
        if (!it->second) {
            it = mChannelsByOwner.erase(it);
        } else {
            ++it;
        }
    }
}

void AudioThread::MarkChannelsOfUnknownEvents() {
    // Pending channels are included, so one that has not yet had its first update is marked as
    // well.
    for (const auto* channels : {&mChannels, &mPendingChannels}) {
        for (const auto& [id, channel] : *channels) {
            // The kind is what makes the cast valid: these three are treated as event channels,
            // and others are left alone.
            const int32_t kind = channel->GetKind();
            if (kind == Channel::kKindEvent || kind == Channel::kKindSnapshot ||
                kind == Channel::kKindDialog) {
                static_cast<EventChannel*>(channel.Get())->MarkFailedWhenEventUnknown();
            }
        }
    }
}

// Ends all channels at once, without finish reports. Each is stopped while both maps are still
// complete, because an ambience finds its children through them; only then are the maps emptied
// and the channels destroyed.
void AudioThread::ReleaseChannels() {
    mbReleasingChannels = true;
    for (const auto& [id, channel] : mChannels) {
        channel->Stop(true);
    }
    for (const auto& [id, channel] : mPendingChannels) {
        channel->Stop(true);
    }
    // Taken out of the maps before they die, so that no destructor finds a channel half gone.
    std::map<int32_t, Ptr<Channel>> channels;
    channels.swap(mChannels);
    std::map<int32_t, Ptr<Channel>> pending;
    pending.swap(mPendingChannels);
    mFinishedChannels.clear();
    channels.clear();
    pending.clear();
    mChannelsByOwner.clear();
    mModifiers.clear();
    mbReleasingChannels = false;
}

// --- Bus-volume modifiers ---

int32_t AudioThread::AddBusModifier(const Ptr<SoundBusModifierDefinition>& definition, float weight) {
    // A null definition gives -1 and uses up no id.
    if (!definition) {
        return -1;
    }
    // Ids only grow, so on a tie in ApplyBusModifiers the older entry keeps the bus.
    const int32_t id = mNextModifierId++;
    BusModifier& entry = mModifiers[id];
    entry.mpDefinition = definition;
    entry.mWeight = weight;
    // Buses are not touched here. Changes collect until ApplyBusModifiers runs, which then settles
    // them in one pass.
    mbModifiersDirty = true;
    return id;
}

// The entry is marked, not erased, because ApplyBusModifiers still needs its fade time for the
// buses it leaves. Unknown ids are ignored.
void AudioThread::RemoveBusModifier(int32_t id) {
    const auto it = mModifiers.find(id);
    if (it != mModifiers.end()) {
        it->second.mbRemoved = true;
        mbModifiersDirty = true;
    }
}

// The new weight counts from the next ApplyBusModifiers, where it can change which entry wins a
// bus.
void AudioThread::SetBusModifierWeight(int32_t id, float weight) {
    const auto it = mModifiers.find(id);
    if (it != mModifiers.end()) {
        it->second.mWeight = weight;
        mbModifiersDirty = true;
    }
}

// A removed entry answers -1 at once, even while it still waits in the map to be cleared away.
float AudioThread::GetBusModifierWeight(int32_t id) const {
    const auto it = mModifiers.find(id);
    return it != mModifiers.end() && !it->second.mbRemoved ? it->second.mWeight : -1.0f;
}

// Works in four steps: find the winning entry for each bus, fade the buses that change hands, free
// those whose entry has gone, and last erase the removed entries. The erasing must come last,
// since both fade steps look up removed entries.
void AudioThread::ApplyBusModifiers() {
    if (!mbModifiersDirty) {
        return;
    }
    mbModifiersDirty = false;
    // Per bus the strongest cut (the smallest dB x weight) and the entry giving it; on a tie
    // the entry with the lower id keeps the bus.
    struct Cut {
        float mDb = 0.0f;
        int32_t mId = -1;
    };
    std::map<Symbol, Cut> cuts;
    for (const auto& [id, entry] : mModifiers) {
        if (entry.mbRemoved || !entry.mpDefinition) {
            continue;
        }
        for (const auto& [bus, db] : entry.mpDefinition->mVolumesdB) {
            // With -6 dB at weight 1 the candidate is -6, with -12 dB at weight 0.4 it is -4.8, so
            // the first entry wins the bus.
            const float candidate = db * entry.mWeight;
            // The first entry to name a bus takes it whatever its value. Later ones need a
            // strictly smaller value, and as the map runs by rising id, a tie stays with the lower
            // id.
            const auto [it, inserted] = cuts.emplace(bus, Cut{candidate, id});
            if (!inserted && candidate < it->second.mDb) {
                it->second = Cut{candidate, id};
            }
        }
    }
    // Answers -1 when the entry is missing or not in the wanted state. Callers rely on real fade
    // times being 0 or more to tell the two apart.
    const auto fadeTimeOf = [this](int32_t id, bool wantNew, bool wantRemoved) -> float {
        const auto it = mModifiers.find(id);
        if (it == mModifiers.end() || !it->second.mpDefinition) {
            return -1.0f;
        }
        if ((wantNew && !it->second.mbNew) || (wantRemoved && !it->second.mbRemoved)) {
            return -1.0f;
        }
        return it->second.mpDefinition->mFadeTime;
    };
    // A bus that changes hands fades to its new cut: over the new entry's fade time when the
    // entry is new, else over the time of the removed entry it leaves, else at once.
    for (const auto& [key, cut] : cuts) {
        // A definition may name a bus that does not exist here; its cut is then passed over.
        const auto found = mBuses.find(key);
        if (found == mBuses.end()) {
            continue;
        }
        LowLevelBus* bus = static_cast<LowLevelBus*>(found->second.Get());
        // The bus already belongs to the winner, so its fade is not started again.
        if (bus->mModifierId == cut.mId) {
            continue;
        }
        // If a new entry of 0.5 s replaces a removed one of 2 s, the fade takes 0.5 s. If the
        // winner was there before, it takes the removed entry's 2 s. With neither, -1 is raised to
        // 0 and the change is immediate.
        float seconds = fadeTimeOf(cut.mId, true, false);
        if (seconds < 0.0f && bus->mModifierId >= 0) {
            seconds = fadeTimeOf(bus->mModifierId, false, true);
        }
        bus->StartFade(cut.mDb, std::max(seconds, 0.0f));
        bus->mModifierId = cut.mId;
    }
    // A bus whose entry went with no other to take over fades back to 0 dB.
    for (const auto& [key, held] : mBuses) {
        LowLevelBus* bus = static_cast<LowLevelBus*>(held.Get());
        if (bus->mModifierId < 0) {
            continue;
        }
        // Buses taken over in the loop above now carry the id of an entry that is not removed, so
        // they give -1 here and keep their cut. A removed entry with fade time 0 still passes the
        // test and frees its bus at once.
        const float seconds = fadeTimeOf(bus->mModifierId, false, true);
        if (seconds >= 0.0f) {
            bus->StartFade(0.0f, seconds);
            bus->mModifierId = -1;
        }
    }
    // From here on no bus refers to a removed entry, so erasing is possible. Survivors stop being
    // new, so their own fade time no longer applies when they win a bus later.
    for (auto it = mModifiers.begin(); it != mModifiers.end();) {
        if (it->second.mbRemoved || !it->second.mpDefinition) {
            it = mModifiers.erase(it);
        } else {
            it->second.mbNew = false;
            ++it;
        }
    }
}

// --- What messages hand over ---

void AudioThread::ReleaseHandedOver(uint64_t type, const uint8_t* payload, uint64_t size) {
    // Takes ownership of what a message carries and lets it go without making a channel. Message
    // types not listed here are ignored.
    if (type == SoundMessages::kStartAmbienceChannel) {
        SoundMessages::StartAmbienceChannel message;
        if (ReadMessage(payload, size, &message)) {
            // The object arrives without a reference. The Ptr takes the first one and drops it at
            // the end of this scope, which deletes the list.
            const Ptr<SoundAmbienceContextList> adopted(message.mpContexts);
        }
    } else if (type == SoundMessages::kStartStreamChannel) {
        // The stream's data was handed over with the start: its release runs here instead.
        SoundMessages::StartStreamChannel message;
        if (ReadMessage(payload, size, &message) && message.mpRelease != nullptr) {
            message.mpRelease(message.mpReleaseData);
        }
    } else if (type == SoundMessages::kSetChannelModifier) {
        SoundMessages::SetChannelModifier message;
        if (ReadMessage(payload, size, &message)) {
            const Ptr<SoundBusModifierDefinition> adopted(message.mpDefinition);
        }
    }
}

void AudioThread::DropUndeliveredMessages() {
    // Three rounds: the published buffer, then the write buffer, then what other threads
    // posted (each flush moves the next one out).
    for (int round = 0; round < 3; ++round) {
        // Messages are read but not dispatched, so no channel is created from them. A round
        // without a published buffer still goes on to the flush, which can bring one forward.
        if (const SoundMessageBuffer* buffer = mCommandQueue.Take()) {
            const uint8_t* cursor = nullptr;
            uint64_t type = 0;
            uint64_t size = 0;
            // Each call moves the cursor to the next payload and fills in its type and size, so
            // the three belong together until the next call.
            while (buffer->NextMessage(cursor, type, size)) {
                ReleaseHandedOver(type, cursor, size);
            }
        }
        if (!mCommandQueue.Flush()) {
            break;
        }
    }
}

// --- Handlers ---

void AudioThread::OnStartLowLevelChannel(void* context, const uint8_t* payload, uint64_t size) {
    // As in the handlers below, the context is the audio thread itself, and a payload too short
    // for its message is dropped. The new channel's id is not sent back: later messages name the
    // channel by its owner id.
    SoundMessages::StartLowLevelChannel message;
    if (ReadMessage(payload, size, &message)) {
        static_cast<AudioThread*>(context)->CreateLowLevelChannel(message);
    }
}

void AudioThread::OnStartEventChannel(void* context, const uint8_t* payload, uint64_t size) {
    SoundMessages::StartEventChannel message;
    if (ReadMessage(payload, size, &message)) {
        static_cast<AudioThread*>(context)->CreateEventChannel(message);
    }
}

void AudioThread::OnStartAmbienceChannel(void* context, const uint8_t* payload, uint64_t size) {
    SoundMessages::StartAmbienceChannel message;
    if (ReadMessage(payload, size, &message)) {
        static_cast<AudioThread*>(context)->CreateAmbienceChannel(message);
    }
}

void AudioThread::OnStartStreamChannel(void* context, const uint8_t* payload, uint64_t size) {
    SoundMessages::StartStreamChannel message;
    // Once the message has been read, the release function and its data are the stream channel's
    // concern; ReleaseHandedOver covers the messages that never get this far.
    if (ReadMessage(payload, size, &message)) {
        static_cast<AudioThread*>(context)->CreateStreamChannel(message);
    }
}

void AudioThread::OnStopChannel(void* context, const uint8_t* payload, uint64_t size) {
    SoundMessages::ChannelOwner message;
    if (ReadMessage(payload, size, &message)) {
        // The channel may have ended while the message was under way. The lookup then gives null
        // and the stop has no effect, as with the other messages that address an owner.
        if (Channel* channel = static_cast<AudioThread*>(context)->FindChannel(message.mOwnerId)) {
            channel->RequestStop();
        }
    }
}

void AudioThread::OnPauseChannel(void* context, const uint8_t* payload, uint64_t size) {
    SoundMessages::ChannelSwitch message;
    if (ReadMessage(payload, size, &message)) {
        if (Channel* channel = static_cast<AudioThread*>(context)->FindChannel(message.mOwnerId)) {
            channel->SetPaused(message.mbOn != 0);
        }
    }
}

void AudioThread::OnSetChannelLooping(void* context, const uint8_t* payload, uint64_t size) {
    SoundMessages::ChannelSwitch message;
    if (ReadMessage(payload, size, &message)) {
        Channel* channel = static_cast<AudioThread*>(context)->FindChannel(message.mOwnerId);
        // AsLowLevelChannel gives null for a channel of another kind, so the message passes such a
        // channel by without effect.
        if (LowLevelChannel* lowLevel = channel != nullptr ? channel->AsLowLevelChannel() : nullptr) {
            lowLevel->SetLooping(message.mbOn != 0);
        }
    }
}

void AudioThread::OnEnableChannelFilter(void* context, const uint8_t* payload, uint64_t size) {
    SoundMessages::EnableChannelFilter message;
    if (ReadMessage(payload, size, &message)) {
        Channel* channel = static_cast<AudioThread*>(context)->FindChannel(message.mOwnerId);
        if (LowLevelChannel* lowLevel = channel != nullptr ? channel->AsLowLevelChannel() : nullptr) {
            lowLevel->EnableFilter(message.mFilter, message.mbEnable != 0);
        }
    }
}

void AudioThread::OnSetChannelProperty(void* context, const uint8_t* payload, uint64_t size) {
    SoundMessages::SetChannelProperty message;
    if (!ReadMessage(payload, size, &message)) {
        return;
    }
    Channel* channel = static_cast<AudioThread*>(context)->FindChannel(message.mOwnerId);
    if (channel == nullptr) {
        return;
    }
    // The same code and value go to both setters: first the one shared by all channels, then the
    // low-level one where there is such a channel.
    channel->SetProperty(message.mCode, message.mValue);
    if (LowLevelChannel* lowLevel = channel->AsLowLevelChannel()) {
        lowLevel->SetLowLevelProperty(message.mCode, message.mValue);
    }
}

void AudioThread::OnSetChannelParameter(void* context, const uint8_t* payload, uint64_t size) {
    SoundMessages::SetChannelParameter message;
    if (ReadMessage(payload, size, &message)) {
        if (Channel* channel = static_cast<AudioThread*>(context)->FindChannel(message.mOwnerId)) {
            channel->SetParameter(message.mName, message.mValue);
        }
    }
}

void AudioThread::OnSetChannelPosition(void* context, const uint8_t* payload, uint64_t size) {
    SoundMessages::SetChannelPosition message;
    if (ReadMessage(payload, size, &message)) {
        if (Channel* channel = static_cast<AudioThread*>(context)->FindChannel(message.mOwnerId)) {
            channel->Set3DPosition(Vector3(message.mPosition[0], message.mPosition[1], message.mPosition[2]));
        }
    }
}

void AudioThread::OnSetChannelBus(void* context, const uint8_t* payload, uint64_t size) {
    SoundMessages::SetChannelBus message;
    if (ReadMessage(payload, size, &message)) {
        Channel* channel = static_cast<AudioThread*>(context)->FindChannel(message.mOwnerId);
        if (LowLevelChannel* lowLevel = channel != nullptr ? channel->AsLowLevelChannel() : nullptr) {
            lowLevel->RouteToBus(message.mBus);
        }
    }
}

void AudioThread::OnSetChannelModifier(void* context, const uint8_t* payload, uint64_t size) {
    SoundMessages::SetChannelModifier message;
    if (!ReadMessage(payload, size, &message)) {
        return;
    }
    // Adopted at once: without a low-level channel to take it, the definition goes here.
    const Ptr<SoundBusModifierDefinition> definition(message.mpDefinition);
    Channel* channel = static_cast<AudioThread*>(context)->FindChannel(message.mOwnerId);
    if (LowLevelChannel* lowLevel = channel != nullptr ? channel->AsLowLevelChannel() : nullptr) {
        // The channel receives the Ptr and can keep a reference of its own; the local one ends
        // with the handler.
        lowLevel->SetModifier(definition, message.mWeight);
    }
}

// The question lies inside the request's payload, so the arguments are taken out first and then
// read like an ordinary message.
void AudioThread::OnGetChannelTime(void* context, const uint8_t* payload, uint64_t size) {
    uint64_t argumentSize = 0;
    const uint8_t* arguments = SoundRequest::GetArguments(payload, size, &argumentSize);
    SoundMessages::ChannelOwner question;
    float seconds = 0.0f;
    if (ReadMessage(arguments, argumentSize, &question)) {
        if (Channel* channel = static_cast<AudioThread*>(context)->FindChannel(question.mOwnerId)) {
            seconds = channel->GetPosition();
        }
    }
    // Answered on every path: unreadable arguments or an owner without a channel give 0 seconds,
    // so the asking side cannot tell these from a channel at its very beginning.
    SoundRequest::Answer(payload, size, &seconds, sizeof(seconds));
}

} // namespace SoundSystemInternal
