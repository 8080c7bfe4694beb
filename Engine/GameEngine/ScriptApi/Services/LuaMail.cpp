// The in-game mail script functions. No mail service stands behind them in this engine: each
// reads its arguments as the interface defines them and answers as an empty mail system that
// cannot send, so that scripts written for configurations with mail run unchanged.
#include "GameEngine/ScriptApi/ScriptArguments.h"

#include "lua.h"

namespace {

// The index of text in names (compared without regard to ASCII case), or -1.
template <size_t Count>
int32_t IndexOfName(const String& text, const char* const (&names)[Count]) {
    for (size_t index = 0; index < Count; ++index) {
        const char* name = names[index];
        size_t at = 0;
        for (; name[at] != '\0' && at < text.length(); ++at) {
            const auto lower = [](char c) {
                return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            };
            if (lower(text[at]) != lower(name[at])) {
                break;
            }
        }
        if (name[at] == '\0' && at == text.length()) {
            return static_cast<int32_t>(index);
        }
    }
    return -1;
}

constexpr const char* kMailboxNames[] = {"inbox", "outbox"};
constexpr const char* kAddressTypeNames[] = {"public_email", "console_email", "console_app"};

int32_t MailboxIndex(const ScriptArguments& args, int index) {
    return IndexOfName(args.Text(index), kMailboxNames);
}

int32_t AddressTypeIndex(const ScriptArguments& args, int index) {
    return IndexOfName(args.Text(index), kAddressTypeNames);
}

int PushFalse(const ScriptArguments& args) {
    args.Clear();
    return args.PushBool(false);
}

int PushZero(const ScriptArguments& args) {
    args.Clear();
    return args.PushNumber(0);
}

int PushEmptyText(const ScriptArguments& args) {
    args.Clear();
    return args.PushText(String());
}

int PushNothing(const ScriptArguments& args) {
    args.Clear();
    return args.PushNil();
}

// Its arguments come back: the stack is not cleared.
ENGINE_SCRIPT_API(Mail, MailInit, "") {
    return args.Count();
}

ENGINE_SCRIPT_API(Mail, MailBeginSession, "") {
    return PushFalse(args);
}

ENGINE_SCRIPT_API(Mail, MailEndSession, "") {
    return PushFalse(args);
}

// The contact ids would be at keys 1..n in ascending order; there are none.
ENGINE_SCRIPT_API(Mail, MailGetAllContactIDs, "") {
    args.Clear();
    lua_createtable(args.State(), 0, 0);
    return 1;
}

ENGINE_SCRIPT_API(Mail, MailGetContactName, "n") {
    return PushEmptyText(args);
}

ENGINE_SCRIPT_API(Mail, MailGetContactProps, "n") {
    return PushNothing(args);
}

ENGINE_SCRIPT_API(Mail, MailGetContactAddressType, "n") {
    return PushNothing(args);
}

// A known address type gives the new e-mail's id, 0; an unknown one nil.
ENGINE_SCRIPT_API(Mail, MailCreateEmail, "s") {
    const bool known = AddressTypeIndex(args, 1) >= 0;
    args.Clear();
    return known ? args.PushNumber(0) : args.PushNil();
}

ENGINE_SCRIPT_API(Mail, MailSetEmailSubject, "ns") {
    return PushFalse(args);
}

ENGINE_SCRIPT_API(Mail, MailSetEmailText, "ns") {
    return PushFalse(args);
}

ENGINE_SCRIPT_API(Mail, MailAddEmailRecipient, "nn") {
    return PushFalse(args);
}

// The file is a file name or a resource; either way nothing can be attached.
ENGINE_SCRIPT_API(Mail, MailAddEmailFileAttachment, "nO") {
    return PushFalse(args);
}

ENGINE_SCRIPT_API(Mail, MailCanBeSent, "n") {
    return PushFalse(args);
}

ENGINE_SCRIPT_API(Mail, MailSendAllEmails, "") {
    return PushZero(args);
}

ENGINE_SCRIPT_API(Mail, MailCheckMailboxEmail, "s") {
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(Mail, MailGetNumMailboxEmails, "ssb") {
    return PushZero(args);
}

// A known mailbox gives its (empty) list of e-mail ids; an unknown one nil.
ENGINE_SCRIPT_API(Mail, MailGetMailboxEmailIDs, "ssb") {
    const bool known = MailboxIndex(args, 1) >= 0;
    args.Clear();
    if (!known) {
        return args.PushNil();
    }
    lua_createtable(args.State(), 0, 0);
    return 1;
}

ENGINE_SCRIPT_API(Mail, MailGetMailboxEmailSubject, "sn") {
    return PushEmptyText(args);
}

ENGINE_SCRIPT_API(Mail, MailGetMailboxEmailText, "sn") {
    return PushEmptyText(args);
}

ENGINE_SCRIPT_API(Mail, MailGetMailboxEmailNumAttachments, "sn") {
    return PushZero(args);
}

ENGINE_SCRIPT_API(Mail, MailSaveMailboxEmailAttachmentAs, "snns") {
    return PushFalse(args);
}

ENGINE_SCRIPT_API(Mail, MailDeleteMailboxEmail, "sn") {
    return PushFalse(args);
}

} // namespace
