// DialogItemInstance: one run of an item of a legacy dialog. Its playback mode picks the exchange
// that plays (a chore on its own controller at priority 9900, or a timed text when the exchange
// has no chore that loads), what the next run plays and when the item stops being offered; the
// item's memory (current exchange, used exchanges, visibility, shuffle marks) lives in its state
// set (DialogBaseInstance). It tells the dialog UI when the item and its exchange begin and end,
// runs the enter and exit scripts and rule actions, and reports when it is finished with the
// branch to go to next and the exit request.
//
// Invariant: while mpExchangeController is set, OnChoreFinished is in its end callbacks once.
//
// Lifetime: owned by a branch instance, by a dialog instance for a solo item, or a temporary that
// answers a question about the item (never started). Threads: main thread only.
#pragma once

#include "GameEngine/LegacyDialog/DialogBaseInstance.h"
#include "GameEngine/LegacyDialog/DialogItem.h"

#include <vector>

class DialogExchange;
class K4Texture;
class PlaybackController;

class DialogItemInstance : public DialogBaseInstance<DialogItem> {
public:
    static constexpr int32_t kExchangeChorePriority = 9900;

    DialogItemInstance(DialogItem* item, const String& name, int32_t dialogInstanceID, int32_t priority);
    ~DialogItemInstance() override;

    void Start();
    void Update();
    // Whether the item is over; then link receives the branch to go to (empty for none).
    bool IsFinished(String& link) const;
    bool IsFinished() const { return mbFinished; }
    bool IsAvailable();
    void SetLineDone(bool done);
    void RequestAdvance() { mbAdvanceRequested = true; }
    void ResetCurrentExchange();
    String GetDisplayText();
    String GetFirstLineText();
    Handle<K4Texture> GetTexture();
    // -1 for an item without exchanges, else the stored index (0 when absent).
    int32_t GetCurrentExchangeIndex();
    int32_t GetExitRequest() const { return mExitRequest; }
    PlaybackController* GetExchangeController() const { return mpExchangeController.Get(); }
    bool IsVisibleInState();

    // The completion of the exchange chore's controller.
    void OnChoreFinished(PlaybackController* controller);

    // Installs the item availability test (a temporary instance's IsAvailable) in DialogItem.
    static void InstallAvailabilityTest();

private:
    void OnExchangeDone();
    bool HasAvailableExchange();
    int32_t CountAvailableExchanges();
    bool AdvanceExchange();
    void Reshuffle(int32_t excluded);
    void SetCurrentExchangeIndex(int32_t index);
    void SetVisible(bool visible);
    bool IsExchangeUsed(int32_t index);
    void SetExchangeUsed(int32_t index, bool used);
    void CollectUnusedExchanges(int32_t first, int32_t last, std::vector<int32_t>& out);
    bool IsExchangeAvailable(int32_t index);
    // Stores the candidate r mod n of the list as current, marks it used; returns it.
    int32_t PickAtRandom(const std::vector<int32_t>& candidates);
    void ReleaseExchangeController();

    bool mbExchangeDone = false;
    bool mbFinished = false;
    bool mbAdvanceRequested = false;
    bool mbItemStarted = false;
    bool mbExchangeStarted = false;
    String mPendingBranchLink;
    Ptr<PlaybackController> mpExchangeController;
    int32_t mExitRequest = 0;
};

namespace DialogScript {
// Runs text as a Lua chunk when it is not empty; the results are dropped.
void Run(const String& text);
} // namespace DialogScript
