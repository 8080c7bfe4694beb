// CVGMail: the in-game mail service: contacts and authored e-mails by id, and the operations a
// platform's mail answers. CVGMailWin32 is this engine's platform, which has no mail: every
// operation gives a fixed answer (false, 0, -1 for a new e-mail's id, a null e-mail) and
// changes nothing. The process has one service, a CVGMailWin32 that lives from its first use
// to process exit (CVGMail::Get); engine shut-down calls its Shutdown, which does nothing, so
// a restarted engine finds the same service.
//
// Ownership: the service owns every record in its tables; destroying the service destroys the
// authored e-mails, then the contacts. Removing or destroying records invalidates pointers to
// them.
//
// Threads: main thread only.
#pragma once

#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Core/Ptr.h"
#include "Core/UID.h"
#include "GameEngine/PlatformServices/CVGMailRecords.h"

#include <cstdint>

class MetaClassDescription;

class CVGMail : public UID::Generator {
public:
    CVGMail() = default;
    CVGMail(const CVGMail&) = delete;
    CVGMail& operator=(const CVGMail&) = delete;
    ~CVGMail() override;

    // The process's service; never null.
    static CVGMail* Get();

    // UID::Generator's description: the service is described as its base.
    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override { return this; }

    // --- What a platform's mail answers ---
    virtual void Initialize() {}
    // Called by every engine shut-down.
    virtual void Shutdown() {}
    virtual bool BeginSession() { return false; }
    virtual bool EndSession() { return false; }
    // The number of e-mails sent.
    virtual int32_t SendAllEmails() = 0;
    // The id of a new e-mail to an address of that type, or -1.
    virtual int32_t CreateEmail(int32_t addressType) = 0;
    virtual bool CheckMailboxEmail(int32_t mailbox) = 0;
    virtual int32_t GetNumMailboxEmails(int32_t mailbox, bool unreadOnly);
    // Stores the number of ids into count; returns the first id.
    virtual int32_t GetMailboxEmailIDs(int32_t* count);
    virtual Ptr<CVGMailboxEmail> GetMailboxEmail(int32_t mailbox, int32_t id) = 0;
    virtual bool DeleteMailboxEmail(int32_t mailbox, int32_t id) = 0;
    virtual void Update() = 0;

    // --- The tables ---
    // The contact or authored e-mail of an id, or null.
    Ptr<CVGContact> FindContact(int32_t id) const;
    Ptr<CVGAuthoredEmail> FindAuthoredEmail(int32_t id) const;
    // Empties ids, then inserts every contact id.
    void CollectContactIDs(Set<int32_t>& ids) const;
    // Takes the e-mail of id out of its table and destroys it; nothing when the id is absent.
    void RemoveAuthoredEmail(int32_t id);
    void DestroyAllAuthoredEmails();
    void DestroyAllContacts();

    Map<int32_t, Ptr<CVGContact>> mContacts;
    Map<int32_t, Ptr<CVGAuthoredEmail>> mAuthoredEmails;
    // Kept by the layout; no operation on this platform uses it.
    uint16_t mReserved = 0;
};

class CVGMailWin32 final : public CVGMail {
public:
    int32_t SendAllEmails() override { return 0; }
    int32_t CreateEmail(int32_t) override { return -1; }
    bool CheckMailboxEmail(int32_t) override { return false; }
    Ptr<CVGMailboxEmail> GetMailboxEmail(int32_t, int32_t) override { return nullptr; }
    bool DeleteMailboxEmail(int32_t, int32_t) override { return false; }
    void Update() override {}
};
