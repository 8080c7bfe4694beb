#include "Render/Device/RenderDevice.h"

#include "Core/Delegate/FunctionBase.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "CriticalSection.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/GPUIdentification.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderThread.h"
#include "Render/Device/SurfaceFormat.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderPreferenceValues.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace {

struct DeviceState {
    std::unique_ptr<GFXDevice> mpDevice;
    // The swap chain's buffer and the depth target of its size as textures, made with the swap
    // chain and destroyed at once when it goes or changes size; their views are their own
    // cached ones (released with them).
    std::unique_ptr<K4Texture> mpBackBufferTexture;
    std::unique_ptr<K4Texture> mpDepthTexture;
    int32_t mBackBufferWidth = 1920;
    int32_t mBackBufferHeight = 1080;
    bool mbWindowed = false;
    Vector2 mWindowSize{800.0f, 450.0f};
    Vector2 mFullscreenSize;
    bool mbFullscreenApplied = false;
    int32_t mDeviceWidth = 0;
    int32_t mDeviceHeight = 0;
    int32_t mViewportWidth = 0;
    int32_t mViewportHeight = 0;
    bool mbAspectLock = false;
    float mLockedAspect = 16.0f / 9.0f;
    float mAppliedAspect = 16.0f / 9.0f;
    std::atomic<bool> mbDisplayDirty{false};
    uint32_t mDeviceFlags = 0;
    Color mBackgroundColor{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t mBrushQuality = 0;
    GFXFormat mBackBufferFormat = GFXFormat::RGBA8;
    std::array<RenderDevice::GPUTimingSlot,
               RenderDevice::kTimingGroupCount * RenderDevice::kTimingSlotsPerGroup>
        mTimingSlots;
    bool mbTimingSlotsMade = false;
    bool mbModeBusy = false;
    bool mbSizeBusy = false;
    // Read by Present on the render thread; refreshed from the hook on the main thread.
    std::atomic<bool> mbVerticalSync{true};
};

// Kept to process exit: Shutdown releases the device and its textures. What is still there when
// the process exits (a test program that never shut the device down) is left alone, since the
// pools and heaps those objects came from may be destroyed before this file's statics.
struct KeptDeviceState {
    union {
        DeviceState mState;
    };
    constexpr KeptDeviceState() : mState() {}
    ~KeptDeviceState() {}
};
constinit KeptDeviceState gKeptDeviceState;
DeviceState& gDeviceState = gKeptDeviceState.mState;
RenderDevice::WindowHooks gWindowHooks;
RenderDevice::DeviceFactory gDeviceFactory = &PlatformCreateGraphicsDevice;

CriticalSection& DeviceLock() {
    static CriticalSection sLock(4000);
    return sLock;
}

PropertySet* Preferences() {
    return gWindowHooks.mpGetPreferences != nullptr ? gWindowHooks.mpGetPreferences() : nullptr;
}

// The desktop's size through the window hook; false without a screen (a headless window).
bool DesktopSize(int32_t& width, int32_t& height) {
    return gWindowHooks.mpGetDesktopSize != nullptr && gWindowHooks.mpGetDesktopSize(width, height) &&
           width > 0 && height > 0;
}

bool HasScreen() {
    int32_t width = 0;
    int32_t height = 0;
    return DesktopSize(width, height);
}

// A key callback of the preferences that hands the key's value to a device setter. The
// preferences come from the user's file, so a key may hold a value of any class: only a value
// of the setter's class is handed on. Its object is the device state, so that the device's
// callbacks can be told apart (and applied or removed together).
template <class T>
class DeviceKeyCallback final : public FunctionBase {
public:
    using Setter = void (*)(const T& value);
    explicit DeviceKeyCallback(Setter setter) : mpSetter(setter) {}

