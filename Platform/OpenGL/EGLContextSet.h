// EGLContextSet: the EGL display and the two OpenGL 4.5 core contexts a GL device draws and
// creates with. Headless, the display is Mesa's surfaceless platform (no X server; every
// drawing goes into textures); with a window, it is the window's X display and the draw
// context draws into the window's surface as well. The draw context is the one the device
// token's holder makes current; the creation context shares its objects and is current on the
// device's creation thread only, without a surface.
//
// Invariant: after a successful Open both contexts exist and share one object namespace.
//
// Threads: Open and the destructor run on one thread with neither context current elsewhere.
// MakeCurrent/ReleaseCurrent act on the calling thread only (EGL's rule: a context is
// current on at most one thread).
#pragma once

#include <cstdint>
#include <string>

class EGLContextSet {
public:
    EGLContextSet() = default;
    ~EGLContextSet();
    EGLContextSet(const EGLContextSet&) = delete;
    EGLContextSet& operator=(const EGLContextSet&) = delete;

    // Opens the surfaceless display and makes both contexts; false with the reason in
    // whyNot. noDisplay is set when no EGL display could be opened at all (as opposed to a
    // display without OpenGL 4.5 core).
    bool Open(std::string& whyNot, bool& noDisplay);
    // Opens the display of an X11 connection (an X Display) with a configuration of the
    // window visual's id and makes both contexts; false with the reason in whyNot.
    bool OpenOnX11(void* x11Display, unsigned long visualId, std::string& whyNot);

    // The window surface the draw context draws into (an X11 window id); made once per window.
    // The draw context takes it at its next MakeDrawCurrent.
    bool CreateWindowSurface(unsigned long x11Window);
    void DestroyWindowSurface();
    bool HasWindowSurface() const { return mSurface != nullptr; }
    // The window surface's size now (it follows the window's).
    bool GetWindowSurfaceSize(int32_t& width, int32_t& height) const;
    // Shows the window surface; the draw context is current on the calling thread. A lost
    // context (a driver reset) is told apart from other failures.
    enum class SwapResult { Shown, ContextLost, Failed };
    SwapResult SwapBuffers();
    // Vertical-blank waits per swap (0: none); the draw context is current.
    void SetSwapInterval(int32_t interval);

    // Makes the draw (or creation) context current on the calling thread; false when EGL
    // refuses (the context is current on another thread).
    bool MakeDrawCurrent();
    bool MakeCreationCurrent();
    // Leaves the calling thread without a current context.
    void ReleaseCurrent();
    // The contexts were made to report a driver reset through the GL reset status.
    bool HasResetNotification() const { return mbResetNotification; }
    // The contexts were made with robust buffer access: fetches past the end of a buffer
    // (an index naming a vertex the buffer does not hold) stay inside it or read zeros.
    bool HasRobustAccess() const { return mbRobustAccess; }

private:
    bool MakeContexts(std::string& whyNot);

    void* mDisplay = nullptr;
    void* mSurface = nullptr;
    void* mConfig = nullptr;
    void* mDrawContext = nullptr;
    void* mCreationContext = nullptr;
    bool mbResetNotification = false;
    bool mbRobustAccess = false;
    int32_t mEGLMajor = 0;
    int32_t mEGLMinor = 0;
};
