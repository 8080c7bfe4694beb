/*
 * Turns the rise and fall of a playback controller's contribution into script callbacks for one
 * line of text. Construction links a subtitle into a global list; a Show method stores the line
 * and hangs End on the controller; Update compares this frame's contribution with the last one and
 * rings the matching callbacks; End undoes the display, whether the controller, a script or the
 * destructor asks. List, id counter, rings and open-sequence set live in one shared state.
 * Callbacks carry only an id and may change subtitles, so code that runs them looks things up
 * again afterwards.
 */
#include "GameEngine/Localization/Subtitle.h"

#include "Containers/Templates/ContainerElementPolicy.h"
#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Localization/ProjectLanguage.h"
#include "Meta/Handles/HandleObjectInfo.h"

#include <climits>
#include <vector>

namespace {

// The process-wide subtitle state; constant-initialised members only where possible, the
// rings and the set built on first use.
struct SubtitleGlobals {
    Subtitle* mpFirst = nullptr;
    Subtitle* mpLast = nullptr;
    int32_t mCount = 0;
    // Ids start at 1, so the 0 that mID holds before the constructor assigns one is not handed out
    // by the default count.
    int32_t mNextID = 1;
    Callbacks mCreate;
    Callbacks mDestroy;
    Callbacks mBeginSequence;
    Callbacks mEndSequence;
    Set<String> mOpenSequences;
};

// A function-local static is built by the first call, so a subtitle constructed during another
// file's static initialisation still finds a ready list.
SubtitleGlobals& SubtitleState() {
    static SubtitleGlobals state;
    return state;
}

// Holds nothing but null function pointers at start, hence the null test before each hook call in
// this file.
SubtitleHooks gSubtitleHooks;

// The ring gets the address of the by-value parameter, which is valid only during the call; a
// receiver must copy the id rather than keep the pointer.
void CallSubtitleRing(Callbacks& ring, int32_t id) {
    ring.Call(&id, GetMetaClassDescription<int32_t>());
}

// Whether flags F of a line keep it off screen: "Hide Subtitles" always, "Is Silent" unless the
// line plays under a controller that shows silent lines (flag 0x400000).
bool LineFlagsHide(uint32_t flags, uint32_t hideBit, uint32_t silentBit, PlaybackController* controller) {
    if (controller != nullptr && (controller->mFlags & PlaybackController::eFlag_Reserved400000) != 0) {
        return (flags & hideBit) != 0;
    }
    // A null controller also ends up here, so a line with only the silent bit is hidden when no
    // controller is held.
    return (flags & (hideBit | silentBit)) != 0;
}

} // namespace

SubtitleHooks& SubtitleHooks::Get() {
    return gSubtitleHooks;
}

void SubtitleHooks::Reset() {
    gSubtitleHooks = SubtitleHooks();
}

// --- Life ---

Subtitle::Subtitle() {
    // The id is settled before the object is linked, and the object joins at the tail, which keeps
    // the list in creation order.
    SubtitleGlobals& state = SubtitleState();
    int32_t id = state.mNextID;
    // Ids in use are skipped; at most count + 1 probes find a free one.
    while (FindByID(id) != nullptr) {
        // The wrap is tested before adding because signed overflow is undefined. With the counter
        // at 2147483647 and that id in use, the next probe is 1.
        id = id == INT32_MAX ? 1 : id + 1;
    }
    mID = id;
    state.mNextID = id == INT32_MAX ? 1 : id + 1;
    mpPrevSubtitle = state.mpLast;
    if (state.mpLast != nullptr) {
        state.mpLast->mpNextSubtitle = this;
    } else {
        state.mpFirst = this;
    }
    state.mpLast = this;
    ++state.mCount;
}

Subtitle::~Subtitle() {
    SetLockedRecord(nullptr);
    // End must run while the subtitle is still linked and its line handles are still set: it tests
    // the line's text and flags, and a Destroy callback can still find the subtitle by its id.
    End();
    SubtitleGlobals& state = SubtitleState();
    if (mpPrevSubtitle != nullptr) {
        mpPrevSubtitle->mpNextSubtitle = mpNextSubtitle;
    } else {
        state.mpFirst = mpNextSubtitle;
    }
    if (mpNextSubtitle != nullptr) {
        mpNextSubtitle->mpPrevSubtitle = mpPrevSubtitle;
    } else {
        state.mpLast = mpPrevSubtitle;
    }
    --state.mCount;
    mhLanguageResource.Release();
    mhLanguageRes.Release();
    mpLangDB = nullptr;
    mpDisplayAgent = nullptr;
}

