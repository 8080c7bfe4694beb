/*
 * Keeps the dialog's whole state in one heap object held by gpDialog, whose being null or not is
 * what "open" means to each function here. Open builds the window, renderer and glyph atlas in a
 * local object and publishes it only once the window and renderer exist. HandleEvent then edits
 * the text or moves the focus and redraws, or ends the dialog through Press. Press and Close both
 * lead to Finish, which frees the SDL objects and reports the answer to TextEntry.
 */
#include "SdlTextEntryDialog.h"

#include <stb/stb_truetype.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Both the height the glyphs are baked at and the distance from a text's top to its baseline in
// DrawText.
constexpr float kFontPixels = 15.0f;
constexpr int32_t kAtlasSize = 512;
constexpr int32_t kFirstGlyph = 32;
constexpr int32_t kGlyphCount = 224; // Latin-1: 32-255

// Where the controls sit (client pixels), scaled from the dialog layout.
constexpr SDL_Rect kPromptRect{18, 194, 400, 24};
// Used both for drawing and for hit tests, as are the two button rectangles, so a box moved here
// moves its click area with it.
constexpr SDL_Rect kEditRect{18, 222, 292, 20};
constexpr SDL_Rect kOkRect{338, 216, 75, 24};
constexpr SDL_Rect kCancelRect{338, 246, 75, 24};

// The order is the Tab order, and the values must stay consecutive from 0 because HandleEvent
// steps through them modulo eFocusCount.
enum Focus { eFocusEdit, eFocusOk, eFocusCancel, eFocusCount };

struct Font {
    std::array<stbtt_bakedchar, kGlyphCount> mGlyphs{};
    SDL_Texture* mpAtlas = nullptr;
};

// Has no destructor for its SDL handles: they are raw pointers that Finish, or a failing Open,
// must destroy by hand.
struct Dialog {
    SDL_Window* mpWindow = nullptr;
    SDL_Renderer* mpRenderer = nullptr;
    Font mFont;
    TextEntry::RequestTexts mTexts;
    std::string mText;
    int32_t mFocus = eFocusEdit;
};

std::unique_ptr<Dialog> gpDialog;

// Needs the renderer to exist already, since the atlas texture belongs to it. On failure mpAtlas
// stays null, which DrawText takes as the sign to draw nothing.
bool LoadFont(Dialog& dialog) {
    std::FILE* file = std::fopen(SdlTextEntryDialog::kFontPath, "rb");
    if (file == nullptr) {
        return false;
    }
    std::vector<unsigned char> data;
    unsigned char buffer[65536];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
        data.insert(data.end(), buffer, buffer + read);
    }
    std::fclose(file);
    std::vector<unsigned char> alpha(static_cast<size_t>(kAtlasSize) * kAtlasSize);
    if (data.empty() ||
        stbtt_BakeFontBitmap(data.data(), 0, kFontPixels, alpha.data(), kAtlasSize, kAtlasSize, kFirstGlyph,
                             kGlyphCount, dialog.mFont.mGlyphs.data()) == 0) {
        return false;
    }
    // Each texel becomes white with the glyph's coverage as its alpha, so coverage 128 gives
    // 0x80FFFFFF. White lets the colour modulation in DrawText turn the same atlas into text of
    // another colour.
    std::vector<uint32_t> pixels(alpha.size());
    for (size_t i = 0; i < alpha.size(); ++i) {
        pixels[i] = 0x00FFFFFFu | (static_cast<uint32_t>(alpha[i]) << 24);
    }
    SDL_Texture* atlas = SDL_CreateTexture(dialog.mpRenderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STATIC, kAtlasSize, kAtlasSize);
    if (atlas == nullptr) {
        return false;
    }
    // The last argument is the bytes per row: 512 texels of 4 bytes, 2048.
    SDL_UpdateTexture(atlas, nullptr, pixels.data(), kAtlasSize * 4);
    SDL_SetTextureBlendMode(atlas, SDL_BLENDMODE_BLEND);
    dialog.mFont.mpAtlas = atlas;
    return true;
}

// The next code point of UTF-8 text at i (advancing i); malformed bytes give '?'.
uint32_t NextCodePoint(const std::string& text, size_t& i) {
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    // The lead byte's high bits give the sequence length. A stray continuation byte (0x80 to 0xBF)
    // matches none of them and gets 0, and a sequence cut off by the end of the text is refused
    // before its bytes are read.
    size_t length = lead < 0x80           ? 1
                    : (lead >> 5) == 0x6  ? 2
                    : (lead >> 4) == 0xE  ? 3
                    : (lead >> 3) == 0x1E ? 4
                                          : 0;
    if (length == 0 || i + length > text.size()) {
        ++i;
        return '?';
    }
    // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. For C3 A9 that leaves 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
    uint32_t value = length == 1 ? lead : lead & (0x7Fu >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            // Steps over the lead byte alone, so that a valid character starting inside the broken
            // sequence is still decoded.
            ++i;
            return '?';
        }
        value = (value << 6) | (byte(i + k) & 0x3Fu);
    }
    i += length;
    return value;
}

