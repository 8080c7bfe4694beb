/*
 * Opens sounds through the sound layer without blocking, shares each one under its key by a
 * reference count, and releases the file when the count runs out. A request makes an entry and a
 * retention record, the layer's callback turns the entry ready or failed, and channels then take
 * the playable sound. Update does the postponed work in a fixed order: it ends retention, retries
 * refused releases, sweeps released entries, then works through the queued probes and event
 * samples. Banks are counted apart, by their owners, and a change to them leads to a rebuild of
 * the guid maps in the next Update. Attach has to come first, since without the core system
 * requests and updates return at once.
 */
#include "SoundLoader.h"

#include "Core/Diagnostics/LoadRefusal.h"
#include "Core/Thread/SleepMilliseconds.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLoadRefusal.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "SoundGuidMaps.h"
#include "SoundHooks.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace {

using SoundCore::Result;

// Open modes: every sound loops over its whole length (channels choose their loop count) and
// opens on the file thread; preloads open the header only.
constexpr uint32_t kOpenMemory =
    SoundCore::kModeLoopNormal | SoundCore::kMode2D | SoundCore::kModeNonBlocking;
constexpr uint32_t kOpenStream = kOpenMemory | SoundCore::kModeStream;
constexpr uint32_t kOpenProbe =
    SoundCore::kModeStream | SoundCore::kModeOpenOnly | SoundCore::kModeNonBlocking;

// Without a cache the clock stands at 0 and no retention ends by time, because an expiry of 0 or
// more is never below 0.
float CacheNow() {
    HandleObjectCache* cache = HandleObjectCache::Get();
    return cache != nullptr ? cache->mfPublishedClock.load() : 0.0f;
}

// The frames in this loader are preload batches, not rendered frames.
int32_t CacheFrame() {
    return HandleObjectCache::GetPreloadBatch();
}

// "<location>/<name>", each Symbol in hexadecimal: the form the file hooks read back.
void LayerFileName(char (&text)[40], const Symbol& location, const Symbol& name) {
    // The longest name is 16 digits, the slash, 16 digits and the terminator, 34 characters, so 40
    // is enough.
    std::snprintf(text, sizeof(text), "%" PRIx64 "/%" PRIx64, location.GetCRC(), name.GetCRC());
}

// The layer allows releasing a sound once its open has ended, well or not.
bool OpenEnded(SoundCore::Sound* sound) {
    // A failed query counts as ended too, so the loops that wait on this also leave when the layer
    // reports an error for the sound.
    SoundCore::OpenState state = SoundCore::OpenState::Loading;
    return sound->getOpenState(&state) != Result::Ok || state != SoundCore::OpenState::Loading;
}

} // namespace

SoundLoader::SoundLoader() {
    mClock.mpNow = &CacheNow;
    mClock.mpFrame = &CacheFrame;
}

SoundLoader::~SoundLoader() {
    // Sounds and banks still held are given back to the layer here, so the attached systems must
    // still exist at that point.
    Clear();
}

// Only stores the pointers. Sounds opened on an earlier system stay in the entries, so they have
// to be released before the systems are exchanged.
void SoundLoader::Attach(SoundCore::System* core, SoundEvents::System* studio, SoundGuidMaps* guidMaps) {
    mpCore = core;
    mpStudio = studio;
    mpGuidMaps = guidMaps;
}

float SoundLoader::Now() const {
    return mClock.mpNow != nullptr ? mClock.mpNow() : 0.0f;
}

int32_t SoundLoader::Frame() const {
    return mClock.mpFrame != nullptr ? mClock.mpFrame() : 0;
}

SoundLoader::Entry* SoundLoader::Find(const SoundLoaderKey& key) {
    const auto it = mEntries.find(key);
    return it != mEntries.end() ? &it->second : nullptr;
}

const SoundLoader::Entry* SoundLoader::Find(const SoundLoaderKey& key) const {
    const auto it = mEntries.find(key);
    return it != mEntries.end() ? &it->second : nullptr;
}