    bool Equals(const FunctionBase* other) const override {
        const auto* same = dynamic_cast<const DeviceKeyCallback*>(other);
        return same != nullptr && same->mpSetter == mpSetter;
    }
    void* GetObject() const override { return &gDeviceState; }
    const MetaClassDescription* GetArgumentClassDescription() const override {
        return GetMetaClassDescription<T>();
    }
    void CallTyped(void* value, const MetaClassDescription* description) override {
        if (value != nullptr && description == GetMetaClassDescription<T>()) {
            mpSetter(*static_cast<const T*>(value));
        }
    }

private:
    Setter mpSetter;
};

void StoreBrushQuality(const int32_t& quality) {
    RenderDevice::SetBrushQuality(quality);
}

void StoreTextureQuality(const int32_t& quality) {
    RenderDevice::SetTextureQuality(quality);
}

// Connects the keys the device follows to the loaded preferences, each once, and applies
// their current values when any was new (a restart's new preferences get them again).
void AttachPreferenceCallbacks() {
    PropertySet* preferences = Preferences();
    if (preferences == nullptr) {
        return;
    }
    bool attached = false;
    const auto attach = [&](const char* key, std::unique_ptr<FunctionBase> callback) {
        if (!preferences->HasKeyCallback(Symbol(key), callback.get())) {
            attached = preferences->AddKeyCallback(Symbol(key), std::move(callback)) || attached;
        }
    };
    attach("FX Brush Quality", std::make_unique<DeviceKeyCallback<int32_t>>(&StoreBrushQuality));
    attach("Background Color", std::make_unique<DeviceKeyCallback<Color>>(&RenderDevice::SetBackgroundColor));
    attach("Texture Quality", std::make_unique<DeviceKeyCallback<int32_t>>(&StoreTextureQuality));
    if (attached) {
        preferences->CallAllCallbacks(&gDeviceState);
    }
}

// The timing slots' queries, made once; a query the device could not make stays empty.
void CreateTimingSlots(GFXDevice& device) {
    if (gDeviceState.mbTimingSlotsMade) {
        return;
    }
    for (RenderDevice::GPUTimingSlot& slot : gDeviceState.mTimingSlots) {
        slot.mDisjoint = device.CreateTimerQuery(true);
        slot.mBegin = device.CreateTimerQuery(false);
        slot.mEnd = device.CreateTimerQuery(false);
        slot.mState = 0;
    }
    gDeviceState.mbTimingSlotsMade = true;
}

void ReleaseTimingSlots(GFXDevice& device) {
    for (RenderDevice::GPUTimingSlot& slot : gDeviceState.mTimingSlots) {
        for (GFXQuery* query : {&slot.mDisjoint, &slot.mBegin, &slot.mEnd}) {
            if (*query) {
                device.Release(*query);
            }
            *query = GFXQuery{};
        }
    }
    gDeviceState.mbTimingSlotsMade = false;
}

bool CloseTo(const Vector2& a, const Vector2& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy < 1e-6f;
}

// Unbinds the targets first: the bindings point into the textures destroyed here.
void ReleaseTargets() {
    if (GFXPlatformContext* context = GFXPlatformContext::Get()) {
        context->SetRenderTargets(nullptr, 0, GFXView{});
    }
    RenderDevice::ReleaseBindings();
    RenderDevice::SetBackBufferTextures(nullptr, nullptr);
    gDeviceState.mpBackBufferTexture.reset();
    gDeviceState.mpDepthTexture.reset();
}

// The back-buffer texture over the swap chain's buffer and a depth texture of its size.
bool CreateTargets(GFXDevice& device) {
    const uint32_t width = static_cast<uint32_t>(gDeviceState.mBackBufferWidth);
    const uint32_t height = static_cast<uint32_t>(gDeviceState.mBackBufferHeight);
    auto colour = std::make_unique<K4Texture>();
    colour->mName = "BackBuffer";
    colour->WrapBackBuffer(device, device.GetBackBuffer());
    colour->mWidth = width;
    colour->mHeight = height;
    // Device formats are numbered as the surface formats.
    colour->mSurfaceFormat = static_cast<int32_t>(gDeviceState.mBackBufferFormat);
    auto depth = std::make_unique<K4Texture>();
    depth->mName = "DepthBuffer";
    const bool depthMade = depth->CreateRenderTarget(width, height, eSurface_DepthStencil32, 0, 0);
    gDeviceState.mpBackBufferTexture = std::move(colour);
    gDeviceState.mpDepthTexture = std::move(depth);
    RenderDevice::SetBackBufferTextures(gDeviceState.mpBackBufferTexture.get(),
                                        gDeviceState.mpDepthTexture.get());
    return gDeviceState.mpBackBufferTexture->HasGPUResource() && depthMade &&
           RenderDevice::GetBackBufferView() && RenderDevice::GetDepthView();
}

bool CreateBackBuffer() {
    CriticalSectionScope lock(&DeviceLock());
    GFXDevice& device = *gDeviceState.mpDevice;
    ReleaseTargets();
    void* surface = gWindowHooks.mpGetNativeSurface != nullptr ? gWindowHooks.mpGetNativeSurface() : nullptr;
    if (!device.CreateSwapChain(surface, static_cast<uint32_t>(gDeviceState.mBackBufferWidth),
                                static_cast<uint32_t>(gDeviceState.mBackBufferHeight),
                                gDeviceState.mBackBufferFormat)) {
        return false;
    }
    if (GFXPlatformContext::Get() == nullptr) {
        GFXPlatformInitialize(&device);
    }
    CreateTimingSlots(device);
    for (int32_t bit : {0, 1, 2, 5, 6, 7, 8, 9, 17, 18, 19, 20}) {
        gDeviceState.mDeviceFlags |= 1u << bit;
    }
    return CreateTargets(device);
}

void CreateDevice() {
    if (gDeviceState.mpDevice != nullptr) {
        return;
    }
    if (gDeviceFactory != nullptr) {
        gDeviceState.mpDevice = gDeviceFactory();
    }
    if (gDeviceState.mpDevice == nullptr) {
        // The program cannot draw anything: it ends with a failure, not a silent success.
        RenderThread::FatalError("Could not create the graphics device");
    }
    const GFXAdapterDesc adapter = gDeviceState.mpDevice->GetAdapterDesc();
    GPUIdentification::Identify(&adapter, !adapter.mbDedicatedMemoryKnown, true);
}

// Whether a size read from the preferences file can become a back buffer: both sides finite,
// at least 1 and no larger than a texture's side. Anything else (a damaged or edited file)
// leaves the size in force, rather than a conversion the language leaves undefined or a
// swap chain that cannot be made.
bool IsUsableSize(const Vector2& size) {
    const auto side = [](float value) {
        return std::isfinite(value) && value >= 1.0f && value <= static_cast<float>(K4Texture::kMaxSide);
    };
    return side(size.x) && side(size.y);
}

void ReadPreferences() {
    PropertySet* preferences = Preferences();
    if (preferences == nullptr) {
        return;
    }
    const Vector2* window = preferences->GetKeyValue<Vector2>(Symbol("Window Size"));
    if (window != nullptr && IsUsableSize(*window)) {
        gDeviceState.mWindowSize = *window;
    }
    const Vector2* fullscreen = preferences->GetKeyValue<Vector2>(Symbol("Fullscreen Size"));
    if (fullscreen != nullptr && IsUsableSize(*fullscreen)) {
        gDeviceState.mFullscreenSize = *fullscreen;
    }
    if (const bool* windowed = preferences->GetKeyValue<bool>(Symbol("Windowed"))) {
        gDeviceState.mbWindowed = *windowed;
    }
}

// Moves the window into or out of its borderless fullscreen form; marks the display dirty
// when the size in force differs from the back buffer's. A window without a screen has no
// desktop to cover: it stays windowed (false).
bool ApplyWindowMode(bool windowed) {
    if (!windowed && !HasScreen()) {
        return false;
    }
    if (!windowed) {
        if (gWindowHooks.mpApplyFullscreen != nullptr) {
            gWindowHooks.mpApplyFullscreen(true);
        }
        gDeviceState.mbFullscreenApplied = true;
    } else {
        if (gWindowHooks.mpApplyFullscreen != nullptr) {
            gWindowHooks.mpApplyFullscreen(false);
        }
        if (gWindowHooks.mpSetClientSize != nullptr) {
            gWindowHooks.mpSetClientSize(static_cast<int32_t>(gDeviceState.mWindowSize.x),
                                         static_cast<int32_t>(gDeviceState.mWindowSize.y));
        }
        gDeviceState.mbFullscreenApplied = false;
    }
    gDeviceState.mbWindowed = windowed;
    const Vector2 size = windowed ? gDeviceState.mWindowSize : gDeviceState.mFullscreenSize;
    if (static_cast<int32_t>(size.x) != gDeviceState.mBackBufferWidth ||
        static_cast<int32_t>(size.y) != gDeviceState.mBackBufferHeight) {
        gDeviceState.mbDisplayDirty = true;
    }
    return true;
}

} // namespace

