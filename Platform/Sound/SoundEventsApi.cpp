// The public calls of the event-level sound interface: each checks that its object is live,
// then works on the local event system under the low-level system's lock.
#include "SoundEvents.h"

#include "SoundEventSystemLocal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using SoundCore::Result;

namespace {

// Turns a public object into its local type. The cast reads nothing from the object, so callers
// may make it before the live check, even on a pointer whose object is already freed. It relies on
// each EventDescription handed out being a SoundEventLocal. The helpers for instances, buses and
// banks work the same way, each with a const form for const methods.
SoundEventLocal* LocalEvent(SoundEvents::EventDescription* e) {
    return static_cast<SoundEventLocal*>(e);
}
const SoundEventLocal* LocalEvent(const SoundEvents::EventDescription* e) {
    return static_cast<const SoundEventLocal*>(e);
}
SoundInstanceLocal* LocalInstance(SoundEvents::EventInstance* i) {
    return static_cast<SoundInstanceLocal*>(i);
}
const SoundInstanceLocal* LocalInstance(const SoundEvents::EventInstance* i) {
    return static_cast<const SoundInstanceLocal*>(i);
}
SoundBusLocal* LocalBus(SoundEvents::Bus* b) {
    return static_cast<SoundBusLocal*>(b);
}
const SoundBusLocal* LocalBus(const SoundEvents::Bus* b) {
    return static_cast<const SoundBusLocal*>(b);
}
SoundBankLocal* LocalBank(SoundEvents::Bank* b) {
    return static_cast<SoundBankLocal*>(b);
}
const SoundBankLocal* LocalBank(const SoundEvents::Bank* b) {
    return static_cast<const SoundBankLocal*>(b);
}

// Finds the owning system by following pointers from the object, so the object must have been
// found live first. A bus goes through its bank as an event does; an instance takes one step more,
// through its event. Banks have no form here: their methods read mpSystem directly and write their
// live check out by hand.
SoundEventSystemLocal* SystemOf(const SoundEventLocal* e) {
    return e->mpBank->mpSystem;
}
SoundEventSystemLocal* SystemOf(const SoundInstanceLocal* i) {
    return i->mpEvent->mpBank->mpSystem;
}
SoundEventSystemLocal* SystemOf(const SoundBusLocal* b) {
    return b->mpBank->mpSystem;
}

// Shared by the calls that give out a path. It follows a query-then-fetch pattern: a caller may
// first pass a null buffer to learn the size it needs, then call again with a buffer of that size.
Result CopyPath(const SoundString& path, char* out, int32_t size, int32_t* retrieved) {
    // The needed size, terminator included, is written before the other checks, so the caller gets
    // it even when the buffer turns out too small. A path of 10 characters gives 11.
    if (retrieved != nullptr) {
        *retrieved = static_cast<int32_t>(path.size() + 1);
    }
    // A null buffer is a pure size query and succeeds whatever size says.
    if (out == nullptr) {
        return Result::Ok;
    }
    // Without this check, a size of 0 would make size - 1 negative, and the cast to size_t below
    // would turn it into a huge limit.
    if (size <= 0) {
        return Result::InvalidParam;
    }
    // One byte is kept back for the terminator. With a path of 10 characters, size 11 copies all
    // 10 and size 8 copies 7; size 1 leaves just the terminator.
    const size_t n = std::min(path.size(), static_cast<size_t>(size - 1));
    std::memcpy(out, path.data(), n);
    out[n] = 0;
    // A cut path is still written and terminated, but answers InvalidParam so that the caller can
    // tell it from a whole one.
    return n == path.size() ? Result::Ok : Result::InvalidParam;
}

} // namespace

// Every call on an object first holds the system's lock and checks the object is live.
#define SOUND_LIVE_CALL(object)                                                                              \
    if (!SoundEventSystemLocal::IsLive(object)) {                                                            \
        return Result::InvalidHandle;                                                                        \
    }                                                                                                        \
    std::lock_guard<std::recursive_mutex> soundLock(SystemOf(object)->Lock());                               \
    if (!SoundEventSystemLocal::IsLive(object)) {                                                            \
        return Result::InvalidHandle;                                                                        \
    }

