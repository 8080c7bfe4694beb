/*
 * Works out, for one line record, which language's text applies, which animation and voice files
 * belong to it and how long it lasts. Text is chosen by FindBestLocal or the exact FindLocal, and
 * default file names come from ResourceID, so an alias redirects both files. The Meta functions
 * connect records to the engine's operations for opening, caching, measuring and loading, and use
 * LanguageDB where another record has to be found. A record also holds a cache entry, which Clear
 * and the destructor both release.
 */
#include "GameEngine/Localization/LanguageRes.h"

#include "GameEngine/Localization/LanguageDB.h"
#include "GameEngine/Localization/LineLength.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"

#include <cmath>

namespace {

// DescribeMeta hands this table to FlagsMember to give the bits of mFlags their names.
constexpr MetaFlagValue kLanguageResFlagNames[] = {
    {"Synthesized", LanguageRes::eSynthesized},      {"Lipsync ignore text", LanguageRes::eLipsyncIgnoreText},
    {"Hide Subtitles", LanguageRes::eHideSubtitles}, {"Is Voiced", LanguageRes::eIsVoiced},
    {"Is Silent", LanguageRes::eIsSilent},           {"No Anim", LanguageRes::eNoAnim},
};

} // namespace

// --- LanguageResLocal, ProjectDatabaseIDPair ---

void LanguageResLocal::Clear() {
    mPrefix = String();
    mText = String();
    mLocalInfo = LocalizeInfo{};
}

void LanguageResLocal::DescribeMeta(MetaClassBuilder<LanguageResLocal>& meta) {
    meta.Flags(MetaFlag_Enumerated)
        .DefaultObjectFunctions()
        .Member<&LanguageResLocal::mPrefix>("mPrefix")
        .Member<&LanguageResLocal::mText>("mText")
        .Member<&LanguageResLocal::mLocalInfo>("mLocalInfo", MetaMemberFlag_DialogMember);
}

void ProjectDatabaseIDPair::DescribeMeta(MetaClassBuilder<ProjectDatabaseIDPair>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&ProjectDatabaseIDPair::mProjectID>("mProjectID")
        .Member<&ProjectDatabaseIDPair::mDBID>("mDBID");
}

// --- LanguageRes ---

LanguageRes::~LanguageRes() {
    // Runs while all members still exist, so the entry is released against a record that is still
    // whole.
    ReleaseCacheEntry();
}

// Packs the index into bits 0 to 11, the database into bits 12 to 20 and the project into the 11
// bits above. Project 1, database 2, index 3 give 2097152 + 8192 + 3 = 2105347. Nothing is masked,
// so a part that is too large spills into its neighbour; IsValidIDPart is the range check.
uint32_t LanguageRes::MakeID(uint32_t project, uint32_t database, uint32_t index) {
    return project << 21 | database << 12 | index;
}

// The inverse of MakeID: 2105347 gives back 1, 2 and 3. The masks 0x1FF and 0xFFF match the 9 and
// 12 bits of the shifts there, so the two functions must change together.
void LanguageRes::SplitID(uint32_t id, uint32_t& project, uint32_t& database, uint32_t& index) {
    project = id >> 21;
    database = (id >> 12) & 0x1FF;
    index = id & 0xFFF;
}

// Takes a 64-bit value so that a negative or oversized number can be tested before it is narrowed
// for MakeID. An unknown part is never valid.
bool LanguageRes::IsValidIDPart(IDPart part, int64_t value) {
    switch (part) {
    case eProjectPart:
        return LocalizeLimits::IsWithin(LocalizeLimits::eProjectID, value);
    case eDatabasePart:
        return LocalizeLimits::IsWithin(LocalizeLimits::eDatabaseID, value);
    case eIndexPart:
        return LocalizeLimits::IsWithin(LocalizeLimits::eLocalIndex, value);
    }
    return false;
}

// With eSingleLocal set, the resolved text is returned whatever language was asked for, and
// mLocalData is not consulted.
const LanguageResLocal* LanguageRes::FindBestLocal(const LocalizeInfo& language) const {
    if ((mFlags.mFlags & eSingleLocal) != 0) {
        return &mResolvedLocalData;
    }
    const LanguageResLocal* best = nullptr;
    // Starting at -1 lets a score of 0 still be chosen, while a lower score never is. The strict
    // comparison keeps the earliest entry on a tie: scores 1, 3, 3 pick the second entry.
    int32_t bestScore = -1;
    for (const LanguageResLocal& local : mLocalData) {
        const int32_t score = LocalizeInfo::MatchScore(local.mLocalInfo, language);
        if (score > bestScore) {
            best = &local;
            bestScore = score;
        }
    }
    return best;
}

