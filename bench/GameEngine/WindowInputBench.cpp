// Key and mouse messages through the headless window into queued input events, beside SDL's
// own event queue (push then poll, dummy video driver) carrying as many events. The second
// group also dispatches the frame's events to one active mapper's native callback.
#include "Core/Delegate/FunctionImpl.h"
#include "GameEngine/Application/PlatformApplication.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Application/Window/WindowMessages.h"
#include "Input/Cursor.h"
#include "Input/InputCodes.h"
#include "Input/InputMapper.h"
#include "Input/PlatformInputMapper.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr int32_t kMessages = 100000;
// SDL's queue holds at most 65535 events: both sides move the messages in batches.
constexpr int32_t kMessageBatch = 10000;

int64_t gDispatched = 0;

void CountEvent(const InputMapper::RawEvent&) {
    ++gDispatched;
}

// The message of step i: a key down, its key up, a move, in turn.
PlatformMessage MessageAt(int32_t i) {
    namespace WM = WindowMessage;
    switch (i % 3) {
    case 0:
        return {WM::kKeyDown, 'Q', WM::KeyLParam(0x10, false, false)};
    case 1:
        return {WM::kKeyUp, 'Q', WM::KeyLParam(0x10, false, true)};
    default:
        return {WM::kMouseMove, 0, WM::PointLParam(i % 1024, i % 576)};
    }
}

struct WindowScope {
    InputMapper mMapper;
    explicit WindowScope(bool withMapper) {
        PlatformInputMapper::Initialize();
        Cursor::Initialize();
        GameWindow::InstallInputHooks();
        GameWindow::Create();
        if (withMapper) {
            for (const int32_t code :
                 {static_cast<int32_t>('Q'), static_cast<int32_t>(eInputCode_MouseMove)}) {
                mMapper.AddEventCallback(
                    code, eInputEvent_Either,
                    std::make_unique<FunctionImpl<void(const InputMapper::RawEvent&)>>(&CountEvent), -1);
            }
            mMapper.SetActive(true);
            InputMapper::Update();
        }
    }
    ~WindowScope() {
        mMapper.SetActive(false);
        GameWindow::Release();
        InputMapper::SetInputEnabled(false);
        InputMapper::Update();
        InputMapper::Shutdown();
        Cursor::DestroyAll();
        PlatformInputMapper::Shutdown();
        SetInputWindowHooks({});
        PlatformApplication::SetCursorQuery(nullptr);
    }
};

// The messages through the pump and the window; a frame's update empties the queue (and, with
// a mapper, dispatches every event to it).
void PumpThroughWindow(benchmark::State& state, bool withMapper) {
    WindowScope scope(withMapper);
    for (auto _ : state) {
        for (int32_t done = 0; done < kMessages; done += kMessageBatch) {
            for (int32_t i = done; i < done + kMessageBatch; ++i) {
                PlatformApplication::PostMessage(MessageAt(i));
            }
            PlatformPumpMessages();
            benchmark::DoNotOptimize(InputMapper::GetQueuedEvents().size());
            InputMapper::Update();
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

void SdlQueueReference(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    SDL_Event event{};
    for (auto _ : state) {
        for (int32_t done = 0; done < kMessages; done += kMessageBatch) {
            for (int32_t i = done; i < done + kMessageBatch; ++i) {
                event.type = (i % 3) == 2 ? SDL_MOUSEMOTION : (i % 3) == 0 ? SDL_KEYDOWN : SDL_KEYUP;
                event.key.keysym.scancode = SDL_SCANCODE_Q;
                SDL_PushEvent(&event);
            }
            int64_t polled = 0;
            while (SDL_PollEvent(&event) != 0) {
                ++polled;
            }
            benchmark::DoNotOptimize(polled);
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void WindowInputHeadless(benchmark::State& state) {
    PumpThroughWindow(state, false);
}

void WindowInputDispatched(benchmark::State& state) {
    PumpThroughWindow(state, true);
}

} // namespace

BENCHMARK(SdlQueueReference)->Name("WindowInput/Reference")->Unit(benchmark::kMillisecond);
BENCHMARK(WindowInputHeadless)->Name("WindowInput/HeadlessWindow")->Unit(benchmark::kMillisecond);
BENCHMARK(SdlQueueReference)->Name("WindowInputDispatch/Reference")->Unit(benchmark::kMillisecond);
BENCHMARK(WindowInputDispatched)->Name("WindowInputDispatch/HeadlessWindow")->Unit(benchmark::kMillisecond);