void RenderDevice::SetWindowHooks(const WindowHooks& hooks) {
    gWindowHooks = hooks;
}

const RenderDevice::WindowHooks& RenderDevice::GetWindowHooks() {
    return gWindowHooks;
}

void RenderDevice::SetDeviceFactory(DeviceFactory factory) {
    gDeviceFactory = factory != nullptr ? factory : &PlatformCreateGraphicsDevice;
}

bool RenderDevice::Initialize() {
    gDeviceState.mbDisplayDirty = false;
    ReadPreferences();
    // Without a screen (a headless window) there is nothing to cover: always windowed.
    if (!HasScreen()) {
        gDeviceState.mbWindowed = true;
    }
    if (gDeviceState.mFullscreenSize.x <= 0.0f || gDeviceState.mFullscreenSize.y <= 0.0f) {
        int32_t width = 1920;
        int32_t height = 1080;
        if (DesktopSize(width, height)) {
            width = std::min(width, 1920);
            height = std::min(height, 1080);
        }
        gDeviceState.mFullscreenSize = Vector2(static_cast<float>(width), static_cast<float>(height));
    }
    const Vector2 size = gDeviceState.mbWindowed ? gDeviceState.mWindowSize : gDeviceState.mFullscreenSize;
    bool result = true;
    if (gDeviceState.mpDevice != nullptr) {
        result = ResizeBackBuffer(static_cast<int32_t>(size.x), static_cast<int32_t>(size.y));
    } else {
        gDeviceState.mBackBufferWidth = std::max(static_cast<int32_t>(size.x), 1);
        gDeviceState.mBackBufferHeight = std::max(static_cast<int32_t>(size.y), 1);
        CreateDevice();
        result = CreateBackBuffer();
        if (result) {
            SetDeviceResolution(gDeviceState.mBackBufferWidth, gDeviceState.mBackBufferHeight, 0.0f);
        }
    }
    AttachPreferenceCallbacks();
    if (gDeviceState.mbWindowed && gWindowHooks.mpUpdateFrame != nullptr) {
        gWindowHooks.mpUpdateFrame();
    }
    return result;
}

