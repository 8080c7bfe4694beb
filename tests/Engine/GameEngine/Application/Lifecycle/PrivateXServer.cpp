/*
 * Starts an Xvfb child process and acts as a second X client on it, so a test can look at, resize,
 * type into and click the windows another program shows there. The constructor forks the server,
 * reads its display number from a pipe and opens the one connection the other methods share; the
 * destructor closes that connection before it ends the process. Windows are found by walking the
 * root's children and are then named by id, so a window may vanish between two calls. Input is
 * sent through XTest to the focus or pointer position: ClickLeft acts where an earlier WarpPointer
 * left the pointer.
 */
#include "PrivateXServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

Display* AsDisplay(void* display) {
    return static_cast<Display*>(display);
}

// One channel of a pixel scaled to 0-255; the mask gives its place and width.
uint8_t Channel(unsigned long pixel, unsigned long mask) {
    // Without a set bit the loop below would have nothing to stop at.
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (((mask >> shift) & 1) == 0) {
        ++shift;
    }
    // With mask 0xF800 the shift is 11, so a field value of 16 gives 16 * 255 / 31 = 131, and the
    // full value 31 gives 255.
    return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / (mask >> shift));
}

// Reading a window that went away must not end the test program.
int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

PrivateXServer::PrivateXServer(int32_t width, int32_t height) {
    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps both ends out of programs this process starts; the child clears the flag
    // on the write end alone, so Xvfb inherits just that one.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        mWhyNot = "no pipe";
        return;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd = std::to_string(pipeFds[1]);
    mServer = fork();
    if (mServer == 0) {
        // The server writes its display number to the pipe once it accepts connections.
        fcntl(pipeFds[1], F_SETFD, 0);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        // Reached only when exec failed. _exit skips the exit handlers and stream buffers copied
        // from the test process.
        _exit(127);
    }
    // The parent must drop its own write end: otherwise a child that dies early would give no end
    // of file, and the read loop below would sit out its whole timeout.
    close(pipeFds[1]);
    if (mServer < 0) {
        close(pipeFds[0]);
        mWhyNot = "no process for Xvfb";
        return;
    }
    std::string number;
    pollfd poll_fd{pipeFds[0], POLLIN, 0};
    char c = 0;
    // The 20 s limit applies to each byte, not to the whole number. A timeout, an end of file or
    // the newline ends the loop.
    while (poll(&poll_fd, 1, 20000) > 0 && read(pipeFds[0], &c, 1) == 1 && c != '\n') {
        number.push_back(c);
    }
    close(pipeFds[0]);
    // mServer stays set here, so the destructor still ends and reaps the child.
    if (number.empty()) {
        mWhyNot = "Xvfb did not start (is it installed?)";
        return;
    }
    mDisplayName = ":" + number;
    // Xlib's default handler exits the process on a protocol error. The handler is process-wide,
    // so it covers other Xlib connections too, and failures show only in return values.
    XSetErrorHandler(&IgnoreErrors);
    mpDisplay = XOpenDisplay(mDisplayName.c_str());
    if (mpDisplay == nullptr) {
        mWhyNot = "the private X server does not answer";
    }
}

PrivateXServer::~PrivateXServer() {
    if (mpDisplay != nullptr) {
        XCloseDisplay(AsDisplay(mpDisplay));
    }
    // mServer is -1 when the pipe or the fork failed, and kill(-1) would signal every process this
    // user may signal.
    if (mServer > 0) {
        // A server that has not ended ten seconds after it was asked to is killed: the test
        // never waits on it without end.
        kill(mServer, SIGTERM);
        int status = 0;
        // waitpid gives 0 while the server still runs; its pid or an error ends the loop. 1000
        // waits of 10 ms make the ten seconds.
        for (int tries = 0; waitpid(mServer, &status, WNOHANG) == 0; ++tries) {
            if (tries == 1000) {
                kill(mServer, SIGKILL);
                waitpid(mServer, &status, 0);
                break;
            }
            usleep(10000);
        }
    }
}

std::vector<unsigned long> PrivateXServer::ShownWindows() const {
    std::vector<unsigned long> shown;
    Display* display = AsDisplay(mpDisplay);
    XSync(display, False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
        return shown;
    }
    // XQueryTree lists children from bottom to top, so walking backwards puts the topmost first.
    for (unsigned int i = count; i-- > 0;) {
        XWindowAttributes attributes;
        // A child destroyed since the tree query makes this call return 0 and is skipped.
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable && attributes.width > 1 && attributes.height > 1) {
            shown.push_back(children[i]);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return shown;
}

unsigned long PrivateXServer::FindShownWindow() const {
    const std::vector<unsigned long> shown = ShownWindows();
    return shown.empty() ? 0 : shown.front();
}

unsigned long PrivateXServer::FindShownWindowTitled(const std::string& title) const {
    Display* display = AsDisplay(mpDisplay);
    for (unsigned long window : ShownWindows()) {
        XTextProperty property{};
        bool same = false;
        if (XGetWMName(display, window, &property) != 0 && property.value != nullptr) {
            // The property's bytes are compared as they are, without converting its encoding;
            // among equal titles the topmost window wins.
            same = std::string(reinterpret_cast<const char*>(property.value), property.nitems) == title;
            XFree(property.value);
        }
        if (same) {
            return window;
        }
    }
    return 0;
}

bool PrivateXServer::WatchForClose(unsigned long window) {
    Display* display = AsDisplay(mpDisplay);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        return false;
    }
    // Event masks are kept per client, so this leaves the program's own selection alone. The XSync
    // makes the watch active before the method returns.
    XSelectInput(display, window, StructureNotifyMask);
    XSync(display, False);
    return true;
}

