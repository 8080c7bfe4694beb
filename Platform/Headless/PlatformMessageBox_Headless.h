// PlatformMessageBox for programs without a window: the caption and the text go to the
// standard error stream, one message after the other, and nothing waits for the player.
//
// Threads: any thread (each message is one write of the C library's stream).
#pragma once

#include "PlatformServices.h"

class PlatformMessageBox_Headless final : public PlatformMessageBox {
public:
    void Show(const char* caption, const char* text) override;
};
