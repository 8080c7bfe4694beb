#include "SoundHooks.h"

#include "Core/Memory/EngineHeap.h"
#include "Core/Symbol.h"
#include "Core/Thread/Thread.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Streams/DataStream.h"
#include "Resources/Streams/DataStreamContainerCache.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The pool block from the engine heap; null while none is installed. Audio thread only.
void* gSoundPool = nullptr;
// Raised by any thread, read and lowered by the audio thread.
std::atomic<bool> gSoundMemoryPressure{false};

// Contexts of the threads the read hook registered; under gSoundThreadLock.
std::mutex gSoundThreadLock;
std::vector<ThreadContext*>* gSoundThreads = nullptr;

// One open file: the stream and the position of the next read. Used by one thread at a time.
struct SoundOpenFile {
    Ptr<DataStream> mpStream;
    uint64_t mPosition = 0;
};

// Reads up to 16 hexadecimal digits; false for anything else.
bool ParseSoundHex(const char* begin, const char* end, uint64_t* value) {
    if (begin == end || end - begin > 16) {
        return false;
    }
    uint64_t v = 0;
    for (const char* p = begin; p != end; ++p) {
        const char c = *p;
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            return false;
        }
        v = v << 4 | static_cast<uint64_t>(digit);
    }
    *value = v;
    return true;
}

} // namespace

bool InstallMemoryPool() {
    if (gSoundPool != nullptr) {
        return false;
    }
    void* pool = EngineHeap::Alloc(SoundHooks::kPoolBytes, 16);
    if (pool == nullptr) {
        return false;
    }
    if (SoundCore::MemoryInitialize(pool, SoundHooks::kPoolBytes) != SoundCore::Result::Ok) {
        EngineHeap::Free(pool);
        return false;
    }
    gSoundPool = pool;
    return true;
}

void RemoveMemoryPool() {
    if (gSoundPool == nullptr) {
        return;
    }
    SoundCore::MemoryInitialize(nullptr, 0);
    EngineHeap::Free(gSoundPool);
    gSoundPool = nullptr;
}

uint64_t GetMemoryBudget() {
    return SoundHooks::kMemoryBudget;
}

bool IsMemoryPressure() {
    return gSoundMemoryPressure.load(std::memory_order_acquire);
}

void SetMemoryPressure() {
    gSoundMemoryPressure.store(true, std::memory_order_release);
}

void ClearMemoryPressure() {
    gSoundMemoryPressure.store(false, std::memory_order_release);
}

void InstallFileSystem(SoundCore::System* system) {
    {
        std::lock_guard<std::mutex> lock(gSoundThreadLock);
        if (gSoundThreads == nullptr) {
            gSoundThreads = new std::vector<ThreadContext*>();
        }
    }
    SoundCore::FileHooks hooks;
    hooks.mOpen = &SoundHooks::OpenFile;
    hooks.mClose = &SoundHooks::CloseFile;
    hooks.mRead = &SoundHooks::ReadFile;
    hooks.mSeek = &SoundHooks::SeekFile;
    if (system != nullptr) {
        system->setFileSystem(&hooks);
    }
}

void RemoveFileSystem() {
    std::lock_guard<std::mutex> lock(gSoundThreadLock);
    if (gSoundThreads == nullptr) {
        return;
    }
    for (ThreadContext* context : *gSoundThreads) {
        Thread::UnregisterExternalThread(context);
    }
    delete gSoundThreads;
    gSoundThreads = nullptr;
}

namespace SoundHooks {

SoundCore::Result OpenFile(const char* name, uint64_t* size, void** handle, void*) {
    if (name == nullptr || size == nullptr || handle == nullptr) {
        return SoundCore::Result::FileNotFound;
    }
    const char* slash = std::strchr(name, '/');
    uint64_t location = 0;
    uint64_t resource = 0;
    if (slash == nullptr || !ParseSoundHex(name, slash, &location) ||
        !ParseSoundHex(slash + 1, slash + std::strlen(slash), &resource)) {
        return SoundCore::Result::FileNotFound;
    }
    Ptr<ResourceConcreteLocation> found = ResourceConcreteLocation::FindByName(Symbol(location));
    if (!found) {
        return SoundCore::Result::FileNotFound;
    }
    Ptr<DataStream> stream = found->OpenResource(Symbol(resource), ResourceConcreteLocation::kOpenRead, 0);
    if (!stream) {
        return SoundCore::Result::FileNotFound;
    }
    SoundOpenFile* file = new SoundOpenFile();
    if (file == nullptr) {
        return SoundCore::Result::FileNotFound;
    }
    *size = stream->GetSize();
    file->mpStream = stream;
    *handle = file;
    return SoundCore::Result::Ok;
}

SoundCore::Result CloseFile(void* handle, void*) {
    delete static_cast<SoundOpenFile*>(handle);
    return SoundCore::Result::Ok;
}

SoundCore::Result ReadFile(void* handle, void* buffer, uint32_t count, uint32_t* done, void*) {
    if (done != nullptr) {
        *done = 0;
    }
    // A thread the engine does not know reads through the engine's streams: give it a context.
    // While the hooks are installed the thread keeps it for its later reads and RemoveFileSystem
    // gives it back; without the list (before InstallFileSystem or after RemoveFileSystem)
    // nobody would, so it goes back when this read ends.
    struct ReadContext {
        ThreadContext* mpOnlyForThisRead = nullptr;
        ~ReadContext() {
            if (mpOnlyForThisRead != nullptr) {
                Thread::UnregisterExternalThread(mpOnlyForThisRead);
            }
        }
    } context;
    if (Thread::RegisterExternalThread()) {
        std::lock_guard<std::mutex> lock(gSoundThreadLock);
        if (gSoundThreads != nullptr) {
            gSoundThreads->push_back(Thread::GetCurrentContext());
        } else {
            context.mpOnlyForThisRead = Thread::GetCurrentContext();
        }
    }
    DataStreamContainerCache::GetOrCreate();
    SoundOpenFile* file = static_cast<SoundOpenFile*>(handle);
    if (file == nullptr || !file->mpStream || done == nullptr) {
        return SoundCore::Result::BadFile;
    }
    DataStreamOp op;
    op.mpBuffer = static_cast<uint8_t*>(buffer);
    op.mLength = count;
    op.mOffset = file->mPosition;
    // The position moves by the whole request, even past the end.
    file->mPosition += count;
    if (!file->mpStream->Read(op)) {
        return SoundCore::Result::BadFile;
    }
    *done = op.mDoneCount < count ? op.mDoneCount : count;
    return *done < count ? SoundCore::Result::FileEof : SoundCore::Result::Ok;
}

SoundCore::Result SeekFile(void* handle, uint64_t position, void*) {
    if (handle == nullptr) {
        return SoundCore::Result::BadFile;
    }
    static_cast<SoundOpenFile*>(handle)->mPosition = position;
    return SoundCore::Result::Ok;
}

int32_t GetRegisteredThreadCount() {
    std::lock_guard<std::mutex> lock(gSoundThreadLock);
    return gSoundThreads != nullptr ? static_cast<int32_t>(gSoundThreads->size()) : 0;
}

} // namespace SoundHooks
