// System messages: the engine's own messages to the player. SystemMessageBase is one message
// with its texts; SystemMessageCollectionBase owns messages by id and keeps the queue of shown
// ones, where showing a message dismisses every one shown before; PendingSystemMessages is the
// global queue of deferred callbacks that the game loop runs once a frame. The engine defines
// no concrete message or collection: a game provides Dismiss and CreateMessage.
//
// Invariants: a collection's shown queue holds at most one id after each Show. Every id in
// PendingSystemMessages' order has a callback; both are empty after ShowPending.
//
// Lifetime: a collection owns its messages (deleted with it); a message owns only the text
// under kOwnedTextKey. Threads: main thread only, no locks.
#pragma once

#include "Core/UID.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class SystemMessageBase {
public:
    // The key of the message's own text, whose memory the message owns.
    static constexpr int32_t kOwnedTextKey = 999999;

    SystemMessageBase() = default;
    SystemMessageBase(int32_t id, int32_t kind, float duration, bool flag);
    // Frees the owned text.
    virtual ~SystemMessageBase();
    // A newer message is being shown.
    virtual void Dismiss() = 0;

    // Stores the pointer under key; the caller keeps ownership.
    void SetText(int32_t key, const char* text);
    // Stores a copy under kOwnedTextKey (replacing and freeing an older one).
    void SetOwnedText(const char* text);
    // The owned text, or null.
    const char* GetText() const;
    // Frees the owned text and removes its key.
    void ClearText();
    const char* GetTextAt(int32_t key) const;

    int32_t mKind = 1;
    float mDuration = 5.0f;
    int32_t mId = -1;
    bool mbFlag = true;

    SystemMessageBase(const SystemMessageBase&) = delete;
    SystemMessageBase& operator=(const SystemMessageBase&) = delete;

private:
    std::map<int32_t, const char*> mTexts;
};
ENGINE_TYPE_NAME(SystemMessageBase);

class SystemMessageCollectionBase {
public:
    SystemMessageCollectionBase() = default;
    // Deletes every message.
    virtual ~SystemMessageCollectionBase();
    // Makes a new message for GetOrCreate.
    virtual SystemMessageBase* CreateMessage() = 0;
    virtual void ClearShown() { mShown.clear(); }

    // The message with the id, made (and given the id) when there is none.
    SystemMessageBase* GetOrCreate(int32_t id);
    SystemMessageBase* Find(int32_t id) const;
    // Dismisses every shown message, oldest first, and shows id alone; an id already shown
    // does nothing.
    void Show(int32_t id);
    // Removes every occurrence of id from the shown queue, keeping the others' order.
    void RemoveShown(int32_t id);
    // The first shown id; -1 when none is shown.
    int32_t GetCurrent() const;
    void ClearAllTexts();
    const std::vector<int32_t>& GetShown() const { return mShown; }

    // The current collection: the engine makes none.
    static SystemMessageCollectionBase* GetGlobal() { return nullptr; }
    static bool HasGlobal() { return false; }

    SystemMessageCollectionBase(const SystemMessageCollectionBase&) = delete;
    SystemMessageCollectionBase& operator=(const SystemMessageCollectionBase&) = delete;

private:
    std::map<int32_t, SystemMessageBase*> mMessages;
    std::vector<int32_t> mShown; // oldest first
};

class PendingSystemMessages : public UID::Generator {
public:
    using Callback = std::function<void()>;

    // The global queue.
    static PendingSystemMessages& Get();

    // Registers a callback for the next ShowPending; returns its id.
    int32_t Add(Callback callback);
    bool IsPending(int32_t id) const { return mCallbacks.count(id) != 0; }
    // Calls every pending callback in the order added (callbacks added meanwhile run in the
    // same pass), then empties the queue.
    void ShowPending();
    size_t GetPendingCount() const { return mOrder.size(); }

private:
    std::map<int32_t, Callback> mCallbacks;
    std::vector<int32_t> mOrder;
};