// y is the top of the line, not its baseline. Nothing is clipped or wrapped here: the pen just
// moves right with each glyph.
void DrawText(Dialog& dialog, const std::string& text, int32_t x, int32_t y, SDL_Color color) {
    if (dialog.mFont.mpAtlas == nullptr) {
        return;
    }
    SDL_SetTextureColorMod(dialog.mFont.mpAtlas, color.r, color.g, color.b);
    float penX = static_cast<float>(x);
    float penY = static_cast<float>(y) + kFontPixels;
    for (size_t i = 0; i < text.size();) {
        uint32_t code = NextCodePoint(text, i);
        if (code == '&') {
            continue; // the mnemonic marker of a label
        }
        // The atlas holds only codes 32 to 255, so a code such as 0x20AC would index past mGlyphs
        // without this replacement.
        if (code < kFirstGlyph || code >= kFirstGlyph + kGlyphCount) {
            code = '?';
        }
        stbtt_aligned_quad quad;
        // Advances penX by the glyph's width. The table starts at the first baked glyph, so 'A'
        // (65) is entry 33.
        stbtt_GetBakedQuad(dialog.mFont.mGlyphs.data(), kAtlasSize, kAtlasSize,
                           static_cast<int>(code) - kFirstGlyph, &penX, &penY, &quad, 1);
        // The quad's texture coordinates are fractions of the atlas; multiplying by its size gives
        // texels again. The target takes its size from the source, so glyphs are copied without
        // scaling.
        const SDL_Rect source{static_cast<int>(quad.s0 * kAtlasSize), static_cast<int>(quad.t0 * kAtlasSize),
                              static_cast<int>((quad.s1 - quad.s0) * kAtlasSize),
                              static_cast<int>((quad.t1 - quad.t0) * kAtlasSize)};
        const SDL_Rect target{static_cast<int>(quad.x0), static_cast<int>(quad.y0), source.w, source.h};
        SDL_RenderCopy(dialog.mpRenderer, dialog.mFont.mpAtlas, &source, &target);
    }
}

// The fill comes first, as it covers the whole rectangle and would hide an outline drawn before
// it.
void DrawBox(Dialog& dialog, const SDL_Rect& rect, bool focused) {
    SDL_SetRenderDrawColor(dialog.mpRenderer, 255, 255, 255, 255);
    SDL_RenderFillRect(dialog.mpRenderer, &rect);
    SDL_SetRenderDrawColor(dialog.mpRenderer, focused ? 0 : 96, focused ? 90 : 96, focused ? 200 : 96, 255);
    SDL_RenderDrawRect(dialog.mpRenderer, &rect);
}

// The one way a dialog that has opened is torn down. Without one it does nothing, so TextEntry
// hears of each closing once.
void Finish(bool ok) {
    if (gpDialog == nullptr) {
        return;
    }
    // Copied out first, because the reset below destroys mText.
    const String text(gpDialog->mText.c_str());
    SDL_StopTextInput();
    // The texture goes before the renderer that made it, and the renderer before its window.
    if (gpDialog->mFont.mpAtlas != nullptr) {
        SDL_DestroyTexture(gpDialog->mFont.mpAtlas);
    }
    if (gpDialog->mpRenderer != nullptr) {
        SDL_DestroyRenderer(gpDialog->mpRenderer);
    }
    SDL_DestroyWindow(gpDialog->mpWindow);
    gpDialog.reset();
    // Called last, when gpDialog is already null: code run from here sees no open dialog and can
    // open another.
    TextEntry::OnDialogClosed(ok, text);
}

// Anything but Cancel counts as OK.
void Press(int32_t focus) {
    Finish(focus != eFocusCancel);
}

// The right and bottom edges are outside: the OK button takes x from 338 to 412 and y from 216 to
// 239.
bool Contains(const SDL_Rect& rect, int32_t x, int32_t y) {
    const SDL_Point point{x, y};
    return SDL_PointInRect(&point, &rect) == SDL_TRUE;
}

} // namespace

bool SdlTextEntryDialog::Open(const TextEntry::RequestTexts& request) {
    if (gpDialog != nullptr) {
        return false;
    }
    // Held locally until the window and renderer exist, so a failure leaves gpDialog null and
    // TextEntry untold.
    auto dialog = std::make_unique<Dialog>();
    dialog->mpWindow = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight,
                                        SDL_WINDOW_BORDERLESS);
    if (dialog->mpWindow == nullptr) {
        return false;
    }
    dialog->mpRenderer = SDL_CreateRenderer(dialog->mpWindow, -1, SDL_RENDERER_SOFTWARE);
    if (dialog->mpRenderer == nullptr) {
        SDL_DestroyWindow(dialog->mpWindow);
        return false;
    }
    LoadFont(*dialog); // without the font the dialog still works, unlabelled
    dialog->mTexts = TextEntry::GetDisplayTexts(request);
    dialog->mText = request.mText.c_str();
    // Must precede OnDialogOpened and Draw, since IsOpen, GetText and Draw all look at gpDialog.
    gpDialog = std::move(dialog);
    SDL_RaiseWindow(gpDialog->mpWindow);
    SDL_StartTextInput();
    TextEntry::OnDialogOpened();
    // Later drawing follows handled events, so the first picture has to be made here.
    Draw();
    return true;
}