namespace SoundEvents {

// --- EventDescription ---

Result EventDescription::getID(Guid* id) const {
    const SoundEventLocal* e = LocalEvent(this);
    // Leaves the method with InvalidHandle when the object is not live. The first check has to
    // come before SystemOf, which reads the object to reach the lock; the second is needed because
    // another thread may have freed the object while this one waited. The guard is declared in the
    // method's own scope, so the lock is held until the method returns.
    SOUND_LIVE_CALL(e);
    *id = e->mpData->mId;
    return Result::Ok;
}
Result EventDescription::getPath(char* path, int32_t size, int32_t* retrieved) const {
    const SoundEventLocal* e = LocalEvent(this);
    SOUND_LIVE_CALL(e);
    return CopyPath(e->mpData->mPath, path, size, retrieved);
}
Result EventDescription::createInstance(EventInstance** instance) {
    SoundEventLocal* e = LocalEvent(this);
    // Arguments are checked before the object here, so a null instance answers InvalidParam even
    // when the event is already freed.
    if (instance == nullptr) {
        return Result::InvalidParam;
    }
    SOUND_LIVE_CALL(e);
    return SystemOf(e)->CreateInstance(e, instance);
}
// Counts through InstanceCount, which leaves out released instances even while they still exist.
// With three instances of this event, one of them released but not yet gone, the count is 2.
Result EventDescription::getInstanceCount(int32_t* count) const {
    const SoundEventLocal* e = LocalEvent(this);
    SOUND_LIVE_CALL(e);
    *count = SystemOf(e)->InstanceCount(e);
    return Result::Ok;
}
Result EventDescription::releaseAllInstances() {
    SoundEventLocal* e = LocalEvent(this);
    SOUND_LIVE_CALL(e);
    return Result::Ok;
}
// Length of the timeline in milliseconds: the latest end among the instruments, not the sum of
// their lengths, as they may overlap. An event without instruments has length 0.
Result EventDescription::getLength(int32_t* length) const {
    const SoundEventLocal* e = LocalEvent(this);
    SOUND_LIVE_CALL(e);
    // The instrument lengths start out at 0 and have to be measured before mLengths is read below.
    // MeasureLengths takes a non-const event, hence the cast in this const method. If it fails,
    // length is left unwritten.
    const Result result = SystemOf(e)->MeasureLengths(const_cast<SoundEventLocal*>(e));
    if (result != Result::Ok) {
        return result;
    }
    uint64_t end = 0;
    const auto& instruments = e->mpData->mInstruments;
    // Starts are in seconds and are rounded to the nearest frame; mLengths runs parallel to the
    // instruments. At 48 kHz, one starting at 0.5 s with 48000 frames ends at 72000, and one
    // starting at 2 s with 24000 frames ends at 120000. The later end wins, giving 2500 ms; a
    // result beyond the int32_t range is held at INT32_MAX.
    for (size_t i = 0; i < instruments.size(); ++i) {
        end = std::max<uint64_t>(end, std::llround(instruments[i].mStart * SoundCore::System::kSampleRate) +
                                          e->mLengths[i]);
    }
    *length =
        static_cast<int32_t>(std::min<uint64_t>(end * 1000 / SoundCore::System::kSampleRate, INT32_MAX));
    return Result::Ok;
}
// Decided from the bank's data alone, so the answer is the same for each instance and does not
// depend on what is playing. A single looping instrument is enough to make it false. An event with
// no instruments counts as one-shot unless it is a snapshot or has a sustain.
Result EventDescription::isOneshot(bool* oneshot) const {
    const SoundEventLocal* e = LocalEvent(this);
    SOUND_LIVE_CALL(e);
    // One-shot: the timeline ends by itself (nothing loops, nothing sustains, not a snapshot).
    const auto& instruments = e->mpData->mInstruments;
    *oneshot = !e->mpData->mbSnapshot && !e->mpData->mbHasSustain &&
               std::none_of(instruments.begin(), instruments.end(),
                            [](const SoundBankInstrument& i) { return i.mbLoop; });
    return Result::Ok;
}
Result EventDescription::is3D(bool* value) const {
    const SoundEventLocal* e = LocalEvent(this);
    SOUND_LIVE_CALL(e);
    *value = e->mpData->mb3D;
    return Result::Ok;
}
Result EventDescription::isSnapshot(bool* value) const {
    const SoundEventLocal* e = LocalEvent(this);
    SOUND_LIVE_CALL(e);
    *value = e->mpData->mbSnapshot;
    return Result::Ok;
}
// The cue is the event's sustain: this reports whether there is one, and EventInstance::triggerCue
// lets it go.
Result EventDescription::hasCue(bool* cue) const {
    const SoundEventLocal* e = LocalEvent(this);
    SOUND_LIVE_CALL(e);
    *cue = e->mpData->mbHasSustain;
    return Result::Ok;
}
Result EventDescription::getMinimumDistance(float* distance) const {
    const SoundEventLocal* e = LocalEvent(this);
    SOUND_LIVE_CALL(e);
    *distance = e->mpData->mMinDistance;
    return Result::Ok;
}
Result EventDescription::getMaximumDistance(float* distance) const {
    const SoundEventLocal* e = LocalEvent(this);
    SOUND_LIVE_CALL(e);
    *distance = e->mpData->mMaxDistance;
    return Result::Ok;
}
// Looks the name up by a linear search; the first property of that name is given. When there is
// none, property is left untouched.
Result EventDescription::getUserProperty(const char* name, UserProperty* property) const {
    const SoundEventLocal* e = LocalEvent(this);
    if (name == nullptr || property == nullptr) {
        return Result::InvalidParam;
    }
    SOUND_LIVE_CALL(e);
    for (const SoundBankProperty& p : e->mpData->mProperties) {
        if (p.mName == name) {
            // The name and string pointers lead into the loaded bank's own data, so they must not
            // be used after the bank is unloaded. A caller that needs them longer has to copy the
            // text.
            property->mName = p.mName.c_str();
            // All the value fields are filled whatever the type is; mType tells the caller which
            // one to read.
            property->mType = p.mType;
            property->mIntValue = p.mInt;
            property->mBoolValue = p.mBool;
            property->mFloatValue = p.mFloat;
            property->mStringValue = p.mString.c_str();
            return Result::Ok;
        }
    }
    return Result::NotFound;
}
Result EventDescription::getParameterCount(int32_t* count) const {
    const SoundEventLocal* e = LocalEvent(this);
    SOUND_LIVE_CALL(e);
    *count = static_cast<int32_t>(e->mpData->mParameters.size());
    return Result::Ok;
}
// The index is the parameter's position in the event's data, and an instance keeps its values in
// the same order. Valid indexes run from 0 to the count less one; the sign is tested first because
// the cast to size_t would turn a negative index into a large one.
Result EventDescription::getParameterByIndex(int32_t index, ParameterDescription* parameter) const {
    const SoundEventLocal* e = LocalEvent(this);
    SOUND_LIVE_CALL(e);
    if (index < 0 || static_cast<size_t>(index) >= e->mpData->mParameters.size()) {
        return Result::InvalidParam;
    }
    const SoundBankParameter& p = e->mpData->mParameters[static_cast<size_t>(index)];
    // Points into the bank's data, with the same lifetime as the strings of getUserProperty.
    parameter->mName = p.mName.c_str();
    parameter->mIndex = index;
    parameter->mMinimum = p.mMinimum;
    parameter->mMaximum = p.mMaximum;
    parameter->mDefaultValue = p.mDefault;
    parameter->mType = p.mType;
    return Result::Ok;
}
Result EventDescription::getParameter(const char* name, ParameterDescription* parameter) const {
    const SoundEventLocal* e = LocalEvent(this);
    SOUND_LIVE_CALL(e);
    const auto& parameters = e->mpData->mParameters;
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (parameters[i].mName == name) {
            // This call takes the lock a second time on the same thread, which works because the
            // mutex is recursive. With a plain mutex it would deadlock.
            return getParameterByIndex(static_cast<int32_t>(i), parameter);
        }
    }
    return Result::NotFound;
}
Result EventDescription::loadSampleData() {
    SoundEventLocal* e = LocalEvent(this);
    SOUND_LIVE_CALL(e);
    return SystemOf(e)->LoadSampleData(e);
}
Result EventDescription::unloadSampleData() {
    SoundEventLocal* e = LocalEvent(this);
    SOUND_LIVE_CALL(e);
    return SystemOf(e)->UnloadSampleData(e);
}
// Reports one of two states, Loaded or Unloaded, straight from the event's flag; a loading state
// in between is never given.
Result EventDescription::getSampleLoadingState(LoadingState* state) const {
    const SoundEventLocal* e = LocalEvent(this);
    SOUND_LIVE_CALL(e);
    *state = e->mbSampleDataLoaded ? LoadingState::Loaded : LoadingState::Unloaded;
    return Result::Ok;
}
// Asks the live registry and does not read the object, so it gives an answer for a freed
// description too, where the other calls answer InvalidHandle.
bool EventDescription::isValid() const {
    return SoundEventSystemLocal::IsLive(LocalEvent(this));
}

