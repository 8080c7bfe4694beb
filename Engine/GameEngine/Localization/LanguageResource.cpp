/*
 * Keeps one line of dialog consistent while it is edited, serialized, looked up by name and
 * played. Changes made through the setters pass through Touch, which drops the stated-length
 * reading that GetLength caches and sets the modified bit; code that writes the public members
 * directly has to arrange that itself. GetAnimation and GetVoiceData turn the stored handles into
 * usable ones, falling back to names built from the id, and the length and playback methods build
 * on them. The Meta functions connect the record to the resource system, which receives the active
 * database's own record and not a copy.
 */
#include "GameEngine/Localization/LanguageResource.h"

#include "Containers/Templates/ContainerElementPolicy.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Localization/ActorAgentMapping.h"
#include "GameEngine/Localization/LanguageDatabase.h"
#include "GameEngine/Localization/LineLength.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

namespace {

constexpr MetaFlagValue kLanguageResourceFlagNames[] = {
    {"Synthesized", LanguageResource::eSynthesized},
    {"Lipsync ignore text", LanguageResource::eLipsyncIgnoreText},
    {"Hide Subtitles", LanguageResource::eHideSubtitles},
    {"Is Voiced", LanguageResource::eIsVoiced},
    {"Is Silent", LanguageResource::eIsSilent},
};

} // namespace

// The pair has to be replaced before the lone "\r". "a\r\nb\rc" becomes "a\nb\rc" and then
// "a\nb\nc"; in the opposite order the pair would turn into "\n\n" and add an empty line.
void NormalizeLineEndings(String& text) {
    static const String kCrLf("\r\n");
    static const String kCr("\r");
    static const String kLf("\n");
    text.ReplaceAll(kCrLf, kLf);
    text.ReplaceAll(kCr, kLf);
}

// --- LanguageResourceEdit ---

LanguageResourceEdit::LanguageResourceEdit() : mpResource(std::make_unique<LanguageResource>()) {}

// Deep copy: each holder owns its own resource. other.mpResource is dereferenced unchecked, so it
// must not be null; the default constructor and Reset both leave it filled.
LanguageResourceEdit::LanguageResourceEdit(const LanguageResourceEdit& other)
    : mpResource(std::make_unique<LanguageResource>(*other.mpResource)), mWord0(other.mWord0),
      mWord1(other.mWord1), mWord2(other.mWord2) {}

// Assigns into the resource already owned instead of replacing it, so a pointer to this holder's
// resource stays valid, unlike after Reset.
LanguageResourceEdit& LanguageResourceEdit::operator=(const LanguageResourceEdit& other) {
    if (this != &other) {
        *mpResource = *other.mpResource;
        mWord0 = other.mWord0;
        mWord1 = other.mWord1;
        mWord2 = other.mWord2;
    }
    return *this;
}

// Defined here because the header only forward-declares LanguageResource ahead of this struct, and
// the unique_ptr needs the complete type to delete it.
LanguageResourceEdit::~LanguageResourceEdit() = default;

// Only the resource is replaced; the three words keep their values. Pointers to the previous
// resource dangle afterwards.
void LanguageResourceEdit::Reset() {
    mpResource = std::make_unique<LanguageResource>();
}

void LanguageResourceEdit::DescribeMeta(MetaClassBuilder<LanguageResourceEdit>& meta) {
    meta.DefaultObjectFunctions();
}

// --- LanguageResource ---

LanguageResource::LanguageResource(const LanguageResource& other)
    : mId(other.mId), mPrefix(other.mPrefix), mText(other.mText), mhAnimation(other.mhAnimation),
      mhVoiceData(other.mhVoiceData), mShared(other.mShared), mAllowSharing(other.mAllowSharing),
      mbNoAnim(other.mbNoAnim), mFlags(other.mFlags), mName(other.mName), mRuntimeFlags(other.mRuntimeFlags),
      mCachedLength(other.mCachedLength), mbLengthResolved(other.mbLengthResolved),
      mExtraWord(other.mExtraWord) {}

// mCacheEntry is left out on purpose of the copied members: the entry is tied to the address of
// the record that was handed out, so the target keeps its own.
LanguageResource& LanguageResource::operator=(const LanguageResource& other) {
    if (this != &other) {
        mId = other.mId;
        mPrefix = other.mPrefix;
        mText = other.mText;
        mhAnimation = other.mhAnimation;
        mhVoiceData = other.mhVoiceData;
        mShared = other.mShared;
        mAllowSharing = other.mAllowSharing;
        mbNoAnim = other.mbNoAnim;
        mFlags = other.mFlags;
        mName = other.mName;
        mRuntimeFlags = other.mRuntimeFlags;
        mCachedLength = other.mCachedLength;
        mbLengthResolved = other.mbLengthResolved;
        mExtraWord = other.mExtraWord;
        // The pending change and the lip-sync animation belonged to the line this record held
        // before; the copy starts without them. They go last: the source may be the resource
        // of this record's own pending change.
        delete mpLipsyncAnimation;
        mpLipsyncAnimation = nullptr;
        mpEdit.reset();
    }
    return *this;
}

