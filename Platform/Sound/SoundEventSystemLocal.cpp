/*
 * Loads sound banks from description files, finds their events and buses by path or id, and plays
 * instances of the events on the core sound system. Create and then Initialize come first;
 * Initialize also sets the block hook through which the core calls OnBlock, and that moves the
 * playing timelines on and starts instruments as they fall due. What the game is to be told goes
 * through Queue into mPending, and Update later runs the callbacks from there with the lock let
 * go. Banks own their events and buses, and an instance never outlives the bank of its event. A
 * registry of live objects tells whether a pointer handed out earlier still names an object of the
 * expected kind.
 */
#include "SoundEventSystemLocal.h"

#include "Core/Diagnostics/LoadRefusal.h"
#include "Core/Hash/HashMix.h"
#include "Core/Symbol.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>

using SoundCore::Result;
using SoundEvents::PlaybackState;

namespace {

// Every object handed out, by address, with its kind: a freed object's address may be taken
// again by an object of another kind, which a call through the stale pointer must not reach.
using LiveKind = SoundEventSystemLocal::LiveKind;
using LiveMap = std::map<const void*, LiveKind, std::less<const void*>,
                         SoundMemory::Allocator<std::pair<const void* const, LiveKind>>>;
// Guards only the registry, which is global and so shared by all event systems. It is a separate
// mutex from Lock(), taken for one map operation at a time.
std::mutex gSoundLiveLock;
LiveMap* gSoundLive = nullptr;

// Creates the registry on first use. Throws std::bad_alloc when memory runs out, so callers mark
// objects inside the try block that undoes their work.
void MarkLive(const void* object, LiveKind kind) {
    std::lock_guard<std::mutex> lock(gSoundLiveLock);
    if (gSoundLive == nullptr) {
        gSoundLive = SoundMemory::New<LiveMap>();
        if (gSoundLive == nullptr) {
            throw std::bad_alloc();
        }
    }
    (*gSoundLive)[object] = kind;
}

// An address that is not in the registry is ignored. DestroyInstance relies on this, since
// ReleaseInstance may already have taken the instance out.
void MarkDead(const void* object) {
    std::lock_guard<std::mutex> lock(gSoundLiveLock);
    if (gSoundLive != nullptr) {
        gSoundLive->erase(object);
        if (gSoundLive->empty()) {
            // Nothing live: give the registry's memory back to the pool.
            SoundMemory::Delete(gSoundLive);
            gSoundLive = nullptr;
        }
    }
}

// Decibels of amplitude: 0 dB gives 1, -20 dB gives 0.1 and 6 dB about 2.
float DbToGain(float db) {
    return std::pow(10.0f, db / 20.0f);
}

// Rounds to the nearest frame at the core's rate, not at a file's own rate. Were kSampleRate
// 48000, 0.5 seconds would give 24000.
uint64_t SecondsToFrames(double seconds) {
    return static_cast<uint64_t>(std::llround(seconds * SoundCore::System::kSampleRate));
}

const char* kIntensityName = "Intensity";
const char* kStopTriggerName = "Stop Trigger";

// The index also addresses SoundInstanceLocal::mParameters, which CreateInstance fills in the same
// order. The first exact match counts, and -1 means the event has no such parameter.
int32_t ParameterIndex(const SoundBankEvent& event, const char* name) {
    for (size_t i = 0; i < event.mParameters.size(); ++i) {
        if (event.mParameters[i].mName == name) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// Enters object under key unless the entry there is its own bank's: a later bank answers for a
// key, and within a bank the first object of a path does.
template <typename Index, typename Key, typename Object>
void Enter(Index& index, const Key& key, Object* object) {
    // try_emplace changes nothing when the key is present, so the entry already there can be
    // compared by bank. That reads the old object, which means an index must never hold a freed
    // one. Only the object is replaced; the key stays the one first entered.
    auto [it, inserted] = index.try_emplace(key, object);
    if (!inserted && it->second->mpBank != object->mpBank) {
        it->second = object;
    }
}

// The view does not own its characters, so it is good only while the bank's string lives
// unchanged.
std::string_view PathOf(const SoundString& path) {
    return std::string_view(path.data(), path.size());
}

// Lets the bank reader accept buses that banks loaded earlier have defined. It takes no lock of
// its own, and LoadBank holds it while the reader runs.
bool BusExistsInSystem(const char* path, void* user) {
    return static_cast<SoundEventSystemLocal*>(user)->FindBus(path) != nullptr;
}

} // namespace

// False for null, for an address not in the registry and for a live object of another kind. The
// answer describes the moment of the call, as the registry lock is given up on return.
bool SoundEventSystemLocal::IsLive(const void* object, LiveKind kind) {
    std::lock_guard<std::mutex> lock(gSoundLiveLock);
    if (object == nullptr || gSoundLive == nullptr) {
        return false;
    }
    const auto it = gSoundLive->find(object);
    return it != gSoundLive->end() && it->second == kind;
}

SoundEventSystemLocal::~SoundEventSystemLocal() {
    Release();
}

Result SoundEventSystemLocal::Create() {
    SoundCore::System* core = nullptr;
    const Result result = SoundCore::System::create(&core);
    if (result != Result::Ok) {
        return result;
    }
    mpCore = SoundSystemLocal::From(core);
    return Result::Ok;
}

Result SoundEventSystemLocal::Initialize(int32_t maxChannels, uint32_t coreFlags, uint32_t blockFrames) {
    try {
        // Queue never grows a list, so the room is made here. Both lists need it because Update
        // swaps them, and each takes its turn as mPending.
        mPending.reserve(256);
        mRunning.reserve(256);
    } catch (const std::bad_alloc&) {
        return Result::OutOfMemory;
    }
    const Result result = mpCore->Init(maxChannels, coreFlags, blockFrames);
    if (result == Result::Ok) {
        mpCore->SetBlockHook(&SoundEventSystemLocal::OnBlock, this);
    }
    return result;
}

// May be called again: with mpCore null it does nothing, which is how the destructor can follow an
// explicit Release.
Result SoundEventSystemLocal::Release() {
    if (mpCore == nullptr) {
        return Result::Ok;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        // The hook goes first, so that no further block is sent to instances that are about to be
        // destroyed.
        mpCore->SetBlockHook(nullptr, nullptr);
        // Instances go before banks because they point at the banks' events, and the core is
        // released last because stopping channels and freeing groups and sounds goes through it.
        while (!mInstances.empty()) {
            DestroyInstance(mInstances.back());
        }
        // Every bank goes: the look-ups are emptied once instead of rebuilt after each.
        mbReleasingBanks = true;
        while (!mBanks.empty()) {
            UnloadBank(mBanks.back());
        }
        mbReleasingBanks = false;
        // Swapping with an empty temporary gives the memory back, where clear() would keep the
        // capacity.
        SoundVector<SoundInstanceLocal*>().swap(mInstances);
        SoundVector<SoundBankLocal*>().swap(mBanks);
        SoundVector<PendingEvent>().swap(mPending);
        SoundVector<PendingEvent>().swap(mRunning);
    }
    mpCore->release();
    mpCore = nullptr;
    return Result::Ok;
}

// A bank loaded without a directory in its name uses its file names as they are. Otherwise the
// name becomes the bank's location, a slash and the CRC of the file string in hexadecimal: a CRC
// of 0x1a2b in a bank from "music" gives "music/1a2b". The buffer has ample room, as a 64-bit
// value takes at most 16 digits.
SoundString SoundEventSystemLocal::FileName(const SoundBankLocal* bank, const SoundString& file) const {
    if (bank->mLocation.empty()) {
        return file;
    }
    char name[64];
    std::snprintf(name, sizeof(name), "/%" PRIx64,
                  Symbol(std::string_view(file.data(), file.size())).GetCRC());
    return bank->mLocation + name;
}

// --- Banks ---

Result SoundEventSystemLocal::RefuseBank(Result result, const char* reason) {
    // A file that was read and refused says why for the load in progress, whose loader names it
    // with the file; one that is missing or unreadable is only missing.
    if (result == Result::BadFile && reason != nullptr) {
        RecordLoadRefusal("%s", reason);
    }
    // LoadBank may hold this lock already when it refuses a bank, which works because the mutex is
    // recursive.
    std::lock_guard<std::recursive_mutex> lock(Lock());
    std::snprintf(mLastBankError, sizeof(mLastBankError), "%s", reason);
    return result;
}

Result SoundEventSystemLocal::LoadBank(const char* name, SoundEvents::Bank** out) {
    if (name == nullptr || out == nullptr) {
        return RefuseBank(Result::InvalidParam, "no bank name");
    }
    *out = nullptr;
    // The hooks are copied under the lock and used after it is released, so opening and reading
    // the file does not hold up other users of the system. The lock is taken again for parsing and
    // entering the bank.
    const SoundCore::FileHooks hooks = [&] {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        return mpCore->Hooks();
    }();
    // Opening and reading are required; mClose may be null and is tested before its use below.
    if (hooks.mOpen == nullptr || hooks.mRead == nullptr) {
        return RefuseBank(Result::FileNotFound, "no file system to open it from");
    }
    void* handle = nullptr;
    uint64_t size = 0;
    Result result = hooks.mOpen(name, &size, &handle, hooks.mpUser);
    if (result != Result::Ok) {
        return RefuseBank(result, result == Result::FileNotFound ? "the file was not found"
                                                                 : "the file could not be opened");
    }
    const char* reason = nullptr;
    char* text = nullptr;
    uint64_t got = 0;
    // The limit also bounds the allocation and keeps every later read size within 32 bits.
    if (size == 0 || size > SoundBankReader::kMaxTextBytes) {
        result = Result::BadFile;
        reason = "the description is empty or larger than 16 MiB";
    } else if ((text = static_cast<char*>(SoundMemory::Alloc(size))) == nullptr) {
        result = Result::OutOfMemory;
        reason = "out of memory";
    }
    while (result == Result::Ok && got < size) {
        uint32_t done = 0;
        const uint32_t want = static_cast<uint32_t>(size - got);
        const Result read = hooks.mRead(handle, text + got, want, &done, hooks.mpUser);
        // Takes no more than was asked for, so got cannot pass size even if the hook reports more.
        // With 40 bytes wanted and 50 reported, got grows by 40.
        got += std::min(done, want);
        // The end of the file leaves result at Ok: a file shorter than its announced size goes to
        // the reader with the got bytes that arrived.
        if (read == Result::FileEof || done == 0) {
            break;
        }
        if (read != Result::Ok) {
            result = Result::BadFile;
            reason = "the file could not be read";
        }
    }
    if (hooks.mClose != nullptr) {
        hooks.mClose(handle, hooks.mpUser);
    }
    std::lock_guard<std::recursive_mutex> lock(Lock());
    SoundBankLocal* bank = nullptr;
    if (result == Result::Ok) {
        bank = SoundMemory::New<SoundBankLocal>();
        if (bank == nullptr) {
            result = Result::OutOfMemory;
            // The reader returns null on success and otherwise the reason for refusing the text.
            reason = "out of memory";
        } else if ((reason = SoundBankReader::Read(text, got, &bank->mData, &BusExistsInSystem, this)) !=
                   nullptr) {
            result = Result::BadFile;
        }
    }
    SoundMemory::Free(text);
    if (result != Result::Ok) {
        SoundMemory::Delete(bank);
        return RefuseBank(result, reason);
    }
    bank->mpSystem = this;
    try {
        // The location is everything before the first slash: "music/main.txt" gives "music", and a
        // name without a slash leaves it empty.
        const char* slash = std::strchr(name, '/');
        if (slash != nullptr) {
            bank->mLocation.assign(name, static_cast<size_t>(slash - name));
        }
        // Entered before its buses and events are made, so that a failure below can hand the
        // half-built bank to UnloadBank, which accepts only banks in mBanks.
        mBanks.push_back(bank);
        MarkLive(bank, LiveKind::kBank);
        for (const SoundBankBus& data : bank->mData.mBuses) {
            SoundBusLocal* bus = SoundMemory::New<SoundBusLocal>();
            if (bus == nullptr) {
                throw std::bad_alloc();
            }
            bus->mpBank = bank;
            // Points into the bank's own data, so mData's lists must not be changed while the bank
            // is loaded. The events below depend on this too.
            bus->mpData = &data;
            bank->mBuses.push_back(bus);
            MarkLive(bus, LiveKind::kBus);
            if (mpCore->CreateGroup(&bus->mpGroup) != Result::Ok) {
                // Whatever the core's error was, it is thrown as bad_alloc to reach the clean-up
                // below, and the caller sees OutOfMemory.
                throw std::bad_alloc();
            }
            // An empty parent means the master here. BusGroupFor would read it as "bus:/", which
            // an earlier bank may already have defined. A parent that is not found also comes back
            // as the master, and then addGroup is not called.
            GroupLocal* parent = data.mParent.empty() ? mpCore->Master() : BusGroupFor(data.mParent);
            if (parent != nullptr && parent != mpCore->Master()) {
                parent->addGroup(bus->mpGroup);
            }
            // Entered at once: the buses after it may name it as their parent.
            Enter(mBusesById, data.mId, bus);
            Enter(mBusesByPath, PathOf(data.mPath), bus);
        }
        for (const SoundBankEvent& data : bank->mData.mEvents) {
            SoundEventLocal* event = SoundMemory::New<SoundEventLocal>();
            if (event == nullptr) {
                throw std::bad_alloc();
            }
            event->mpBank = bank;
            event->mpData = &data;
            bank->mEvents.push_back(event);
            MarkLive(event, LiveKind::kEvent);
            // One sound and one length for each instrument, under the instrument's index. They
            // stay null and 0 until the sample data is loaded or the lengths are measured.
            event->mSounds.assign(data.mInstruments.size(), nullptr);
            event->mLengths.assign(data.mInstruments.size(), 0);
            Enter(mEventsById, data.mId, event);
            Enter(mEventsByPath, PathOf(data.mPath), event);
        }
    } catch (const std::bad_alloc&) {
        // Nothing half-loaded: take back what was made.
        if (!mBanks.empty() && mBanks.back() == bank) {
            UnloadBank(bank);
        } else {
            SoundMemory::Delete(bank);
        }
        return RefuseBank(Result::OutOfMemory, "out of memory");
    }
    // Gives the new groups their volume, including what snapshots already playing from other banks
    // set for these buses.
    ApplyBusLevels();
    mLastBankError[0] = 0;
    *out = bank;
    return Result::Ok;
}

Result SoundEventSystemLocal::UnloadBank(SoundBankLocal* bank) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    // The address is only compared until it is found, so a bank that is no longer loaded yields
    // InvalidHandle without being read.
    const auto it = std::find(mBanks.begin(), mBanks.end(), bank);
    if (it == mBanks.end()) {
        return Result::InvalidHandle;
    }
    for (SoundEventLocal* event : bank->mEvents) {
        // Runs from the back because DestroyInstance erases from mInstances. The instances must go
        // before the sounds that their channels play and before the bus groups that theirs hang
        // from.
        for (size_t i = mInstances.size(); i-- > 0;) {
            if (mInstances[i]->mpEvent == event) {
                DestroyInstance(mInstances[i]);
            }
        }
        event->mSounds.resize(event->mpData->mInstruments.size());
        for (SoundLocal*& sound : event->mSounds) {
            if (sound != nullptr) {
                mpCore->ReleaseSound(sound);
                sound = nullptr;
            }
        }
        MarkDead(event);
        SoundMemory::Delete(event);
    }
    // Newest first: children go before their parents, each from the back of the lists.
    for (size_t i = bank->mBuses.size(); i-- > 0;) {
        SoundBusLocal* bus = bank->mBuses[i];
        if (bus->mpGroup != nullptr) {
            mpCore->ReleaseGroup(bus->mpGroup);
        }
        MarkDead(bus);
        SoundMemory::Delete(bus);
    }
    mBanks.erase(it);
    MarkDead(bank);
    SoundMemory::Delete(bank);
    // The indexes still name the objects just freed, so they are emptied or rebuilt before the
    // lock is released. A rebuild also brings back objects of other banks that this bank had
    // replaced under the same path or id.
    if (mbReleasingBanks) {
        ClearIndexes();
    } else {
        try {
            RebuildIndexes();
        } catch (const std::bad_alloc&) {
            // No memory to enter the banks left: they answer nothing until the next load or
            // unload (a look-up never names a freed object).
            ClearIndexes();
        }
    }
    return Result::Ok;
}

// --- Look-ups ---

size_t SoundEventSystemLocal::GuidHash::operator()(const SoundEvents::Guid& id) const {
    uint64_t low = 0;
    uint64_t high = 0;
    static_assert(sizeof(id) == 16, "a GUID is 16 bytes");
    // Copies the bytes out because a Guid need not be aligned for 64-bit reads. Both halves take
    // part and the product is shifted after the multiplication, so equal ids hash equally whatever
    // their field layout.
    std::memcpy(&low, &id, 8);
    std::memcpy(&high, reinterpret_cast<const unsigned char*>(&id) + 8, 8);
    return static_cast<size_t>((low ^ (high * kGoldenRatio64)) * 0xBF58476D1CE4E5B9ull >> 7);
}

void SoundEventSystemLocal::IndexBank(SoundBankLocal* bank) {
    for (SoundEventLocal* event : bank->mEvents) {
        Enter(mEventsById, event->mpData->mId, event);
        Enter(mEventsByPath, PathOf(event->mpData->mPath), event);
    }
    for (SoundBusLocal* bus : bank->mBuses) {
        Enter(mBusesById, bus->mpData->mId, bus);
        Enter(mBusesByPath, PathOf(bus->mpData->mPath), bus);
    }
}

void SoundEventSystemLocal::ClearIndexes() {
    mEventsById.clear();
    mEventsByPath.clear();
    mBusesById.clear();
    mBusesByPath.clear();
}

// Goes through mBanks in load order, since Enter lets a later bank win. Entering may throw
// std::bad_alloc, and UnloadBank answers that by clearing the indexes again.
void SoundEventSystemLocal::RebuildIndexes() {
    ClearIndexes();
    for (SoundBankLocal* bank : mBanks) {
        IndexBank(bank);
    }
}

// The path must not be null, as a string_view is made from it. The match is exact.
SoundEventLocal* SoundEventSystemLocal::FindEvent(const char* path) const {
    const auto it = mEventsByPath.find(std::string_view(path));
    return it != mEventsByPath.end() ? it->second : nullptr;
}

SoundEventLocal* SoundEventSystemLocal::FindEventById(const SoundEvents::Guid& id) const {
    const auto it = mEventsById.find(id);
    return it != mEventsById.end() ? it->second : nullptr;
}

SoundBusLocal* SoundEventSystemLocal::FindBus(const char* path) const {
    const auto it = mBusesByPath.find(std::string_view(path));
    return it != mBusesByPath.end() ? it->second : nullptr;
}

SoundBusLocal* SoundEventSystemLocal::FindBusById(const SoundEvents::Guid& id) const {
    const auto it = mBusesById.find(id);
    return it != mBusesById.end() ? it->second : nullptr;
}

// An empty path stands for "bus:/". An unknown bus, or one without a group yet, falls back to the
// master, so callers need no null test for a missing bus.
GroupLocal* SoundEventSystemLocal::BusGroupFor(const SoundString& path) const {
    SoundBusLocal* bus = FindBus(path.empty() ? "bus:/" : path.c_str());
    return bus != nullptr && bus->mpGroup != nullptr ? bus->mpGroup : mpCore->Master();
}

Result SoundEventSystemLocal::SoundInfo(const char* key, SoundEvents::SoundInfo* info) const {
    // Searches the newest bank first, so its entry for a key hides those of older banks.
    for (size_t b = mBanks.size(); b-- > 0;) {
        for (const auto& [k, file] : mBanks[b]->mData.mAudioTable) {
            if (k == key) {
                const SoundString name = FileName(mBanks[b], file);
                std::snprintf(mSoundInfoName, sizeof(mSoundInfoName), "%s", name.c_str());
                // Points into one buffer of the system, so the name holds only until the next
                // successful call. A name too long for the buffer is cut.
                info->mName = mSoundInfoName;
                info->mMode = 0;
                return Result::Ok;
            }
        }
    }
    return Result::NotFound;
}

// --- Sample data and lengths ---

Result SoundEventSystemLocal::LoadSampleData(SoundEventLocal* event) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    const auto& instruments = event->mpData->mInstruments;
    for (size_t i = 0; i < instruments.size(); ++i) {
        // Sounds loaded already are kept, so a call after a failure goes on with those still
        // missing. The loaded flag is set only when all are there.
        if (event->mSounds[i] != nullptr) {
            continue;
        }
        SoundCore::Sound* sound = nullptr;
        const Result result = mpCore->CreateSound(FileName(event->mpBank, instruments[i].mFile).c_str(),
                                                  SoundCore::kModeLoopOff, &sound, nullptr, nullptr);
        if (result != Result::Ok) {
            return result;
        }
        event->mSounds[i] = static_cast<SoundLocal*>(sound);
        // Lengths are kept in frames at the core's rate, the unit of the timeline, and not in the
        // file's frames: 22050 frames at 44100 Hz are 0.5 seconds, or half of kSampleRate.
        event->mLengths[i] =
            SecondsToFrames(double(event->mSounds[i]->mInfo.mFrames) / event->mSounds[i]->mInfo.mRate);
    }
    event->mbLengthsKnown = true;
    event->mbSampleDataLoaded = true;
    return Result::Ok;
}