// --- EventInstance ---

Result EventInstance::getDescription(EventDescription** description) const {
    const SoundInstanceLocal* i = LocalInstance(this);
    SOUND_LIVE_CALL(i);
    *description = i->mpEvent;
    return Result::Ok;
}
Result EventInstance::start() {
    SoundInstanceLocal* i = LocalInstance(this);
    SOUND_LIVE_CALL(i);
    return SystemOf(i)->Start(i);
}
Result EventInstance::stop(StopMode) {
    SoundInstanceLocal* i = LocalInstance(this);
    SOUND_LIVE_CALL(i);
    return SystemOf(i)->Stop(i);
}
Result EventInstance::release() {
    SoundInstanceLocal* i = LocalInstance(this);
    SOUND_LIVE_CALL(i);
    return SystemOf(i)->ReleaseInstance(i);
}
Result EventInstance::getPlaybackState(PlaybackState* state) const {
    const SoundInstanceLocal* i = LocalInstance(this);
    SOUND_LIVE_CALL(i);
    *state = i->mState;
    return Result::Ok;
}
// The flag is kept on the instance as well as on its group: the group may be null, and getPaused
// answers from the instance's own copy. Pausing acts on the whole group, so it covers all the
// channels that play into it.
Result EventInstance::setPaused(bool paused) {
    SoundInstanceLocal* i = LocalInstance(this);
    SOUND_LIVE_CALL(i);
    i->mbPaused = paused;
    if (i->mpGroup != nullptr) {
        i->mpGroup->mbPaused = paused;
    }
    return Result::Ok;
}
Result EventInstance::getPaused(bool* paused) const {
    const SoundInstanceLocal* i = LocalInstance(this);
    SOUND_LIVE_CALL(i);
    *paused = i->mbPaused;
    return Result::Ok;
}
Result EventInstance::setVolume(float volume) {
    // NaN and infinity are refused here, before they can reach the group's level and the mix. Zero
    // is allowed, and there is no upper limit, so values above 1 are accepted. A refused value
    // leaves the old volume in place.
    if (!std::isfinite(volume) || volume < 0.0f) {
        return Result::InvalidParam;
    }
    SoundInstanceLocal* i = LocalInstance(this);
    SOUND_LIVE_CALL(i);
    i->mVolume = volume;
    // The instance may have no group at this point; the volume is then just remembered in mVolume,
    // which is also what getVolume reads.
    if (i->mpGroup != nullptr) {
        i->mpGroup->mVolume = volume;
    }
    return Result::Ok;
}
Result EventInstance::getVolume(float* volume) const {
    const SoundInstanceLocal* i = LocalInstance(this);
    SOUND_LIVE_CALL(i);
    *volume = i->mVolume;
    return Result::Ok;
}
Result EventInstance::set3DAttributes(const SoundCore::Vector3* position, const SoundCore::Vector3*) {
    SoundInstanceLocal* i = LocalInstance(this);
    SOUND_LIVE_CALL(i);
    // The position is optional: null keeps the last one set and still answers Ok.
    if (position != nullptr) {
        i->mPosition3D = *position;
    }
    return Result::Ok;
}
Result EventInstance::setTimelinePosition(int32_t position) {
    SoundInstanceLocal* i = LocalInstance(this);
    SOUND_LIVE_CALL(i);
    if (position < 0) {
        return Result::InvalidParam;
    }
    // Converts milliseconds to frames: at 48 kHz, 500 ms becomes 24000. The value is widened
    // before the multiplication because the product would outgrow 32 bits at positions beyond
    // about 89 seconds.
    i->mPosition = uint64_t(position) * SoundCore::System::kSampleRate / 1000;
    return Result::Ok;
}
// The reverse of setTimelinePosition, rounded down to whole milliseconds: at 48 kHz, frames 0 to
// 47 read as 0 and frame 48 as 1. A position just set reads back unchanged, since each millisecond
// is exactly 48 frames. Positions too long for int32_t read as INT32_MAX.
Result EventInstance::getTimelinePosition(int32_t* position) const {
    const SoundInstanceLocal* i = LocalInstance(this);
    SOUND_LIVE_CALL(i);
    *position = static_cast<int32_t>(
        std::min<uint64_t>(i->mPosition * 1000 / SoundCore::System::kSampleRate, INT32_MAX));
    return Result::Ok;
}
// Answers Ok for a live instance whether or not its event has a sustain, as ReleaseSustain reports
// nothing back. Callers that need to know ask hasCue.
Result EventInstance::triggerCue() {
    SoundInstanceLocal* i = LocalInstance(this);
    SOUND_LIVE_CALL(i);
    SystemOf(i)->ReleaseSustain(i);
    return Result::Ok;
}
Result EventInstance::setParameterValue(const char* name, float value) {
    SoundInstanceLocal* i = LocalInstance(this);
    if (name == nullptr) {
        return Result::InvalidParam;
    }
    SOUND_LIVE_CALL(i);
    return SystemOf(i)->SetParameter(i, name, value);
}
Result EventInstance::getParameterValue(const char* name, float* value) const {
    const SoundInstanceLocal* i = LocalInstance(this);
    if (name == nullptr || value == nullptr) {
        return Result::InvalidParam;
    }
    SOUND_LIVE_CALL(i);
    const auto& parameters = i->mpEvent->mpData->mParameters;
    // The instance's values are stored in the order of the event's parameters, so the index found
    // by name in the bank's data also picks the value.
    for (size_t p = 0; p < parameters.size(); ++p) {
        if (parameters[p].mName == name) {
            *value = i->mParameters[p];
            return Result::Ok;
        }
    }
    // A snapshot has a value that its parameter list does not name: its intensity, read from the
    // last entry of the instance's values. The declared parameters are searched first, so one
    // declared under this name would win.
    if (i->mpEvent->mpData->mbSnapshot && std::strcmp(name, "Intensity") == 0) {
        *value = i->mParameters.back();
        return Result::Ok;
    }
    return Result::NotFound;
}
Result EventInstance::setCallback(EventCallback callback, uint32_t mask) {
    SoundInstanceLocal* i = LocalInstance(this);
    SOUND_LIVE_CALL(i);
    // Callback and mask are set under one hold of the lock, so code that reads them under that
    // lock never sees a new callback paired with an old mask.
    i->mCallback = callback;
    i->mCallbackMask = mask;
    return Result::Ok;
}
Result EventInstance::setUserData(void* data) {
    SoundInstanceLocal* i = LocalInstance(this);
    SOUND_LIVE_CALL(i);
    i->mpUserData = data;
    return Result::Ok;
}
Result EventInstance::getUserData(void** data) const {
    const SoundInstanceLocal* i = LocalInstance(this);
    SOUND_LIVE_CALL(i);
    *data = i->mpUserData;
    return Result::Ok;
}
Result EventInstance::getChannelGroup(SoundCore::ChannelGroup** group) const {
    const SoundInstanceLocal* i = LocalInstance(this);
    SOUND_LIVE_CALL(i);
    *group = i->mpGroup;
    // Without a group the caller gets both a null pointer and NotReady, so either can be tested.
    return i->mpGroup != nullptr ? Result::Ok : Result::NotReady;
}
bool EventInstance::isValid() const {
    return SoundEventSystemLocal::IsLive(LocalInstance(this));
}

