/*
 * Hands every window call to whichever sub-mode is current and switches between the two. A call
 * goes through Current(), which looks the index up in GetMode on each use, so a switch takes
 * effect from the next call. A null entry turns the call into a no-op, or into "not handled" for a
 * message.
 */
#include "GameEngine/Application/Window/GameWindowMode.h"

#include "GameEngine/Application/Window/GameWindow_PlayMode.h"
#include "GameEngine/Application/Window/WindowMessages.h"
#include "Input/InputMapper.h"

GameWindow_GameMode::GameWindow_GameMode() {
    // Filling the slots activates nothing. SetMode(1) on a new object returns early because
    // mCurrent is already 1, so the first Activate has to be called directly.
    mModes[kPlayMode] = new GameWindow_PlayMode();
    mModes[kSystemMessageMode] = new GameWindow_SystemMessageMode();
}

GameWindow_GameMode::~GameWindow_GameMode() {
    for (GameWindowMode*& mode : mModes) {
        delete mode;
        mode = nullptr;
    }
}

GameWindowMode* GameWindow_GameMode::GetMode(int32_t index) const {
    // The sign is tested before the cast, since -1 as size_t would be a huge index.
    return index >= 0 && index < static_cast<int32_t>(mModes.size()) ? mModes[static_cast<size_t>(index)]
                                                                     : nullptr;
}

void GameWindow_GameMode::Activate() {
    if (GameWindowMode* mode = Current()) {
        mode->Activate();
    }
}

void GameWindow_GameMode::Deactivate() {
    if (GameWindowMode* mode = Current()) {
        mode->Deactivate();
    }
}

void GameWindow_GameMode::Draw(void* context) {
    if (GameWindowMode* mode = Current()) {
        mode->Draw(context);
    }
}

void GameWindow_GameMode::DrawLate(void* context) {
    if (GameWindowMode* mode = Current()) {
        mode->DrawLate(context);
    }
}

bool GameWindow_GameMode::ProcessWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam,
                                               int64_t& result, int32_t mapId) {
    GameWindowMode* mode = Current();
    return mode != nullptr && mode->ProcessWindowMessage(message, wParam, lParam, result, mapId);
}

void GameWindow_GameMode::SetMode(int32_t index) {
    if (index == mCurrent) {
        return;
    }
    // Both calls resolve through Current(), so the index must change between them: going from 1 to
    // 2, play is deactivated, then the system-message mode activated.
    Deactivate();
    mCurrent = index;
    Activate();
}

void GameWindow_SystemMessageMode::Activate() {
    InputMapper::SetInputEnabled(false);
}

void GameWindow_SystemMessageMode::Deactivate() {
    InputMapper::SetInputEnabled(true);
}

bool GameWindow_SystemMessageMode::ProcessWindowMessage(uint32_t message, uint64_t, int64_t, int64_t& result,
                                                        int32_t mapId) {
    // A key-down is left unhandled with result untouched.
    if (mapId != 0 || message != WindowMessage::kKeyUp) {
        return false;
    }
    result = 1;
    return true;
}
