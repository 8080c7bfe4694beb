// The compiled bodies of the handle meta-operations; the per-class templates only pass the
// description of their class in.
#include "Meta/Handles/HandleMetaOperations.h"

#include "Core/Hash/Crc32.h"
#include "Core/Symbol.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Locations/ResourceAddress.h"

#include <atomic>
#include <cstdio>

namespace {

// The text of the empty handle.
constexpr const char* kEmptyHandleText = " (empty)";

HandleBase& AsHandle(void* object) {
    return *static_cast<HandleBase*>(object);
}

// Binds handle to the plain-name record of name under class type.
void BindToName(HandleBase& handle, Symbol name, MetaClassDescription* type) {
    ResourceAddress address;
    address.InitFromName(name);
    handle.SetObjectFromAddress(address, type);
}

// The name a handle's stream form carries: 0 for an empty handle.
Symbol NameOf(const HandleBase& handle) {
    const Symbol* name = handle.GetObjectName();
    return name != nullptr ? *name : Symbol();
}

bool IsReading(const MetaStream* stream) {
    return stream->GetMode() == MetaStream::eMetaStream_Read;
}

// Reading from streams before version 5: the resource name as text.
constexpr int32_t kFirstSymbolStreamVersion = 5;

} // namespace

namespace HandleMeta {

ObjectPool& GetComputedValuePool() {
    // Looked up once; racing first calls find and store the same pool.
    static std::atomic<ObjectPool*> sPool{nullptr};
    ObjectPool* pool = sPool.load(std::memory_order_acquire);
    if (pool == nullptr) {
        pool = ObjectPool::FindForSize(kComputedValueBlockSize);
        sPool.store(pool, std::memory_order_release);
    }
    return *pool;
}

int32_t PlaceComputedValue(MetaCreateComputedValueRequest* request, ObjectPool& pool,
                           ComputedValueBase* (*construct)(void* block)) {
    return ComputedValuePlacement::Place(request, kComputedValueBlockSize, pool, construct);
}

int32_t BaseSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (stream == nullptr) {
        return MetaOpResult_Error;
    }
    HandleBase& handle = AsHandle(object);
    if (!IsReading(stream)) {
        // A record without a class writes no name: a reader could not tell what it names.
        MetaClassDescription* type = handle.GetTypeDescription();
        Symbol name = type != nullptr ? NameOf(handle) : Symbol();
        stream->SerializeSymbol(&name);
        if (!name.IsEmpty()) {
            uint64_t typeHash = type->mHash;
            stream->SerializeUInt64(&typeHash);
        }
        return MetaOpResult_Succeed;
    }
    if (stream->GetStreamVersion() >= kFirstSymbolStreamVersion) {
        Symbol name;
        stream->SerializeSymbol(&name);
        if (name.IsEmpty()) {
            return MetaOpResult_Succeed;
        }
        uint64_t typeHash = 0;
        if (stream->SerializeUInt64(&typeHash) != sizeof(typeHash)) {
            // A truncated record binds nothing; the stream has noted the error.
            return MetaOpResult_Succeed;
        }
        BindToName(handle, name, MetaClassDescription::FindByTypeCrc(typeHash));
        return MetaOpResult_Succeed;
    }
    String text;
    stream->SerializeString(&text);
    if (!text.empty()) {
        ResourceAddress address;
        address.InitFromString(text);
        handle.SetObjectFromAddress(address, MetaClassDescription::FindByExtension(text.Extension().c_str()));
    }
    return MetaOpResult_Succeed;
}

int32_t BaseConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* userData) {
    const auto* info = static_cast<const MetaConvertFromInfo*>(userData);
    if (info != nullptr && info->mpFrom != nullptr && info->mpFromDescription != nullptr &&
        (info->mpFromDescription->GetFlags() & MetaFlag_Handle) != 0) {
        const auto* source = static_cast<const HandleBase*>(info->mpFrom);
        AsHandle(object).SetObjectInfo(source->GetHandleObjectInfo());
        return MetaOpResult_Succeed;
    }
    return Meta::DefaultConvertFrom(object, description, member, userData);
}

int32_t ObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* crc = static_cast<MetaObjectStateChecksum*>(userData);
    const HandleBase& handle = AsHandle(object);
    if (crc == nullptr || handle.IsEmpty()) {
        return MetaOpResult_Succeed;
    }
    const uint64_t name = handle.GetNameValue();
    uint8_t bytes[sizeof(name)];
    for (uint32_t i = 0; i < sizeof(name); ++i) {
        bytes[i] = static_cast<uint8_t>(name >> (8 * i));
    }
    *crc = CRC32Update(*crc, bytes, sizeof(bytes));
    return MetaOpResult_Succeed;
}

int32_t Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* record = static_cast<MetaEquivalence*>(userData);
    if (record == nullptr) {
        return MetaOpResult_Error;
    }
    // A missing other handle compares as the empty handle.
    const HandleBase& other = record->mpOther != nullptr ? *static_cast<const HandleBase*>(record->mpOther)
                                                         : HandleBase::EmptyHandle;
    record->mbEqual = AsHandle(object).Equals(other);
    return MetaOpResult_Succeed;
}

int32_t LoadAndLockResources(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    HandleBase& handle = AsHandle(object);
    // Keeps the record alive for the whole operation, whatever the nested operation does to
    // the handle it was called on.
    const HandleBase keep(handle);
    HandleObjectInfo* info = keep.GetHandleObjectInfo();
    if (info == nullptr || !keep.EnsureLoaded()) {
        return 0;
    }
    info->ModifyLockCount(+1);
    int32_t nested = MetaOpResult_Skipped;
    void* loaded = info->GetObject();
    MetaClassDescription* type = info->GetTypeDescription();
    if (loaded != nullptr && type != nullptr) {
        if (MetaOperation function =
                MetaClassDescription::GetOperationSpecialization(type, MetaOperation_LoadAndLockResources)) {
            nested = function(loaded, type, nullptr, userData);
        }
    } else {
        // Unloaded again in between: nothing was locked.
        nested = MetaOpResult_Error;
    }
    info->ModifyLockCount(-1);
    return nested == MetaOpResult_Succeed || nested == MetaOpResult_Skipped ? 1 : 0;
}

