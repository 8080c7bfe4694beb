/*
 * Keeps one text request and the last dialog's outcome in a static record shared by the requester,
 * the render hand-off and the dialog back end. Request stores the texts and raises the engine's
 * pending flag; Open lowers it and passes the texts to the installed opener; the back end then
 * reports through OnDialogOpened and OnDialogClosed. GetResult changes none of this, so it can be
 * polled repeatedly.
 */
#include "GameEngine/Application/Window/TextEntry.h"

#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PlatformApplication.h"

namespace {

struct TextEntryState {
    TextEntry::RequestTexts mRequest;
    int32_t mState = TextEntry::kStateOther;
    String mResult;
    bool mbOpen = false;
    TextEntry::Opener mpOpener = nullptr;
};

TextEntryState gEntry;

// A request pending for the next hand-off.
constexpr int32_t kPendingRequest = 2;

} // namespace

void TextEntry::SetOpener(Opener opener) {
    gEntry.mpOpener = opener;
}

void TextEntry::Request(const String& text, const String& prompt, const String& okLabel,
                        const String& cancelLabel) {
    // String assignment copes with an argument that is the field itself.
    gEntry.mRequest.mText = text;
    gEntry.mRequest.mPrompt = prompt;
    gEntry.mRequest.mOkLabel = okLabel;
    gEntry.mRequest.mCancelLabel = cancelLabel;
    GameEngine::SetPendingTextDialog(kPendingRequest);
}

int32_t TextEntry::GetResult(String& out) {
    // Tested before mState, which still holds the previous outcome until OnDialogOpened runs.
    if (GameEngine::GetPendingTextDialog() == kPendingRequest || gEntry.mbOpen) {
        return kStateOpen;
    }
    if (gEntry.mState == kStateOk) {
        out = gEntry.mResult;
        return kStateOk;
    }
    return gEntry.mState == kStateOpen ? kStateOpen : kStateOther;
}

void TextEntry::Open() {
    // Cleared ahead of the early return, so a request that meets an open dialog or no opener is
    // dropped instead of being tried again at the next hand-off.
    GameEngine::SetPendingTextDialog(0);
    if (gEntry.mbOpen || gEntry.mpOpener == nullptr) {
        return;
    }
    // A copy, so the opener's argument stays unchanged if Request runs while the opener is still
    // active.
    const RequestTexts request = gEntry.mRequest;
    gEntry.mpOpener(request);
}

void TextEntry::OnDialogOpened() {
    gEntry.mbOpen = true;
    gEntry.mState = kStateOpen;
    PlatformSetCursorVisible(true);
}

void TextEntry::OnDialogClosed(bool ok, const String& text) {
    gEntry.mbOpen = false;
    gEntry.mState = ok ? kStateOk : kStateOther;
    if (ok) {
        gEntry.mResult = text;
    }
}

bool TextEntry::IsDialogOpen() {
    return gEntry.mbOpen;
}

TextEntry::RequestTexts TextEntry::GetDisplayTexts(const RequestTexts& request) {
    RequestTexts shown = request;
    if (shown.mPrompt.empty()) {
        shown.mPrompt = kDefaultPrompt;
    }
    if (shown.mOkLabel.empty()) {
        shown.mOkLabel = kDefaultOkLabel;
    }
    if (shown.mCancelLabel.empty()) {
        shown.mCancelLabel = kDefaultCancelLabel;
    }
    return shown;
}

void TextEntry::Reset() {
    // The opener is installed separately from any request, so it is carried over the reset.
    const Opener opener = gEntry.mpOpener;
    gEntry = TextEntryState();
    gEntry.mpOpener = opener;
}