// Gives NotReady while an instance of the event has not stopped, since its channels may be playing
// these sounds. The slots are set to null but kept for a later load, and the measured lengths stay
// valid.
Result SoundEventSystemLocal::UnloadSampleData(SoundEventLocal* event) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    for (SoundInstanceLocal* instance : mInstances) {
        if (instance->mpEvent == event && instance->mState != PlaybackState::Stopped) {
            return Result::NotReady;
        }
    }
    for (SoundLocal*& sound : event->mSounds) {
        if (sound != nullptr) {
            mpCore->ReleaseSound(sound);
            sound = nullptr;
        }
    }
    event->mbSampleDataLoaded = false;
    return Result::Ok;
}

// Finds the lengths without keeping sample data: each file is opened with kModeOpenOnly, its frame
// count and rate are read, and the sound is released. The result is remembered, so later calls
// open no files.
Result SoundEventSystemLocal::MeasureLengths(SoundEventLocal* event) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    if (event->mbLengthsKnown) {
        return Result::Ok;
    }
    const auto& instruments = event->mpData->mInstruments;
    for (size_t i = 0; i < instruments.size(); ++i) {
        SoundCore::Sound* sound = nullptr;
        const Result result = mpCore->CreateSound(FileName(event->mpBank, instruments[i].mFile).c_str(),
                                                  SoundCore::kModeOpenOnly, &sound, nullptr, nullptr);
        if (result != Result::Ok) {
            return result;
        }
        SoundLocal* local = static_cast<SoundLocal*>(sound);
        event->mLengths[i] = SecondsToFrames(double(local->mInfo.mFrames) / local->mInfo.mRate);
        mpCore->ReleaseSound(local);
    }
    event->mbLengthsKnown = true;
    return Result::Ok;
}

