// Holds the process's address space to what it maps now plus a margin while the object lives,
// so that the system refuses any block larger than the margin: the way a test makes the heap
// fail a growth. The sanitizers' allocators reserve address space of their own as they go, so
// under a sanitizer the cap is not set (kAvailable is false and tests skip).
//
// Threads: the limit is the process's; nothing else may allocate large blocks meanwhile.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ENGINE_TEST_ADDRESS_SPACE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ENGINE_TEST_ADDRESS_SPACE_SANITIZED 1
#endif
#endif

class AddressSpaceCap {
public:
#if defined(ENGINE_TEST_ADDRESS_SPACE_SANITIZED)
    static constexpr bool kAvailable = false;
#else
    static constexpr bool kAvailable = true;
#endif

    explicit AddressSpaceCap(uint64_t margin) {
        if (!kAvailable) {
            return;
        }
        unsigned long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%lu", &pages) != 1) {
                pages = 0;
            }
            std::fclose(statm);
        }
        if (pages == 0 || getrlimit(RLIMIT_AS, &mSaved) != 0) {
            return;
        }
        rlimit capped = mSaved;
        capped.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + margin;
        mbCapped = (mSaved.rlim_max == RLIM_INFINITY || capped.rlim_cur <= mSaved.rlim_max) &&
                   setrlimit(RLIMIT_AS, &capped) == 0;
    }
    ~AddressSpaceCap() {
        if (mbCapped) {
            setrlimit(RLIMIT_AS, &mSaved);
        }
    }
    AddressSpaceCap(const AddressSpaceCap&) = delete;
    AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

    bool IsCapped() const {
        return mbCapped;
    }

private:
    rlimit mSaved{};
    bool mbCapped = false;
};

} // namespace test