bool SdlTextEntryDialog::IsOpen() {
    return gpDialog != nullptr;
}

uint32_t SdlTextEntryDialog::GetWindowId() {
    return gpDialog != nullptr ? SDL_GetWindowID(gpDialog->mpWindow) : 0;
}

// The pointer is into mText: it is valid only until the text next changes or the dialog closes.
const char* SdlTextEntryDialog::GetText() {
    return gpDialog != nullptr ? gpDialog->mText.c_str() : "";
}

void SdlTextEntryDialog::Close() {
    Finish(false);
}

// Events that carry the dialog's window id return true even when they change nothing, such as a
// key release. Branches that call Press return at once, because the dialog they worked on is gone
// by then.
bool SdlTextEntryDialog::HandleEvent(const SDL_Event& event) {
    if (gpDialog == nullptr) {
        return false;
    }
    const uint32_t id = GetWindowId();
    switch (event.type) {
    case SDL_TEXTINPUT:
        if (event.text.windowID != id) {
            return false;
        }
        if (gpDialog->mFocus == eFocusEdit) {
            gpDialog->mText += event.text.text;
        }
        break;
    case SDL_KEYDOWN:
        if (event.key.windowID != id) {
            return false;
        }
        switch (event.key.keysym.scancode) {
        case SDL_SCANCODE_TAB: {
            const bool back = (event.key.keysym.mod & KMOD_SHIFT) != 0;
            // Stepping back adds 2 rather than subtracting 1, which keeps the value from going
            // negative: from the field (0), Shift+Tab gives 2 % 3, Cancel.
            gpDialog->mFocus = (gpDialog->mFocus + (back ? eFocusCount - 1 : 1)) % eFocusCount;
            break;
        }
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
        case SDL_SCANCODE_SPACE:
            // In the field a space arrives again as SDL_TEXTINPUT, which appends it; on a button
            // it presses like Enter.
            if (event.key.keysym.scancode == SDL_SCANCODE_SPACE && gpDialog->mFocus == eFocusEdit) {
                break; // typed as text
            }
            Press(gpDialog->mFocus == eFocusEdit ? eFocusOk : gpDialog->mFocus);
            return true;
        case SDL_SCANCODE_ESCAPE:
            Press(eFocusCancel);
            return true;
        case SDL_SCANCODE_BACKSPACE:
            if (gpDialog->mFocus == eFocusEdit) {
                std::string& text = gpDialog->mText;
                // Back over continuation bytes to the start of the last code point.
                while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) {
                    text.pop_back();
                }
                // Removes the lead byte, or the single byte of an ASCII character. With C3 A9 at
                // the end, the loop drops A9 and this drops C3, so no partial sequence is left.
                if (!text.empty()) {
                    text.pop_back();
                }
            }
            break;
        default:
            break;
        }
        break;
    case SDL_KEYUP:
        if (event.key.windowID != id) {
            return false;
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.windowID != id) {
            return false;
        }
        if (Contains(kOkRect, event.button.x, event.button.y)) {
            Press(eFocusOk);
            return true;
        }
        if (Contains(kCancelRect, event.button.x, event.button.y)) {
            Press(eFocusCancel);
            return true;
        }
        if (Contains(kEditRect, event.button.x, event.button.y)) {
            gpDialog->mFocus = eFocusEdit;
        }
        break;
    case SDL_WINDOWEVENT:
        if (event.window.windowID != id) {
            return false;
        }
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            Press(eFocusCancel);
            return true;
        }
        break;
    default:
        // Motion and the like of the dialog's window are its own too.
        if (event.type == SDL_MOUSEMOTION && event.motion.windowID == id) {
            return true;
        }
        return false;
    }
    Draw();
    return true;
}

// Repaints everything from the current state, each box before its text because the box's fill
// would cover it.
void SdlTextEntryDialog::Draw() {
    if (gpDialog == nullptr) {
        return;
    }
    Dialog& dialog = *gpDialog;
    SDL_Renderer* renderer = dialog.mpRenderer;
    SDL_SetRenderDrawColor(renderer, 214, 208, 196, 255);
    SDL_RenderClear(renderer);
    const SDL_Color black{0, 0, 0, 255};
    DrawText(dialog, dialog.mTexts.mPrompt.c_str(), kPromptRect.x, kPromptRect.y, black);
    DrawBox(dialog, kEditRect, dialog.mFocus == eFocusEdit);
    DrawText(dialog, dialog.mText, kEditRect.x + 3, kEditRect.y + 1, black);
    DrawBox(dialog, kOkRect, dialog.mFocus == eFocusOk);
    DrawText(dialog, dialog.mTexts.mOkLabel.c_str(), kOkRect.x + 8, kOkRect.y + 3, black);
    DrawBox(dialog, kCancelRect, dialog.mFocus == eFocusCancel);
    DrawText(dialog, dialog.mTexts.mCancelLabel.c_str(), kCancelRect.x + 8, kCancelRect.y + 3, black);
    SDL_RenderPresent(renderer);
}