// The new record is counted and locked before the old one is let go, and the old one is unlocked
// before its count drops, so a lock is never held without a count behind it. Passing null just
// releases.
void Subtitle::SetLockedRecord(HandleObjectInfo* record) {
    if (record == mpLockedRecord) {
        return;
    }
    if (record != nullptr) {
        record->ModifyRefCount(1);
        record->ModifyLockCount(1);
    }
    HandleObjectInfo* old = mpLockedRecord;
    mpLockedRecord = record;
    if (old != nullptr) {
        old->ModifyLockCount(-1);
        old->ModifyRefCount(-1);
    }
}

// --- Showing ---

void Subtitle::DisplayCommon(const Ptr<PlaybackController>& controller) {
    // End judges the old line by the stored handles, so the Show methods call this before they
    // overwrite them.
    if (mpController) {
        // Asked to display a second time: the first display ends (Destroy and sequence close
        // as they apply) before the new controller is taken.
        End();
    }
    mpController = controller;
    mDialogInstanceID = -1;
    if (PlaybackController* stored = mpController.Get()) {
        // Each stored controller gets exactly one End delegate; End removes it again before
        // dropping the controller.
        stored->mDoneCallbacks.AddCallback(MakeMethodDelegate(this, &Subtitle::End));
        if (SubtitleHooks::Get().mpDialogInstanceID != nullptr) {
            mDialogInstanceID = SubtitleHooks::Get().mpDialogInstanceID(stored);
        }
    }
}

void Subtitle::ShowLanguageResource(const Ptr<PlaybackController>& controller,
                                    const Handle<LanguageResource>& line) {
    // Has to come first: a display still running is ended against the previous line. Afterwards
    // the "lang" handle, database and lock are cleared, so just one kind of line remains set.
    DisplayCommon(controller);
    mhLanguageResource = line;
    mhLanguageRes.Release();
    mpLangDB = nullptr;
    SetLockedRecord(nullptr);
}

void Subtitle::ShowLanguageRes(const Ptr<PlaybackController>& controller, const Handle<LanguageRes>& line,
                               LanguageDB* database) {
    DisplayCommon(controller);
    mhLanguageRes = line;
    mhLanguageResource.Release();
    mpLangDB = database;
    // Without a database nothing is locked, and the database is searched for by record id each
    // time the line is read.
    SetLockedRecord(database != nullptr ? database->GetOwnerRecord() : nullptr);
    Agent* agent = mpDisplayAgent.Get();
    // The text direction is pushed at once only if an agent is already bound; one bound later gets
    // it from BindDisplayAgent.
    if (!mhLanguageRes.IsEmpty() && mhLanguageRes.GetObject() != nullptr && database != nullptr &&
        agent != nullptr && SubtitleHooks::Get().mpSetTextRightToLeft != nullptr) {
        SubtitleHooks::Get().mpSetTextRightToLeft(agent, Localization::IsCurrentLanguageRightToLeft());
    }
}

void Subtitle::End(PlaybackController*) {
    // The text object is detached first, so it no longer points at the controller when that is
    // released below.
    BindDisplayAgent(nullptr);
    // Destroy and the sequence close are judged while the controller is still held: a silent
    // line shown under a controller with flag 0x400000 was announced by Create, so it must be
    // taken down by Destroy too.
    if (mLastContribution > 0.0f) {
        if (HasText()) {
            NotifyDestroy();
        }
        mLastContribution = 0.0f;
    }
    // If Update already closed the sequence, its name is gone from the set and the close is not
    // repeated.
    if ((mFlags & eFlag_LastInSequence) != 0 && GetOpenSequences().contains(mSequenceName)) {
        CloseSequence();
    }
    if (mpController) {
        // The probe is compared, not kept; the ring deletes its own delegate.
        if (std::unique_ptr<FunctionBase> probe = MakeMethodDelegate(this, &Subtitle::End)) {
            mpController->mDoneCallbacks.RemoveCallback(*probe);
        }
        mpController = nullptr;
    }
}

