/*
 * Asks the X server about an SDL window, and types keys, over a connection separate from the one
 * SDL holds. Window ids are valid across the whole server, so the id SDL reports for its window
 * can be used here too. X11WindowOf does that translation for the window queries, and its 0 ends
 * them before a request is sent. The constructor opens the connection and looks for XTest; the
 * destructor closes it.
 */
#include "XTestDisplay.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

Display* AsDisplay(void* display) {
    return static_cast<Display*>(display);
}

// The X11 window behind an SDL window; 0 when it is not one.
Window X11WindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL reads the version from the struct before filling it, so it must be set first.
    SDL_VERSION(&info.version);
    // The info is a union by subsystem: its x11 part means something only after this check.
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11) {
        return 0;
    }
    return info.info.x11.window;
}

// One channel of a pixel scaled to 0-255; the mask gives its place and width.
uint8_t Channel(unsigned long pixel, unsigned long mask) {
    // With no bit set, the loop below would have nothing to stop at.
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (((mask >> shift) & 1) == 0) {
        ++shift;
    }
    // Example: mask 0xF800 gives shift 11 and maximum 31, so pixel 0x8000 holds 16 and becomes 16
    // * 255 / 31 = 131.
    return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / (mask >> shift));
}

} // namespace

XTestDisplay::XTestDisplay() : mpDisplay(XOpenDisplay(nullptr)) {
    if (mpDisplay != nullptr) {
        int event = 0;
        int error = 0;
        int major = 0;
        int minor = 0;
        mbHasXTest = XTestQueryExtension(AsDisplay(mpDisplay), &event, &error, &major, &minor) != 0;
    }
}

XTestDisplay::~XTestDisplay() {
    if (mpDisplay != nullptr) {
        XCloseDisplay(AsDisplay(mpDisplay));
    }
}

bool XTestDisplay::IsShown(SDL_Window* window) const {
    const Window xWindow = X11WindowOf(window);
    XWindowAttributes attributes;
    return xWindow != 0 && XGetWindowAttributes(AsDisplay(mpDisplay), xWindow, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

bool XTestDisplay::TypeKey(const char* keySymbolName) {
    const KeySym symbol = XStringToKeysym(keySymbolName);
    // Xlib also returns 0 for a symbol that no key carries, so both failures meet in one test.
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(AsDisplay(mpDisplay), symbol);
    if (code == 0) {
        return false;
    }
    XTestFakeKeyEvent(AsDisplay(mpDisplay), code, True, CurrentTime);
    XTestFakeKeyEvent(AsDisplay(mpDisplay), code, False, CurrentTime);
    // Xlib buffers requests; without this the key events could still be unsent when the caller
    // goes on.
    Sync();
    return true;
}

void XTestDisplay::ScreenSize(int32_t& width, int32_t& height) const {
    Display* display = AsDisplay(mpDisplay);
    width = DisplayWidth(display, DefaultScreen(display));
    height = DisplayHeight(display, DefaultScreen(display));
}

void XTestDisplay::WindowSize(SDL_Window* window, int32_t& width, int32_t& height) const {
    width = 0;
    height = 0;
    const Window xWindow = X11WindowOf(window);
    XWindowAttributes attributes;
    if (xWindow != 0 && XGetWindowAttributes(AsDisplay(mpDisplay), xWindow, &attributes) != 0) {
        width = attributes.width;
        height = attributes.height;
    }
}

void XTestDisplay::Sync() {
    XSync(AsDisplay(mpDisplay), False);
}

bool XTestDisplay::GetWindowSize(SDL_Window* window, int32_t& width, int32_t& height) const {
    const Window xWindow = X11WindowOf(window);
    XWindowAttributes attributes;
    if (xWindow == 0 || XGetWindowAttributes(AsDisplay(mpDisplay), xWindow, &attributes) == 0) {
        // Unlike WindowSize, failure leaves width and height as the caller had them.
        return false;
    }
    width = attributes.width;
    height = attributes.height;
    return true;
}

std::vector<uint8_t> XTestDisplay::ReadRgb(SDL_Window* window, int32_t width, int32_t height) const {
    const Window xWindow = X11WindowOf(window);
    if (xWindow == 0 || width <= 0 || height <= 0) {
        return {};
    }
    // A region beyond the window as the server has it now is an X error that ends the process.
    XWindowAttributes attributes;
    if (XGetWindowAttributes(AsDisplay(mpDisplay), xWindow, &attributes) == 0 || attributes.width < width ||
        attributes.height < height) {
        return {};
    }
    XImage* image = XGetImage(AsDisplay(mpDisplay), xWindow, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return {};
    }
    // Widened before multiplying, so a large region does not overflow 32 bits; 2 x 2 pixels take
    // 12 bytes.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    uint8_t* out = rgb.data();
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            *out++ = Channel(pixel, image->red_mask);
            *out++ = Channel(pixel, image->green_mask);
            *out++ = Channel(pixel, image->blue_mask);
        }
    }
    // Frees the pixel data along with the image; rgb holds its own converted bytes.
    XDestroyImage(image);
    return rgb;
}
