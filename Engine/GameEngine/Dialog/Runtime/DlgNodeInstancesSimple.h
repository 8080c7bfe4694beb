// The run-time instances of the node kinds whose visit is one action or a short wait: Start,
// Exit, Notes, Text, Marker, StoryBoard, Stats (the short start: visitors only), and Idle, Logic,
// Script and Wait (the full start: visibility, visitors and the halt test).
//
// In an evaluation run (mode 2) each is Done at once without side effects, except Exit, which
// stays Running; in mode 3 each counts its visit and is Done.
//
// Threads: main thread only; Script nodes run Lua as script threads on the main thread.
#pragma once

#include "GameEngine/Dialog/Runtime/DlgConditionInstances.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstance.h"

class ScriptThread;

// The short-start kinds whose visit is only counted: Notes, Text, Marker, StoryBoard, Stats.
class DlgNodeInstancePassive : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;
};

class DlgNodeInstanceStart : public DlgNodeInstancePassive {
public:
    using DlgNodeInstancePassive::DlgNodeInstancePassive;
    int32_t Update() override;
};

class DlgNodeInstanceExit : public DlgNodeInstancePassive {
public:
    using DlgNodeInstancePassive::DlgNodeInstancePassive;
    int32_t Update() override;
};

// Plays its idle in the idle slot of the dialog instance's idle owner ("DlgContext" and the id),
// which the manager releases when the dialog ends.
class DlgNodeInstanceIdle : public DlgNodeInstancePassive {
public:
    using DlgNodeInstancePassive::DlgNodeInstancePassive;
    int32_t Update() override;
};

class DlgNodeInstanceLogic : public DlgNodeInstancePassive {
public:
    using DlgNodeInstancePassive::DlgNodeInstancePassive;
    int32_t Update() override;
};

class DlgNodeInstanceScript : public DlgNodeInstancePassive {
public:
    using DlgNodeInstancePassive::DlgNodeInstancePassive;
    int32_t Update() override;

    // The thread this visit started.
    WeakPtr<ScriptThread> mpThread;

private:
    // Compiles text as Lua source (a compiled chunk does not load), binds it to this dialog's
    // environment and starts it as a script thread.
    void StartScript(const String& text);
};

class DlgNodeInstanceWait : public DlgNodeInstancePassive, public DlgConditionSetInstance {
public:
    DlgNodeInstanceWait(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node);
    int32_t Update() override;
    void Pause() override { DlgConditionSetInstance::Pause(); }
    void Resume() override { DlgConditionSetInstance::Resume(); }
};