void Subtitle::BindDisplayAgent(Agent* agent) {
    Agent* current = mpDisplayAgent.Get();
    // The weak pointer reads as null once its agent is destroyed, so unbinding then returns here
    // and no hook touches the dead agent.
    if (agent == current) {
        return;
    }
    const SubtitleHooks& hooks = SubtitleHooks::Get();
    // The old agent is detached before the new one is attached; the two false arguments leave its
    // right-to-left setting alone.
    if (current != nullptr && hooks.mpSetTextController != nullptr) {
        hooks.mpSetTextController(current, nullptr, false, false);
    }
    mpDisplayAgent = agent;
    if (agent == nullptr) {
        return;
    }
    PlaybackController* controller = mpController.Get();
    // A controller that already has a scene keeps it; only one without a scene takes the agent's.
    if (controller != nullptr && controller->GetScene() == nullptr) {
        controller->SetScene(agent->mpScene.Get());
    }
    if (hooks.mpSetTextController != nullptr) {
        hooks.mpSetTextController(agent, controller, true, Localization::IsCurrentLanguageRightToLeft());
    }
}

// --- The line ---

LanguageRes* Subtitle::ResolveLanguageRes(LanguageDB** database) {
    *database = nullptr;
    if (mhLanguageRes.IsEmpty()) {
        return nullptr;
    }
    LanguageRes* record = mhLanguageRes.GetObject();
    if (record == nullptr) {
        return nullptr;
    }
    // With a stored database the handle's own record is returned. Otherwise the record's id is
    // looked up, and the result is the record the search lists, which callers must pair with the
    // database returned beside it.
    if (mpLangDB) {
        *database = mpLangDB.Get();
        return record;
    }
    LanguageDB* found = nullptr;
    LanguageRes* listed = LanguageDB::FindLanguageRes(record->mID, &found, false);
    if (listed == nullptr || found == nullptr) {
        return nullptr;
    }
    *database = found;
    return listed;
}

bool Subtitle::GetLineText(String& text) {
    text = String();
    // The "langres" line has priority; if its handle is set but yields no object, the "lang"
    // record is tried next. The output was emptied first, so a false return leaves no old text
    // behind.
    if (!mhLanguageResource.IsEmpty()) {
        if (LanguageResource* line = mhLanguageResource.GetObject()) {
            text = line->mText;
            return true;
        }
    }
    LanguageDB* database = nullptr;
    LanguageRes* record = ResolveLanguageRes(&database);
    if (record == nullptr) {
        return false;
    }
    text = record->GetLocalText(database->GetActiveLanguage(), false);
    return true;
}

bool Subtitle::GetLinePrefix(String& prefix) {
    prefix = String();
    if (!mhLanguageResource.IsEmpty()) {
        if (LanguageResource* line = mhLanguageResource.GetObject()) {
            prefix = line->GetPrefix();
            return true;
        }
    }
    LanguageDB* database = nullptr;
    LanguageRes* record = ResolveLanguageRes(&database);
    if (record == nullptr) {
        return false;
    }
    // The prefix is read in the database's active language, the same one GetLineText uses, so
    // speaker and text match.
    prefix = record->GetLocalPrefix(database->GetActiveLanguage(), false);
    return true;
}

// Answers only for "lang" lines: ShowLanguageResource releases that handle, so its lines give
// false and 0.
bool Subtitle::GetLangResID(uint32_t& id) {
    id = 0;
    LanguageDB* database = nullptr;
    LanguageRes* record = ResolveLanguageRes(&database);
    if (record == nullptr) {
        return false;
    }
    id = record->mID;
    return true;
}

bool Subtitle::HasText() {
    if (!mhLanguageResource.IsEmpty()) {
        if (LanguageResource* line = mhLanguageResource.GetObject()) {
            // Stripping works on a copy, so the stored line keeps its markup. A line made up only
            // of bracketed text counts as having none and sends neither Create nor Destroy.
            String text = line->mText;
            text.StripBracketedText();
            return !text.empty();
        }
    }
    LanguageDB* database = nullptr;
    LanguageRes* record = ResolveLanguageRes(&database);
    if (record == nullptr) {
        return false;
    }
    String text = record->GetLocalText(database->GetActiveLanguage(), false);
    DlgStripTextMarkup(text);
    return !text.empty();
}

