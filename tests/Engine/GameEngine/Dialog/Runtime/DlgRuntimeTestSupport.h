// What the dialog-runtime tests share: the dialog-model fixture with a Lua state, the virtual
// clock as the platform clock (its counter drives time conditions) and the engine time scale at
// 1, and a way to hold a dialog in the memory cache under a name; and a fixture with the dialog
// manager made, a Lua function Note that appends to a log, and helpers that build and run a
// dialog.
#pragma once

#include "Core/Time/Clock.h"
#include "Engine/GameEngine/Dialog/Model/DlgTestSupport.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Dialog/Runtime/DlgManager.h"
#include "GameEngine/Script/ScriptManager.h"
#include "PlatformClock.h"
#include "VirtualClock_Headless.h"
#include "lua.h"

#include <gtest/gtest.h>

#include <string>

namespace dlg_runtime_test {

class DlgRuntimeFixture : public dlg_test::DlgFixture {
protected:
    void SetUp() override {
        DlgFixture::SetUp();
        PlatformSetClock(&mClock);
        PerfCounterInitFrequency();
        GameEngine::SetTimeScale(1.0f);
        ScriptManager::Initialize(false, false);
        ASSERT_NE(ScriptManager::GetState(), nullptr);
    }
    void TearDown() override {
        ScriptManager::Shutdown();
        GameEngine::SetTimeScale(1.0f);
        PlatformSetClock(nullptr);
        DlgFixture::TearDown();
    }

    void AdvanceSeconds(double seconds) {
        mClock.AdvanceTicks(static_cast<uint64_t>(seconds * VirtualClock_Headless::kTicksPerSecond));
    }

    // A dialog placed in the memory cache under name (the cache owns it).
    Handle<Dlg> CacheDialog(const std::string& name, Dlg* dialog) {
        Handle<Dlg> handle(CacheLoaded(name, dialog));
        EXPECT_EQ(handle.GetObject(), dialog);
        return handle;
    }

    VirtualClock_Headless mClock{1000000};
};

// What Note appended, each text followed by a space.
inline std::string& NoteLog() {
    static std::string sLog;
    return sLog;
}

class DlgManagerFixture : public DlgRuntimeFixture {
protected:
    void SetUp() override {
        DlgRuntimeFixture::SetUp();
        NoteLog().clear();
        DlgSystem::Enable20System(true);
        DlgManager::Create();
        mpManager = DlgManager::GetGlobal();
        ASSERT_NE(mpManager, nullptr);
        lua_register(ScriptManager::GetState(), "Note", [](lua_State* state) {
            NoteLog() += lua_tostring(state, 1);
            NoteLog() += " ";
            return 0;
        });
    }
    void TearDown() override {
        if (const DlgManager* manager = DlgManager::GetGlobal()) {
            manager->Validate();
        }
        DlgManager::Destroy();
        DlgSystem::ResetCachedVersionForTesting();
        DlgRuntimeFixture::TearDown();
    }

    // The manager's frame step, then its invariants (as the validating build checks after
    // each frame).
    void UpdateManager() {
        mpManager->Update();
        mpManager->Validate();
    }

    // A dialog named name, cached and current; the tests add its nodes.
    Dlg* NewDialog(const std::string& name) {
        auto* dialog = new Dlg();
        dialog->mName = name.c_str();
        mhDialog = CacheDialog(name, dialog);
        return dialog;
    }
    // A non-blocking Script node.
    DlgNodeScript* AddScript(Dlg& dialog, uint64_t id, uint64_t prev, uint64_t next, const char* text,
                             bool first = false) {
        auto* script = dlg_test::AddNode<DlgNodeScript>(dialog, id, "script", prev, next, first);
        script->mScriptText = text;
        script->mbBlocking = false;
        return script;
    }
    // Runs the current dialog from start (not stepped yet); its id.
    int32_t Run(uint64_t start, int32_t mode = DlgContext::eMode_Execute) {
        Ptr<DlgContext> context(new DlgContext(mhDialog, mode, nullptr, &mState));
        return mpManager->Run(context, dlg_test::Id(start), false);
    }
    bool Running(int32_t id) const { return mpManager->FindInstance(id) != nullptr; }
    // The current node instance of a running dialog, as Kind; null when none or another kind.
    template <typename Kind>
    Kind* Current(int32_t id) const {
        Ptr<DlgInstance> instance = mpManager->FindInstance(id);
        return instance ? dynamic_cast<Kind*>(instance->GetCurrent().Get()) : nullptr;
    }

    DlgManager* mpManager = nullptr;
    Handle<Dlg> mhDialog;
    PropertySet mState;
};

} // namespace dlg_runtime_test