// The cache entry goes first, while the record is still whole, so that the cache does not keep
// pointing at a destroyed object.
LanguageResource::~LanguageResource() {
    ReleaseCacheEntry();
    mpEdit.reset();
    delete mpLipsyncAnimation;
}

// Compares content only. The modified bit, the cached length, the extra word, the pending change
// and the lip-sync animation are ignored, so an edited record that was set back to its old values
// equals an untouched one.
bool operator==(const LanguageResource& left, const LanguageResource& right) {
    return left.mId == right.mId && left.mName == right.mName && left.mPrefix == right.mPrefix &&
           left.mText == right.mText && left.mhAnimation.Equals(right.mhAnimation) &&
           left.mhVoiceData.Equals(right.mhVoiceData) && left.mShared == right.mShared &&
           left.mAllowSharing == right.mAllowSharing && left.mbNoAnim == right.mbNoAnim &&
           left.mFlags.mFlags == right.mFlags.mFlags;
}

// Id 42 gives "42.langres". MetaOpenResource searches by this name, so it has to follow every
// change of the id.
Symbol LanguageResource::MakeName(int32_t id) {
    return Symbol(String(id) + ".langres");
}

// mCachedLength may stay stale here: GetLength resets it before reading the text again, and does
// not use it for a line that is not silent.
void LanguageResource::Touch() {
    mbLengthResolved = false;
    mRuntimeFlags |= 1u;
}

// Changes the record alone; the key under which a database map holds it is not touched here.
void LanguageResource::SetId(int32_t id) {
    mId = id;
    mName = MakeName(id);
    Touch();
}

void LanguageResource::SetPrefix(const String& text) {
    mPrefix = text;
    mPrefix.Trim();
    Touch();
}

// Serialization writes the member directly and does not come through here, so loaded text is
// neither normalized nor trimmed by this method.
void LanguageResource::SetText(const String& text) {
    mText = text;
    NormalizeLineEndings(mText);
    mText.Trim();
    Touch();
}

void LanguageResource::SetAnimation(const Handle<Animation>& handle) {
    mhAnimation = handle;
    Touch();
}

void LanguageResource::SetVoiceData(const Handle<SoundData>& handle) {
    mhVoiceData = handle;
    Touch();
}

// Replaces the whole flag word; to change one flag, pass the current flags with that bit altered.
// The cached length has to be dropped because eIsSilent decides whether the text may state a
// length.
void LanguageResource::SetFlags(uint32_t flags) {
    mFlags.mFlags = flags;
    Touch();
}

void LanguageResource::SetShared(bool on) {
    mShared = on;
    Touch();
}

void LanguageResource::SetAllowSharing(bool on) {
    mAllowSharing = on;
    Touch();
}

void LanguageResource::SetNoAnim(bool on) {
    mbNoAnim = on;
    Touch();
}

void LanguageResource::SetModified(bool on) {
    if (on) {
        Touch();
    } else {
        // Clears only the modified bit. The content has not changed, so a length already read from
        // the text stays usable.
        mRuntimeFlags &= ~1u;
    }
}

// mbNoAnim overrides even an explicit handle. Without one, id 42 yields a handle to "42.anm"; it
// is not checked here, so callers must still test GetObject.
Handle<Animation> LanguageResource::GetAnimation() const {
    if (mbNoAnim) {
        return Handle<Animation>();
    }
    if (!mhAnimation.IsEmpty()) {
        return mhAnimation;
    }
    return Handle<Animation>(String(mId) + ".anm");
}

// An explicit handle is returned without checking that it has an object. The fallback, "42.wav"
// for id 42, is returned only when it yields an object; otherwise the caller gets the empty member
// handle. Callers therefore test both IsEmpty and GetObject.
Handle<SoundData> LanguageResource::GetVoiceData() const {
    if (!mhVoiceData.IsEmpty()) {
        return mhVoiceData;
    }
    Handle<SoundData> voice(String(mId) + ".wav");
    return voice.GetObject() != nullptr ? voice : mhVoiceData;
}

