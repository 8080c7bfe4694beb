/*
 * Opens an EGL display and makes two OpenGL 4.5 core contexts that share objects, one for drawing
 * and one for creating resources on another thread. Open does this without any window system,
 * OpenOnX11 on a window's X display; both store the display and configuration and finish in
 * MakeContexts. A window surface is optional and comes later, through CreateWindowSurface, after
 * which MakeDrawCurrent has to be called to draw into it. A null handle means not made, so the
 * destructor can clean up after an open that failed halfway.
 */
#include "EGLContextSet.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

namespace {

// Matches whole names in the space-separated list. A bare strstr for EGL_KHR_create_context would
// also accept EGL_KHR_create_context_no_error, which does not promise the same thing. A null list,
// as eglQueryString returns on failure, has no extensions.
bool HasExtension(const char* list, const char* name) {
    if (list == nullptr) {
        return false;
    }
    const size_t length = std::strlen(name);
    for (const char* at = list; (at = std::strstr(at, name)) != nullptr; at += length) {
        const bool starts = at == list || at[-1] == ' ';
        const bool ends = at[length] == ' ' || at[length] == '\0';
        if (starts && ends) {
            return true;
        }
    }
    return false;
}

} // namespace

EGLContextSet::~EGLContextSet() {
    if (mDisplay == nullptr) {
        return;
    }
    EGLDisplay display = static_cast<EGLDisplay>(mDisplay);
    // EGL puts off destroying a context or surface while it is current, so this thread lets go of
    // its own first. A context current on another thread is not released by this call.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    DestroyWindowSurface();
    if (mCreationContext != nullptr) {
        eglDestroyContext(display, static_cast<EGLContext>(mCreationContext));
    }
    if (mDrawContext != nullptr) {
        eglDestroyContext(display, static_cast<EGLContext>(mDrawContext));
    }
    // The display stays initialised: EGL hands every user of a platform's default display the
    // same one, so terminating it here would end another device's too (and unload the driver
    // under it).
    eglReleaseThread();
}

// On failure whyNot holds the reason, and noDisplay tells whether no display could be opened at
// all or one opened but lacks something needed.
bool EGLContextSet::Open(std::string& whyNot, bool& noDisplay) {
    noDisplay = false;
    // Asked without a display, EGL lists what the library itself supports, which has to be known
    // before a platform display can be requested.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless") ||
        !HasExtension(clientExtensions, "EGL_EXT_platform_base")) {
        whyNot = "EGL offers no surfaceless platform";
        noDisplay = true;
        return false;
    }
    // Extension functions are looked up at run time. A missing one gives EGL_NO_DISPLAY and so
    // takes the same failure path as a display that does not open.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display = getPlatformDisplay != nullptr
                             ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                             : EGL_NO_DISPLAY;
    EGLint major = 0;
    EGLint minor = 0;
    if (display == EGL_NO_DISPLAY || eglInitialize(display, &major, &minor) != EGL_TRUE) {
        whyNot = "no EGL display opens";
        noDisplay = true;
        return false;
    }
    // Stored as soon as the display is initialised, so the destructor does its work even if a
    // later step fails.
    mDisplay = display;
    mEGLMajor = major;
    mEGLMinor = minor;
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!HasExtension(extensions, "EGL_KHR_surfaceless_context") ||
        !HasExtension(extensions, "EGL_KHR_create_context")) {
        whyNot = "the EGL display cannot make surfaceless OpenGL contexts";
        return false;
    }
    // eglCreateContext makes contexts for the API bound on the calling thread, and EGL starts out
    // with OpenGL ES, so this must come before MakeContexts.
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        whyNot = "the EGL display offers no desktop OpenGL";
        return false;
    }
    // Where the display allows contexts without a configuration, none is chosen; otherwise the
    // first one that can render OpenGL is taken.
    EGLConfig config = EGL_NO_CONFIG_KHR;
    if (!HasExtension(extensions, "EGL_KHR_no_config_context")) {
        const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLint count = 0;
        if (eglChooseConfig(display, configAttributes, &config, 1, &count) != EGL_TRUE || count < 1) {
            whyNot = "the EGL display has no OpenGL configuration";
            return false;
        }
    }
    mConfig = config;
    return MakeContexts(whyNot);
}