// --- Bus ---

Result Bus::getID(Guid* id) const {
    const SoundBusLocal* b = LocalBus(this);
    SOUND_LIVE_CALL(b);
    *id = b->mpData->mId;
    return Result::Ok;
}
Result Bus::getPath(char* path, int32_t size, int32_t* retrieved) const {
    const SoundBusLocal* b = LocalBus(this);
    SOUND_LIVE_CALL(b);
    return CopyPath(b->mpData->mPath, path, size, retrieved);
}
// Sets the game's own share of the bus level. It is kept apart from the level stored in the bank,
// so getVolume gives back exactly what was set here, without the bank's decibels.
Result Bus::setVolume(float volume) {
    if (!std::isfinite(volume) || volume < 0.0f) {
        return Result::InvalidParam;
    }
    SoundBusLocal* b = LocalBus(this);
    SOUND_LIVE_CALL(b);
    b->mUserVolume = volume;
    // The group gets the product of both levels, with the bank's decibels turned into a linear
    // factor. For a bank level of -6 dB the factor is about 0.501, so a volume of 0.5 puts about
    // 0.251 on the group. The group is used without a null check, so each live bus must have one.
    b->mpGroup->mVolume = volume * std::pow(10.0f, b->mpData->mVolumeDb / 20.0f);
    return Result::Ok;
}
Result Bus::getVolume(float* volume) const {
    const SoundBusLocal* b = LocalBus(this);
    SOUND_LIVE_CALL(b);
    *volume = b->mUserVolume;
    return Result::Ok;
}
Result Bus::setPaused(bool paused) {
    SoundBusLocal* b = LocalBus(this);
    SOUND_LIVE_CALL(b);
    b->mpGroup->mbPaused = paused;
    return Result::Ok;
}
// Mute is a separate flag on the group and leaves its volume alone, so unmuting brings back the
// level that was set, including one set while muted.
Result Bus::setMute(bool mute) {
    SoundBusLocal* b = LocalBus(this);
    SOUND_LIVE_CALL(b);
    b->mpGroup->mbMute = mute;
    return Result::Ok;
}
Result Bus::getChannelGroup(SoundCore::ChannelGroup** group) const {
    const SoundBusLocal* b = LocalBus(this);
    SOUND_LIVE_CALL(b);
    *group = b->mpGroup;
    return Result::Ok;
}
Result Bus::lockChannelGroup() {
    SoundBusLocal* b = LocalBus(this);
    SOUND_LIVE_CALL(b);
    return Result::Ok; // the group lives as long as the bus
}
Result Bus::unlockChannelGroup() {
    SoundBusLocal* b = LocalBus(this);
    SOUND_LIVE_CALL(b);
    return Result::Ok;
}
bool Bus::isValid() const {
    return SoundEventSystemLocal::IsLive(LocalBus(this));
}

