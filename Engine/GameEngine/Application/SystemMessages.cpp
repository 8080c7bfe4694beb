/*
 * Holds the message texts, a store of messages by id with a list of the ids on show, and a
 * process-wide list of deferred callbacks. A message keeps its texts in one map, and both
 * replacing and freeing the slot at kOwnedTextKey go through ClearText, so that entry alone is
 * released with delete[]. In a collection the message map and the shown list are independent: an
 * id can be on show with no message behind it. Callbacks sit in a map by id, while a second list
 * fixes the order they run in.
 */
#include "GameEngine/Application/SystemMessages.h"

#include <algorithm>
#include <cstring>

SystemMessageBase::SystemMessageBase(int32_t id, int32_t kind, float duration, bool flag)
    : mKind(kind), mDuration(duration), mId(id), mbFlag(flag) {}

SystemMessageBase::~SystemMessageBase() {
    ClearText();
}

// Under any other key the pointer itself is kept, so the caller's string has to outlive its use
// here; ClearText does not free it.
void SystemMessageBase::SetText(int32_t key, const char* text) {
    if (key == kOwnedTextKey) {
        // The owned slot only ever holds a copy of our own.
        SetOwnedText(text);
        return;
    }
    mTexts[key] = text;
}

void SystemMessageBase::SetOwnedText(const char* text) {
    ClearText();
    if (text == nullptr) {
        return;
    }
    const size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    // The extra byte carries the terminator: "abc" takes 4 bytes.
    std::memcpy(copy, text, length + 1);
    mTexts[kOwnedTextKey] = copy;
}

const char* SystemMessageBase::GetText() const {
    return GetTextAt(kOwnedTextKey);
}

const char* SystemMessageBase::GetTextAt(int32_t key) const {
    const auto found = mTexts.find(key);
    return found != mTexts.end() ? found->second : nullptr;
}

void SystemMessageBase::ClearText() {
    const auto found = mTexts.find(kOwnedTextKey);
    if (found != mTexts.end()) {
        delete[] found->second;
        // Erasing the entry together with its memory means a later call, such as the destructor's,
        // finds nothing to free twice.
        mTexts.erase(found);
    }
}

SystemMessageCollectionBase::~SystemMessageCollectionBase() {
    for (auto& [id, message] : mMessages) {
        delete message;
    }
    mMessages.clear();
    mShown.clear();
}

SystemMessageBase* SystemMessageCollectionBase::GetOrCreate(int32_t id) {
    if (SystemMessageBase* message = Find(id)) {
        return message;
    }
    SystemMessageBase* message = CreateMessage();
    // When CreateMessage gives null nothing is stored, so the next request for the id tries again.
    if (message != nullptr) {
        mMessages[id] = message;
        message->mId = id;
    }
    return message;
}

SystemMessageBase* SystemMessageCollectionBase::Find(int32_t id) const {
    const auto found = mMessages.find(id);
    return found != mMessages.end() ? found->second : nullptr;
}

void SystemMessageCollectionBase::Show(int32_t id) {
    if (std::find(mShown.begin(), mShown.end(), id) != mShown.end()) {
        return;
    }
    while (!mShown.empty()) {
        // Held by value because Dismiss may change the list. With 7 on show, Show(9) dismisses 7;
        // if that Dismiss already called RemoveShown(7), the check below removes nothing more.
        const int32_t oldest = mShown.front();
        if (SystemMessageBase* message = Find(oldest)) {
            message->Dismiss();
        }
        // Dismiss may have edited the queue: remove the entry it was called for.
        if (!mShown.empty() && mShown.front() == oldest) {
            mShown.erase(mShown.begin());
        }
    }
    mShown.push_back(id);
}

void SystemMessageCollectionBase::RemoveShown(int32_t id) {
    mShown.erase(std::remove(mShown.begin(), mShown.end(), id), mShown.end());
}

int32_t SystemMessageCollectionBase::GetCurrent() const {
    return mShown.empty() ? -1 : mShown.front();
}

void SystemMessageCollectionBase::ClearAllTexts() {
    for (auto& [id, message] : mMessages) {
        message->ClearText();
    }
}

PendingSystemMessages& PendingSystemMessages::Get() {
    static PendingSystemMessages sPending;
    return sPending;
}

int32_t PendingSystemMessages::Add(Callback callback) {
    const int32_t id = GetNextUniqueID(true);
    mOrder.push_back(id);
    mCallbacks[id] = std::move(callback);
    return id;
}

void PendingSystemMessages::ShowPending() {
    // By index, the size read again each step: callbacks added by a callback run in this pass.
    for (size_t i = 0; i < mOrder.size(); ++i) {
        const auto found = mCallbacks.find(mOrder[i]);
        // An empty std::function is passed over, as calling one throws.
        if (found != mCallbacks.end() && found->second) {
            // A copy: the callback may add callbacks, which may move the map's storage.
            Callback callback = found->second;
            callback();
        }
    }
    // Clearing waits for the end of the pass, so IsPending still answers true for a callback while
    // it runs.
    mOrder.clear();
    mCallbacks.clear();
}
