#include "EGLContextSet.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

namespace {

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
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (mCreationContext != nullptr) {
        eglDestroyContext(display, static_cast<EGLContext>(mCreationContext));
    }
    if (mDrawContext != nullptr) {
        eglDestroyContext(display, static_cast<EGLContext>(mDrawContext));
    }
    if (mbInitialized) {
        eglTerminate(display);
    }
    eglReleaseThread();
}

bool EGLContextSet::Open(std::string& whyNot, bool& noDisplay) {
    noDisplay = false;
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless") ||
        !HasExtension(clientExtensions, "EGL_EXT_platform_base")) {
        whyNot = "EGL offers no surfaceless platform";
        noDisplay = true;
        return false;
    }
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
    mDisplay = display;
    mbInitialized = true;
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!HasExtension(extensions, "EGL_KHR_surfaceless_context") ||
        !HasExtension(extensions, "EGL_KHR_create_context")) {
        whyNot = "the EGL display cannot make surfaceless OpenGL contexts";
        return false;
    }
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        whyNot = "the EGL display offers no desktop OpenGL";
        return false;
    }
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
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                        4,
                                        EGL_CONTEXT_MINOR_VERSION,
                                        5,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    mDrawContext = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (mDrawContext == EGL_NO_CONTEXT) {
        mDrawContext = nullptr;
        whyNot = "the EGL display cannot make an OpenGL 4.5 core context";
        return false;
    }
    mCreationContext =
        eglCreateContext(display, config, static_cast<EGLContext>(mDrawContext), contextAttributes);
    if (mCreationContext == EGL_NO_CONTEXT) {
        mCreationContext = nullptr;
        whyNot = "the EGL display cannot make a second, shared OpenGL context";
        return false;
    }
    return true;
}

bool EGLContextSet::MakeDrawCurrent() {
    return eglMakeCurrent(static_cast<EGLDisplay>(mDisplay), EGL_NO_SURFACE, EGL_NO_SURFACE,
                          static_cast<EGLContext>(mDrawContext)) == EGL_TRUE;
}

bool EGLContextSet::MakeCreationCurrent() {
    return eglMakeCurrent(static_cast<EGLDisplay>(mDisplay), EGL_NO_SURFACE, EGL_NO_SURFACE,
                          static_cast<EGLContext>(mCreationContext)) == EGL_TRUE;
}

void EGLContextSet::ReleaseCurrent() {
    eglMakeCurrent(static_cast<EGLDisplay>(mDisplay), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}
