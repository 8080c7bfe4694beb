// Style: the per-agent acting-style module, object data of the agent's node under the empty name.
// So far it holds what the style idle machinery shares: the agent it belongs to, the agent keys of
// the five style slots, the switch that turns style idles on and off, the delegate factories and
// key-callback helpers its key callbacks use, and the style idle manager that plays the agent's
// style idles. The slots' own key handling (the agent-module set-up, the animated style keys, the
// base idle) joins it with the style agent module.
//
// Invariant: mStyleIdleManager is the last member and its owner is this Style, so the manager never
// outlives the agent reference it reads.
//
// Lifetime: made with the agent's module set-up (or by a caller attaching it to the node) and
// destroyed with the node's object data; the agent pointer is plain (the Style goes with the agent).
// Threads: main thread only; the process-wide flag is a plain variable.
#pragma once

#include "Containers/Templates/Map.h"
#include "Core/Delegate/FunctionBase.h"
#include "Core/Delegate/MethodImpl.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Chore/Style/StyleIdleManager.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <array>
#include <cstdint>
#include <memory>

class Agent;
class PropertySet;

class Style {
public:
    Style();
    // The manager's controllers are stopped and killed with it.
    ~Style();
    // A copy takes the agent and copies the manager's maps (the copy is a new per-frame object).
    Style(const Style& other);
    Style& operator=(const Style&) = delete;

    void SetAgent(Agent* agent) { mpAgent = agent; }
    Agent* GetAgent() const { return mpAgent; }
    StyleIdleManager& GetStyleIdleManager() { return mStyleIdleManager; }

    // The Style of agent's node, or null (no agent, no node, no Style).
    static Style* Of(Agent* agent);
    // Attaches a new Style for agent to its node unless one is there; the agent's Style, or null
    // without a node.
    static Style* Attach(Agent* agent);

    // The agent keys of the five slots: idle 1, guide 1, idle 2, guide 2, ... idle 5, guide 5.
    static const std::array<Symbol, 10>& GetStyleSlotKeys();
    // `Style Idles On`.
    static Symbol GetStyleIdlesOnKey();
    // Writes `Style Idles On` = on into set, unless scripts hold manual control.
    static void SetStyleIdlesOn(PropertySet* set, bool on);
    static void SetManualControl(bool manual) { sManualControl = manual; }
    static bool GetManualControl() { return sManualControl; }

    // Delegates of this Style's key callbacks.
    static std::unique_ptr<FunctionBase> MakeStringCallback(Style* style,
                                                            void (Style::*member)(const String&)) {
        return MakeMethodDelegate(style, member);
    }
    static std::unique_ptr<FunctionBase> MakeBoolCallback(Style* style, void (Style::*member)(bool)) {
        return MakeMethodDelegate(style, member);
    }
    // Registers member of style as a callback of key in set.
    static bool AddKeyCallback(PropertySet* set, const Symbol& key, Style* style,
                               void (Style::*member)(const String&), bool checkKey);
    // Removes the callback AddKeyCallback registered; whether one was there.
    static bool RemoveKeyCallback(PropertySet* set, const Symbol& key, Style* style,
                                  void (Style::*member)(const String&));

    // The chore on the agent finished and asks the style idles to let go (chore-agent flag 0x8):
    // the manager fades out every idle it plays.
    static void OnChoreControllerDone(Agent* agent, PlaybackController* controller);

    // The chore remap that plays an idle chore's default role ("default", "Default" or "DEFAULT")
    // as agent; empty without an agent.
    static Map<String, String> MakeDefaultRoleRemap(const Agent* agent);

    static void DescribeMeta(MetaClassBuilder<Style>& meta);

private:
    // Scripts own `Style Idles On` while set.
    static bool sManualControl;

    Agent* mpAgent = nullptr;
    // Last: built after, and destroyed before, everything it reads through its owner.
    StyleIdleManager mStyleIdleManager;
};

ENGINE_TYPE_NAME(Style);