void RenderDevice::Shutdown() {
    CriticalSectionScope lock(&DeviceLock());
    if (gDeviceState.mpDevice == nullptr) {
        return;
    }
    // The textures give their memory back to the platform's budget: before it goes.
    ReleaseTargets();
    GFXPlatformShutdown();
    ReleaseTimingSlots(*gDeviceState.mpDevice);
    gDeviceState.mpDevice->DestroySwapChain();
    gDeviceState.mpDevice.reset();
}

bool RenderDevice::Exists() {
    return gDeviceState.mpDevice != nullptr;
}

void RenderDevice::ApplyDisplayChanges() {
    // The vertical-sync preference is taken at each frame hand-off, so a change reaches the
    // next present.
    gDeviceState.mbVerticalSync = RenderPreferenceValues::IsVerticalSyncEnabled();
    if (gDeviceState.mbDisplayDirty.load()) {
        RenderThread::Suspend();
        if (!Initialize()) {
            char message[128];
            std::snprintf(message, sizeof(message), "The display could not be set up at %d x %d",
                          gDeviceState.mBackBufferWidth, gDeviceState.mBackBufferHeight);
            RenderThread::FatalError(message);
        }
    }
}

void RenderDevice::Present() {
    CriticalSectionScope lock(&DeviceLock());
    if (gDeviceState.mpDevice == nullptr) {
        return;
    }
    // Only a lost or reset device is mended by building the display again; other failures
    // are left alone.
    if (gDeviceState.mpDevice->Present(gDeviceState.mbVerticalSync.load() ? 1 : 0) ==
        GFXDevice::PresentResult::DeviceLost) {
        gDeviceState.mbDisplayDirty = true;
    }
}

