/*
 * Holds the one window instance and ties it to the message queue: Quit posts into the queue, and
 * messages that no filter consumed come back through HandleMessage, which passes activation
 * changes on to PlatformApplication.
 */
#include "GameEngine/Application/GameWindow.h"

#include "GameEngine/Application/PlatformApplication.h"

namespace {

GameWindow* gpWindow = nullptr;

} // namespace

GameWindow* GameWindow::Create() {
    if (gpWindow == nullptr) {
        gpWindow = new GameWindow();
    }
    return gpWindow;
}

void GameWindow::Destroy() {
    delete gpWindow;
    gpWindow = nullptr;
}

GameWindow* GameWindow::GetGlobal() {
    return gpWindow;
}

void GameWindow::Quit() {
    PlatformApplication::PostMessage(PlatformMessage{PlatformMessage::kQuit, 1, 0});
}

void GameWindow::HandleMessage(const PlatformMessage& message) {
    ++mHandledCount;
    if (message.mId == PlatformMessage::kActivateApp) {
        PlatformApplication::SetAppActive(message.mWParam != 0);
    }
}
