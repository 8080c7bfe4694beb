// The mail functions answer as an empty mail system that cannot send: the mailbox and address
// type names are known without regard to case, and everything else gives its fixed answer.
#include "Engine/GameEngine/Script/ScriptBindingVocabulary.h"
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"

namespace lua_mail_test {

using LuaMailTest = script_api_test::ScriptApiFixture;

// Checks presence only: each name the vocabulary lists under the mail group must be a global
// function in the fixture's state. What the functions answer is left to the next test.
TEST_F(LuaMailTest, EveryMailFunctionIsBuilt) {
    for (const script_binding_vocabulary::VocabularyGroup& group : script_binding_vocabulary::kVocabulary) {
        for (const char* name : group.mNames) {
            if (group.mId == eScriptGroup_Mail) {
                // A name that was never registered pushes nil here, so the type check below fails
                // and prints that name while the loop goes on to the rest.
                lua_getglobal(mpState, name);
                EXPECT_EQ(lua_type(mpState, -1), LUA_TFUNCTION) << name;
                // Takes off the one value pushed above, so the stack doesn't grow with each name.
                lua_pop(mpState, 1);
            }
        }
    }
}

TEST_F(LuaMailTest, AnswersOfAnEmptyMailSystem) {
    struct Case {
        const char* mCode;
        const char* mExpected;
    };
    // Results are compared as text, which shows a table only as "table:", so those cases return
    // type(t) and #t instead. select('#', ...) tells no result from a nil one: MailInit() gives 0,
    // while a returned nil would give 1. In 'public_email\\0x' Lua sees a zero byte followed by x,
    // 14 characters in all; the nil answer shows that the name is not cut at the zero byte and
    // taken for 'public_email'.
    const Case cases[] = {
        {"return MailInit(1, 2)", "number:1 | number:2"},
        {"return select('#', MailInit())", "number:0"},
        {"return MailBeginSession(), MailEndSession()", "boolean:false | boolean:false"},
        {"local t = MailGetAllContactIDs() return type(t), #t", "string:table | number:0"},
        {"return MailGetContactName(3), MailGetContactProps(3), MailGetContactAddressType(3)",
         "string: | nil: | nil:"},
        // Address types by name, case ignored.
        {"return MailCreateEmail('Public_Email'), MailCreateEmail('CONSOLE_APP'), "
         "MailCreateEmail('console_email')",
         "number:0 | number:0 | number:0"},
        {"return MailCreateEmail('email'), MailCreateEmail('public_email2'), MailCreateEmail(nil)",
         "nil: | nil: | nil:"},
        {"return MailCreateEmail('public_email\\0x')", "nil:"},
        {"return MailSetEmailSubject(0, 's'), MailSetEmailText(0, 't'), MailAddEmailRecipient(0, 1)",
         "boolean:false | boolean:false | boolean:false"},
        {"return MailAddEmailFileAttachment(0, 'a.txt'), MailCanBeSent(0)", "boolean:false | boolean:false"},
        {"return MailSendAllEmails()", "number:0"},
        {"return select('#', MailCheckMailboxEmail('inbox'))", "number:0"},
        {"return MailGetNumMailboxEmails('inbox', 'public_email', true)", "number:0"},
        // Mailboxes by name, case ignored.
        {"local t = MailGetMailboxEmailIDs('INBOX') return type(t), #t", "string:table | number:0"},
        {"return type(MailGetMailboxEmailIDs('Outbox', 'console_app', false))", "string:table"},
        {"return MailGetMailboxEmailIDs('trash'), MailGetMailboxEmailIDs(nil)", "nil: | nil:"},
        {"return MailGetMailboxEmailSubject('inbox', 1), MailGetMailboxEmailText('inbox', 1)",
         "string: | string:"},
        {"return MailGetMailboxEmailNumAttachments('inbox', 1)", "number:0"},
        {"return MailSaveMailboxEmailAttachmentAs('inbox', 1, 0, 'f'), MailDeleteMailboxEmail('inbox', 1)",
         "boolean:false | boolean:false"},
    };
    for (const Case& test : cases) {
        // A chunk that fails to compile or raises an error comes back as "COMPILE:" or "ERROR:"
        // text, so it shows up as a mismatch and the later cases still run.
        EXPECT_EQ(Call(test.mCode), test.mExpected) << test.mCode;
    }
}

} // namespace lua_mail_test
