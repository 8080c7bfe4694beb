// TextEntry: a script's request for a line of text from the player. Request records the texts
// and asks the render hand-off to open the dialog; the hand-off calls Open, which hands the
// request to the dialog back end (a small window of the SDL back end; a test's answer
// headless). The game loop keeps running while the dialog is up; scripts poll GetResult.
//
// States: 2 at start (no dialog yet, or the last one cancelled), 0 while a dialog is open,
// 1 when the last one was closed with OK. A pending request reads as 0 too, so a new request
// never reports the previous outcome. One dialog at a time.
//
// Threads: main thread only.
#pragma once

#include "Core/String.h"

#include <cstdint>

class TextEntry {
public:
    TextEntry() = delete;

    static constexpr int32_t kStateOpen = 0;
    static constexpr int32_t kStateOk = 1;
    static constexpr int32_t kStateOther = 2;
    // What an empty prompt and labels show.
    static constexpr const char* kDefaultPrompt = "Please enter text!";
    static constexpr const char* kDefaultOkLabel = "&OK";
    static constexpr const char* kDefaultCancelLabel = "&Cancel";

    struct RequestTexts {
        String mText;
        String mPrompt;
        String mOkLabel;
        String mCancelLabel;
    };

    // Opens a dialog for the request; false when it cannot be made. The back end calls
    // OnDialogOpened once the dialog is up and OnDialogClosed when it closes (possibly from
    // inside the opener).
    using Opener = bool (*)(const RequestTexts& request);
    static void SetOpener(Opener opener);

    // Records the texts and asks for the dialog at the end of the next render hand-off.
    static void Request(const String& text, const String& prompt, const String& okLabel,
                        const String& cancelLabel);
    // 0 while a request is pending or the dialog is open; 2 when the last dialog was not
    // closed with OK or none was opened; 1 after OK, with out set to the text.
    static int32_t GetResult(String& out);

    // The render hand-off's step: opens the requested dialog and clears the request (also
    // when the dialog cannot be made; the state then stays as it was).
    static void Open();
    static void OnDialogOpened();
    // ok: the typed text (UTF-8) becomes the result; otherwise the result text is kept.
    static void OnDialogClosed(bool ok, const String& text);
    static bool IsDialogOpen();

    // The texts a dialog shows: the request's, with the defaults for empty ones.
    static RequestTexts GetDisplayTexts(const RequestTexts& request);
    // Back to the start state (tests, engine restarts).
    static void Reset();
};