// Tries three sources in order: the length stated in a silent line's text, the voice, then an
// estimate from the text. A silent line stating 2.5 returns 2.5 without looking up a voice, while
// a stated 0 fails the "greater than zero" test and falls through to the voice.
float LanguageResource::GetLength() {
    if ((mFlags.mFlags & eIsSilent) != 0 && !mbLengthResolved) {
        // A negative value means that no length is stated, and it also wipes the reading of an
        // earlier text.
        mCachedLength = -1.0f;
        float length = 0.0f;
        if (LineLength::FindLineLengthCommand(mText, mPrefix, length)) {
            mCachedLength = length;
        }
        // Set even when no command was found, so the text is searched once and not again until the
        // next Touch.
        mbLengthResolved = true;
    }
    // Only a silent line has a stated length: a line that is voiced now never returns the
    // length its text stated while it was silent.
    if ((mFlags.mFlags & eIsSilent) != 0 && mCachedLength > 0.0f) {
        return mCachedLength;
    }
    Handle<SoundData> voice = GetVoiceData();
    if (SoundData* sound = voice.IsEmpty() ? nullptr : voice.GetObject()) {
        return sound->GetLength(false);
    }
    return GetTextLengthEstimate();
}

// Unlike GetLength, this ignores stated lengths and text estimates: a line without a loadable
// voice gives 0.
float LanguageResource::GetVoiceLength() const {
    Handle<SoundData> voice = GetVoiceData();
    SoundData* sound = voice.IsEmpty() ? nullptr : voice.GetObject();
    return sound != nullptr ? sound->GetLength(false) : 0.0f;
}

Ptr<PlaybackController> LanguageResource::PlayVoice(float contribution) {
    const Handle<SoundData> voice = GetVoiceData();
    if (voice.IsEmpty() || voice.GetObject() == nullptr) {
        return Ptr<PlaybackController>();
    }
    Ptr<PlaybackController> controller = LocalizationHooks::PlayVoice(voice, contribution);
    // Without a controller there is nothing for the mouth to follow, so the lip-sync lookup is
    // skipped.
    if (!controller) {
        return controller;
    }
    // The speaker's mouth follows the voice's controller.
    const String agentName = ActorAgentMapping::ActorToAgent(mPrefix);
    Agent* agent = agentName.empty() ? nullptr : Agent::FindGlobal(Symbol(agentName));
    AnimationManager* manager = agent != nullptr ? AnimationManager::Get(agent, false) : nullptr;
    const Handle<Animation> lipSync = GetAnimation();
    Animation* animation = lipSync.IsEmpty() ? nullptr : lipSync.GetObject();
    // The mouth is optional: when the prefix maps to no agent, or the manager or animation is
    // missing, the voice plays on and its controller is still returned.
    if (manager != nullptr && animation != nullptr) {
        manager->AddAnimation(controller, animation, 0xFFFFFFFFu, HandleBase());
    }
    return controller;
}

float LanguageResource::GetTextLengthEstimate() const {
    return LineLength::EstimateFromText(mText);
}

// Goes through the setters, so each copied field also marks the target modified; a mask of 0
// changes nothing. Mask 0x3 copies prefix and text. The id, the name and mbNoAnim have no bit and
// stay. Handles are copied as stored: an empty one stays empty, and the target then falls back to
// names built from its own id.
void LanguageResource::CopyFields(const LanguageResource& from, LanguageResource& to, uint32_t mask) {
    if ((mask & eCopyPrefix) != 0) {
        to.SetPrefix(from.mPrefix);
    }
    if ((mask & eCopyText) != 0) {
        to.SetText(from.mText);
    }
    if ((mask & eCopyAnimation) != 0) {
        to.SetAnimation(from.mhAnimation);
    }
    if ((mask & eCopyVoiceData) != 0) {
        to.SetVoiceData(from.mhVoiceData);
    }
    if ((mask & eCopyFlags) != 0) {
        to.SetFlags(from.mFlags.mFlags);
    }
    if ((mask & eCopyShared) != 0) {
        to.SetShared(from.mShared);
    }
    if ((mask & eCopyAllowSharing) != 0) {
        to.SetAllowSharing(from.mAllowSharing);
    }
}

// A new pending change starts from a default resource, not from a copy of this record; the caller
// fills it. The record owns the result, and the pointer dies with the next reset, ReleaseEdit,
// assignment to the record or its destruction.
LanguageResourceEdit* LanguageResource::GetEdit(bool reset) {
    if (reset) {
        mpEdit.reset();
    }
    if (!mpEdit) {
        mpEdit = std::make_unique<LanguageResourceEdit>();
    }
    return mpEdit.get();
}

void LanguageResource::ReleaseEdit() {
    mpEdit.reset();
}

void LanguageResource::KeepCacheEntry(HandleObjectInfo* entry) {
    mCacheEntry.Keep(entry, this);
}

void LanguageResource::ReleaseCacheEntry() {
    mCacheEntry.Release(this);
}

