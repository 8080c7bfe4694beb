// LanguageRes ("lang"): one localized line of a dialog-tree language database, with its texts
// per language (LanguageResLocal), its lip-sync animation, its voice and its flags, keyed by a
// 32-bit language-resource id:
//
//   bits 31..21 project id (1..2047) | bits 20..12 database id (1..511) | bits 11..0 index (1..4095)
//
// 0 is no resource. A record may stand for another (mIDAlias). A record with run-time flag 0x40
// holds one text already resolved for one language (mResolvedLocalData) and its mLocalData is
// not consulted.
//
// Records live in their database's map and are never read from files of their own: opening a
// "lang" resource looks the record up by name in the live databases and hands that record out
// (the cache only points at it, and the record keeps that cache entry, uncounted, until the
// entry is released).
//
// Threads: main thread.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Localization/DeclaredResourceClasses.h"
#include "GameEngine/Localization/HeldCacheEntry.h"
#include "GameEngine/Localization/LocalizeInfo.h"
#include "GameEngine/Localization/SoundData.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaEnum.h"
#include "Meta/Reflection/MetaFlags.h"

#include <cstdint>

class HandleObjectInfo;
class LanguageRes;

// Records belong to their database's map: pointers to them count nothing.
template <>
struct PtrTraits<LanguageRes> : PtrHookNone<LanguageRes> {};

// One text of a record in one language (or language variant).
struct LanguageResLocal {
    String mPrefix;
    String mText;
    LocalizeInfo mLocalInfo;

    void Clear();
    static void DescribeMeta(MetaClassBuilder<LanguageResLocal>& meta);
};
ENGINE_TYPE_NAME(LanguageResLocal);

// One id space (project, database) whose ids a database also holds.
struct ProjectDatabaseIDPair {
    uint32_t mProjectID = 0;
    int32_t mDBID = -1;

    static void DescribeMeta(MetaClassBuilder<ProjectDatabaseIDPair>& meta);
};
ENGINE_TYPE_NAME(ProjectDatabaseIDPair);

namespace RecordingUtils {
struct EnumRecordingStatus : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"Not Recorded", 0}, {"Sent To Studio", 1}, {"Recorded", 2}, {"Delivered", 3}};
};
} // namespace RecordingUtils
ENGINE_TYPE_NAME(RecordingUtils::EnumRecordingStatus);

class LanguageRes {
public:
    enum : uint32_t {
        eSynthesized = 0x1,
        eLipsyncIgnoreText = 0x2,
        eHideSubtitles = 0x4,
        eIsVoiced = 0x8,
        eIsSilent = 0x10,
        eNoAnim = 0x20,
        // Run time only: the record holds a single resolved text.
        eSingleLocal = 0x40,
    };

    // The parts of an id, for IsValidIDPart.
    enum IDPart : int32_t {
        eProjectPart = 0,
        eDatabasePart = 1,
        eIndexPart = 2,
    };

    LanguageRes() = default;
    LanguageRes(const LanguageRes& other) = default;
    LanguageRes& operator=(const LanguageRes& other) = default;
    // Releases the cache entry (see ReleaseCacheEntry).
    ~LanguageRes();

    static uint32_t MakeID(uint32_t project, uint32_t database, uint32_t index);
    static void SplitID(uint32_t id, uint32_t& project, uint32_t& database, uint32_t& index);
    static bool IsValidIDPart(IDPart part, int64_t value);

    // The prefix / text of the local chosen for language (best match, or exact); empty when
    // none.
    String GetLocalPrefix(const LocalizeInfo& language, bool exact) const;
    String GetLocalText(const LocalizeInfo& language, bool exact) const;
    // The local with the highest match score (the first wins ties); with flag 0x40 the resolved
    // local; null when there is none.
    const LanguageResLocal* FindBestLocal(const LocalizeInfo& language) const;
    // The local whose tag equals language exactly (with 0x40: the resolved local when its tag
    // does); null when none.
    const LanguageResLocal* FindLocal(const LocalizeInfo& language) const;
    LanguageResLocal* FindLocal(const LocalizeInfo& language);
    // FindLocal, appending a new local of that language when none and add is set.
    LanguageResLocal* FindOrAddLocal(const LocalizeInfo& language, bool add);

    // The id that names the record's own resources: a nonzero alias that differs from mID for
    // the animation, any nonzero alias for the voice.
    Handle<Animation> GetAnimation() const;
    Handle<SoundData> GetVoiceData(bool load) const;
    float GetLength(const LocalizeInfo& language, bool withTail);
    void ResolveLengthOverride(const LocalizeInfo& language);
    float GetTextLengthEstimate(const LocalizeInfo& language) const;
    float GetVoiceLength() const;
    float GetVoiceLeadIn() const { return 0.0f; }
    float GetVoiceTail() const;
    // Everything back to a new record's state; the cache entry is released.
    void Clear();
    // Releases the cache entry this record was registered under: made purgable again, marked
    // to be loaded again, detached from the record and forgotten.
    void ReleaseCacheEntry();
    HandleObjectInfo* GetCacheEntry() const { return mCacheEntry.Get(); }
    // The record keeps entry (uncounted) and makes it non-purgable.
    void KeepCacheEntry(HandleObjectInfo* entry);

    static void DescribeMeta(MetaClassBuilder<LanguageRes>& meta);
    static int32_t MetaOpenResource(void* object, MetaClassDescription*, MetaMemberDescription*,
                                    void* userData);
    static int32_t MetaAddToCache(void* object, MetaClassDescription*, MetaMemberDescription*,
                                  void* userData);
    static int32_t MetaRemoveFromCache(void* object, MetaClassDescription*, MetaMemberDescription*,
                                       void* userData);
    static int32_t MetaGetLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData);
    // Operation 3 (userData: the line's ChoreResourceSetupContext): plays the line for the chore
    // agent (LinePlayback.cpp). Skipped (2) without agent instance, controller, block or record.
    static int32_t MetaAddToChoreInst(void* object, MetaClassDescription*, MetaMemberDescription*,
                                      void* userData);
    static int32_t MetaLoadAndLockResources(void* object, MetaClassDescription*, MetaMemberDescription*,
                                            void* userData);

    Symbol mResName;
    uint32_t mID = 0;
    uint32_t mIDAlias = 0;
    Handle<Animation> mhAnimation;
    Handle<SoundData> mhVoiceData;
    DCArray<LanguageResLocal> mLocalData;
    float mLengthOverride = 0.0f;
    LanguageResLocal mResolvedLocalData;
    RecordingUtils::EnumRecordingStatus mRecordingStatus;
    Flags mFlags;

private:
    uint32_t ResourceID(bool forAnimation) const;

    // The cache entry the record was handed out under; not counted, and not copied.
    HeldCacheEntry mCacheEntry;
};
ENGINE_TYPE_NAME(LanguageRes);