// --- Bank ---

Result Bank::getLoadingState(LoadingState* state) const {
    *state = SoundEventSystemLocal::IsLive(LocalBank(this)) ? LoadingState::Loaded : LoadingState::Unloaded;
    // A bank that is no longer live is an ordinary answer here, Unloaded with Ok, and not
    // InvalidHandle as in the bank's other calls. Banks are added whole, so there is no state in
    // between to report.
    return Result::Ok;
}
Result Bank::getEventCount(int32_t* count) const {
    const SoundBankLocal* b = LocalBank(this);
    if (!SoundEventSystemLocal::IsLive(b)) {
        return Result::InvalidHandle;
    }
    std::lock_guard<std::recursive_mutex> lock(b->mpSystem->Lock());
    *count = static_cast<int32_t>(b->mEvents.size());
    return Result::Ok;
}
// Fills at most capacity entries. A null array is accepted only with no capacity, and otherwise
// answers InvalidHandle like a bank that is not live.
Result Bank::getEventList(EventDescription** array, int32_t capacity, int32_t* count) const {
    const SoundBankLocal* b = LocalBank(this);
    if (!SoundEventSystemLocal::IsLive(b) || (array == nullptr && capacity > 0)) {
        return Result::InvalidHandle;
    }
    std::lock_guard<std::recursive_mutex> lock(b->mpSystem->Lock());
    // The count given back is the number of entries written, not the bank's total: for 5 events
    // and a capacity of 3 it is 3. The total comes from getEventCount. The pointers written belong
    // to the bank, and the caller does not free them.
    const int32_t n = std::min(capacity, static_cast<int32_t>(b->mEvents.size()));
    for (int32_t i = 0; i < n; ++i) {
        array[i] = b->mEvents[static_cast<size_t>(i)];
    }
    if (count != nullptr) {
        *count = n;
    }
    return Result::Ok;
}
Result Bank::getBusCount(int32_t* count) const {
    const SoundBankLocal* b = LocalBank(this);
    if (!SoundEventSystemLocal::IsLive(b)) {
        return Result::InvalidHandle;
    }
    std::lock_guard<std::recursive_mutex> lock(b->mpSystem->Lock());
    *count = static_cast<int32_t>(b->mBuses.size());
    return Result::Ok;
}
// Follows the same rules as getEventList: it stops at the capacity, reports the entries written,
// and leaves the buses owned by the bank.
Result Bank::getBusList(Bus** array, int32_t capacity, int32_t* count) const {
    const SoundBankLocal* b = LocalBank(this);
    if (!SoundEventSystemLocal::IsLive(b) || (array == nullptr && capacity > 0)) {
        return Result::InvalidHandle;
    }
    std::lock_guard<std::recursive_mutex> lock(b->mpSystem->Lock());
    const int32_t n = std::min(capacity, static_cast<int32_t>(b->mBuses.size()));
    for (int32_t i = 0; i < n; ++i) {
        array[i] = b->mBuses[static_cast<size_t>(i)];
    }
    if (count != nullptr) {
        *count = n;
    }
    return Result::Ok;
}
Result Bank::unload() {
    SoundBankLocal* b = LocalBank(this);
    if (!SoundEventSystemLocal::IsLive(b)) {
        return Result::InvalidHandle;
    }
    // Nothing here may read b after this call, since a successful unload frees the bank; for the
    // same reason no guard from this method is held around it.
    return b->mpSystem->UnloadBank(b);
}
bool Bank::isValid() const {
    return SoundEventSystemLocal::IsLive(LocalBank(this));
}