void SoundLoader::RemovePending(const SoundLoaderKey& key) {
    mPendingRelease.erase(std::remove(mPendingRelease.begin(), mPendingRelease.end(), key),
                          mPendingRelease.end());
}

// A record stands for exactly one reference on its entry, taken when the record is made; later
// calls only change its times. The later expiry wins, while start and frame are those of the last
// call: expiry 5 followed by 3 stays 5. A negative expiry means no time limit, and -1 followed by
// 5 becomes 5.
void SoundLoader::AddRetention(const SoundLoaderKey& key, Entry* entry, float start, float expiry,
                               int32_t frame) {
    auto [it, added] = mRetention.try_emplace(key);
    Retention& record = it->second;
    if (added) {
        if (entry != nullptr) {
            ++entry->mReferences;
        }
        record.mExpiry = expiry;
    } else {
        record.mExpiry = std::max(record.mExpiry, expiry);
    }
    record.mStart = start;
    record.mKeepUntilFrame = frame;
}

// The erase result makes sure the record's reference is given back once. The key must not be a
// reference into mRetention, because the erase would destroy it before Release reads it.
void SoundLoader::DropRetention(const SoundLoaderKey& key) {
    if (mRetention.erase(key) != 0) {
        Release(key, true);
    }
}

// The direct modes, kModeMemory and kModeStream, take a reference for the caller on top of the one
// held by the retention record; the probe modes leave only the record's. A first direct request
// that opens thus ends with a count of 2: the caller's Release brings it to 1 and the end of the
// retention to 0.
void SoundLoader::Request(const SoundLoaderKey& key, Mode mode, uint8_t flag, float start, float expiry,
                          int32_t frame) {
    if (mpCore == nullptr) {
        return;
    }
    const bool streamed = mode == kModeStream || mode == kModeProbeStream;
    const bool direct = mode == kModeMemory || mode == kModeStream;
    // -1 stands for the current batch. Requested in batch 7, the record is dropped by the first
    // Update that sees batch 8, unless its time ends sooner.
    if (frame == -1) {
        frame = Frame();
    }
    Entry* entry = Find(key);
    if (entry == nullptr) {
        // Update sweeps out released entries and may itself request this key through a finished
        // probe, hence the second lookup.
        Update();
        entry = Find(key);
    }
    if (entry != nullptr) {
        const bool pending =
            std::find(mPendingRelease.begin(), mPendingRelease.end(), key) != mPendingRelease.end();
        if (pending || entry->mState == kReleasePending) {
            // A new request calls off the postponed release. Left in the list, the key would have
            // its file released by the next Update, since TryRelease does not look at the count.
            RemovePending(key);
            entry->mState = entry->mpPlayable != nullptr ? kReady : kLoading;
        }
        // A file still held is not opened again, even if its open failed; only the references
        // grow. An entry without a file, after a refused open or a release not yet swept, goes on
        // to be opened anew.
        if (entry->mpFile != nullptr) {
            if (direct) {
                ++entry->mReferences;
            }
            AddRetention(key, entry, start, expiry, frame);
            return;
        }
    } else {
        // The entry's address goes to the layer as the callback's user pointer, so mEntries must
        // be a container that does not move its elements when others are added.
        entry = &mEntries[key];
    }
    entry->mpLoader = this;
    entry->mKey = key;
    entry->mFlag = flag;
    entry->mState = kLoading;
    entry->mbStreamed = streamed;
    // The record is made before the open, so a refused open still leaves an entry with one
    // reference. Its failed state can be queried until the retention ends, and then the entry is
    // released and swept.
    AddRetention(key, entry, start, expiry, frame);
    char name[40];
    LayerFileName(name, key.mLocation, key.mName);
    SoundCore::Sound* sound = nullptr;
    ++mOpenCount;
    const Result result = streamed
                              ? mpCore->createStream(name, kOpenStream, &sound, &SoundLoader::OnOpened, entry)
                              : mpCore->createSound(name, kOpenMemory, &sound, &SoundLoader::OnOpened, entry);
    if (result != Result::Ok) {
        // The layer may hand out a sound even with an error; it is released here because the entry
        // never takes it over.
        if (sound != nullptr) {
            sound->release();
        }
        // A refused open ends here: channels waiting for it fail instead of waiting forever.
        entry->mState = result == Result::OutOfMemory ? kNotLoaded : kFailed;
        return;
    }
    entry->mpFile = sound;
    // The caller's reference is counted only after the layer accepted the open, so a refused
    // direct request adds none.
    if (direct) {
        ++entry->mReferences;
    }
}

