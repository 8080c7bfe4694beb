/*
 * Checks how system messages are created, shown, dismissed and given text, and how queued
 * callbacks run. A test collection makes messages that append their id to one shared list when
 * dismissed, so the order of dismissals can be compared. That list and the callback queue outlive
 * a single test, so they are cleared or drained before use.
 */
#include "GameEngine/Application/SystemMessages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace system_messages_test {

std::vector<int32_t>& Dismissed() {
    static std::vector<int32_t> dismissed;
    return dismissed;
}

class NoteMessage : public SystemMessageBase {
public:
    void Dismiss() override { Dismissed().push_back(mId); }
};

class NoteCollection : public SystemMessageCollectionBase {
public:
    // Sets no id; GetOrCreate gives the message its id, as the check on mId shows.
    SystemMessageBase* CreateMessage() override { return new NoteMessage(); }
};

TEST(SystemMessagesTest, ShowingDismissesEverythingShownBefore) {
    Dismissed().clear();
    NoteCollection collection;
    EXPECT_EQ(collection.GetCurrent(), -1);
    SystemMessageBase* three = collection.GetOrCreate(3);
    EXPECT_EQ(three->mId, 3);
    EXPECT_EQ(collection.GetOrCreate(3), three);
    collection.GetOrCreate(5);
    collection.Show(3);
    collection.Show(5);
    EXPECT_EQ(Dismissed(), (std::vector<int32_t>{3}));
    EXPECT_EQ(collection.GetShown(), (std::vector<int32_t>{5}));
    collection.Show(5);
    EXPECT_EQ(Dismissed(), (std::vector<int32_t>{3})) << "showing the shown id again does nothing";
    collection.Show(9); // no message under 9: nothing to dismiss for it later
    // Showing 9 had already dismissed 5. Nothing is logged for 9 now, as it has no message, so the
    // list is {3, 5}.
    collection.Show(3);
    EXPECT_EQ(Dismissed(), (std::vector<int32_t>{3, 5}));
    EXPECT_EQ(collection.GetCurrent(), 3);
    collection.RemoveShown(3);
    EXPECT_EQ(collection.GetCurrent(), -1);
    EXPECT_EQ(collection.Find(7), nullptr);
    EXPECT_FALSE(SystemMessageCollectionBase::HasGlobal());
    EXPECT_EQ(SystemMessageCollectionBase::GetGlobal(), nullptr);
}

TEST(SystemMessagesTest, TheOwnedTextIsACopyAndOthersAreBorrowed) {
    NoteMessage message;
    EXPECT_EQ(message.GetText(), nullptr);
    EXPECT_EQ(message.mKind, 1);
    EXPECT_EQ(message.mDuration, 5.0f);
    EXPECT_TRUE(message.mbFlag);
    std::string text = "saved";
    message.SetOwnedText(text.c_str());
    // Changes the caller's buffer after the call, so a stored pointer would now read "Xaved".
    text[0] = 'X';
    EXPECT_STREQ(message.GetText(), "saved");
    static const char kBorrowed[] = "borrowed";
    message.SetText(4, kBorrowed);
    // Compares addresses, not characters: this slot keeps the caller's pointer.
    EXPECT_EQ(message.GetTextAt(4), kBorrowed);
    // The owned slot never takes a caller's pointer (it would free it).
    message.SetText(SystemMessageBase::kOwnedTextKey, kBorrowed);
    EXPECT_NE(message.GetText(), kBorrowed);
    EXPECT_STREQ(message.GetText(), "borrowed");
    message.ClearText();
    EXPECT_EQ(message.GetText(), nullptr);
    EXPECT_EQ(message.GetTextAt(4), kBorrowed);
}

TEST(SystemMessagesTest, PendingCallbacksRunOnceInOrderWithLateAdditionsInTheSamePass) {
    PendingSystemMessages& pending = PendingSystemMessages::Get();
    // The queue is one shared object, so anything left in it is run off first.
    pending.ShowPending();
    EXPECT_EQ(pending.GetPendingCount(), 0u);
    std::vector<std::string> calls;
    const int32_t first = pending.Add([&] { calls.push_back("a"); });
    // Adds to the queue while the queue is being run. The new callback goes behind "c" but still
    // runs in the same pass.
    pending.Add([&] {
        calls.push_back("b");
        pending.Add([&] { calls.push_back("late"); });
    });
    pending.Add([&] { calls.push_back("c"); });
    EXPECT_TRUE(pending.IsPending(first));
    pending.ShowPending();
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c", "late"}));
    EXPECT_FALSE(pending.IsPending(first));
    pending.ShowPending();
    EXPECT_EQ(calls.size(), 4u);
}

} // namespace system_messages_test