// Unlike FindBestLocal, this accepts only an equal LocalizeInfo, and the single resolved text has
// to pass that test too.
const LanguageResLocal* LanguageRes::FindLocal(const LocalizeInfo& language) const {
    if ((mFlags.mFlags & eSingleLocal) != 0) {
        return mResolvedLocalData.mLocalInfo == language ? &mResolvedLocalData : nullptr;
    }
    for (const LanguageResLocal& local : mLocalData) {
        if (local.mLocalInfo == language) {
            return &local;
        }
    }
    return nullptr;
}

LanguageResLocal* LanguageRes::FindLocal(const LocalizeInfo& language) {
    // Casting const away is sound because this overload runs on a non-const record, whose entries
    // may be changed.
    return const_cast<LanguageResLocal*>(static_cast<const LanguageRes*>(this)->FindLocal(language));
}

LanguageResLocal* LanguageRes::FindOrAddLocal(const LocalizeInfo& language, bool add) {
    if (LanguageResLocal* found = FindLocal(language)) {
        return found;
    }
    if (!add) {
        return nullptr;
    }
    // The new entry carries only its language; prefix and text are for the caller to fill in. A
    // failed append comes back as null.
    LanguageResLocal* local = mLocalData.AppendDefault();
    if (local != nullptr) {
        local->mLocalInfo = language;
    }
    return local;
}

// An empty result can mean that no entry was found or that the entry's prefix is empty; the caller
// cannot tell them apart.
String LanguageRes::GetLocalPrefix(const LocalizeInfo& language, bool exact) const {
    const LanguageResLocal* local = exact ? FindLocal(language) : FindBestLocal(language);
    return local != nullptr ? local->mPrefix : String();
}

String LanguageRes::GetLocalText(const LocalizeInfo& language, bool exact) const {
    const LanguageResLocal* local = exact ? FindLocal(language) : FindBestLocal(language);
    return local != nullptr ? local->mText : String();
}

// An alias of 0 means none. With mID 7 and alias 5 the files are "5.anm" and "5.wav"; without the
// alias they are "7.anm" and "7.wav".
uint32_t LanguageRes::ResourceID(bool forAnimation) const {
    if (mIDAlias != 0 && (!forAnimation || mIDAlias != mID)) {
        return mIDAlias;
    }
    return mID;
}

Handle<Animation> LanguageRes::GetAnimation() const {
    // The flag is tested first, so it suppresses even an animation that is set explicitly.
    if ((mFlags.mFlags & eNoAnim) != 0) {
        return Handle<Animation>();
    }
    if (!mhAnimation.IsEmpty()) {
        return mhAnimation;
    }
    return Handle<Animation>(String(ResourceID(true)) + ".anm");
}

Handle<SoundData> LanguageRes::GetVoiceData(bool load) const {
    if (!mhVoiceData.IsEmpty()) {
        return mhVoiceData;
    }
    Handle<SoundData> voice(String(ResourceID(false)) + ".wav");
    // With load set, a voice that yields no object is reported as the empty mhVoiceData, so
    // callers can test IsEmpty. Without load, the handle is returned untested and may name a file
    // that does not exist.
    if (load && voice.GetObject() == nullptr) {
        return mhVoiceData;
    }
    return voice;
}

// Looks for a length command in the text of a silent line and stores what it finds in the record.
// Only an override within 1e-6 of zero is replaced, so a length set earlier, by hand or by a
// previous call, is kept until Clear.
void LanguageRes::ResolveLengthOverride(const LocalizeInfo& language) {
    const LanguageResLocal* local = FindBestLocal(language);
    if (local == nullptr || (mFlags.mFlags & eIsSilent) == 0 || std::fabs(mLengthOverride) > 1e-6f) {
        return;
    }
    float length = 0.0f;
    if (LineLength::FindLineLengthCommand(local->mText, local->mPrefix, length)) {
        mLengthOverride = length;
    }
}