// --- Instances ---

Result SoundEventSystemLocal::CreateInstance(SoundEventLocal* event, SoundEvents::EventInstance** out) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    SoundInstanceLocal* instance = SoundMemory::New<SoundInstanceLocal>();
    if (instance == nullptr) {
        return Result::OutOfMemory;
    }
    try {
        instance->mpEvent = event;
        const SoundBankEvent& data = *event->mpData;
        for (const SoundBankParameter& parameter : data.mParameters) {
            instance->mParameters.push_back(parameter.mDefault);
        }
        if (data.mbSnapshot && ParameterIndex(data, kIntensityName) < 0) {
            // A snapshot without its own "Intensity" parameter applies in full.
            instance->mParameters.push_back(100.0f);
        }
        instance->mStarted.assign(data.mInstruments.size(), 0);
        instance->mChannels.assign(data.mInstruments.size(), 0);
        mInstances.push_back(instance);
        MarkLive(instance, LiveKind::kInstance);
    } catch (const std::bad_alloc&) {
        // MarkLive may throw after the instance was added to the list, so it is taken out again
        // before it is deleted.
        if (!mInstances.empty() && mInstances.back() == instance) {
            mInstances.pop_back();
        }
        SoundMemory::Delete(instance);
        return Result::OutOfMemory;
    }
    *out = instance;
    return Result::Ok;
}