// The answer is worked out afresh on each call from the current controller, flags and dialog
// instance. A line with no loaded record counts as not hidden.
bool Subtitle::IsHidden() {
    PlaybackController* controller = mpController.Get();
    if (!mhLanguageResource.IsEmpty()) {
        if (LanguageResource* line = mhLanguageResource.GetObject()) {
            if (LineFlagsHide(line->mFlags.mFlags, LanguageResource::eHideSubtitles,
                              LanguageResource::eIsSilent, controller)) {
                return true;
            }
            bool exists = false;
            if (mDialogInstanceID != -1 && SubtitleHooks::Get().mpIsItemSpoken != nullptr) {
                const bool spoken = SubtitleHooks::Get().mpIsItemSpoken(mDialogInstanceID, exists);
                // Only an instance that exists and is not spoken hides the line; if the hook
                // reports no such instance, the line stays visible.
                return exists && !spoken;
            }
            return false;
        }
    }
    if (!mhLanguageRes.IsEmpty()) {
        if (LanguageRes* record = mhLanguageRes.GetObject()) {
            return LineFlagsHide(record->mFlags.mFlags, LanguageRes::eHideSubtitles, LanguageRes::eIsSilent,
                                 controller);
        }
    }
    return false;
}

// --- Notifications ---

void Subtitle::NotifyCreate() {
    if (!IsHidden()) {
        CallSubtitleRing(GetCreateCallbacks(), mID);
    }
}

void Subtitle::NotifyDestroy() {
    if (!IsHidden()) {
        CallSubtitleRing(GetDestroyCallbacks(), mID);
    }
}

void Subtitle::OpenSequence() {
    const bool hidden = IsHidden();
    Set<String>& open = GetOpenSequences();
    // Sampled before the insert, since afterwards the set would not be empty. If A opens and then
    // B, only A rings BeginSequence; once A closes, B is still open, so EndSequence waits for B.
    const bool wasEmpty = open.empty();
    if (!hidden && !open.contains(mSequenceName)) {
        open.insert(mSequenceName);
    }
    if (!hidden && wasEmpty && GetBeginSequenceCallbacks().GetNumCallbacks() > 0) {
        CallSubtitleRing(GetBeginSequenceCallbacks(), mID);
    }
}

void Subtitle::CloseSequence() {
    if (IsHidden()) {
        return;
    }
    Set<String>& open = GetOpenSequences();
    // Erasing nothing means the sequence was never opened, was already closed or was cleared, so
    // EndSequence must not ring.
    if (open.erase(mSequenceName) == 0) {
        return;
    }
    if (open.empty()) {
        CallSubtitleRing(GetEndSequenceCallbacks(), mID);
    }
}

// Visibility follows the controller's effective contribution: rising above 0 opens the
// sequence (first line) and sends Create; falling to 0 or below sends Destroy and closes the
// sequence (last line). Then a pending end request moves the controller's chain to its end.
void Subtitle::Update() {
    if (PlaybackController* controller = mpController.Get()) {
        const float contribution = controller->mEffectiveContribution;
        // Only crossings of 0 count: going 0, 0.4, 0.7, 0 sends Create at 0.4, nothing at 0.7 and
        // Destroy at the final 0.
        if (mLastContribution <= 0.0f && contribution > 0.0f) {
            if ((mFlags & eFlag_FirstInSequence) != 0) {
                // The sequence opens before Create and, further down, closes after Destroy, so
                // scripts see a line's events inside those of its sequence. Opening does not
                // depend on the line having text.
                OpenSequence();
            }
            if (HasText()) {
                NotifyCreate();
            }
        } else if (mLastContribution > 0.0f && contribution <= 0.0f) {
            if (HasText()) {
                NotifyDestroy();
            }
            if ((mFlags & eFlag_LastInSequence) != 0) {
                CloseSequence();
            }
        }
        mLastContribution = contribution;
    }
    // A callback above may have ended the display.
    PlaybackController* controller = mpController.Get();
    // Without a controller the request stays pending and applies to the next one shown.
    if (mbEndRequested && controller != nullptr) {
        // Controllers have no chained successor in this engine: the chain's end is the
        // controller itself.
        const float remaining = controller->mLength - controller->mTime;
        controller->SetTime(controller->mTime + remaining);
        controller->mFlags |= PlaybackController::eFlag_TimeSetExplicitly;
        mbEndRequested = false;
    }
}

// --- The list ---

Subtitle* Subtitle::FindByID(int32_t id) {
    for (Subtitle* subtitle = SubtitleState().mpFirst; subtitle != nullptr;
         subtitle = subtitle->mpNextSubtitle) {
        if (subtitle->mID == id) {
            return subtitle;
        }
    }
    return nullptr;
}