// Tries the sources in order: override, length by sound name, the voice object itself, and last an
// estimate from the text. Not const, because the first step may store an override.
float LanguageRes::GetLength(const LocalizeInfo& language, bool withTail) {
    ResolveLengthOverride(language);
    // An override is final: 2.5 is returned as 2.5 even when withTail is set. Zero or a negative
    // value falls through to the sound.
    if (mLengthOverride > 0.0f) {
        return mLengthOverride;
    }
    float length = mhVoiceData.IsEmpty()
                       ? LocalizationHooks::SoundLength(Symbol(String(ResourceID(false)) + ".wav"))
                       : LocalizationHooks::SoundLength(*mhVoiceData.GetObjectName());
    // Written as a negation so that NaN is also treated as no length. Only this path loads the
    // voice, which spares the loading when the name lookup already has an answer.
    if (!(length > 0.0f)) {
        Handle<SoundData> voice = GetVoiceData(true);
        SoundData* sound = voice.IsEmpty() ? nullptr : voice.GetObject();
        length = sound != nullptr ? sound->GetLength(false) : GetTextLengthEstimate(language);
    }
    // Added to an estimated length as well as to a recorded one.
    if (withTail && LocalizationHooks::LipSyncVoiceSyncEnabled()) {
        length += LocalizationHooks::LipSyncVoiceTail();
    }
    return length;
}

// With no matching entry the estimate is made from an empty text.
float LanguageRes::GetTextLengthEstimate(const LocalizeInfo& language) const {
    const LanguageResLocal* local = FindBestLocal(language);
    return LineLength::EstimateFromText(local != nullptr ? local->mText : String());
}

// Measures the recording alone: no override, text estimate or tail enters, and a line without a
// voice object gives 0.
float LanguageRes::GetVoiceLength() const {
    Handle<SoundData> voice = GetVoiceData(true);
    SoundData* sound = voice.IsEmpty() ? nullptr : voice.GetObject();
    return sound != nullptr ? sound->GetLength(false) : 0.0f;
}

float LanguageRes::GetVoiceTail() const {
    return LocalizationHooks::LipSyncEnabled() && LocalizationHooks::LipSyncVoiceSyncEnabled()
               ? LocalizationHooks::LipSyncVoiceTail()
               : 0.0f;
}

void LanguageRes::Clear() {
    mID = 0;
    mIDAlias = 0;
    mFlags.mFlags = 0;
    mResolvedLocalData.Clear();
    mhAnimation.Clear();
    mhVoiceData.Clear();
    mLocalData.ClearElements();
    mLengthOverride = 0.0f;
    // A cleared record must not stay reachable through the cache entry it held under its former
    // contents.
    ReleaseCacheEntry();
}

void LanguageRes::KeepCacheEntry(HandleObjectInfo* entry) {
    mCacheEntry.Keep(entry, this);
}

void LanguageRes::ReleaseCacheEntry() {
    mCacheEntry.Release(this);
}

void LanguageRes::DescribeMeta(MetaClassBuilder<LanguageRes>& meta) {
    // Lines live inside their language database: the description makes none and deletes none,
    // so the cache letting go of a line leaves it where it is, and the asynchronous loader,
    // which would look for a file of the line's name, leaves the class alone.
    meta.Extension("lang")
        .Flags(MetaFlag_Enumerated | MetaFlag_NotAsyncLoaded)
        .ObjectFunctions(&kLanguageRecordFunctions<LanguageRes>)
        .Operation<MetaOperation_SetupChoreResource, &Meta::SucceedWithoutEffect>()
        .Operation<MetaOperation_AddToChoreInst, &LanguageRes::MetaAddToChoreInst>()
        .Operation<MetaOperation_GetLength, &LanguageRes::MetaGetLength>()
        .Operation<MetaOperation_LoadAndLockResources, &LanguageRes::MetaLoadAndLockResources>()
        .Operation<MetaOperation_AttachScriptObject, &Meta::SucceedWithoutEffect>()
        .Operation<MetaOperation_DetachScriptObject, &Meta::SucceedWithoutEffect>()
        .Operation<MetaOperation_OpenResource, &LanguageRes::MetaOpenResource>()
        .Operation<MetaOperation_AddToCache, &LanguageRes::MetaAddToCache>()
        .Operation<MetaOperation_RemoveFromCache, &LanguageRes::MetaRemoveFromCache>()
        .Operation<MetaOperation_ObjectState, &Meta::DefaultObjectStateChecksum>()
        .Member<&LanguageRes::mResName>("mResName", MetaMemberFlag_DialogMember)
        .Member<&LanguageRes::mID>("mID", MetaMemberFlag_DialogMember)
        .Member<&LanguageRes::mIDAlias>("mIDAlias")
        .Member<&LanguageRes::mhAnimation>("mhAnimation")
        .Member<&LanguageRes::mhVoiceData>("mhVoiceData")
        .Member<&LanguageRes::mLocalData>("mLocalData", MetaMemberFlag_DialogMember)
        .Member<&LanguageRes::mLengthOverride>("mLengthOverride", MetaMemberFlag_DialogMember)
        .Member<&LanguageRes::mResolvedLocalData>("mResolvedLocalData", MetaMemberFlag_DialogMember)
        .Member<&LanguageRes::mRecordingStatus>("mRecordingStatus", MetaMemberFlag_DialogMember);
    FlagsMember<&LanguageRes::mFlags>(meta, "mFlags", kLanguageResFlagNames, MetaMemberFlag_FlagValues);
}