// A handle of 0 means no channel. Each is set to 0 once stopped, so a second call does nothing.
void SoundEventSystemLocal::StopChannels(SoundInstanceLocal* instance) {
    for (uint32_t& handle : instance->mChannels) {
        if (handle != 0) {
            mpCore->StopChannel(handle);
            handle = 0;
        }
    }
    if (instance->mProgrammerChannel != 0) {
        mpCore->StopChannel(instance->mProgrammerChannel);
        instance->mProgrammerChannel = 0;
    }
}

// Also restarts an instance that is playing: its channels are cut and the timeline returns to 0.
// No instrument is started here; that happens in the next block, in AdvanceInstance.
Result SoundEventSystemLocal::Start(SoundInstanceLocal* instance) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    SoundEventLocal* event = instance->mpEvent;
    if (!event->mbSampleDataLoaded) {
        const Result result = LoadSampleData(event);
        if (result != Result::Ok) {
            return result;
        }
    }
    StopChannels(instance);
    // The group is made on the first start and kept for later ones. It hangs from the event's bus,
    // so the bus volume acts on all the instance's channels.
    if (instance->mpGroup == nullptr) {
        if (mpCore->CreateGroup(&instance->mpGroup) != Result::Ok) {
            return Result::OutOfMemory;
        }
        GroupLocal* bus = BusGroupFor(event->mpData->mBus);
        if (bus != mpCore->Master()) {
            bus->addGroup(instance->mpGroup);
        }
    }
    // Volume and pause may have been set before there was a group to hold them, so they are passed
    // on at each start.
    instance->mpGroup->mVolume = instance->mVolume;
    instance->mpGroup->mbPaused = instance->mbPaused;
    std::fill(instance->mStarted.begin(), instance->mStarted.end(), 0);
    instance->mbProgrammerStarted = false;
    instance->mbProgrammerAsked = false;
    instance->mbSustainReleased = false;
    instance->mPosition = 0;
    instance->mState = PlaybackState::Playing;
    instance->mbStoppedReported = false;
    Queue(instance, SoundEvents::kCallbackStarted);
    // A snapshot that starts changes the level of the buses it names.
    ApplyBusLevels();
    return Result::Ok;
}

