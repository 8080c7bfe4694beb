/*
 * Holds and bounds the unfinished line between chunks.
 */
#include "GameEngine/PlatformServices/CorvNetLineSplitter.h"

void CorvNetLineSplitter::Reset() {
    mPending.clear();
    mPending.shrink_to_fit();
    mbRefused = false;
}

bool CorvNetLineSplitter::Append(const uint8_t* data, size_t size) {
    // Comparing with the room left cannot wrap: with 65530 bytes pending, 5 more fit and 6 are
    // refused.
    if (size >= kMaxRun - mPending.size()) {
        return Refuse();
    }
    mPending.append(reinterpret_cast<const char*>(data), size);
    return true;
}

bool CorvNetLineSplitter::Refuse() {
    mbRefused = true;
    mPending.clear();
    mPending.shrink_to_fit();
    return false;
}