// The layer calls this when an open ends. The result passed in is ignored; the sound's own open
// state decides.
Result SoundLoader::OnOpened(SoundCore::Sound* sound, Result, void* user) {
    Entry* entry = static_cast<Entry*>(user);
    // The callback counts only while the entry still waits for this very sound. An entry already
    // marked for release, or holding another file, is left alone.
    if (entry == nullptr || entry->mState != kLoading || entry->mpFile != sound) {
        return Result::Ok;
    }
    SoundCore::OpenState state = SoundCore::OpenState::Error;
    SoundCore::Result error = sound->getOpenState(&state);
    if (error != Result::Ok || state == SoundCore::OpenState::Error) {
        // The file stays in mpFile after a failure and is released with the entry. Running out of
        // memory gets its own state so that it can be told from a broken or absent sound.
        entry->mState = error == Result::OutOfMemory ? kNotLoaded : kFailed;
        return Result::Ok;
    }
    // The layer's sounds have no sub-sounds: the file itself plays.
    entry->mpPlayable = sound;
    entry->mState = kReady;
    return Result::Ok;
}

// The reference is added only when a sound is returned, so a caller that gets null has nothing to
// release.
SoundCore::Sound* SoundLoader::GetPlayable(const SoundLoaderKey& key, bool addReference) {
    Entry* entry = Find(key);
    if (entry == nullptr || entry->mState != kReady) {
        return nullptr;
    }
    if (addReference) {
        ++entry->mReferences;
    }
    return entry->mpPlayable;
}

bool SoundLoader::IsFailed(const SoundLoaderKey& key) const {
    const Entry* entry = Find(key);
    return entry != nullptr && entry->mState == kFailed;
}

// True only after an open that ran out of memory; other errors make IsFailed true instead. An
// unknown key gives false for both.
bool SoundLoader::IsNotLoaded(const SoundLoaderKey& key) const {
    const Entry* entry = Find(key);
    return entry != nullptr && entry->mState == kNotLoaded;
}

int32_t SoundLoader::GetState(const SoundLoaderKey& key) const {
    const Entry* entry = Find(key);
    return entry != nullptr ? entry->mState : -1;
}

bool SoundLoader::IsStreamed(const SoundLoaderKey& key) const {
    const Entry* entry = Find(key);
    return entry != nullptr && entry->mbStreamed;
}

// -1 means there is no entry, while 0 is an entry that is still listed but no longer referenced.
int32_t SoundLoader::GetReferenceCount(const SoundLoaderKey& key) const {
    const Entry* entry = Find(key);
    return entry != nullptr ? entry->mReferences : -1;
}

// Goes from the name to a guid through the guid maps, then from the guid to a description through
// the studio system. The description is non-null exactly when a guid is returned, so callers need
// to test only one of them.
const SoundEvents::Guid* SoundLoader::FindEvent(const Symbol& name,
                                                SoundEvents::EventDescription** description) const {
    *description = nullptr;
    const SoundEvents::Guid* guid = mpGuidMaps != nullptr ? mpGuidMaps->FindEventGuid(name) : nullptr;
    if (guid == nullptr || mpStudio == nullptr || mpStudio->getEventByID(guid, description) != Result::Ok ||
        *description == nullptr || !(*description)->isValid()) {
        *description = nullptr;
        return nullptr;
    }
    return guid;
}