Result SoundEventSystemLocal::Stop(SoundInstanceLocal* instance) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    StopChannels(instance);
    // Queued only when the state really changes, so stopping twice reports once. The programmer
    // sound's event goes in first and is therefore handled before the stopped event.
    if (instance->mState != PlaybackState::Stopped) {
        instance->mState = PlaybackState::Stopped;
        if (instance->mpProgrammerSound != nullptr) {
            Queue(instance, SoundEvents::kCallbackDestroyProgrammerSound);
        }
        Queue(instance, SoundEvents::kCallbackStopped);
    }
    ApplyBusLevels();
    return Result::Ok;
}

Result SoundEventSystemLocal::ReleaseInstance(SoundInstanceLocal* instance) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    // Only marks the instance. Update destroys it once it has stopped and its programmer sound has
    // been given back.
    instance->mbReleased = true;
    MarkDead(instance); // the game's handle is gone now; the instance plays on
    return Result::Ok;
}

// Takes no lock itself, so the caller must hold it. Events waiting in either list are removed
// because they point at the instance and would be read after it is freed.
void SoundEventSystemLocal::DestroyInstance(SoundInstanceLocal* instance) {
    StopChannels(instance);
    if (instance->mpGroup != nullptr) {
        mpCore->ReleaseGroup(instance->mpGroup);
    }
    const auto match = [&](const PendingEvent& p) { return p.mpInstance == instance; };
    mPending.erase(std::remove_if(mPending.begin(), mPending.end(), match), mPending.end());
    mRunning.erase(std::remove_if(mRunning.begin(), mRunning.end(), match), mRunning.end());
    mInstances.erase(std::remove(mInstances.begin(), mInstances.end(), instance), mInstances.end());
    MarkDead(instance);
    SoundMemory::Delete(instance);
}

