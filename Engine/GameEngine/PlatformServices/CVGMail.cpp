/*
 * Holds the contacts and authored emails by id and owns them: the objects are deleted explicitly
 * here, not by their Ptr entries, and the destructor empties both tables. The lookups return null
 * for an unknown id, and the mailbox queries report no emails.
 */
#include "GameEngine/PlatformServices/CVGMail.h"

#include "Meta/Reflection/UIDOwnerDescription.h"

CVGMail::~CVGMail() {
    DestroyAllAuthoredEmails();
    DestroyAllContacts();
}

CVGMail* CVGMail::Get() {
    // Made at first use and kept to process exit, across engine restarts.
    static CVGMailWin32 sService;
    return &sService;
}

MetaClassDescription* CVGMail::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<UID::Generator>();
}

int32_t CVGMail::GetNumMailboxEmails(int32_t, bool) {
    return 0;
}

// Reports an empty mailbox as a count of 0 and a null array. The count pointer must not be null.
int32_t CVGMail::GetMailboxEmailIDs(int32_t* count) {
    *count = 0;
    return 0;
}

Ptr<CVGContact> CVGMail::FindContact(int32_t id) const {
    const auto found = mContacts.find(id);
    return found == mContacts.end() ? nullptr : found->second;
}

Ptr<CVGAuthoredEmail> CVGMail::FindAuthoredEmail(int32_t id) const {
    const auto found = mAuthoredEmails.find(id);
    return found == mAuthoredEmails.end() ? nullptr : found->second;
}

void CVGMail::CollectContactIDs(Set<int32_t>& ids) const {
    // Cleared first, so the result replaces the set's contents instead of merging with them.
    ids.clear();
    for (const auto& entry : mContacts) {
        ids.insert(entry.first);
    }
}

void CVGMail::RemoveAuthoredEmail(int32_t id) {
    const auto found = mAuthoredEmails.find(id);
    if (found == mAuthoredEmails.end()) {
        return;
    }
    // The raw pointer is taken before the erase, which ends the entry that found refers to.
    CVGAuthoredEmail* email = found->second.Get();
    mAuthoredEmails.erase(found);
    delete email;
}

void CVGMail::DestroyAllAuthoredEmails() {
    for (auto& entry : mAuthoredEmails) {
        delete entry.second.Get();
        entry.second = nullptr;
    }
    mAuthoredEmails.clear();
}

void CVGMail::DestroyAllContacts() {
    for (auto& entry : mContacts) {
        delete entry.second.Get();
        entry.second = nullptr;
    }
    mContacts.clear();
}