// An event has no entry and no count here: its release undoes one loading of sample data. For a
// sound the count stops at 0. Without immediately, an entry that reaches 0 keeps its file, and a
// later immediate call at 0 still releases it.
void SoundLoader::Release(const SoundLoaderKey& key, bool immediately) {
    if (key.mbEvent) {
        SoundEvents::EventDescription* description = nullptr;
        if (FindEvent(key.mName, &description) != nullptr) {
            description->unloadSampleData();
        }
        return;
    }
    Entry* entry = Find(key);
    if (entry == nullptr) {
        return;
    }
    if (entry->mReferences > 0) {
        --entry->mReferences;
    }
    // TryRelease runs only for an unused entry that is to go now. If the sound is still opening,
    // the key is listed once and Update tries again.
    if (entry->mReferences == 0 && immediately && !TryRelease(*entry)) {
        entry->mState = kReleasePending;
        if (std::find(mPendingRelease.begin(), mPendingRelease.end(), key) == mPendingRelease.end()) {
            mPendingRelease.push_back(key);
        }
    }
}

// Never waits and does not look at the reference count; false means the open is still running. The
// entry stays in mEntries as released until Update sweeps it, so loops over the map may call this
// without losing their place.
bool SoundLoader::TryRelease(Entry& entry) {
    if (entry.mpFile == nullptr) {
        entry.mState = kReleased;
        return true;
    }
    if (!OpenEnded(entry.mpFile)) {
        return false;
    }
    entry.mpFile->release();
    entry.mpFile = nullptr;
    entry.mpPlayable = nullptr;
    entry.mState = kReleased;
    return true;
}

// The waiting counterpart of TryRelease, for releases that cannot be put off. It leaves the
// reference count as it is.
void SoundLoader::ForceReleaseEntry(Entry& entry) {
    if (entry.mpFile == nullptr) {
        entry.mState = kReleased;
        return;
    }
    bool stopped = false;
    // Every channel is asked, because one may still be playing this sound when it is released.
    for (int32_t i = 0; mpCore != nullptr && i < SoundCore::System::kMaxChannels; ++i) {
        SoundCore::Channel channel;
        SoundCore::Sound* current = nullptr;
        if (mpCore->getChannel(i, &channel) == Result::Ok &&
            channel.getCurrentSound(&current) == Result::Ok && current != nullptr &&
            (current == entry.mpFile || current == entry.mpPlayable)) {
            channel.stop();
            stopped = true;
        }
    }
    // The stop takes effect, and an open in progress finishes, inside the layer's update.
    if (stopped) {
        UpdateLayer();
    }
    while (!OpenEnded(entry.mpFile)) {
        UpdateLayer();
        // Asked again after the update, so that no sleep is spent on an open that has just ended.
        if (!OpenEnded(entry.mpFile)) {
            SleepMilliseconds(1);
        }
    }
    entry.mpFile->release();
    entry.mpFile = nullptr;
    entry.mpPlayable = nullptr;
    entry.mState = kReleased;
}

// One call updates one system: the studio system if there is one, otherwise the core.
void SoundLoader::UpdateLayer() {
    if (mpStudio != nullptr) {
        mpStudio->update();
    } else if (mpCore != nullptr) {
        mpCore->update();
    }
}

// Releases the sound whatever its count. The entry remains as released until the next Update
// removes it together with its retention record.
void SoundLoader::ForceRelease(const SoundLoaderKey& key) {
    if (key.mbEvent) {
        return;
    }
    if (Entry* entry = Find(key)) {
        ForceReleaseEntry(*entry);
    }
}

