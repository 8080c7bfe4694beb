// Gives the test's thread a scratch area while the object lives, when the thread has none: the
// engine gives one to each of its threads at start-up, so work that cuts its temporary buffers
// from scratch (skeleton poses, for one) runs in a test as on an engine thread, not through the
// heap fallback.
#pragma once

#include "Core/Thread/ThreadScratch.h"

#include <cstdint>

namespace test {

class ScratchAreaForTest {
public:
    ScratchAreaForTest() {
        if (ThreadScratchAlloc(0, 1) == nullptr) {
            ThreadScratchCreate(kSize);
            mbOwned = true;
        }
    }
    ~ScratchAreaForTest() {
        if (mbOwned) {
            ThreadScratchDestroy();
        }
    }
    ScratchAreaForTest(const ScratchAreaForTest&) = delete;
    ScratchAreaForTest& operator=(const ScratchAreaForTest&) = delete;

private:
    static constexpr uint64_t kSize = 1 << 20;
    bool mbOwned = false;
};

} // namespace test