// Differs from Open in that the configuration must suit a window: EGL can make a surface only with
// a configuration that matches the window's visual, given as visualId.
bool EGLContextSet::OpenOnX11(void* x11Display, unsigned long visualId, std::string& whyNot) {
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!HasExtension(clientExtensions, "EGL_EXT_platform_x11") &&
        !HasExtension(clientExtensions, "EGL_KHR_platform_x11")) {
        whyNot = "EGL offers no X11 platform";
        return false;
    }
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display = getPlatformDisplay != nullptr
                             ? getPlatformDisplay(EGL_PLATFORM_X11_KHR, x11Display, nullptr)
                             : EGL_NO_DISPLAY;
    EGLint major = 0;
    EGLint minor = 0;
    if (display == EGL_NO_DISPLAY || eglInitialize(display, &major, &minor) != EGL_TRUE) {
        whyNot = "no EGL display opens on the window's X display";
        return false;
    }
    mDisplay = display;
    mEGLMajor = major;
    mEGLMinor = minor;
    if (!HasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context") ||
        eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        whyNot = "the window's EGL display cannot make surfaceless OpenGL contexts";
        return false;
    }
    // A window configuration of the window's own visual (8 bits a channel).
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                       EGL_WINDOW_BIT,
                                       EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_NONE};
    EGLConfig configs[64];
    EGLint count = 0;
    // EGL treats the colour sizes as minimums, so deeper configurations can come back too; the
    // loop over their visuals settles which one fits. At most 64 are looked at.
    if (eglChooseConfig(display, configAttributes, configs, 64, &count) != EGL_TRUE || count < 1) {
        whyNot = "the window's EGL display has no OpenGL window configuration";
        return false;
    }
    mConfig = nullptr;
    // mConfig doubles as the stop condition, so the first match wins: with visuals 35, 33 and 33
    // and a visualId of 33, the second is taken.
    for (EGLint i = 0; i < count && mConfig == nullptr; ++i) {
        EGLint visual = 0;
        if (eglGetConfigAttrib(display, configs[i], EGL_NATIVE_VISUAL_ID, &visual) == EGL_TRUE &&
            static_cast<unsigned long>(visual) == visualId) {
            mConfig = configs[i];
        }
    }
    if (mConfig == nullptr) {
        whyNot = "no EGL configuration draws into the window's visual";
        return false;
    }
    return MakeContexts(whyNot);
}

bool EGLContextSet::MakeContexts(std::string& whyNot) {
    EGLDisplay display = static_cast<EGLDisplay>(mDisplay);
    EGLConfig config = static_cast<EGLConfig>(mConfig);
    // Robust buffer access, where the display offers it (EGL 1.5, or the robustness extension
    // before it): a draw whose indices or offsets pass the end of a buffer reads zeros or
    // values of the buffer instead of other memory. Reset notification, where offered, tells
    // the device that it lost the contexts. Each is left out in turn when the driver refuses it,
    // down to plain contexts.
    const bool egl15 = mEGLMajor > 1 || (mEGLMajor == 1 && mEGLMinor >= 5);
    const bool robustExtension =
        HasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_EXT_create_context_robustness");
    // Zero stands for no robust access at all, and the attribute list is then cut before this
    // pair.
    const EGLint robustAttribute = egl15 ? EGL_CONTEXT_OPENGL_ROBUST_ACCESS
                                         : (robustExtension ? EGL_CONTEXT_OPENGL_ROBUST_ACCESS_EXT : 0);
    const EGLint resetAttribute = !egl15 && robustExtension
                                      ? EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY_EXT
                                      : EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY;
    EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                  4,
                                  EGL_CONTEXT_MINOR_VERSION,
                                  5,
                                  EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                  EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                  resetAttribute,
                                  EGL_LOSE_CONTEXT_ON_RESET,
                                  robustAttribute,
                                  EGL_TRUE,
                                  EGL_NONE};
    // Positions of attribute names in the list, which alternates names and values. Writing
    // EGL_NONE at 8 ends the list before robust access, and at 6 before both optional pairs, so
    // robust access has to be given up first.
    constexpr int kResetAt = 6;
    constexpr int kRobustAt = 8;
    // Both flags follow the attributes still in the list, so at the end they tell what the
    // contexts were really made with.
    mbResetNotification = true;
    mbRobustAccess = robustAttribute != 0;
    if (!mbRobustAccess) {
        contextAttributes[kRobustAt] = EGL_NONE;
    }
    mDrawContext = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (mDrawContext == EGL_NO_CONTEXT && mbRobustAccess) {
        contextAttributes[kRobustAt] = EGL_NONE;
        mbRobustAccess = false;
        mDrawContext = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    }
    if (mDrawContext == EGL_NO_CONTEXT) {
        contextAttributes[kResetAt] = EGL_NONE;
        mbResetNotification = false;
        mDrawContext = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    }
    if (mDrawContext == EGL_NO_CONTEXT) {
        mDrawContext = nullptr;
        whyNot = "the EGL display cannot make an OpenGL 4.5 core context";
        return false;
    }
    // Uses the list that worked for the draw context, because EGL refuses to share between
    // contexts with different reset strategies. Passing mDrawContext makes buffers, textures and
    // other shareable objects visible in both.
    mCreationContext =
        eglCreateContext(display, config, static_cast<EGLContext>(mDrawContext), contextAttributes);
    if (mCreationContext == EGL_NO_CONTEXT) {
        mCreationContext = nullptr;
        whyNot = "the EGL display cannot make a second, shared OpenGL context";
        return false;
    }
    return true;
}

