// LanguageResource ("langres"): one line of a "langdb" language database, in the database's
// one language: speaker prefix, text, lip-sync animation, voice, flags. Its resource name is
// "<id>.langres", set with the id and after every serialization. Setters mark the record
// modified and drop the cached "linelength" reading.
//
// Records live in their database's map (Map<int, LanguageResource>); pointers to them count
// nothing. Opening a "langres" resource looks the record up by name in the active database and
// hands that record out: the cache only points at it, and the record keeps the entry
// (uncounted) so that the database detaches it when it is unloaded or destroyed.
//
// Threads: main thread.
#pragma once

#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Localization/DeclaredResourceClasses.h"
#include "GameEngine/Localization/HeldCacheEntry.h"
#include "GameEngine/Localization/SoundData.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFlags.h"

#include <cstdint>
#include <memory>

class HandleObjectInfo;
class PlaybackController;
class LanguageResource;

// Records belong to their database's map: pointers to them count nothing.
template <>
struct PtrTraits<LanguageResource> : PtrHookNone<LanguageResource> {};

// A pending change of a record: a copy being edited and three words copied with it. The text
// references name it LanguageResourceProxy::ModRes, and it is described under that name.
struct LanguageResourceEdit {
    LanguageResourceEdit();
    LanguageResourceEdit(const LanguageResourceEdit& other);
    LanguageResourceEdit& operator=(const LanguageResourceEdit& other);
    ~LanguageResourceEdit();
    // The resource becomes a new default one.
    void Reset();

    std::unique_ptr<LanguageResource> mpResource;
    uint32_t mWord0 = 0;
    uint32_t mWord1 = 0;
    uint64_t mWord2 = 0;

    // Object functions only: the holder is never serialized.
    static void DescribeMeta(MetaClassBuilder<LanguageResourceEdit>& meta);
};
ENGINE_TYPE_NAME_AS(LanguageResourceEdit, "LanguageResourceProxy::ModRes");

class LanguageResource {
public:
    enum : uint32_t {
        eSynthesized = 0x1,
        eLipsyncIgnoreText = 0x2,
        eHideSubtitles = 0x4,
        eIsVoiced = 0x8,
        eIsSilent = 0x10,
    };
    // Masks of CopyFields.
    enum : uint32_t {
        eCopyPrefix = 0x1,
        eCopyText = 0x2,
        eCopyAnimation = 0x4,
        eCopyVoiceData = 0x8,
        eCopyFlags = 0x10,
        eCopyShared = 0x20,
        eCopyAllowSharing = 0x40,
    };

    LanguageResource() = default;
    // Copies the members and the run-time state; the pending change and the lip-sync
    // animation of the copy stay empty (assignment drops the target's own).
    LanguageResource(const LanguageResource& other);
    LanguageResource& operator=(const LanguageResource& other);
    ~LanguageResource();

    void SetId(int32_t id);
    void SetPrefix(const String& text);
    void SetText(const String& text);
    void SetAnimation(const Handle<Animation>& handle);
    void SetVoiceData(const Handle<SoundData>& handle);
    void SetFlags(uint32_t flags);
    void SetShared(bool on);
    void SetAllowSharing(bool on);
    void SetNoAnim(bool on);
    void SetModified(bool on);
    bool IsModified() const { return (mRuntimeFlags & 1u) != 0; }

    int32_t GetId() const { return mId; }
    String GetPrefix() const { return mPrefix; }
    String GetText() const { return mText; }
    bool GetShared() const { return mShared; }
    bool GetAllowSharing() const { return mAllowSharing; }
    const Symbol& GetName() const { return mName; }
    const Handle<Animation>& GetAnimationHandle() const { return mhAnimation; }
    const Handle<SoundData>& GetVoiceDataHandle() const { return mhVoiceData; }
    Handle<Animation> GetAnimation() const;
    Handle<SoundData> GetVoiceData() const;
    float GetLength();
    float GetVoiceLength() const;
    float GetTextLengthEstimate() const;
    // When the voice loads: starts it at once through the sound system (LocalizationHooks) with
    // contribution as the new controller's, plays the lip-sync animation under that controller
    // on the agent the line's speaker prefix maps to (when the agent has an animation manager),
    // and returns the controller. Null when the voice does not load or nothing plays.
    Ptr<PlaybackController> PlayVoice(float contribution);

    static void CopyFields(const LanguageResource& from, LanguageResource& to, uint32_t mask);
    LanguageResourceEdit* GetEdit(bool reset);
    void ReleaseEdit();

    // The record keeps the cache entry it was handed out under (uncounted, non-purgable) and
    // detaches itself from it when released or destroyed.
    void KeepCacheEntry(HandleObjectInfo* entry);
    void ReleaseCacheEntry();

    friend bool operator==(const LanguageResource& left, const LanguageResource& right);

    static Symbol MakeName(int32_t id);
    static void DescribeMeta(MetaClassBuilder<LanguageResource>& meta);
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaOpenResource(void* object, MetaClassDescription*, MetaMemberDescription*,
                                    void* userData);
    static int32_t MetaGetLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData);
    // Operation 3 (userData: the line's ChoreResourceSetupContext): subtitle, mouth animation and
    // voice all on the chore controller (LinePlayback.cpp). Skipped (2) without agent instance,
    // controller or resource.
    static int32_t MetaAddToChoreInst(void* object, MetaClassDescription*, MetaMemberDescription*,
                                      void* userData);
    static int32_t MetaAddToCache(void* object, MetaClassDescription*, MetaMemberDescription*,
                                  void* userData);
    static int32_t MetaRemoveFromCache(void* object, MetaClassDescription*, MetaMemberDescription*,
                                       void* userData);

    int32_t mId = 0;
    String mPrefix;
    String mText;
    Handle<Animation> mhAnimation;
    Handle<SoundData> mhVoiceData;
    bool mShared = false;
    bool mAllowSharing = true;
    bool mbNoAnim = false;
    // Owned; never serialized.
    Animation* mpLipsyncAnimation = nullptr;
    Flags mFlags;

private:
    void Touch();

    Symbol mName;
    uint32_t mRuntimeFlags = 0;
    float mCachedLength = -1.0f;
    bool mbLengthResolved = false;
    uint32_t mExtraWord = 0;
    std::unique_ptr<LanguageResourceEdit> mpEdit;
    HeldCacheEntry mCacheEntry;
};
ENGINE_TYPE_NAME(LanguageResource);

// Every "\r\n" becomes "\n", then every remaining "\r" does.
void NormalizeLineEndings(String& text);
