// EGLContextSet: the EGL display and the two OpenGL 4.5 core contexts a GL device draws and
// creates with. Headless, the display is Mesa's surfaceless platform (no X server; every
// drawing goes into textures). The draw context is the one the device token's holder makes
// current; the creation context shares its objects and is current on the device's creation
// thread only.
//
// Invariant: after a successful Open both contexts exist and share one object namespace.
//
// Threads: Open and the destructor run on one thread with neither context current elsewhere.
// MakeCurrent/ReleaseCurrent act on the calling thread only (EGL's rule: a context is
// current on at most one thread).
#pragma once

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

    // Makes the draw (or creation) context current on the calling thread; false when EGL
    // refuses (the context is current on another thread).
    bool MakeDrawCurrent();
    bool MakeCreationCurrent();
    // Leaves the calling thread without a current context.
    void ReleaseCurrent();

private:
    void* mDisplay = nullptr;
    void* mConfig = nullptr;
    void* mDrawContext = nullptr;
    void* mCreationContext = nullptr;
    bool mbInitialized = false;
};