Subtitle* Subtitle::FindByDialogInstanceID(int32_t id) {
    for (Subtitle* subtitle = SubtitleState().mpFirst; subtitle != nullptr;
         subtitle = subtitle->mpNextSubtitle) {
        // Several subtitles can share a dialog instance, so those whose controller is missing or
        // not contributing are passed over.
        if (subtitle->mDialogInstanceID == id && subtitle->mpController &&
            subtitle->mpController->mEffectiveContribution > 0.0f) {
            return subtitle;
        }
    }
    return nullptr;
}

float Subtitle::AdvanceActive() {
    Subtitle* best = nullptr;
    float bestRemaining = 0.0f;
    for (Subtitle* subtitle = SubtitleState().mpFirst; subtitle != nullptr;
         subtitle = subtitle->mpNextSubtitle) {
        PlaybackController* controller = subtitle->mpController.Get();
        if (controller == nullptr || controller->mEffectiveContribution <= 0.0f) {
            continue;
        }
        const float remaining = controller->mLength - controller->mTime;
        // The strict comparison keeps the earlier subtitle on a tie: with 2.0, 0.5 and 0.5 left,
        // the second is chosen.
        if (best == nullptr || remaining < bestRemaining) {
            best = subtitle;
            bestRemaining = remaining;
        }
    }
    if (best == nullptr) {
        return -1.0f;
    }
    // Only marks the subtitle; its controller's time moves when that subtitle next updates.
    best->mbEndRequested = true;
    return bestRemaining;
}

void Subtitle::ClearOpenSequences() {
    // Lines still showing may close their sequence later; CloseSequence then finds no name to
    // erase and rings nothing.
    GetOpenSequences().clear();
}

void Subtitle::EndAll() {
    // End runs script callbacks, which may change the list: the ids are taken first and each is
    // looked up again before its turn.
    std::vector<int32_t> ids;
    ids.reserve(static_cast<size_t>(SubtitleState().mCount));
    for (Subtitle* subtitle = SubtitleState().mpFirst; subtitle != nullptr;
         subtitle = subtitle->mpNextSubtitle) {
        ids.push_back(subtitle->mID);
    }
    for (int32_t id : ids) {
        // A subtitle destroyed by an earlier callback is no longer found and is skipped; one
        // created meanwhile is not in the ids and keeps its display.
        if (Subtitle* subtitle = FindByID(id)) {
            subtitle->End();
        }
    }
}

// Affects listeners only: the subtitles, the id counter and the open sequences stay as they are.
void Subtitle::ClearCallbacks() {
    SubtitleGlobals& state = SubtitleState();
    state.mCreate.Clear();
    state.mDestroy.Clear();
    state.mBeginSequence.Clear();
    state.mEndSequence.Clear();
}

Subtitle* Subtitle::GetFirst() {
    return SubtitleState().mpFirst;
}

int32_t Subtitle::GetCount() {
    return SubtitleState().mCount;
}

int32_t Subtitle::GetNextID() {
    return SubtitleState().mNextID;
}

void Subtitle::SetNextID(int32_t id) {
    // Stored unchecked. The constructor steps past ids in use, so a repeated value still yields a
    // unique id.
    SubtitleState().mNextID = id;
}

Set<String>& Subtitle::GetOpenSequences() {
    return SubtitleState().mOpenSequences;
}

Callbacks& Subtitle::GetCreateCallbacks() {
    return SubtitleState().mCreate;
}

Callbacks& Subtitle::GetDestroyCallbacks() {
    return SubtitleState().mDestroy;
}

Callbacks& Subtitle::GetBeginSequenceCallbacks() {
    return SubtitleState().mBeginSequence;
}

Callbacks& Subtitle::GetEndSequenceCallbacks() {
    return SubtitleState().mEndSequence;
}

// Registers just the controller and the two line handles; ids, flags, sequence name and list links
// are not described to reflection.
void Subtitle::DescribeMeta(MetaClassBuilder<Subtitle>& meta) {
    meta.DefaultObjectFunctions()
        .MemberAs<Ptr<PtrBase>, &Subtitle::mpController>("mpController")
        .Member<&Subtitle::mhLanguageResource>("mhLanguageResource")
        .Member<&Subtitle::mhLanguageRes>("mhLanguageRes");
}
