// TimedText: plays an exchange that has no chore. Each of the exchange's lines is shown in turn
// as a Subtitle under one timing controller, with the line's voice when it has one (the line
// lasts as long as the voice) or for a time worked out from the length of its text; the
// speaker's lip-sync animation follows the same controller. After the last line the dialog
// instance is told to go on and the timed text marks itself finished; DialogUI deletes it at its
// next update. A process-wide switch (TimedTextUseCreateChores) puts timed texts into chore mode
// instead: the timed text plays a chore it generates for the exchange and lets the dialog go on
// when that chore's controller is done.
//
// Invariants: while mpController (or, in chore mode, mpChoreController) is set,
// OnControllerDone is in its done callbacks (once);
// mLangResources holds the lines still to show, the next first; mFirstTextIndex and
// mLastTextIndex are -1 or positions in the list collected at construction.
//
// Lifetime: owned by DialogUI's timed-text list. The timing controller is held counted and
// released (with the delegate removed) by the destructor; the subtitle is owned.
//
// Threads: main thread only (made by the dialog step, updated by the Periodic walk, advanced by
// the controller's done callback).
#pragma once

#include "Containers/Templates/Periodic.h"
#include "Core/Ptr.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Localization/LanguageResource.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>
#include <memory>
#include <vector>

class DialogExchange;
class Subtitle;

class TimedText : public Periodic {
public:
    // Preference keys (known only by their hashes) of the line timing, and their defaults.
    static constexpr uint64_t kMinLineTimeKey = 0x8527B917537F65C9ull;
    static constexpr uint64_t kTimePerCharacterKey = 0x83CAF72DF8F2EB1Full;
    static constexpr float kDefaultMinLineTime = 1.0f;
    static constexpr float kDefaultTimePerCharacter = 0.075f;

    // The process-wide timed-text settings; only ever gain bits (TimedTextUseCreateChores).
    static constexpr int32_t kSetting_CreateChores = 0x1;
    // The priority of a generated chore.
    static constexpr int32_t kChorePriority = 9900;
    static int32_t GetSettings();
    static void SetSettings(int32_t settings);

    // Called with the dialog instance id once the last line is done, to let that instance go on
    // (it does nothing when the instance is gone). Set by the dialog manager; null: nobody is
    // told.
    using FinishExchangeFn = void (*)(int32_t dialogInstanceID);
    static void SetFinishExchange(FinishExchangeFn finish);

    // Collects the exchange's lines (null exchange: none); the first update shows the first.
    TimedText(int32_t dialogInstanceID, DialogExchange* exchange);
    ~TimedText() override;
    TimedText(const TimedText&) = delete;
    TimedText& operator=(const TimedText&) = delete;

    // Does nothing unless the current line is done: then shows the next line, or, with none
    // left, lets the dialog instance go on and marks the timed text finished.
    void Update() override;
    // The timing controller's done callback: the next update advances.
    void OnControllerDone(PlaybackController* controller);
    // Plays line's lip-sync animation on its speaker under controller; false when the line,
    // the speaker's agent, its animation manager or the animation is missing.
    static bool PlayLipSync(LanguageResource* line, const Ptr<PlaybackController>& controller);

    // How long a line of text without voice stays on screen: the larger of the minimum line
    // time and the per-character time times the text's length in bytes once markup is removed.
    static float EstimateLineTime(const String& text);
    // Whether text has something left once [ ] and { } spans are removed and it is trimmed.
    static bool HasVisibleText(const String& text);

    // Ends the display from outside (DialogUI::FinishTimedTexts): the current subtitle is asked
    // to end and the remaining lines are dropped, so the next advance finishes.
    void FinishFromOutside();

    int32_t GetDialogInstanceID() const { return mDialogInstanceID; }
    bool IsFinished() const { return mbFinished; }
    Subtitle* GetSubtitle() const { return mpSubtitle.get(); }
    PlaybackController* GetController() const { return mpController.Get(); }
    // The controller of the generated chore (chore mode); null in line mode.
    PlaybackController* GetChoreController() const { return mpChoreController.Get(); }
    bool IsChoreMode() const { return mbChoreMode; }
    int32_t GetNumLangRes() const { return mNumLangRes; }
    int32_t GetFirstTextIndex() const { return mFirstTextIndex; }
    int32_t GetLastTextIndex() const { return mLastTextIndex; }

    // The object-data name of the generated chore on its controller.
    static constexpr const char kGeneratedChoreName[] = "TimedText-generated chore";

private:
    // Shows the next line with a resource, or finishes when none is left.
    void AdvanceLine();
    // Chore mode: generates an empty chore for the exchange and plays it on its own controller.
    void SetUpChoreMode(DialogExchange* exchange);
    // Lets the dialog instance go on and marks the timed text finished.
    void Finish();

    Ptr<PlaybackController> mpController;
    // Chore mode: the generated chore's controller (it owns the chore as object data) and the
    // uncached record the chore is known by while the timed text lives.
    Ptr<PlaybackController> mpChoreController;
    Handle<Chore> mhGeneratedChore;
    bool mbChoreMode = false;
    std::unique_ptr<Subtitle> mpSubtitle;
    // The lines still to show (entries may be null); front() is the next, consumed from
    // mNextEntry on so that the list is not shifted for every line.
    std::vector<Ptr<LanguageResource>> mLangResources;
    size_t mNextEntry = 0;
    int32_t mNumLangRes = 0;
    bool mbAdvance = false;
    int32_t mDialogInstanceID = -1;
    int32_t mFirstTextIndex = -1;
    int32_t mLastTextIndex = -1;
    bool mbFinished = false;
};
ENGINE_TYPE_NAME(TimedText);
template <>
struct PtrTraits<TimedText> : PtrHookNone<TimedText> {};