// Queues a preload whose length is not known yet. UpdateProbes measures it first and then requests
// it as a stream or as a memory sound.
void SoundLoader::AddProbe(int32_t frame, const Symbol& name, const Symbol& location, float start,
                           float end) {
    Probe probe;
    probe.mName = name;
    probe.mLocation = location;
    probe.mStart = start;
    probe.mEnd = end;
    probe.mKeepUntilFrame = frame;
    mProbes.push_back(probe);
    mbProbesChanged = true;
}

void SoundLoader::AddEventSamples(int32_t frame, const Symbol& name, float start, float end) {
    EventSamples samples;
    samples.mName = name;
    samples.mStart = start;
    samples.mEnd = end;
    samples.mKeepUntilFrame = frame;
    mEventSamples.push_back(samples);
    mbEventSamplesChanged = true;
}

void SoundLoader::Update() {
    // UpdateProbes calls Request, and Request calls Update when it finds no entry. The flag stops
    // that inner run, which would otherwise change the probe list while the outer loop is walking
    // it.
    if (mbUpdating || mpCore == nullptr) {
        return;
    }
    mbUpdating = true;
    uint64_t allocated = 0;
    uint64_t highest = 0;
    SoundCore::MemoryGetStats(&allocated, &highest);
    const float now = Now();
    const int32_t frame = Frame();

    // Retention that ended: by time, or by its last preload batch having passed.
    std::vector<SoundLoaderKey> ended;
    // The keys are collected first because DropRetention erases from the map being walked. An
    // expiry of 12 survives a clock of exactly 12 and ends just after it; a record kept until
    // batch 7 ends in batch 8.
    for (const auto& [key, record] : mRetention) {
        if ((record.mExpiry >= 0.0f && record.mExpiry < now) || record.mKeepUntilFrame < frame) {
            ended.push_back(key);
        }
    }
    // Under memory pressure the preloads without an expiry go too; sounds in use keep theirs.
    if (allocated > GetMemoryBudget() || IsMemoryPressure()) {
        for (const auto& [key, record] : mRetention) {
            // Records whose time is still to come stay even under pressure. The search keeps a key
            // that has already ended from being listed twice.
            if (record.mExpiry < 0.0f && std::find(ended.begin(), ended.end(), key) == ended.end()) {
                ended.push_back(key);
            }
        }
    }
    for (const SoundLoaderKey& key : ended) {
        DropRetention(key);
    }

    // Releases the layer refused before.
    std::vector<SoundLoaderKey> pending;
    // The list is emptied before the walk, so keys refused again can be added for the next Update
    // without changing the list being read.
    pending.swap(mPendingRelease);
    for (const SoundLoaderKey& key : pending) {
        Entry* entry = Find(key);
        if (entry != nullptr && !TryRelease(*entry)) {
            mPendingRelease.push_back(key);
        }
    }

    // The sweep of released entries.
    for (auto it = mEntries.begin(); it != mEntries.end();) {
        // The sweep comes after the two release steps, so what they released goes in the same
        // Update, and before the probes, so their requests do not meet released entries. The count
        // is not checked: after ForceRelease an entry goes even with references left.
        if (it->second.mState == kReleased) {
            RemovePending(it->first);
            ForceReleaseEntry(it->second);
            // A retention record's reference goes with its entry: kept, it would stand for a
            // reference a later entry of the same sound never got, and its end would take one
            // of that entry's own.
            if (!it->first.mbEvent) {
                mRetention.erase(it->first);
            }
            it = mEntries.erase(it);
        } else {
            ++it;
        }
    }

    if (mbProbesChanged) {
        // UpdateProbes works only on the front of the list, so the earliest start must come first.
        // Equal starts keep the order in which they were added.
        std::stable_sort(mProbes.begin(), mProbes.end(),
                         [](const Probe& a, const Probe& b) { return a.mStart < b.mStart; });
        mbProbesChanged = false;
    }
    if (mbEventSamplesChanged) {
        std::stable_sort(mEventSamples.begin(), mEventSamples.end(),
                         [](const EventSamples& a, const EventSamples& b) { return a.mStart < b.mStart; });
        mbEventSamplesChanged = false;
    }
    UpdateProbes();
    UpdateEventSamples();

    // However many banks changed, the maps are built once per Update. As this follows the event
    // samples, events of a newly loaded bank are found from the next Update on. The flag is
    // lowered first, so a bank change made inside the callback is kept for the next run.
    if (mbBanksChanged) {
        mbBanksChanged = false;
        if (mpGuidMaps != nullptr) {
            mpGuidMaps->Build(mpStudio);
            if (mpMapsRebuilt != nullptr) {
                mpMapsRebuilt(mpMapsRebuiltContext);
            }
        }
    }
    ClearMemoryPressure();
    mbUpdating = false;
}