int32_t GetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* text = static_cast<String*>(userData);
    const HandleBase& handle = AsHandle(object);
    if (text != nullptr && !handle.IsEmpty()) {
        // 20 digits hold any 64-bit value; formatted on the stack so that no thread area is
        // needed.
        char digits[24];
        const int length = std::snprintf(digits, sizeof(digits), "%llu",
                                         static_cast<unsigned long long>(handle.GetNameValue()));
        text->Assign(digits, static_cast<uint64_t>(length));
    }
    return MetaOpResult_Succeed;
}

int32_t BaseFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    if (userData == nullptr) {
        return MetaOpResult_Error;
    }
    return AsHandle(object).SetFromString(*static_cast<const String*>(userData));
}

int32_t RequestPreload(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    return AsHandle(object).IsEmpty() ? 0 : 1;
}

int32_t TypedSerialize(HandleBase& handle, MetaClassDescription* type, MetaStream* stream) {
    if (stream == nullptr) {
        return MetaOpResult_Error;
    }
    if (!IsReading(stream)) {
        Symbol name = NameOf(handle);
        stream->SerializeSymbol(&name);
        return MetaOpResult_Succeed;
    }
    Symbol name;
    if (stream->GetStreamVersion() >= kFirstSymbolStreamVersion) {
        stream->SerializeSymbol(&name);
    } else {
        String text;
        stream->SerializeString(&text);
        if (!text.empty()) {
            name = Symbol(text);
        }
    }
    if (!name.IsEmpty()) {
        BindToName(handle, name, type);
    }
    return MetaOpResult_Succeed;
}

int32_t TypedFromString(HandleBase& handle, MetaClassDescription* type, String* text) {
    if (text == nullptr) {
        return MetaOpResult_Error;
    }
    if (type != nullptr && type->mpExtension != nullptr && !text->empty() && text->Extension().empty() &&
        *text != kEmptyHandleText) {
        text->SetExtension(type->mpExtension);
    }
    const int32_t result = handle.SetFromString(*text);
    if (HandleObjectInfo* info = handle.GetHandleObjectInfo();
        info != nullptr && info->GetTypeDescription() != type) {
        handle.Clear();
        return 0;
    }
    return result;
}

int32_t TypedConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                         void* userData, MetaClassDescription* type) {
    const auto* info = static_cast<const MetaConvertFromInfo*>(userData);
    if (info != nullptr && info->mpFrom != nullptr && info->mpFromDescription != nullptr) {
        const int32_t result =
            HandleBase::ConvertFromValue(&AsHandle(object), type, info->mpFrom, info->mpFromDescription);
        if (result != MetaOpResult_Skipped) {
            return result;
        }
    }
    return Meta::DefaultConvertFrom(object, description, member, userData);
}

int32_t LockSerialize(HandleBase& lock, MetaClassDescription* type, MetaStream* stream) {
    if (stream == nullptr) {
        return MetaOpResult_Error;
    }
    MetaClassDescription* base = GetMetaClassDescription<HandleBase>();
    if (!IsReading(stream)) {
        return BaseSerialize(&lock, base, nullptr, stream);
    }
    // The old record stays referenced (and locked) until the new one holds the lock, so that a
    // record read again is never unloaded or freed in between.
    const HandleBase old(lock);
    BaseSerialize(&lock, base, nullptr, stream);
    HandleObjectInfo* oldInfo = old.GetHandleObjectInfo();
    HandleObjectInfo* newInfo = lock.GetHandleObjectInfo();
    if (newInfo != nullptr && newInfo->GetTypeDescription() != type) {
        lock.Clear();
        newInfo = nullptr;
    }
    if (newInfo != nullptr) {
        newInfo->ModifyLockCount(+1);
    }
    if (oldInfo != nullptr) {
        oldInfo->ModifyLockCount(-1);
    }
    return MetaOpResult_Succeed;
}

void LockAssign(HandleBase& lock, const HandleBase& other) {
    // As HandleLock::Assign: the new record is locked before the old one is unlocked, and the
    // lock still references the old record while it unlocks it.
    HandleObjectInfo* newInfo = other.GetHandleObjectInfo();
    HandleObjectInfo* oldInfo = lock.GetHandleObjectInfo();
    if (newInfo != nullptr) {
        newInfo->ModifyLockCount(+1);
    }
    if (oldInfo != nullptr) {
        oldInfo->ModifyLockCount(-1);
    }
    lock.SetObjectInfo(newInfo);
}

int32_t LockFromText(HandleBase& lock, MetaClassDescription* type, const String& text) {
    ResourceAddress address;
    address.InitFromString(text);
    HandleBase found;
    found.SetObjectFromAddress(address, type);
    HandleObjectInfo* info = found.GetHandleObjectInfo();
    if (info != nullptr && info->GetTypeDescription() != type) {
        // Another class's record (or the null record): the lock ends empty, as a handle does.
        if (HandleObjectInfo* oldInfo = lock.GetHandleObjectInfo()) {
            oldInfo->ModifyLockCount(-1);
        }
        lock.Clear();
        return 0;
    }
    LockAssign(lock, found);
    return MetaOpResult_Succeed;
}

} // namespace HandleMeta
