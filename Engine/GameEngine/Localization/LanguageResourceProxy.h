// LanguageResourceProxy: a reference to a line of the active language database by id, with a
// copy of the line's text and attributes. Reads without refresh return the copy (the last known
// text survives the database going away); a refreshing read copies from whatever database is
// active at that moment, so a language switch shows on the next such read. Only the id is
// serialized.
//
// Threads: main thread.
#pragma once

#include "Core/String.h"
#include "GameEngine/Localization/LanguageResource.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class LanguageResourceProxy {
public:
    // The pending change of a record that references and records share.
    using ModRes = LanguageResourceEdit;

    // Bit of the state: detached.
    static constexpr uint32_t kDetached = 0x2;

    LanguageResourceProxy() = default;
    // Takes the id and the copied fields; the state starts at 0.
    LanguageResourceProxy(const LanguageResourceProxy& other);
    // Takes the id and the copied fields; the state stays.
    LanguageResourceProxy& operator=(const LanguageResourceProxy& other);

    void Refresh();
    String GetPrefix(bool refresh);
    String GetText(bool refresh);
    bool IsShared();
    LanguageResource* GetResource() const;
    bool HasResource() const;
    void Detach();

    int32_t GetLangID() const { return mLangID; }
    void SetLangID(int32_t id) { mLangID = id; }
    uint32_t GetState() const { return mState; }

    static void DescribeMeta(MetaClassBuilder<LanguageResourceProxy>& meta);
    static int32_t MetaSerializeSecondPass(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData);

    int32_t mLangID = -1;

private:
    void CopyFrom(const LanguageResource& record);
    void ClearCache();
    void CopyCache(const LanguageResourceProxy& other);

    uint32_t mState = 0;
    String mPrefix;
    String mText;
    bool mbShared = false;
    bool mbAllowSharing = false;
    bool mbNoAnim = false;
    uint32_t mRecordFlags = 0;
    Handle<Animation> mhAnimation;
    Handle<SoundData> mhVoiceData;
};
ENGINE_TYPE_NAME(LanguageResourceProxy);