// A probe takes at least two updates: one opens the header, a later one reads the length. Probes
// still loading keep their places among the first kWorkPerUpdate, so those behind them wait.
void SoundLoader::UpdateProbes() {
    const size_t count = std::min(mProbes.size(), static_cast<size_t>(kWorkPerUpdate));
    for (size_t i = 0; i < count; ++i) {
        Probe& probe = mProbes[i];
        if (probe.mpFile == nullptr) {
            char name[40];
            LayerFileName(name, probe.mLocation, probe.mName);
            ++mOpenCount;
            if (mpCore->createStream(name, kOpenProbe, &probe.mpFile) != Result::Ok) {
                if (probe.mpFile != nullptr) {
                    probe.mpFile->release();
                    probe.mpFile = nullptr;
                }
                probe.mbDone = true;
            }
            continue;
        }
        // State starts as Error, so a failed query that writes nothing ends the probe unmeasured
        // instead of keeping it waiting.
        SoundCore::OpenState state = SoundCore::OpenState::Error;
        if (probe.mpFile->getOpenState(&state) == Result::Ok && state == SoundCore::OpenState::Loading) {
            continue;
        }
        uint32_t length = 0;
        const bool measured = state == SoundCore::OpenState::Ready &&
                              probe.mpFile->getLength(&length, SoundCore::TimeUnit::Ms) == Result::Ok;
        // The header-only file is closed before Request opens the sound again for playing. A probe
        // that could not be measured is dropped and makes no entry.
        probe.mpFile->release();
        probe.mpFile = nullptr;
        probe.mbDone = true;
        if (measured) {
            SoundLoaderKey key{probe.mName, probe.mLocation, false};
            // A sound of exactly kStreamAboveMs is still loaded into memory; one millisecond more
            // makes it a stream.
            Request(key, length > kStreamAboveMs ? kModeProbeStream : kModeProbeMemory, 0, probe.mStart,
                    probe.mEnd, probe.mKeepUntilFrame);
        }
    }
    // Finished probes are removed after the loop, since erasing inside it would shift the indices.
    mProbes.erase(std::remove_if(mProbes.begin(), mProbes.end(), [](const Probe& p) { return p.mbDone; }),
                  mProbes.end());
}

// Each queued item is handled once and then removed, including those whose event is not found.
void SoundLoader::UpdateEventSamples() {
    const size_t count = std::min(mEventSamples.size(), static_cast<size_t>(kWorkPerUpdate));
    for (size_t i = 0; i < count; ++i) {
        const EventSamples& samples = mEventSamples[i];
        SoundEvents::EventDescription* description = nullptr;
        if (FindEvent(samples.mName, &description) == nullptr) {
            continue;
        }
        // Event records share mRetention with the sounds but are set apart by the event flag and
        // an empty location. Such a record stands for one loadSampleData call, which Release
        // undoes when the record ends, so samples are not loaded again while it exists.
        const SoundLoaderKey key{samples.mName, Symbol(), true};
        const auto it = mRetention.find(key);
        if (it == mRetention.end()) {
            description->loadSampleData();
            // With -1 the samples are loaded without a record, so no expiry or batch unloads them.
            if (samples.mKeepUntilFrame != -1) {
                Retention& record = mRetention[key];
                record.mStart = samples.mStart;
                record.mExpiry = samples.mEnd;
                record.mKeepUntilFrame = samples.mKeepUntilFrame;
            }
        } else if (samples.mKeepUntilFrame != -1) {
            it->second.mKeepUntilFrame = samples.mKeepUntilFrame;
            it->second.mStart = samples.mStart;
            it->second.mExpiry = std::max(it->second.mExpiry, samples.mEnd);
        }
    }
    mEventSamples.erase(mEventSamples.begin(), mEventSamples.begin() + static_cast<std::ptrdiff_t>(count));
}

