// Subtitle: one line of text on screen while a playback controller plays it (a language line
// played by a chore, or the current line of a timed text). The engine draws no subtitles: it
// tells the game's scripts through four callback rings when a line comes on screen (Create),
// leaves it (Destroy), and when the first of the overlapping line sequences opens
// (BeginSequence) and the last one closes (EndSequence); scripts then read the line by the
// subtitle's id. Every subtitle is a Periodic and follows its controller's effective
// contribution once per frame.
//
// Invariants: every live subtitle is in the subtitle list, in creation order, and its id is
// unique among the live subtitles; while a controller is stored, the subtitle's End delegate
// is in that controller's done callbacks (and nowhere else); the open-sequence set holds each
// sequence name at most once.
//
// Lifetime: a subtitle belongs to its creator (a timed text, or a controller's object data for
// chore lines). Its controller is held counted until the display ends; its display agent is
// held weakly, so an agent destroyed while bound is simply forgotten.
//
// Threads: main thread only; the list, the id counter, the rings and the open-sequence set are
// unlocked globals.
#pragma once

#include "Containers/Templates/Periodic.h"
#include "Containers/Templates/Set.h"
#include "Core/Delegate/Callbacks.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Localization/LanguageDB.h"
#include "GameEngine/Localization/LanguageRes.h"
#include "GameEngine/Localization/LanguageResource.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>

class HandleObjectInfo;

// What subtitles ask of subsystems that are built by their own owners: the dialog runtime
// (which dialog instance plays a line, and whether that instance's item is spoken) and the
// text render objects a display agent carries. Until an owner installs its hooks they answer
// "none": no dialog instance, nothing to bind.
struct SubtitleHooks {
    // The dialog instance id a controller carries as its "dialog_instance" object data
    // (not created); -1 when none.
    int32_t (*mpDialogInstanceID)(PlaybackController* controller) = nullptr;
    // Whether the dialog instance of id exists (exists) and its item is spoken.
    bool (*mpIsItemSpoken)(int32_t instanceID, bool& exists) = nullptr;
    // Points the agent's unnamed text render object at controller (null: detaches it). The
    // plain text object is preferred; when only the second kind exists and applyRightToLeft is
    // set, its right-to-left setting becomes rightToLeft.
    void (*mpSetTextController)(Agent* agent, PlaybackController* controller, bool applyRightToLeft,
                                bool rightToLeft) = nullptr;
    // Sets the right-to-left setting of the agent's second-kind text object, when it has one.
    void (*mpSetTextRightToLeft)(Agent* agent, bool rightToLeft) = nullptr;

    static SubtitleHooks& Get();
    // Puts every hook back to "none".
    static void Reset();
};

class Subtitle : public Periodic {
public:
    // Bits of mFlags, set by the creator.
    enum : int32_t {
        eFlag_FirstInSequence = 0x1,
        eFlag_LastInSequence = 0x2,
    };

    // Takes an id (the counter's value, skipping ids in use, wrapping to 1 after the largest
    // int32) and appends the subtitle to the end of the list.
    Subtitle();
    // Ends the display (End), then leaves the list.
    ~Subtitle() override;
    Subtitle(const Subtitle&) = delete;
    Subtitle& operator=(const Subtitle&) = delete;

    // Shows a "langres" line timed by controller.
    void ShowLanguageResource(const Ptr<PlaybackController>& controller,
                              const Handle<LanguageResource>& line);
    // Shows a "lang" line of database (may be null) timed by controller.
    void ShowLanguageRes(const Ptr<PlaybackController>& controller, const Handle<LanguageRes>& line,
                         LanguageDB* database);
    // Ends the display: unbinds the display agent, lets go of the controller, sends Destroy
    // and closes the sequence when the line was visible. Run by the controller's done
    // callbacks; harmless when nothing is shown.
    void End(PlaybackController* controller = nullptr);
    // Binds agent (null unbinds) as the agent whose text object shows the line; nothing when
    // agent is already the bound one.
    void BindDisplayAgent(Agent* agent);
    // At the next update the controller's chain moves to its end (pending without controller).
    void RequestEnd() { mbEndRequested = true; }
    // Whether the line has text once markup is removed.
    bool HasText();
    // Whether the line's flags (or its dialog instance) keep it off screen.
    bool IsHidden();

    // The line's text (unstripped), speaker prefix and "lang" id; false (outputs empty, id 0)
    // when the line has none or does not load.
    bool GetLineText(String& text);
    bool GetLinePrefix(String& prefix);
    bool GetLangResID(uint32_t& id);

    // Follows the controller's effective contribution (see the .cpp).
    void Update() override;

    // The first live subtitle with id; null when none.
    static Subtitle* FindByID(int32_t id);
    // The first subtitle of the dialog instance whose controller contributes; null when none.
    static Subtitle* FindByDialogInstanceID(int32_t id);
    // Of the subtitles whose controller contributes, the one with the least time left (the
    // oldest on a tie) is asked to end; returns that time, or -1 when none contributes.
    static float AdvanceActive();
    // Empties the open-sequence set without callbacks (pending scene requests carried out).
    static void ClearOpenSequences();
    // Ends every subtitle's display (the script state is being released).
    static void EndAll();
    // Empties the four rings.
    static void ClearCallbacks();
    static Subtitle* GetFirst();
    Subtitle* GetNextSubtitle() const { return mpNextSubtitle; }
    static int32_t GetCount();
    // The next id the counter offers (tests set it to show the wrap).
    static int32_t GetNextID();
    static void SetNextID(int32_t id);
    static Set<String>& GetOpenSequences();

    // The rings, called with the subtitle's id as an int32.
    static Callbacks& GetCreateCallbacks();
    static Callbacks& GetDestroyCallbacks();
    static Callbacks& GetBeginSequenceCallbacks();
    static Callbacks& GetEndSequenceCallbacks();

    static void DescribeMeta(MetaClassBuilder<Subtitle>& meta);

    Agent* GetDisplayAgent() const { return mpDisplayAgent.Get(); }

    WeakPtr<Agent> mpDisplayAgent;
    Ptr<PlaybackController> mpController;
    HandleLock<LanguageResource> mhLanguageResource;
    HandleLock<LanguageRes> mhLanguageRes;
    Ptr<LanguageDB> mpLangDB;
    int32_t mID = 0;
    int32_t mDialogInstanceID = -1;
    bool mbEndRequested = false;
    String mSequenceName;
    int32_t mFlags = 0;
    float mLastContribution = 0.0f;

private:
    // Stores the controller and hangs End on its done callbacks, ending a display first.
    void DisplayCommon(const Ptr<PlaybackController>& controller);
    // The database record kept loaded and locked while the line shows: counted and locked
    // when stored, unlocked and released when replaced.
    void SetLockedRecord(HandleObjectInfo* record);
    // The "lang" record and its database (looked up when none is stored); null when neither.
    LanguageRes* ResolveLanguageRes(LanguageDB** database);
    void NotifyCreate();
    void NotifyDestroy();
    void OpenSequence();
    void CloseSequence();

    HandleObjectInfo* mpLockedRecord = nullptr;
    Subtitle* mpPrevSubtitle = nullptr;
    Subtitle* mpNextSubtitle = nullptr;
};

ENGINE_TYPE_NAME(Subtitle);