// --- System ---

Result System::create(System** system) {
    if (system == nullptr) {
        return Result::InvalidParam;
    }
    SoundEventSystemLocal* local = SoundMemory::New<SoundEventSystemLocal>();
    if (local == nullptr) {
        return Result::OutOfMemory;
    }
    // A new system is handed out only once Create has succeeded. On failure it is deleted here and
    // the caller's pointer stays unwritten, so there is nothing for the caller to release.
    const Result result = local->Create();
    if (result != Result::Ok) {
        SoundMemory::Delete(local);
        return result;
    }
    *system = local;
    return Result::Ok;
}
// Tears the state down first and then frees the object through the allocator that create took it
// from. The system pointer is dead after this call, which answers Ok whatever Release gave.
Result System::release() {
    SoundEventSystemLocal* self = SoundEventSystemLocal::From(this);
    self->Release();
    SoundMemory::Delete(self);
    return Result::Ok;
}
Result System::initialize(int32_t maxChannels, uint32_t, uint32_t coreFlags, uint32_t blockFrames) {
    return SoundEventSystemLocal::From(this)->Initialize(maxChannels, coreFlags, blockFrames);
}
Result System::getCoreSystem(SoundCore::System** core) const {
    *core = SoundEventSystemLocal::From(this)->Core();
    return Result::Ok;
}
Result System::update() {
    // The lock is not taken here because Update runs the collected callbacks without it. Holding
    // it around the whole call would keep the block hook, and with it the mix, waiting on game
    // code.
    return SoundEventSystemLocal::From(this)->Update();
}
Result System::flushCommands() {
    return Result::Ok;
}
Result System::loadBankFile(const char* name, uint32_t, Bank** bank) {
    return SoundEventSystemLocal::From(this)->LoadBank(name, bank);
}
Result System::getLastBankLoadError(char* text, int32_t size) const {
    if (text == nullptr || size <= 0) {
        return Result::InvalidParam;
    }
    const SoundEventSystemLocal* self = SoundEventSystemLocal::From(this);
    // The text lives in a buffer of the system that each load rewrites, so it is copied out under
    // the lock instead of being handed out as a pointer.
    std::lock_guard<std::recursive_mutex> lock(self->Lock());
    // Cuts the text to the caller's size and always terminates it. A buffer of 160 bytes holds any
    // message whole, and after a successful load the result is an empty string.
    std::snprintf(text, static_cast<size_t>(size), "%s", self->LastBankError());
    return Result::Ok;
}
Result System::getBankCount(int32_t* count) const {
    const SoundEventSystemLocal* self = SoundEventSystemLocal::From(this);
    std::lock_guard<std::recursive_mutex> lock(self->Lock());
    *count = static_cast<int32_t>(self->Banks().size());
    return Result::Ok;
}
// Banks come in load order. As with the lists of a bank, count receives the entries written, so a
// short array is filled without an error; here a null array with a capacity answers InvalidParam.
Result System::getBankList(Bank** array, int32_t capacity, int32_t* count) const {
    const SoundEventSystemLocal* self = SoundEventSystemLocal::From(this);
    if (array == nullptr && capacity > 0) {
        return Result::InvalidParam;
    }
    std::lock_guard<std::recursive_mutex> lock(self->Lock());
    const int32_t n = std::min(capacity, static_cast<int32_t>(self->Banks().size()));
    for (int32_t i = 0; i < n; ++i) {
        array[i] = self->Banks()[static_cast<size_t>(i)];
    }
    if (count != nullptr) {
        *count = n;
    }
    return Result::Ok;
}
Result System::lookupPath(const Guid* id, char* path, int32_t size, int32_t* retrieved) const {
    const SoundEventSystemLocal* self = SoundEventSystemLocal::From(this);
    if (id == nullptr) {
        return Result::InvalidParam;
    }
    std::lock_guard<std::recursive_mutex> lock(self->Lock());
    // Events are tried before buses, so an id found among both gives the event's path. The answer
    // is CopyPath's, which means a buffer that is too small gives InvalidParam although the id was
    // found.
    if (const SoundEventLocal* e = self->FindEventById(*id)) {
        return CopyPath(e->mpData->mPath, path, size, retrieved);
    }
    if (const SoundBusLocal* b = self->FindBusById(*id)) {
        return CopyPath(b->mpData->mPath, path, size, retrieved);
    }
    return Result::NotFound;
}
// The reverse of lookupPath, with the same order of events before buses. On NotFound, id keeps its
// old value.
Result System::lookupID(const char* path, Guid* id) const {
    const SoundEventSystemLocal* self = SoundEventSystemLocal::From(this);
    if (path == nullptr || id == nullptr) {
        return Result::InvalidParam;
    }
    std::lock_guard<std::recursive_mutex> lock(self->Lock());
    if (const SoundEventLocal* e = self->FindEvent(path)) {
        *id = e->mpData->mId;
        return Result::Ok;
    }
    if (const SoundBusLocal* b = self->FindBus(path)) {
        *id = b->mpData->mId;
        return Result::Ok;
    }
    return Result::NotFound;
}
Result System::getEvent(const char* path, EventDescription** description) const {
    const SoundEventSystemLocal* self = SoundEventSystemLocal::From(this);
    if (path == nullptr || description == nullptr) {
        return Result::InvalidParam;
    }
    std::lock_guard<std::recursive_mutex> lock(self->Lock());
    *description = self->FindEvent(path);
    // On a miss the caller's pointer has been set to null, unlike on InvalidParam, where it is not
    // written. The other three look-ups of events and buses below behave the same way. The object
    // found belongs to its bank and stops being live when that bank is unloaded.
    return *description != nullptr ? Result::Ok : Result::NotFound;
}
Result System::getEventByID(const Guid* id, EventDescription** description) const {
    const SoundEventSystemLocal* self = SoundEventSystemLocal::From(this);
    if (id == nullptr || description == nullptr) {
        return Result::InvalidParam;
    }
    std::lock_guard<std::recursive_mutex> lock(self->Lock());
    *description = self->FindEventById(*id);
    return *description != nullptr ? Result::Ok : Result::NotFound;
}
Result System::getBus(const char* path, Bus** bus) const {
    const SoundEventSystemLocal* self = SoundEventSystemLocal::From(this);
    if (path == nullptr || bus == nullptr) {
        return Result::InvalidParam;
    }
    std::lock_guard<std::recursive_mutex> lock(self->Lock());
    *bus = self->FindBus(path);
    return *bus != nullptr ? Result::Ok : Result::NotFound;
}
Result System::getBusByID(const Guid* id, Bus** bus) const {
    const SoundEventSystemLocal* self = SoundEventSystemLocal::From(this);
    if (id == nullptr || bus == nullptr) {
        return Result::InvalidParam;
    }
    std::lock_guard<std::recursive_mutex> lock(self->Lock());
    *bus = self->FindBusById(*id);
    return *bus != nullptr ? Result::Ok : Result::NotFound;
}
Result System::getSoundInfo(const char* key, SoundInfo* info) const {
    const SoundEventSystemLocal* self = SoundEventSystemLocal::From(this);
    if (key == nullptr || info == nullptr) {
        return Result::InvalidParam;
    }
    std::lock_guard<std::recursive_mutex> lock(self->Lock());
    return self->SoundInfo(key, info);
}
Result System::setListenerAttributes(int32_t listener, const SoundCore::Vector3* position,
                                     const SoundCore::Vector3* velocity, const SoundCore::Vector3* forward,
                                     const SoundCore::Vector3* up) {
    // The listener is state of the low-level system, so the call passes straight through and its
    // result is returned as it is; nothing in the event system changes.
    return SoundEventSystemLocal::From(this)->Core()->set3DListenerAttributes(listener, position, velocity,
                                                                              forward, up);
}

} // namespace SoundEvents

#undef SOUND_LIVE_CALL