void SoundEventSystemLocal::Queue(SoundInstanceLocal* instance, SoundEvents::CallbackType type) {
    // Never allocates, so it can be called from the block hook. An event that finds the list full
    // is dropped.
    if (mPending.size() < mPending.capacity()) {
        mPending.push_back({instance, type});
    }
}

void SoundEventSystemLocal::ReleaseSustain(SoundInstanceLocal* instance) {
    if (instance->mbSustainReleased) {
        return;
    }
    instance->mbSustainReleased = true;
    // Channels looping in the sustain region play on through its end into the tail.
    for (size_t i = 0; i < instance->mChannels.size(); ++i) {
        // Instruments that loop by their own setting are left alone and go on until they are
        // stopped.
        if (instance->mChannels[i] != 0 && !instance->mpEvent->mpData->mInstruments[i].mbLoop) {
            mpCore->WithChannel(instance->mChannels[i], [](SoundSystemLocal::ChannelSlot& slot) {
                slot.mLoopCount = 0;
                return Result::Ok;
            });
        }
    }
}

Result SoundEventSystemLocal::SetParameter(SoundInstanceLocal* instance, const char* name, float value) {
    // Infinities and NaN are refused first, since std::clamp would let a NaN through to the mixing
    // values.
    if (!std::isfinite(value)) {
        return Result::InvalidParam;
    }
    std::lock_guard<std::recursive_mutex> lock(Lock());
    const SoundBankEvent& data = *instance->mpEvent->mpData;
    int32_t index = ParameterIndex(data, name);
    // The Intensity entry added by CreateInstance has no range in the data, so the value is stored
    // as given and limited to 0-100 when ApplyBusLevels uses it.
    if (index < 0 && data.mbSnapshot && std::strcmp(name, kIntensityName) == 0) {
        index = static_cast<int32_t>(instance->mParameters.size()) - 1;
    } else if (index < 0) {
        return Result::NotFound;
    } else {
        value = std::clamp(value, data.mParameters[index].mMinimum, data.mParameters[index].mMaximum);
    }
    instance->mParameters[static_cast<size_t>(index)] = value;
    // Tested after clamping: a value that the parameter's range brings down to 0 does not release
    // the sustain.
    if (std::strcmp(name, kStopTriggerName) == 0 && value > 0.0f) {
        ReleaseSustain(instance);
    }
    ApplyBusLevels();
    return Result::Ok;
}

// --- The timeline, once per block ---

void SoundEventSystemLocal::OnBlock(void* user, uint32_t frames) {
    SoundEventSystemLocal* self = static_cast<SoundEventSystemLocal*>(user);
    // AdvanceInstance only marks instances as stopped and never removes them, so the list keeps
    // its length during the loop.
    for (size_t i = 0; i < self->mInstances.size(); ++i) {
        self->AdvanceInstance(self->mInstances[i], frames);
    }
}