int32_t LanguageRes::MetaOpenResource(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* request = static_cast<ResourceOpenRequest*>(userData);
    if (request == nullptr) {
        return MetaOpResult_Error;
    }
    // The record is searched for by name in the language databases, not opened as a file.
    LanguageRes* found = LanguageDB::FindLanguageResByName(request->mName, nullptr, false);
    request->mbFound = found != nullptr;
    // Any mode other than load is just a query: it succeeds even when the line is missing, and the
    // answer is in mbFound. Only a load fails for a missing line.
    if (request->mMode != ResourceOpenRequest::kModeLoad) {
        return MetaOpResult_Succeed;
    }
    if (found == nullptr) {
        return MetaOpResult_Failed;
    }
    // Points at the record found, not at a copy, so the requester must not delete it.
    request->mpObject = found;
    return MetaOpResult_Succeed;
}

// Passes the record's own mCacheEntry along, the same member that ReleaseCacheEntry releases
// later. The object must be a LanguageRes, since the cast is unchecked.
int32_t LanguageRes::MetaAddToCache(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData) {
    return HeldCacheEntry::AddToCache(static_cast<LanguageRes*>(object)->mCacheEntry, object, description,
                                      member, userData);
}

int32_t LanguageRes::MetaRemoveFromCache(void* object, MetaClassDescription* description,
                                         MetaMemberDescription* member, void* userData) {
    return HeldCacheEntry::RemoveFromCache(static_cast<LanguageRes*>(object)->mCacheEntry, object,
                                           description, member, userData);
}

int32_t LanguageRes::MetaGetLength(void* object, MetaClassDescription*, MetaMemberDescription*,
                                   void* userData) {
    auto* self = static_cast<LanguageRes*>(object);
    LanguageDB* database = nullptr;
    // The object serves only as a source of the id; the length is measured on the record the
    // lookup returns, which may be a different instance. The lookup also names the database, whose
    // active language selects the text.
    LanguageRes* found = LanguageDB::FindLanguageRes(self->mID, &database, true);
    float length = 0.0f;
    if (found != nullptr) {
        const LocalizeInfo language = database != nullptr ? database->GetActiveLanguage() : LocalizeInfo{};
        length = found->GetLength(language, true);
    }
    // An id without a record reports 0 and still succeeds. A null userData discards the result.
    if (userData != nullptr) {
        *static_cast<float*>(userData) = length;
    }
    return MetaOpResult_Succeed;
}

int32_t LanguageRes::MetaLoadAndLockResources(void* object, MetaClassDescription*, MetaMemberDescription*,
                                              void*) {
    auto* self = static_cast<LanguageRes*>(object);
    LanguageRes* record = self;
    // An aliased line uses the files of the record its alias names, including that record's
    // explicit handles and eNoAnim flag. If the alias finds nothing, no file is requested and the
    // operation still succeeds.
    if (self->mIDAlias != 0) {
        record = LanguageDB::FindLanguageRes(self->mIDAlias, nullptr, false);
    }
    if (record != nullptr) {
        Handle<Animation> animation = record->GetAnimation();
        if (!animation.IsEmpty()) {
            // Called for its effect of fetching the object; the result is not needed.
            // GetVoiceData(true) below does the same for the voice.
            animation.GetObject();
        }
        record->GetVoiceData(true);
    }
    return MetaOpResult_Succeed;
}