// mName and the run-time state are not described as members, so default serialization does not
// restore them; MetaSerialize rebuilds what depends on the loaded values.
void LanguageResource::DescribeMeta(MetaClassBuilder<LanguageResource>& meta) {
    // As for lines: the description makes and deletes no record, and the asynchronous loader
    // leaves the class alone.
    meta.Extension("langres")
        .Flags(MetaFlag_NotAsyncLoaded)
        .ObjectFunctions(&kLanguageRecordFunctions<LanguageResource>)
        .Operation<MetaOperation_Serialize, &LanguageResource::MetaSerialize>()
        .Operation<MetaOperation_SetupChoreResource, &Meta::SucceedWithoutEffect>()
        .Operation<MetaOperation_AddToChoreInst, &LanguageResource::MetaAddToChoreInst>()
        .Operation<MetaOperation_AttachScriptObject, &Meta::SucceedWithoutEffect>()
        .Operation<MetaOperation_DetachScriptObject, &Meta::SucceedWithoutEffect>()
        .Operation<MetaOperation_GetLength, &LanguageResource::MetaGetLength>()
        .Operation<MetaOperation_OpenResource, &LanguageResource::MetaOpenResource>()
        .Operation<MetaOperation_AddToCache, &LanguageResource::MetaAddToCache>()
        .Operation<MetaOperation_RemoveFromCache, &LanguageResource::MetaRemoveFromCache>()
        .Member<&LanguageResource::mId>("mId")
        .Member<&LanguageResource::mPrefix>("mPrefix")
        .Member<&LanguageResource::mText>("mText")
        .Member<&LanguageResource::mhAnimation>("mhAnimation")
        .Member<&LanguageResource::mhVoiceData>("mhVoiceData")
        .Member<&LanguageResource::mShared>("mShared")
        .Member<&LanguageResource::mAllowSharing>("mAllowSharing")
        .Member<&LanguageResource::mbNoAnim>("mbNoAnim")
        .MemberAs<Ptr<PtrBase>, &LanguageResource::mpLipsyncAnimation>("mpLipsyncAnimation");
    FlagsMember<&LanguageResource::mFlags>(meta, "mFlags", kLanguageResourceFlagNames,
                                           MetaMemberFlag_FlagValues);
}

// The name is rebuilt from the id and the length reading dropped whatever the result was. Touch
// also leaves the record marked modified, so a caller that wants it unmodified after loading must
// call SetModified(false) afterwards.
int32_t LanguageResource::MetaSerialize(void* object, MetaClassDescription* description,
                                        MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    auto* self = static_cast<LanguageResource*>(object);
    self->mName = MakeName(self->mId);
    self->Touch();
    return result;
}

// Serves two kinds of request. Any mode other than kModeLoad only asks whether the record exists
// and succeeds either way, with the answer in mbFound; a load fails when there is no active
// database or no record of that name.
int32_t LanguageResource::MetaOpenResource(void*, MetaClassDescription*, MetaMemberDescription*,
                                           void* userData) {
    auto* request = static_cast<ResourceOpenRequest*>(userData);
    if (request == nullptr) {
        return MetaOpResult_Error;
    }
    Handle<LanguageDatabase> active = LanguageDatabase::GetActiveHandle();
    LanguageDatabase* database = active.IsEmpty() ? nullptr : active.GetObject();
    LanguageResource* found = database != nullptr ? database->FindResourceByName(request->mName) : nullptr;
    request->mbFound = found != nullptr;
    if (request->mMode != ResourceOpenRequest::kModeLoad) {
        return MetaOpResult_Succeed;
    }
    if (found == nullptr) {
        return MetaOpResult_Failed;
    }
    // The database's map still owns this object, so whoever receives it must not delete it.
    request->mpObject = found;
    return MetaOpResult_Succeed;
}

// The length is computed even when userData is null, which still fills the cached reading of a
// silent line.
int32_t LanguageResource::MetaGetLength(void* object, MetaClassDescription*, MetaMemberDescription*,
                                        void* userData) {
    const float length = static_cast<LanguageResource*>(object)->GetLength();
    if (userData != nullptr) {
        *static_cast<float*>(userData) = length;
    }
    return MetaOpResult_Succeed;
}

// Passes the record's own mCacheEntry along, the same member that ReleaseCacheEntry and the
// destructor later release.
int32_t LanguageResource::MetaAddToCache(void* object, MetaClassDescription* description,
                                         MetaMemberDescription* member, void* userData) {
    return HeldCacheEntry::AddToCache(static_cast<LanguageResource*>(object)->mCacheEntry, object,
                                      description, member, userData);
}

int32_t LanguageResource::MetaRemoveFromCache(void* object, MetaClassDescription* description,
                                              MetaMemberDescription* member, void* userData) {
    return HeldCacheEntry::RemoveFromCache(static_cast<LanguageResource*>(object)->mCacheEntry, object,
                                           description, member, userData);
}