// For use after the resource locations have changed: a sound whose name now resolves to another
// location, or to none, is released whatever its count. An entry for a sound in location A goes
// once the same name is found in B first.
void SoundLoader::RecheckLocations() {
    for (auto& [key, entry] : mEntries) {
        if (key.mbEvent || entry.mState == kReleased) {
            continue;
        }
        Ptr<ResourceConcreteLocation> location = ResourceFindLocation(key.mName);
        if (location && location->GetName() == key.mLocation) {
            continue;
        }
        // Taken off the list first, so the push below cannot list the key twice.
        RemovePending(key);
        if (!TryRelease(entry)) {
            entry.mState = kReleasePending;
            mPendingRelease.push_back(key);
        }
    }
}

// Goes further than ReleaseAll: queued preloads and bank owners are forgotten too, so nothing
// comes back until it is asked for again.
void SoundLoader::Clear() {
    ReleaseAll();
    mProbes.clear();
    mEventSamples.clear();
    for (auto& [key, bank] : mBanks) {
        if (bank.mpBank != nullptr && bank.mpBank->isValid()) {
            bank.mpBank->unload();
        }
    }
    mBanks.clear();
    mbBanksDirty = false;
    mbBanksChanged = false;
}

// Lets go of every sound while keeping the queued probes, event samples and bank owners, so the
// work can go on with a new layer. It blocks until the opens in progress have ended.
void SoundLoader::ReleaseAll() {
    // A probe's file belongs to the layer that goes: the probe opens it again afterwards.
    for (Probe& probe : mProbes) {
        if (probe.mpFile != nullptr) {
            while (!OpenEnded(probe.mpFile)) {
                UpdateLayer();
                SleepMilliseconds(1);
            }
            probe.mpFile->release();
        }
        probe.mpFile = nullptr;
        probe.mpProbe = nullptr;
    }
    // What the retention kept goes with the layer; records of it would claim it still there.
    for (const auto& [key, record] : mRetention) {
        // Only event records need Release here; the sounds' entries are released by force below.
        // For an event key Release does not touch mRetention, so the walk stays valid.
        if (key.mbEvent) {
            Release(key, true);
        }
    }
    mRetention.clear();
    mPendingRelease.clear();
    for (auto& [key, entry] : mEntries) {
        ForceReleaseEntry(entry);
    }
    mEntries.clear();
}

// Only notes the owner; the bank is loaded by the next RefreshBanks. Repeated calls by one owner
// are undone by a single RemoveBankReference.
void SoundLoader::AddBankReference(const SoundLoaderKey& bank, const Symbol& owner) {
    mBanks[SoundLoaderKey{bank.mName, bank.mLocation, false}].mOwners.insert(owner);
    mbBanksDirty = true;
}

// Empty parts of the key widen the match: without name and location the owner leaves every bank,
// and without a location it leaves the first bank of that name. Banks left without an owner stay
// loaded until RefreshBanks.
void SoundLoader::RemoveBankReference(const SoundLoaderKey& bank, const Symbol& owner) {
    if (bank.mName.IsEmpty() && bank.mLocation.IsEmpty()) {
        for (auto& [key, entry] : mBanks) {
            entry.mOwners.erase(owner);
        }
    } else if (bank.mLocation.IsEmpty()) {
        for (auto& [key, entry] : mBanks) {
            if (key.mName == bank.mName) {
                entry.mOwners.erase(owner);
                break;
            }
        }
    } else {
        const auto it = mBanks.find(SoundLoaderKey{bank.mName, bank.mLocation, false});
        if (it != mBanks.end()) {
            it->second.mOwners.erase(owner);
        }
    }
    mbBanksDirty = true;
}