// Takes the surface as it is at the time of the call, or none when there is no window. Call it
// again after CreateWindowSurface, since a new surface does not become current by itself.
bool EGLContextSet::MakeDrawCurrent() {
    EGLSurface surface = mSurface != nullptr ? static_cast<EGLSurface>(mSurface) : EGL_NO_SURFACE;
    return eglMakeCurrent(static_cast<EGLDisplay>(mDisplay), surface, surface,
                          static_cast<EGLContext>(mDrawContext)) == EGL_TRUE;
}

// The old surface goes first, so after a failure there is none and SwapBuffers returns Failed.
// mConfig must fit the window, which is what OpenOnX11 sees to.
bool EGLContextSet::CreateWindowSurface(unsigned long x11Window) {
    DestroyWindowSurface();
    // The platform form takes a pointer to the X11 window id.
    unsigned long window = x11Window;
    EGLSurface surface = eglCreatePlatformWindowSurface(static_cast<EGLDisplay>(mDisplay),
                                                        static_cast<EGLConfig>(mConfig), &window, nullptr);
    if (surface == EGL_NO_SURFACE) {
        return false;
    }
    mSurface = surface;
    return true;
}

void EGLContextSet::DestroyWindowSurface() {
    if (mSurface != nullptr) {
        // Destroyed once no thread has it current.
        eglDestroySurface(static_cast<EGLDisplay>(mDisplay), static_cast<EGLSurface>(mSurface));
        mSurface = nullptr;
    }
}

// width and height are written only when both queries succeed, so a failure leaves the caller's
// values as they were.
bool EGLContextSet::GetWindowSurfaceSize(int32_t& width, int32_t& height) const {
    EGLint w = 0;
    EGLint h = 0;
    if (mSurface == nullptr ||
        eglQuerySurface(static_cast<EGLDisplay>(mDisplay), static_cast<EGLSurface>(mSurface), EGL_WIDTH,
                        &w) != EGL_TRUE ||
        eglQuerySurface(static_cast<EGLDisplay>(mDisplay), static_cast<EGLSurface>(mSurface), EGL_HEIGHT,
                        &h) != EGL_TRUE) {
        return false;
    }
    width = w;
    height = h;
    return true;
}

// The surface must be current on the calling thread, so MakeDrawCurrent comes first.
EGLContextSet::SwapResult EGLContextSet::SwapBuffers() {
    if (mSurface == nullptr) {
        return SwapResult::Failed;
    }
    if (eglSwapBuffers(static_cast<EGLDisplay>(mDisplay), static_cast<EGLSurface>(mSurface)) == EGL_TRUE) {
        return SwapResult::Shown;
    }
    // The error is read directly after the failed swap, because the next EGL call would replace
    // it. ContextLost is kept apart since the contexts themselves must then be made anew.
    return eglGetError() == EGL_CONTEXT_LOST ? SwapResult::ContextLost : SwapResult::Failed;
}

// Acts on the surface current on the calling thread, so it belongs after MakeDrawCurrent with a
// window surface. An interval of 0 swaps without waiting, 1 waits for one refresh.
void EGLContextSet::SetSwapInterval(int32_t interval) {
    eglSwapInterval(static_cast<EGLDisplay>(mDisplay), interval);
}

// Binds no surface, so this context has no default framebuffer and never competes for the window.
// Having its own context lets a second thread create objects while the first draws, as a context
// can be current on only one thread at a time.
bool EGLContextSet::MakeCreationCurrent() {
    return eglMakeCurrent(static_cast<EGLDisplay>(mDisplay), EGL_NO_SURFACE, EGL_NO_SURFACE,
                          static_cast<EGLContext>(mCreationContext)) == EGL_TRUE;
}

// Lets go of whichever context the calling thread has, after which another thread can make it
// current.
void EGLContextSet::ReleaseCurrent() {
    eglMakeCurrent(static_cast<EGLDisplay>(mDisplay), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}
