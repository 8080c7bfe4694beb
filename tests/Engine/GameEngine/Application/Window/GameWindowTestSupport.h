// Shared fixture of the window tests: the headless window made as start-up makes it and
// connected to the render device (windowed, showing the client area; no graphics device), the
// input layer (platform table, cursors, the window's input hooks) and engine preferences held
// by a set of the test's own.
#pragma once

#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PlatformApplication.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Application/Window/GameWindow_Headless.h"
#include "GameEngine/Application/Window/WindowMessages.h"
#include "GameEngine/Render/FrameBuild/RenderBuildFrame.h"
#include "GameEngine/Render/RenderObjectInterface.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "Input/Cursor.h"
#include "Input/InputMapper.h"
#include "Input/PlatformInputMapper.h"
#include "Meta/Handles/HandleObjectCachePolicy.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderThread.h"
#include "Support/InputLayerFixture.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace window_test {

// A queued event's code and type.
using CodeType = std::pair<int32_t, int32_t>;

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        PropertySetDescriptions::RegisterPropertySetTypes();
        PlatformApplication::ClearMessages();
        DrainInput();
        InputMapper::Shutdown();
        input_layer_fixture::StartInputLayer();
        GameEngine::SetTimeScale(1.0f);
        if (mbWithPreferences) {
            mPreferences.GetHandle(mPreferencesHandle);
            GameEngine::SetPreferences(mPreferencesHandle);
        }
        mpWindow = static_cast<GameWindow_Headless*>(GameWindow::Create());
        mpWindow->SetActive(true);
        // The device reaches the window as graphics start-up connects them.
        mThreadHooks = RenderThread::GetHooks();
        mPolicyHooks = HandleObjectCachePolicy::GetHooks();
        mSceneHooks = SceneHooks::Get();
        mCullingHooks = RenderGetCullingHooks();
        RenderInstallEngineHooks();
        input_layer_fixture::MatchDeviceToWindow();
    }
    void TearDown() override {
        GameWindow::Release();
        GameWindow::SetHooks({});
        input_layer_fixture::StopInputLayer();
        PlatformApplication::SetQuitRequested(false);
        PlatformSetSuspended(false);
        PlatformApplication::SetAppActive(false);
        GameEngine::SetTimeScale(1.0f);
        GameEngine::SetRenderSkipFrames(0);
        GameEngine::SetPreferences(Handle<PropertySet>());
        RenderDevice::SetWindowHooks(RenderDevice::WindowHooks());
        RenderDevice::ResetSettings();
        RenderThread::SetHooks(mThreadHooks);
        HandleObjectCachePolicy::SetHooks(mPolicyHooks);
        SceneHooks::Get() = mSceneHooks;
        RenderSetCullingHooks(mCullingHooks);
    }
    static void DrainInput() {
        InputMapper::SetInputEnabled(false);
        InputMapper::Update();
    }
    // Posts a message and pumps it to the window, as a back end and the loop do.
    static void Send(uint32_t id, uint64_t wParam = 0, int64_t lParam = 0) {
        PlatformApplication::PostMessage(PlatformMessage{id, wParam, lParam});
        PlatformPumpMessages();
    }
    static void KeyDown(uint32_t scan, bool repeat = false) {
        Send(WindowMessage::kKeyDown, 0, WindowMessage::KeyLParam(scan, repeat, false));
    }
    static void KeyUp(uint32_t scan) {
        Send(WindowMessage::kKeyUp, 0, WindowMessage::KeyLParam(scan, false, true));
    }
    // The queued events' codes and types; the queue is emptied.
    static std::vector<CodeType> TakeEvents() {
        std::vector<CodeType> events;
        for (const InputMapper::RawEvent& event : InputMapper::GetQueuedEvents()) {
            events.emplace_back(event.mKey, event.mType);
        }
        const bool enabled = InputMapper::IsInputEnabled();
        InputMapper::Update();
        InputMapper::SetInputEnabled(enabled);
        return events;
    }
    static std::vector<InputMapper::RawEvent> QueuedEvents() { return InputMapper::GetQueuedEvents(); }

    RenderThread::Hooks mThreadHooks;
    HandleObjectCachePolicy::Hooks mPolicyHooks;
    SceneHooks mSceneHooks;
    RenderCullingHooks mCullingHooks;
    bool mbWithPreferences = true;
    PropertySet mPreferences;
    Handle<PropertySet> mPreferencesHandle;
    GameWindow_Headless* mpWindow = nullptr;
};

} // namespace window_test