// Does nothing unless a reference was added or removed since the last run. Banks without owners
// are unloaded before missing ones are loaded, so both sets need not be in memory together.
void SoundLoader::RefreshBanks() {
    if (!mbBanksDirty) {
        return;
    }
    mbBanksDirty = false;
    for (auto it = mBanks.begin(); it != mBanks.end();) {
        if (it->second.mOwners.empty()) {
            if (it->second.mpBank != nullptr && it->second.mpBank->isValid()) {
                it->second.mpBank->unload();
            }
            it = mBanks.erase(it);
            mbBanksChanged = true;
        } else {
            ++it;
        }
    }
    LoadMissingBanks();
}

void SoundLoader::LoadMissingBanks() {
    for (auto& [key, bank] : mBanks) {
        // A bank whose handle is no longer valid counts as missing and is loaded again.
        if (mpStudio != nullptr && (bank.mpBank == nullptr || !bank.mpBank->isValid())) {
            char name[40];
            LayerFileName(name, key.mLocation, key.mName);
            SoundEvents::Bank* loaded = nullptr;
            LoadRefusalScope refusal;
            const Result result = mpStudio->loadBankFile(name, 0, &loaded);
            if (result == Result::Ok && loaded != nullptr) {
                bank.mpBank = loaded;
                mbBanksChanged = true;
            } else {
                bank.mpBank = nullptr;
                // A bank that is not there is only missing; one that was read and refused is
                // named with the reason, once (the wanted banks are tried again at every refresh).
                if (result == Result::BadFile || refusal.HasReason()) {
                    ReportRefusedResource(ResourceConcreteLocation::FindByName(key.mLocation).Get(),
                                          key.mName, refusal);
                }
            }
        }
    }
}

// Unloads each loaded bank, with or without owners, but keeps the records. LoadMissingBanks can
// therefore bring them back, while RefreshBanks does so only after a reference has changed.
void SoundLoader::UnloadUnusedBanks() {
    for (auto& [key, bank] : mBanks) {
        if (bank.mpBank != nullptr && bank.mpBank->isValid()) {
            bank.mpBank->unload();
            mbBanksChanged = true;
        }
        bank.mpBank = nullptr;
    }
}

// Needs the exact location; the match by name alone that RemoveBankReference offers does not apply
// here.
bool SoundLoader::IsBankLoaded(const SoundLoaderKey& bank) const {
    const auto it = mBanks.find(SoundLoaderKey{bank.mName, bank.mLocation, false});
    return it != mBanks.end() && it->second.mpBank != nullptr && it->second.mpBank->isValid();
}

void SoundLoader::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    for (const auto& [key, entry] : mEntries) {
        ENGINE_VALIDATE_CHECK(entry.mState != kReady || entry.mpPlayable != nullptr,
                              "an entry in state ready has a playable sound");
        ENGINE_VALIDATE_CHECK(entry.mState != kReleased || entry.mpPlayable == nullptr,
                              "an entry in state released has no sound");
        ENGINE_VALIDATE_CHECK(entry.mReferences >= 0, "an entry's reference count is never negative");
    }
    for (const auto& [key, retention] : mRetention) {
        if (key.mbEvent) {
            continue;
        }
        // AddRetention takes the reference with the record, and the sweep erases entry and record
        // together. A caller that releases a sound without holding a reference of its own breaks
        // this rule: a count of 1 held by the record would drop to 0.
        const auto entry = mEntries.find(key);
        ENGINE_VALIDATE_CHECK(entry != mEntries.end() && entry->second.mReferences >= 1,
                              "a retention record holds a reference on its entry");
    }
}
