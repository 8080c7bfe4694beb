/*
 * Resolves a line id against whichever language database is active and keeps a local copy of what
 * it finds. ActiveRecord does each lookup, and Refresh, Detach and the second serialization pass
 * feed its result to CopyFrom. The copy is what the getters return, so text stays readable while
 * no database is active.
 */
#include "GameEngine/Localization/LanguageResourceProxy.h"

#include "GameEngine/Localization/LanguageDatabase.h"
#include "Meta/Reflection/MetaDefaultOperations.h"

namespace {

// databaseLoads separates two reasons for a null result: no database to ask, or a database without
// this id. Refresh treats them differently.
LanguageResource* ActiveRecord(int32_t id, bool& databaseLoads) {
    Handle<LanguageDatabase> active = LanguageDatabase::GetActiveHandle();
    LanguageDatabase* database = active.IsEmpty() ? nullptr : active.GetObject();
    databaseLoads = database != nullptr;
    return database != nullptr ? database->GetResource(id) : nullptr;
}

} // namespace

LanguageResourceProxy::LanguageResourceProxy(const LanguageResourceProxy& other) : mLangID(other.mLangID) {
    CopyCache(other);
}

LanguageResourceProxy& LanguageResourceProxy::operator=(const LanguageResourceProxy& other) {
    if (this != &other) {
        mLangID = other.mLangID;
        CopyCache(other);
    }
    return *this;
}

// mState is left out, so a copied reference does not become detached through its source.
void LanguageResourceProxy::CopyCache(const LanguageResourceProxy& other) {
    mPrefix = other.mPrefix;
    mText = other.mText;
    mbShared = other.mbShared;
    mbAllowSharing = other.mbAllowSharing;
    mbNoAnim = other.mbNoAnim;
    mRecordFlags = other.mRecordFlags;
    mhAnimation = other.mhAnimation;
    mhVoiceData = other.mhVoiceData;
}

// Takes the handles as stored, not through GetAnimation or GetVoiceData, so names derived from the
// id do not appear in the copy. The id and state are untouched.
void LanguageResourceProxy::CopyFrom(const LanguageResource& record) {
    mPrefix = record.mPrefix;
    mText = record.mText;
    mbShared = record.mShared;
    mbAllowSharing = record.mAllowSharing;
    mhAnimation = record.mhAnimation;
    mhVoiceData = record.mhVoiceData;
    mbNoAnim = record.mbNoAnim;
    mRecordFlags = record.mFlags.mFlags;
}

void LanguageResourceProxy::ClearCache() {
    mPrefix = String();
    mText = String();
    mbShared = false;
    mbAllowSharing = false;
    mbNoAnim = false;
    mRecordFlags = 0;
    mhAnimation.Clear();
    mhVoiceData.Clear();
}

// Without a database the old copy is kept; with one that lacks the id, the copy is cleared, so
// text of a line that no longer exists is not shown.
void LanguageResourceProxy::Refresh() {
    bool loads = false;
    LanguageResource* record = ActiveRecord(mLangID, loads);
    if (!loads) {
        return;
    }
    if (record != nullptr) {
        CopyFrom(*record);
    } else {
        ClearCache();
    }
}

String LanguageResourceProxy::GetPrefix(bool refresh) {
    if (refresh) {
        Refresh();
    }
    return mPrefix;
}

String LanguageResourceProxy::GetText(bool refresh) {
    if (refresh) {
        Refresh();
    }
    return mText;
}

// Has no cached variant: each call looks the record up and may replace the whole copy, text
// included.
bool LanguageResourceProxy::IsShared() {
    Refresh();
    return mbShared;
}

// The record belongs to the database, so the pointer should be used at once and not stored across
// a language switch.
LanguageResource* LanguageResourceProxy::GetResource() const {
    bool loads = false;
    return ActiveRecord(mLangID, loads);
}

bool LanguageResourceProxy::HasResource() const {
    return GetResource() != nullptr;
}

// The copy must be taken before the id becomes -1, since the lookup depends on it. When no record
// is found nothing changes, neither id nor state. Afterwards, reads without refresh return the
// text taken here.
void LanguageResourceProxy::Detach() {
    if (LanguageResource* record = GetResource()) {
        CopyFrom(*record);
        mLangID = -1;
        mState |= kDetached;
    }
}

void LanguageResourceProxy::DescribeMeta(MetaClassBuilder<LanguageResourceProxy>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &Meta::DefaultSerialize>()
        .Operation<MetaOperation_SerializeSecondPass, &LanguageResourceProxy::MetaSerializeSecondPass>()
        .Member<&LanguageResourceProxy::mLangID>("mLangID");
}

int32_t LanguageResourceProxy::MetaSerializeSecondPass(void* object, MetaClassDescription* description,
                                                       MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultSerializeSecondPass(object, description, member, userData);
    if (result == MetaOpResult_Succeed) {
        auto* self = static_cast<LanguageResourceProxy*>(object);
        // A missing record leaves the copy as it was, whereas Refresh would clear it when a
        // database is active.
        if (LanguageResource* record = self->GetResource()) {
            self->CopyFrom(*record);
        }
    }
    return result;
}