void SoundEventSystemLocal::AdvanceInstance(SoundInstanceLocal* instance, uint32_t frames) {
    // The timeline of a paused instance stands still, so it resumes at the frame where it was
    // paused.
    if (instance->mState == PlaybackState::Stopped || instance->mbPaused) {
        return;
    }
    SoundEventLocal* event = instance->mpEvent;
    const SoundBankEvent& data = *event->mpData;
    if (data.mbSnapshot) {
        return; // a snapshot plays until it is stopped
    }
    const float distance = [&] {
        const SoundCore::Vector3& l = mpCore->ListenerPosition();
        const SoundCore::Vector3& p = instance->mPosition3D;
        return std::sqrt((p.x - l.x) * (p.x - l.x) + (p.y - l.y) * (p.y - l.y) + (p.z - l.z) * (p.z - l.z));
    }();
    for (size_t i = 0; i < data.mParameters.size(); ++i) {
        // Parameters of this type follow the listener, so a value the game sets for one lasts only
        // until the next block in which the instance advances.
        if (data.mParameters[i].mType == SoundEvents::ParameterType::Distance) {
            instance->mParameters[i] =
                std::clamp(distance, data.mParameters[i].mMinimum, data.mParameters[i].mMaximum);
        }
    }
    // This block covers the frames from up to, but not including, to. What starts exactly at to
    // belongs to the next block.
    const uint64_t from = instance->mPosition;
    const uint64_t to = from + frames;
    const bool sustaining = data.mbHasSustain && !instance->mbSustainReleased;
    const uint64_t sustainStart = SecondsToFrames(data.mSustainStart);
    const uint64_t sustainEnd = SecondsToFrames(data.mSustainEnd);
    for (size_t i = 0; i < data.mInstruments.size(); ++i) {
        const SoundBankInstrument& instrument = data.mInstruments[i];
        const uint64_t start = SecondsToFrames(instrument.mStart);
        if (instance->mStarted[i] || start >= to) {
            continue;
        }
        // Marked before the gate is tested, so the gate is read once, at the instrument's start.
        // One that is gated out or fails to play is not tried again in this run.
        instance->mStarted[i] = 1;
        if (!instrument.mGateParameter.empty()) {
            const int32_t p = ParameterIndex(data, instrument.mGateParameter.c_str());
            // A gate that names no parameter of the event is tested with 0. Both limits belong to
            // the open range.
            const float value = p >= 0 ? instance->mParameters[static_cast<size_t>(p)] : 0.0f;
            if (value < instrument.mGateMinimum || value > instrument.mGateMaximum) {
                continue;
            }
        }
        SoundLocal* sound = event->mSounds[i];
        SoundCore::Channel channel;
        // Places the start inside the block: with from 1000, 512 frames and a start at 1200, the
        // sound begins 200 frames in.
        const uint32_t delay = start > from ? static_cast<uint32_t>(start - from) : 0;
        if (sound == nullptr ||
            mpCore->PlaySoundDelayed(sound, instance->mpGroup, false, delay, &channel) != Result::Ok) {
            continue;
        }
        const uint32_t handle = SoundSystemLocal::ChannelHandle(channel);
        instance->mChannels[i] = handle;
        const uint32_t rate = sound->mInfo.mRate;
        mpCore->WithChannel(handle, [&](SoundSystemLocal::ChannelSlot& slot) {
            slot.mVolume = DbToGain(instrument.mVolumeDb);
            if (instrument.mbLoop) {
                slot.mMode = (slot.mMode & ~SoundCore::kModeLoopOff) | SoundCore::kModeLoopNormal;
                // -1 loops without end. Such an instrument keeps the event from finishing on its
                // own.
                slot.mLoopCount = -1;
            } else if (sustaining && start <= sustainStart && start + event->mLengths[i] >= sustainEnd) {
                // The instrument covers the sustain region: it loops there until the cue.
                slot.mMode = (slot.mMode & ~SoundCore::kModeLoopOff) | SoundCore::kModeLoopNormal;
                slot.mLoopCount = -1;
                // Timeline frames are converted into the file's frames, measured from the
                // instrument's start. With kSampleRate 48000, a 44100 Hz file starting at 0 and a
                // region from 48000 to 96000, the loop runs from 44100 to 88199; the end is
                // inclusive and limited to the file's last frame.
                slot.mLoopStart = (sustainStart - start) * rate / SoundCore::System::kSampleRate;
                const uint64_t end = (sustainEnd - start) * rate / SoundCore::System::kSampleRate;
                slot.mLoopEnd = std::min<uint64_t>(end > 0 ? end - 1 : 0, sound->mInfo.mFrames - 1);
            }
            if (data.mb3D) {
                slot.mMode |= SoundCore::kMode3D;
                slot.mMinDistance = data.mMinDistance;
                slot.mMaxDistance = data.mMaxDistance;
                slot.mPosition = instance->mPosition3D;
            }
            return Result::Ok;
        });
    }
    if (data.mbHasProgrammer && !instance->mbProgrammerStarted &&
        SecondsToFrames(data.mProgrammer.mStart) < to) {
        instance->mbProgrammerStarted = true;
        // Stays set until Update has dealt with the request, so the instance cannot end while the
        // game has yet to supply the sound.
        instance->mbProgrammerAsked = true;
        Queue(instance, SoundEvents::kCallbackCreateProgrammerSound);
    }
    instance->mPosition = to;
    // Wraps the timeline to keep it in the region: with a region from 1000 to 5000, position 5100
    // becomes 1100. mStarted is not cleared, because the instruments covering the region are
    // already looping on their channels and must not start twice. An empty region never wraps.
    if (sustaining && sustainEnd > sustainStart && instance->mPosition >= sustainEnd) {
        instance->mPosition -= sustainEnd - sustainStart;
        instance->mState = PlaybackState::Sustaining;
    } else if (!sustaining && instance->mState == PlaybackState::Sustaining) {
        instance->mState = PlaybackState::Playing;
    }
    // 3D channels follow the instance.
    bool anyPlaying = false;
    auto follow = [&](uint32_t& handle) {
        if (handle == 0) {
            return;
        }
        const Result r = mpCore->WithChannel(handle, [&](SoundSystemLocal::ChannelSlot& slot) {
            if (data.mb3D) {
                slot.mPosition = instance->mPosition3D;
            }
            return Result::Ok;
        });
        // InvalidHandle means that the channel is gone, so the handle is forgotten. Any other
        // result counts as still playing.
        if (r == Result::InvalidHandle) {
            handle = 0;
        } else {
            anyPlaying = true;
        }
    };
    for (uint32_t& handle : instance->mChannels) {
        follow(handle);
    }
    follow(instance->mProgrammerChannel);
    // An event with no instruments and no programmer sound passes this test at once and stops in
    // its first block.
    const bool allStarted =
        std::all_of(instance->mStarted.begin(), instance->mStarted.end(), [](uint8_t s) { return s != 0; }) &&
        (!data.mbHasProgrammer || instance->mbProgrammerStarted);
    // The end: everything started has finished, and no programmer sound is still being asked for.
    if (allStarted && !anyPlaying && !instance->mbProgrammerAsked) {
        instance->mState = PlaybackState::Stopped;
        if (instance->mpProgrammerSound != nullptr) {
            Queue(instance, SoundEvents::kCallbackDestroyProgrammerSound);
        }
        Queue(instance, SoundEvents::kCallbackStopped);
    }
}

