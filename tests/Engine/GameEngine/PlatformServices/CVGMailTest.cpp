// The mail service of a platform without mail: every operation's fixed answer, the records'
// answers and the release of what they are handed, the service's tables and its ownership of
// the records, and the process's one service.
#include "GameEngine/PlatformServices/CVGMail.h"

#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/UIDOwnerDescription.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Exercises a mail service that answers every request without doing any mail work. The first two
// tests call the service and its contact and e-mail records for their fixed answers. The third
// fills the service's tables by hand with records from new, which the service then owns and
// deletes. These tests use a service of their own on the stack, while the last one uses the
// process's shared instance and therefore leaves it as it was.
TEST(CVGMailTest, EveryServiceOperationGivesItsFixedAnswer) {
    CVGMailWin32 mail;
    // Calls go through the base class, as a caller holding the result of CVGMail::Get would make
    // them.
    CVGMail& service = mail;
    service.Initialize();
    service.Shutdown();
    service.Update();
    EXPECT_FALSE(service.BeginSession());
    EXPECT_FALSE(service.EndSession());
    EXPECT_EQ(service.SendAllEmails(), 0);
    // Negative, small and largest values all give -1, so the answer does not depend on the address
    // type.
    for (int32_t addressType : {-5, 0, 1, 2, 0x7FFFFFFF}) {
        EXPECT_EQ(service.CreateEmail(addressType), -1) << addressType;
    }
    EXPECT_FALSE(service.CheckMailboxEmail(0));
    EXPECT_EQ(service.GetNumMailboxEmails(1, true), 0);
    // Starts at a value that is not 0, so that a written 0 can be told from an untouched variable.
    int32_t count = 77;
    EXPECT_EQ(service.GetMailboxEmailIDs(&count), 0);
    EXPECT_EQ(count, 0) << "the out-argument is written";
    EXPECT_EQ(service.GetMailboxEmail(0, 3), nullptr);
    EXPECT_FALSE(service.DeleteMailboxEmail(0, 3));
    // The service reports the description of UID::Generator and has none of its own here, while
    // the object pointer is still the service itself.
    EXPECT_EQ(service.GetObjectMetaClassDescription(), GetMetaClassDescription<UID::Generator>());
    EXPECT_EQ(service.GetMetaObjectPointer(), &mail);
    EXPECT_EQ(service.mReserved, 0);
    EXPECT_TRUE(service.mContacts.empty());
}

TEST(CVGMailTest, RecordsAnswerEmptyAndReleaseWhatTheyAreGiven) {
    RegisterUIDOwnerDescription(); // as start-up does: owners report UID::Owner's description
    CVGContactWin32 contact;
    EXPECT_TRUE(contact.GetName().empty());
    EXPECT_EQ(contact.mValue, 0);
    EXPECT_EQ(contact.mhProperties.GetHandleObjectInfo(), contact.mProperties.GetHandleInfo())
        << "the handle reaches the contact's own set";
    // The comparison above would also hold for two null pointers, so the handle is checked for a
    // real target too.
    EXPECT_NE(contact.mhProperties.GetHandleObjectInfo(), nullptr);
    EXPECT_EQ(contact.GetObjectMetaClassDescription(), GetMetaClassDescription<UID::Owner>());

    CVGAuthoredEmailWin32 email(42);
    EXPECT_EQ(email.mValue, 42);
    email.SetSubject("subject");
    email.SetText("text");
    HandleObjectInfo* info = contact.mhProperties.GetHandleObjectInfo();
    // Taken before the attachment handle exists, as the count to which everything must return.
    const int32_t references = info->GetRefCount();
    {
        // The inner block ends this local handle before the count is compared, so a surplus would
        // be a reference the e-mail had kept.
        HandleBase attachment;
        attachment.SetObjectInfo(info);
        EXPECT_FALSE(email.AddFileAttachment(attachment));
    }
    EXPECT_EQ(info->GetRefCount(), references) << "the handle handed over is released";
    // The contact lives on the stack, so the e-mail must not take ownership of it.
    EXPECT_FALSE(email.AddRecipient(&contact));
    EXPECT_FALSE(email.CanBeSent());
    EXPECT_TRUE(email.IsEditable());
    EXPECT_FALSE(email.Send());

    CVGMailboxEmailWin32 received;
    EXPECT_TRUE(received.GetSubject().empty());
    EXPECT_TRUE(received.GetText().empty());
    EXPECT_EQ(received.GetNumAttachments(), 0);
    EXPECT_FALSE(received.SaveAttachmentAs(0, "file"));
    EXPECT_EQ(received.GetMetaObjectPointer(), &received);
}

TEST(CVGMailTest, TablesFindCollectRemoveAndDestroyTheirRecords) {
    // Run under the sanitizers: each record is destroyed exactly once, by whichever of remove,
    // destroy-all and the service's destructor reaches it first.
    CVGMailWin32 mail;
    // Inserted out of order, so that the ids collected below show the order of the set: 3, 7, 11.
    for (int32_t id : {7, 3, 11}) {
        mail.mContacts[id] = new CVGContactWin32();
        mail.mAuthoredEmails[id] = new CVGAuthoredEmailWin32(id);
    }
    EXPECT_EQ(mail.FindContact(3), mail.mContacts[3]);
    EXPECT_EQ(mail.FindContact(4), nullptr);
    ASSERT_NE(mail.FindAuthoredEmail(11), nullptr);
    EXPECT_EQ(mail.FindAuthoredEmail(11)->mValue, 11);

    Set<int32_t> ids;
    // A leftover id shows that collecting replaces the set's content and does not add to it.
    ids.insert(99);
    mail.CollectContactIDs(ids);
    EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()), (std::vector<int32_t>{3, 7, 11}));

    mail.RemoveAuthoredEmail(7);
    // No record has the id 8. Removing it does nothing, so of three e-mails only 7 is gone and two
    // stay.
    mail.RemoveAuthoredEmail(8);
    EXPECT_EQ(mail.FindAuthoredEmail(7), nullptr);
    EXPECT_EQ(mail.mAuthoredEmails.size(), 2u);
    mail.DestroyAllContacts();
    EXPECT_TRUE(mail.mContacts.empty());
    mail.CollectContactIDs(ids);
    EXPECT_TRUE(ids.empty());
    // The two e-mails left go with the service.
}

TEST(CVGMailTest, TheProcessHasOneServiceThatShutDownLeavesIntact) {
    CVGMail* mail = CVGMail::Get();
    ASSERT_NE(mail, nullptr);
    EXPECT_NE(dynamic_cast<CVGMailWin32*>(mail), nullptr);
    // Remembered so that the check after Shutdown shows the id counter was not reset, along with
    // the pointer showing that the service was not replaced.
    const int32_t next = mail->miNextUniqueID;
    mail->Shutdown();
    EXPECT_EQ(CVGMail::Get(), mail);
    EXPECT_EQ(mail->miNextUniqueID, next);
    EXPECT_TRUE(mail->mContacts.empty());
}

} // namespace