void RenderDevice::SetWindowed(bool windowed) {
    if (gDeviceState.mbModeBusy || windowed == gDeviceState.mbWindowed || (!windowed && !HasScreen())) {
        return;
    }
    gDeviceState.mbModeBusy = true;
    if (windowed) {
        LeaveFullscreen();
    } else {
        EnterFullscreen();
    }
    gDeviceState.mbWindowed = windowed;
    gDeviceState.mbDisplayDirty = true;
    gDeviceState.mbModeBusy = false;
}

void RenderDevice::ToggleWindowed(bool storePreference) {
    if (gDeviceState.mbModeBusy) {
        return;
    }
    SetWindowed(!gDeviceState.mbWindowed);
    if (storePreference) {
        if (PropertySet* preferences = Preferences()) {
            preferences->SetKeyValue(Symbol("Windowed"), gDeviceState.mbWindowed);
        }
    }
}

bool RenderDevice::IsWindowed() {
    return gDeviceState.mbWindowed;
}

void RenderDevice::EnterFullscreen() {
    CriticalSectionScope lock(&DeviceLock());
    if (!gDeviceState.mbFullscreenApplied) {
        ApplyWindowMode(false);
    }
}

void RenderDevice::LeaveFullscreen() {
    CriticalSectionScope lock(&DeviceLock());
    if (gDeviceState.mbFullscreenApplied) {
        ApplyWindowMode(true);
    }
}

void RenderDevice::SetWindowSize(const Vector2& size) {
    if (gDeviceState.mbSizeBusy || CloseTo(size, gDeviceState.mWindowSize)) {
        return;
    }
    gDeviceState.mbSizeBusy = true;
    gDeviceState.mWindowSize = size;
    if (PropertySet* preferences = Preferences()) {
        preferences->SetKeyValue(Symbol("Window Size"), size);
    }
    gDeviceState.mbDisplayDirty = true;
    gDeviceState.mbSizeBusy = false;
}

void RenderDevice::SetFullscreenSize(const Vector2& size) {
    if (gDeviceState.mbSizeBusy || CloseTo(size, gDeviceState.mFullscreenSize)) {
        return;
    }
    gDeviceState.mbSizeBusy = true;
    gDeviceState.mFullscreenSize = size;
    if (PropertySet* preferences = Preferences()) {
        preferences->SetKeyValue(Symbol("Fullscreen Size"), size);
    }
    gDeviceState.mbDisplayDirty = true;
    gDeviceState.mbSizeBusy = false;
}

Vector2 RenderDevice::GetWindowSize() {
    return gDeviceState.mWindowSize;
}

Vector2 RenderDevice::GetFullscreenSize() {
    return gDeviceState.mFullscreenSize;
}

void RenderDevice::SetDeviceResolution(int32_t width, int32_t height, float aspect) {
    gDeviceState.mAppliedAspect = gDeviceState.mLockedAspect;
    gDeviceState.mDeviceWidth = width;
    gDeviceState.mDeviceHeight = height;
    if (gDeviceState.mbAspectLock && width > 0 && height > 0) {
        const float locked = gDeviceState.mLockedAspect;
        if (aspect <= 0.0f) {
            aspect = static_cast<float>(width) / static_cast<float>(height);
        }
        if (std::fabs(aspect - locked) >= 0.01f && locked > 0.0f) {
            if (locked < aspect) {
                width = static_cast<int32_t>(static_cast<float>(height) * locked);
            } else {
                height = static_cast<int32_t>(static_cast<float>(width) / locked);
            }
        }
    }
    gDeviceState.mViewportWidth = width & ~1;
    gDeviceState.mViewportHeight = height & ~1;
}

void RenderDevice::GetDeviceResolution(int32_t& width, int32_t& height) {
    width = gDeviceState.mDeviceWidth;
    height = gDeviceState.mDeviceHeight;
}

void RenderDevice::GetViewportSize(int32_t& width, int32_t& height) {
    width = gDeviceState.mViewportWidth;
    height = gDeviceState.mViewportHeight;
}

void RenderDevice::GetViewportOffset(int32_t& x, int32_t& y) {
    x = (gDeviceState.mDeviceWidth - gDeviceState.mViewportWidth) / 2;
    y = (gDeviceState.mDeviceHeight - gDeviceState.mViewportHeight) / 2;
}

