// What the dialog-runtime tests share: the dialog-model fixture with a Lua state, the virtual
// clock as the platform clock (its counter drives time conditions) and the engine time scale at
// 1, and a way to hold a dialog in the memory cache under a name.
#pragma once

#include "Core/Time/Clock.h"
#include "Engine/GameEngine/Dialog/Model/DlgTestSupport.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Script/ScriptManager.h"
#include "PlatformClock.h"
#include "VirtualClock_Headless.h"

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

} // namespace dlg_runtime_test