// Works out every level from the start instead of adjusting the last one, so nothing accumulates.
// It has to be called after each change to a snapshot's state or intensity, or to the set of
// buses.
void SoundEventSystemLocal::ApplyBusLevels() {
    // Each bus: its own level, the game's volume, and every playing snapshot's level for it in
    // proportion to the snapshot's intensity (0-100), all in decibels.
    for (SoundBankLocal* bank : mBanks) {
        for (SoundBusLocal* bus : bank->mBuses) {
            float db = bus->mpData->mVolumeDb;
            for (SoundInstanceLocal* instance : mInstances) {
                const SoundBankEvent& data = *instance->mpEvent->mpData;
                if (!data.mbSnapshot || instance->mState == PlaybackState::Stopped) {
                    continue;
                }
                const int32_t p = ParameterIndex(data, kIntensityName);
                const float intensity =
                    p >= 0 ? instance->mParameters[static_cast<size_t>(p)] : instance->mParameters.back();
                for (const auto& [path, level] : data.mBusLevels) {
                    if (path == bus->mpData->mPath) {
                        // A bus at -6 dB under a snapshot level of -20 at intensity 50 ends at -16
                        // dB, a gain of about 0.16. Several instances of one snapshot add up.
                        db += level * std::clamp(intensity, 0.0f, 100.0f) / 100.0f;
                    }
                }
            }
            if (bus->mpGroup != nullptr) {
                bus->mpGroup->mVolume = bus->mUserVolume * DbToGain(db);
            }
        }
    }
}

Result SoundEventSystemLocal::Update() {
    const Result result = mpCore->Update();
    if (result != Result::Ok) {
        return result;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        mRunning.clear();
        // Takes the whole list at once and leaves mPending empty with its room reserved. Events
        // queued while the callbacks run wait for the next Update.
        mRunning.swap(mPending);
    }
    // Callbacks run without the lock; an instance destroyed meanwhile is taken out of mRunning.
    for (size_t i = 0; i < mRunning.size(); ++i) {
        std::unique_lock<std::recursive_mutex> lock(Lock());
        // Copied because mRunning may change while the lock is released for the callback.
        const PendingEvent pending = mRunning[i];
        SoundInstanceLocal* instance = pending.mpInstance;
        const SoundEvents::EventCallback callback = instance->mCallback;
        const bool wanted = callback != nullptr && (instance->mCallbackMask & pending.mType) != 0;
        if (pending.mType == SoundEvents::kCallbackCreateProgrammerSound) {
            SoundEvents::ProgrammerSoundProperties properties;
            properties.mName = instance->mpEvent->mpData->mProgrammer.mName.c_str();
            if (wanted) {
                lock.unlock();
                callback(pending.mType, instance, &properties);
                lock.lock();
            }
            // The state is read again after the callback, as the instance may have been stopped
            // while the lock was free. A sound is then not started.
            if (properties.mpSound != nullptr && instance->mState != PlaybackState::Stopped) {
                instance->mpProgrammerSound = properties.mpSound;
                SoundCore::Channel channel;
                if (mpCore->PlaySoundDelayed(static_cast<SoundLocal*>(properties.mpSound), instance->mpGroup,
                                             false, 0, &channel) == Result::Ok) {
                    instance->mProgrammerChannel = SoundSystemLocal::ChannelHandle(channel);
                    mpCore->WithChannel(
                        instance->mProgrammerChannel, [&](SoundSystemLocal::ChannelSlot& slot) {
                            slot.mVolume = DbToGain(instance->mpEvent->mpData->mProgrammer.mVolumeDb);
                            return Result::Ok;
                        });
                }
            }
            // Cleared whether or not a sound came, so that the instance may end from now on.
            instance->mbProgrammerAsked = false;
            continue;
        }
        if (pending.mType == SoundEvents::kCallbackDestroyProgrammerSound) {
            SoundEvents::ProgrammerSoundProperties properties;
            properties.mName = instance->mpEvent->mpData->mProgrammer.mName.c_str();
            properties.mpSound = instance->mpProgrammerSound;
            // Cleared even when no callback wants the event, since a sound still set here would
            // keep a released instance from being destroyed below.
            instance->mpProgrammerSound = nullptr;
            if (wanted && properties.mpSound != nullptr) {
                lock.unlock();
                callback(pending.mType, instance, &properties);
                lock.lock();
            }
            continue;
        }
        if (pending.mType == SoundEvents::kCallbackStopped) {
            instance->mbStoppedReported = true;
        }
        if (wanted) {
            lock.unlock();
            callback(pending.mType, instance, nullptr);
            lock.lock();
        }
    }
    std::lock_guard<std::recursive_mutex> lock(Lock());
    mRunning.clear();
    // Destroys only after the callbacks have run, and from the back because DestroyInstance erases
    // from the list. An instance the game has not released stays and can be started again.
    for (size_t i = mInstances.size(); i-- > 0;) {
        SoundInstanceLocal* instance = mInstances[i];
        if (instance->mbReleased && instance->mState == PlaybackState::Stopped &&
            instance->mpProgrammerSound == nullptr) {
            DestroyInstance(instance);
        }
    }
    return Result::Ok;
}