void RenderDevice::GetScaledViewportSize(int32_t& width, int32_t& height) {
    const WindowHooks& hooks = GetWindowHooks();
    const float scale = hooks.mpGetRenderScale != nullptr ? hooks.mpGetRenderScale() : 1.0f;
    // A float product truncated towards zero; a scale that is not finite or would leave the int range keeps
    // the viewport's own size rather than an undefined conversion.
    const auto scaled = [scale](int32_t size) {
        const float value = static_cast<float>(size) * scale;
        if (!(value >= 0.0f && value < 2147483648.0f)) {
            return size;
        }
        return static_cast<int32_t>(value);
    };
    width = scaled(gDeviceState.mViewportWidth);
    height = scaled(gDeviceState.mViewportHeight);
}

float RenderDevice::GetViewportFractions(ViewportFractions& fractions) {
    int32_t x = 0, y = 0;
    GetViewportOffset(x, y);
    fractions.mX = gDeviceState.mDeviceWidth > 0
                       ? static_cast<float>(x) / static_cast<float>(gDeviceState.mDeviceWidth)
                       : 0.0f;
    fractions.mY = gDeviceState.mDeviceHeight > 0
                       ? static_cast<float>(y) / static_cast<float>(gDeviceState.mDeviceHeight)
                       : 0.0f;
    fractions.mWidth = 1.0f - 2.0f * fractions.mX;
    fractions.mHeight = 1.0f - 2.0f * fractions.mY;
    return fractions.mWidth;
}

float RenderDevice::GetViewportAspectRatio() {
    return gDeviceState.mViewportHeight > 0 ? static_cast<float>(gDeviceState.mViewportWidth) /
                                                  static_cast<float>(gDeviceState.mViewportHeight)
                                            : GetDefaultAspectRatio();
}

void RenderDevice::SetAspectLock(bool locked) {
    if (locked != gDeviceState.mbAspectLock) {
        gDeviceState.mbAspectLock = locked;
        gDeviceState.mbDisplayDirty = true;
    }
}

void RenderDevice::SetLockedAspectRatio(float ratio) {
    gDeviceState.mLockedAspect = ratio;
    if (ratio != gDeviceState.mAppliedAspect) {
        gDeviceState.mbDisplayDirty = true;
    }
}

void RenderDevice::GetBackBufferSize(int32_t& width, int32_t& height) {
    width = gDeviceState.mBackBufferWidth;
    height = gDeviceState.mBackBufferHeight;
}

bool RenderDevice::ResizeBackBuffer(int32_t width, int32_t height) {
    int32_t desktopWidth = 0;
    int32_t desktopHeight = 0;
    if (!gDeviceState.mbWindowed && DesktopSize(desktopWidth, desktopHeight) && width > 0 && height > 0) {
        const float desktop = static_cast<float>(desktopWidth) / static_cast<float>(desktopHeight);
        const float requested = static_cast<float>(width) / static_cast<float>(height);
        if (std::fabs(requested - desktop) >= 0.01f) {
            if (requested > desktop) {
                width = static_cast<int32_t>(static_cast<float>(height) * desktop);
            } else {
                height = static_cast<int32_t>(static_cast<float>(width) / desktop);
            }
        }
    }
    width = std::max(width, 1);
    height = std::max(height, 1);
    bool result = true;
    if (gDeviceState.mpDevice != nullptr &&
        (width != gDeviceState.mBackBufferWidth || height != gDeviceState.mBackBufferHeight)) {
        // Parked first: a render thread waiting for the device lock in Present could not be
        // parked while this thread holds the lock.
        RenderThread::Suspend();
        {
            CriticalSectionScope lock(&DeviceLock());
            GFXDevice& device = *gDeviceState.mpDevice;
            if (GFXPlatformContext* context = GFXPlatformContext::Get()) {
                context->SetRenderTargets(nullptr, 0, GFXView{});
            }
            ReleaseTargets();
            gDeviceState.mBackBufferWidth = width;
            gDeviceState.mBackBufferHeight = height;
            result = device.ResizeSwapChain(static_cast<uint32_t>(width), static_cast<uint32_t>(height)) &&
                     CreateTargets(device);
        }
        RenderThread::Resume();
    }
    gDeviceState.mBackBufferWidth = width;
    gDeviceState.mBackBufferHeight = height;
    SetDeviceResolution(width, height, 0.0f);
    return result;
}