bool PrivateXServer::HasClosed(unsigned long window) {
    Display* display = AsDisplay(mpDisplay);
    XSync(display, False);
    XEvent event;
    bool closed = false;
    // Takes every queued structure event of the window, resizes included, off the queue. A close
    // is therefore reported by one call only; a later call returns false unless a new one arrived.
    while (XCheckWindowEvent(display, window, StructureNotifyMask, &event)) {
        closed = closed || event.type == UnmapNotify || event.type == DestroyNotify;
    }
    return closed;
}

bool PrivateXServer::GetWindowSize(unsigned long window, int32_t& width, int32_t& height) const {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(AsDisplay(mpDisplay), window, &attributes) == 0) {
        return false;
    }
    width = attributes.width;
    height = attributes.height;
    return true;
}

std::vector<uint8_t> PrivateXServer::ReadRgb(unsigned long window, int32_t width, int32_t height) const {
    std::vector<uint8_t> rgb;
    Display* display = AsDisplay(mpDisplay);
    XSync(display, False);
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned int>(width),
                              static_cast<unsigned int>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return rgb;
    }
    rgb.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // XGetPixel deals with the image's byte order and pixel size, leaving the masks to
            // pick out the channels.
            const unsigned long pixel = XGetPixel(image, x, y);
            rgb.push_back(Channel(pixel, image->red_mask));
            rgb.push_back(Channel(pixel, image->green_mask));
            rgb.push_back(Channel(pixel, image->blue_mask));
        }
    }
    XDestroyImage(image);
    return rgb;
}

void PrivateXServer::ResizeWindow(unsigned long window, int32_t width, int32_t height) {
    XResizeWindow(AsDisplay(mpDisplay), window, static_cast<unsigned int>(width),
                  static_cast<unsigned int>(height));
    // The server has handled the request by now, but the program may still have to react and
    // redraw.
    XSync(AsDisplay(mpDisplay), False);
}

bool PrivateXServer::PressAltEnter(unsigned long window) {
    return PressKeys(window, {XK_Alt_L, XK_Return});
}

bool PrivateXServer::PressReturn(unsigned long window) {
    return PressKeys(window, {XK_Return});
}

namespace {

// Whether the server has the XTest extension, through which the test presses keys and buttons.
bool HasXTest(Display* display) {
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    return XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor) != 0;
}

} // namespace

bool PrivateXServer::WarpPointer(unsigned long window, int32_t x, int32_t y) {
    Display* display = AsDisplay(mpDisplay);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        return false;
    }
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XWarpPointer(display, None, window, 0, 0, 0, 0, x, y);
    XSync(display, False);
    return true;
}

bool PrivateXServer::ClickLeft() {
    Display* display = AsDisplay(mpDisplay);
    if (!HasXTest(display)) {
        return false;
    }
    // The last argument is a delay in milliseconds; CurrentTime is 0, so press and release follow
    // at once.
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    return true;
}

bool PrivateXServer::PressKeys(unsigned long window, const std::vector<unsigned long>& keySyms) {
    Display* display = AsDisplay(mpDisplay);
    if (!HasXTest(display)) {
        return false;
    }
    // Every key is translated before anything is pressed, so a missing one returns false with no
    // key held down.
    std::vector<KeyCode> keys;
    for (unsigned long keySym : keySyms) {
        const KeyCode key = XKeysymToKeycode(display, keySym);
        if (key == 0) {
            return false;
        }
        keys.push_back(key);
    }
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        return false;
    }
    XWarpPointer(display, None, window, 0, 0, 0, 0, attributes.width / 2, attributes.height / 2);
    // Should the window go before the keys arrive (a box closing on an earlier press), the focus
    // goes to none and the keys are dropped: reverting to the parent would hand them to whatever
    // window is under the pointer by then, such as the next box shown in the same place.
    XSetInputFocus(display, window, RevertToNone, CurrentTime);
    XSync(display, False);
    for (KeyCode key : keys) {
        XTestFakeKeyEvent(display, key, True, CurrentTime);
    }
    // For Alt+Enter this releases Return while Alt is still down, as a hand would.
    for (size_t i = keys.size(); i-- > 0;) {
        XTestFakeKeyEvent(display, keys[i], False, CurrentTime);
    }
    XSync(display, False);
    return true;
}
