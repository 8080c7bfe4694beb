// The base holder's destructor, out of line so that its virtual table has one home, and the
// placement of holders in caller buffers or pool blocks.
#include "Meta/Reflection/ComputedValue.h"

#include "Core/Memory/ObjectPool.h"
#include "Meta/Reflection/MetaOperation.h"

#include <cstring>

ComputedValueBase::~ComputedValueBase() = default;

namespace ComputedValuePlacement {

int32_t Place(MetaCreateComputedValueRequest* request, uint32_t blockSize, ObjectPool& pool,
              ComputedValueBase* (*construct)(void* block)) {
    if (request == nullptr) {
        return MetaOpResult_Error;
    }
    if (request->mpBuffer != nullptr && request->mBufferSize >= blockSize) {
        std::memset(request->mpBuffer, 0, blockSize);
        request->mpResult = construct(request->mpBuffer);
        return MetaOpResult_Succeed;
    }
    request->mpResult = nullptr;
    void* block = static_cast<uint64_t>(pool.GetElementSize()) >= blockSize ? pool.Alloc() : nullptr;
    if (block == nullptr) {
        return MetaOpResult_Failed;
    }
    std::memset(block, 0, blockSize);
    request->mpResult = construct(block);
    return MetaOpResult_Succeed;
}

} // namespace ComputedValuePlacement
