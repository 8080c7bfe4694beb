// The records of the in-game mail service: contacts (CVGContact), e-mails the player writes
// (CVGAuthoredEmail) and e-mails received (CVGMailboxEmail). The base classes declare what a
// platform's mail answers; the Win32 classes are this engine's platform, which has no mail, so
// every answer is fixed (empty texts, false, 0) and arguments handed over are released
// unused. Nothing in the engine creates records: the mail script functions answer on their
// own, so these exist for the service's tables.
//
// Ownership: the service (CVGMail) owns the contacts and authored e-mails in its tables and
// destroys them through their virtual destructors; Ptr to a record counts nothing.
//
// Threads: main thread, with the service.
#pragma once

#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/UID.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>

class CVGContact;
class CVGAuthoredEmail;
class CVGMailboxEmail;

// The service owns its records: pointers to them count nothing.
template <>
struct PtrTraits<CVGContact> : PtrHookNone<CVGContact> {};
template <>
struct PtrTraits<CVGAuthoredEmail> : PtrHookNone<CVGAuthoredEmail> {};
template <>
struct PtrTraits<CVGMailboxEmail> : PtrHookNone<CVGMailboxEmail> {};

// A contact: its properties (an embedded set, reached through the handle made at
// construction) and a value that starts at 0.
class CVGContact : public UID::Owner {
public:
    CVGContact();
    // The set goes before the handle that points at it.
    ~CVGContact() override = default;
    CVGContact(const CVGContact&) = delete;
    CVGContact& operator=(const CVGContact&) = delete;

    virtual String GetName() = 0;

    Handle<PropertySet> mhProperties;
    PropertySet mProperties;
    int32_t mValue = 0;
};
ENGINE_TYPE_NAME(CVGContact);

class CVGContactWin32 final : public CVGContact {
public:
    String GetName() override { return String(); }
};

// An e-mail the player writes; its value is given at construction.
class CVGAuthoredEmail : public UID::Owner {
public:
    explicit CVGAuthoredEmail(int32_t value) : mValue(value) {}

    virtual void SetSubject(const String& subject) = 0;
    virtual void SetText(const String& text) = 0;
    virtual bool AddRecipient(Ptr<CVGContact> contact) = 0;
    virtual bool AddFileAttachment(HandleBase attachment) = 0;
    virtual bool CanBeSent() = 0;
    virtual bool IsEditable() { return true; }
    virtual bool Send() = 0;

    int32_t mValue = 0;
};
ENGINE_TYPE_NAME(CVGAuthoredEmail);

class CVGAuthoredEmailWin32 final : public CVGAuthoredEmail {
public:
    explicit CVGAuthoredEmailWin32(int32_t value) : CVGAuthoredEmail(value) {}

    void SetSubject(const String&) override {}
    void SetText(const String&) override {}
    // The pointer and the handle are released when the call returns.
    bool AddRecipient(Ptr<CVGContact>) override { return false; }
    bool AddFileAttachment(HandleBase) override { return false; }
    bool CanBeSent() override { return false; }
    bool Send() override { return false; }
};

// An e-mail received.
class CVGMailboxEmail : public UID::Owner {
public:
    virtual String GetSubject() = 0;
    virtual String GetText() = 0;
    virtual int32_t GetNumAttachments() = 0;
    virtual bool SaveAttachmentAs(int32_t index, const String& name) = 0;
};
ENGINE_TYPE_NAME(CVGMailboxEmail);

class CVGMailboxEmailWin32 final : public CVGMailboxEmail {
public:
    String GetSubject() override { return String(); }
    String GetText() override { return String(); }
    int32_t GetNumAttachments() override { return 0; }
    bool SaveAttachmentAs(int32_t, const String&) override { return false; }
};
