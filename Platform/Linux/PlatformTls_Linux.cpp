// Thread-local slots over pthread keys: the slot index is the key. Keys carry no
// destructor, so a thread's values are forgotten, never destroyed, when it ends or when
// the slot is freed. The C library numbers its keys below PTHREAD_KEYS_MAX, so no key
// collides with kPlatformTlsInvalid, and it reads a reused key as null on every thread.
#include "PlatformTls.h"

#include <pthread.h>

uint32_t PlatformTlsAlloc() {
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0) {
        return kPlatformTlsInvalid;
    }
    static_assert(sizeof(pthread_key_t) <= sizeof(uint32_t), "a key must fit a slot index");
    return static_cast<uint32_t>(key);
}

void PlatformTlsFree(uint32_t index) {
    if (index != kPlatformTlsInvalid) {
        pthread_key_delete(static_cast<pthread_key_t>(index));
    }
}

void* PlatformTlsGet(uint32_t index) {
    if (index == kPlatformTlsInvalid) {
        return nullptr;
    }
    return pthread_getspecific(static_cast<pthread_key_t>(index));
}

bool PlatformTlsSet(uint32_t index, void* value) {
    // pthread_setspecific refuses keys that are out of range or not allocated.
    return index != kPlatformTlsInvalid && pthread_setspecific(static_cast<pthread_key_t>(index), value) == 0;
}
