/*
 * Takes text requests from TextEntry::Request to the result without a real dialog. A request stays
 * pending until GameEngine::RenderFrame serves it through the installed opener; AnswerDialog then
 * plays the user by reporting the opening and, unless told to stay open, the closing. GetResult
 * reads 0 while a request is pending or its dialog is open, 1 after OK, and 2 after a cancel or
 * before any dialog.
 */
#include "GameEngine/Application/Window/TextEntry.h"
#include "GameEngine/Application/GameEngine.h"

#include <gtest/gtest.h>

namespace text_entry_test {

// What the headless dialog answers when it opens: OK with a text, cancel, stay open, or fail.
struct Answer {
    enum Kind { eOk, eCancel, eStayOpen, eFail } mKind = eOk;
    String mText;
};

// Global because the opener is a plain function. Set it before the frame that serves the request.
Answer gAnswer;
TextEntry::RequestTexts gShown;

bool AnswerDialog(const TextEntry::RequestTexts& request) {
    if (gAnswer.mKind == Answer::eFail) {
        // Returns before reporting an opening, so the earlier status and text stay in force.
        return false;
    }
    gShown = TextEntry::GetDisplayTexts(request);
    TextEntry::OnDialogOpened();
    if (gAnswer.mKind != Answer::eStayOpen) {
        TextEntry::OnDialogClosed(gAnswer.mKind == Answer::eOk, gAnswer.mText);
    }
    return true;
}

class TextEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        TextEntry::Reset();
        // A request an earlier test of the program left pending would read as an open dialog.
        GameEngine::SetPendingTextDialog(0);
        TextEntry::SetOpener(&AnswerDialog);
    }
    void TearDown() override {
        TextEntry::SetOpener(nullptr);
        TextEntry::Reset();
        GameEngine::SetPendingTextDialog(0);
    }
    static int32_t Status(String* text = nullptr) {
        // The marker shows whether GetResult wrote the text: a cancel leaves it in place, while OK
        // with an empty text replaces it with "".
        String out("untouched");
        const int32_t status = TextEntry::GetResult(out);
        if (text != nullptr) {
            *text = out;
        }
        return status;
    }
    static void RequestAndServe(const char* initial = "", const char* prompt = "") {
        TextEntry::Request(String(initial), String(prompt), String(), String());
        EXPECT_EQ(Status(), 0) << "pending";
        GameEngine::RenderFrame();
    }
};

TEST_F(TextEntryTest, StatusFollowsRequestOpenAndClose) {
    EXPECT_EQ(Status(), 2) << "before any dialog";
    struct Row {
        Answer mAnswer;
        int32_t mStatus;
        const char* mResult;
    };
    const Row rows[] = {
        {{Answer::eOk, String("h\xC3\xA9llo \xE2\x82\xAC")}, 1, "h\xC3\xA9llo \xE2\x82\xAC"},
        {{Answer::eCancel, String("ignored")}, 2, "untouched"},
        {{Answer::eOk, String()}, 1, ""},
    };
    for (const Row& row : rows) {
        gAnswer = row.mAnswer;
        RequestAndServe("start", "");
        String text;
        EXPECT_EQ(Status(&text), row.mStatus);
        EXPECT_EQ(text, String(row.mResult));
    }
    EXPECT_EQ(gShown.mText, String("start"));
    EXPECT_EQ(gShown.mPrompt, String(TextEntry::kDefaultPrompt)) << "an empty prompt shows the default";
}

TEST_F(TextEntryTest, AnOpenDialogReadsZeroAndAFailedOneKeepsThePreviousStatus) {
    gAnswer = {Answer::eStayOpen, String()};
    RequestAndServe();
    EXPECT_EQ(Status(), 0);
    EXPECT_TRUE(TextEntry::IsDialogOpen());
    // The opener left the dialog open, so the test closes it by hand.
    TextEntry::OnDialogClosed(true, String("done"));
    String text;
    EXPECT_EQ(Status(&text), 1);
    EXPECT_EQ(text, String("done"));

    gAnswer = {Answer::eFail, String()};
    RequestAndServe();
    EXPECT_EQ(GameEngine::GetPendingTextDialog(), 0) << "the request is dropped";
    EXPECT_EQ(Status(&text), 1);
    EXPECT_EQ(text, String("done"));
}

} // namespace text_entry_test