void RenderDevice::GetDisplayModes(std::vector<Vector2>& modes) {
    CriticalSectionScope lock(&DeviceLock());
    std::vector<Vector2> offered;
    if (gWindowHooks.mpGetDisplayModes != nullptr) {
        gWindowHooks.mpGetDisplayModes(offered);
    }
    if (offered.empty()) {
        offered.push_back(Vector2(static_cast<float>(gDeviceState.mBackBufferWidth),
                                  static_cast<float>(gDeviceState.mBackBufferHeight)));
    }
    for (const Vector2& mode : offered) {
        bool seen = false;
        for (const Vector2& kept : modes) {
            seen = seen || CloseTo(kept, mode);
        }
        if (!seen) {
            modes.push_back(mode);
        }
    }
}

bool RenderDevice::IsDisplayModeSupported(int32_t width, int32_t height) {
    std::vector<Vector2> modes;
    GetDisplayModes(modes);
    for (const Vector2& mode : modes) {
        if (mode.x == static_cast<float>(width) && mode.y == static_cast<float>(height)) {
            return true;
        }
    }
    return false;
}

bool RenderDevice::IsDisplayDirty() {
    return gDeviceState.mbDisplayDirty.load();
}

void RenderDevice::SetDeviceFlag(int32_t bit) {
    if (bit >= 0 && bit < 32) {
        gDeviceState.mDeviceFlags |= 1u << bit;
    }
}

uint32_t RenderDevice::GetDeviceFlags() {
    return gDeviceState.mDeviceFlags;
}

Color RenderDevice::GetBackgroundColor() {
    Color color = gDeviceState.mBackgroundColor;
    // The background is a gamma colour; with a lighting version the frame works in linear
    // colour. The configuration is read each time: it is the one answer for every reader.
    if (RenderConfig::HasLightingVersion()) {
        color.GammaToLinear();
    }
    return color;
}

void RenderDevice::SetBrushQuality(int32_t quality) {
    gDeviceState.mBrushQuality = quality;
}

int32_t RenderDevice::GetBrushQuality() {
    return gDeviceState.mBrushQuality;
}

bool RenderDevice::IsHDRBackBuffer() {
    return gDeviceState.mBackBufferFormat == GFXFormat::ARGB2101010 ||
           gDeviceState.mBackBufferFormat == GFXFormat::RGBA16F;
}

GFXFormat RenderDevice::GetBackBufferFormat() {
    return gDeviceState.mBackBufferFormat;
}

const RenderDevice::GPUTimingSlot* RenderDevice::GetTimingSlot(int32_t group, int32_t index) {
    if (!gDeviceState.mbTimingSlotsMade || group < 0 || group >= kTimingGroupCount || index < 0 ||
        index >= kTimingSlotsPerGroup) {
        return nullptr;
    }
    return &gDeviceState.mTimingSlots[static_cast<size_t>(group * kTimingSlotsPerGroup + index)];
}

void RenderDevice::SetBackgroundColor(const Color& color) {
    gDeviceState.mBackgroundColor = Color{color.r, color.g, color.b, 1.0f};
}

GFXDevice* RenderDevice::GetDevice() {
    return gDeviceState.mpDevice.get();
}

GFXView RenderDevice::GetBackBufferView() {
    return gDeviceState.mpBackBufferTexture != nullptr
               ? gDeviceState.mpBackBufferTexture->GetRenderTargetView(0, 0, false)
               : GFXView{};
}

GFXView RenderDevice::GetDepthView() {
    return gDeviceState.mpDepthTexture != nullptr ? gDeviceState.mpDepthTexture->GetDepthStencilView(0, 0)
                                                  : GFXView{};
}

K4Texture* RenderDevice::GetBackBufferTexture() {
    return gDeviceState.mpBackBufferTexture.get();
}

K4Texture* RenderDevice::GetDepthTexture() {
    return gDeviceState.mpDepthTexture.get();
}

void RenderDevice::ResetSettings() {
    if (gDeviceState.mpDevice == nullptr) {
        gDeviceState.~DeviceState();
        new (&gDeviceState) DeviceState();
    }
}
