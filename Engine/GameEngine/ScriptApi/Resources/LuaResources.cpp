// The script functions that load, preload, wait for, unload, revert, create, copy, delete and
// save resources of any class through the handle cache and the asynchronous loader.
//
// A resource argument is read untyped (an address text, a Symbol value or a resource object;
// the class follows from the name's extension) and is never loaded by the reading itself. A
// resource handed back to a script is the script object of its cache record, which every
// resource argument accepts again.
#include "GameEngine/Application/EnginePreferences.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptSleepHandler.h"
#include "GameEngine/Script/ScriptThread.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Meta/Handles/AsyncLoadManager.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Resources/Locations/ResourceAddressString.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceReplacement.h"
#include "Resources/Streams/DataStream.h"
#include "Resources/System/Preload/PreloadPackage.h"

#include "lua.h"

#include <algorithm>
#include <cmath>

namespace {

// The requester recorded for loads queued by LoadAsync.
constexpr const char* kLuaAsyncRequester = "Lua Async";

// A handle that names a resource: neither empty nor the cache's null record.
bool Names(const HandleBase& handle) {
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    return info != nullptr && info != HandleObjectCache::GetNullInfo();
}

// The resource object of handle, or nil when it names nothing.
int PushResource(const ScriptArguments& args, const HandleBase& handle) {
    if (!Names(handle)) {
        return args.PushNil();
    }
    return ScriptManager::PushHandleScriptObject(args.State(), handle) != 0 ? 1 : args.PushNil();
}

// The concrete location at the root of an address text once resolved; null when none.
Ptr<ResourceConcreteLocation> RootLocationOf(const ResourceAddressString& address) {
    const ResourceAddress* root = ResourceAddressString::GetRootLocation(address);
    if (root == nullptr || !root->IsNonEmpty()) {
        return Ptr<ResourceConcreteLocation>();
    }
    return ResourceConcreteLocation::FindByAddress(*root);
}

// Queues the asynchronous load of handle; nothing for a handle that names nothing.
void QueueLoad(const HandleBase& handle, const AsyncLoadRequest& request) {
    if (Names(handle)) {
        AsyncLoadManager::LoadAsync(handle, request);
    }
}

// The request of LoadAsync and LoadAsyncAndWait from arguments 2 to 5: priority (clamped to
// -1..1), earliest, latest (nil: no limit) and keep batches.
// A time argument in seconds; NaN, which no deadline can be ordered by, reads as fallback.
float TimeArgument(const ScriptArguments& args, int index, float fallback) {
    const float value = args.Float(index, fallback);
    return std::isnan(value) ? fallback : value;
}

AsyncLoadRequest ReadLoadRequest(const ScriptArguments& args) {
    AsyncLoadRequest request;
    request.mPriority = std::clamp(args.Int(2, 0), -1, 1);
    request.mfStartTime = TimeArgument(args, 3, 0.0f);
    request.mfEndTime = TimeArgument(args, 4, -1.0f);
    request.mKeepBatches = args.Int(5, 0);
    return request;
}

// Keeps a script thread waiting while an asynchronous load of its resource is pending; a
// finished load and a failed one both end the wait.
class LuaResourceWaitHandler final : public ScriptSleepHandler {
public:
    explicit LuaResourceWaitHandler(const HandleBase& handle) : mHandle(handle) {}

    void Poll(lua_State*, int32_t) override {
        HandleObjectInfo* info = mHandle.GetHandleObjectInfo();
        if (info == nullptr || !info->HasAsyncLoad()) {
            SetDone();
        }
    }
    void Cancel() override { SetDone(); }

private:
    HandleBase mHandle;
};

// Suspends the calling script thread while handle has an asynchronous load pending; returns at
// once (no values) when nothing is pending or no script thread is running.
int WaitWhileLoading(const ScriptArguments& args, const HandleBase& handle) {
    lua_State* const state = args.State();
    args.Clear();
    if (!Names(handle) || !handle.GetHandleObjectInfo()->HasAsyncLoad()) {
        return 0;
    }
    ScriptThread* thread = ScriptManager::GetCurrentScriptThread(state);
    if (thread == nullptr) {
        return 0;
    }
    thread->SetHandler(new LuaResourceWaitHandler(handle));
    return lua_yield(state, 0);
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, Load, "O") {
    const HandleBase handle = args.AnyResource(1);
    args.Clear();
    if (!Names(handle) || handle.GetObject() == nullptr) {
        return args.PushNil();
    }
    return PushResource(args, handle);
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, LoadAsync, "Onnnn") {
    const HandleBase handle = args.AnyResource(1);
    AsyncLoadRequest request = ReadLoadRequest(args);
    request.mContext = Symbol(kLuaAsyncRequester);
    args.Clear();
    QueueLoad(handle, request);
    return 0;
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, LoadAsyncAndWait, "Onnnn") {
    const HandleBase handle = args.AnyResource(1);
    const AsyncLoadRequest request = ReadLoadRequest(args);
    args.Clear();
    QueueLoad(handle, request);
    return WaitWhileLoading(args, handle);
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, _LoadAsync, "On") {
    const HandleBase handle = args.AnyResource(1);
    AsyncLoadRequest request;
    request.mPriority = -1;
    request.mfStartTime = TimeArgument(args, 2, 0.0f);
    args.Clear();
    QueueLoad(handle, request);
    return 0;
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, WaitForResource, "O") {
    return WaitWhileLoading(args, args.AnyResource(1));
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, LoadWithEncryptionKey, "Os") {
    const HandleBase handle = args.AnyResource(1);
    const String keyText = args.Text(2);
    args.Clear();
    if (!Names(handle)) {
        return args.PushNil();
    }
    // A key of the script's own text, or the engine's when it gives none (an empty text keys
    // nothing, so it counts as none).
    const BlowfishPtr key = GetCipherKeyContextForLoad(keyText.empty() ? nullptr : keyText.c_str());
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    // Read anew with that key, dropping what was loaded before.
    info->MarkForRevert();
    info->Load(key);
    if (info->GetObjectPointer() == nullptr) {
        return args.PushNil();
    }
    return PushResource(args, handle);
}

// True when the argument names a resource; nothing is loaded (the second argument is read by
// scripts of other configurations and has no effect here).
int PushNamesResource(const ScriptArguments& args) {
    const bool names = Names(args.AnyResource(1));
    args.Clear();
    return args.PushBool(names);
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, PreLoad, "On") {
    return PushNamesResource(args);
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, PreloadAsync, "On") {
    return PushNamesResource(args);
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, ResourceIsLoaded, "O") {
    const HandleBase handle = args.AnyResource(1);
    args.Clear();
    return args.PushBool(Names(handle) && handle.IsLoaded());
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, Unload, "O") {
    const HandleBase handle = args.AnyResource(1);
    args.Clear();
    if (Names(handle)) {
        handle.GetHandleObjectInfo()->UnloadObject();
    }
    return 0;
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, UnloadAll, "") {
    args.Clear();
    if (HandleObjectCache* cache = HandleObjectCache::Get()) {
        cache->FlushAll();
    }
    return 0;
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, ResourceSetNonPurgable, "Ob") {
    const HandleBase handle = args.AnyResource(1);
    const bool nonPurgable = args.Bool(2, false);
    args.Clear();
    if (Names(handle) && handle.GetObject() != nullptr && handle.IsLoaded()) {
        handle.GetHandleObjectInfo()->SetNonPurgable(nonPurgable);
    }
    return 0;
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, Revert, "Os") {
    // The location text counts only when exactly two arguments are given.
    const bool hasLocation = args.Count() == 2 && args.Has(2);
    const String locationText = hasLocation ? args.Text(2) : String();
    const HandleBase handle = args.AnyResource(1);
    args.Clear();
    if (!Names(handle)) {
        return args.PushBool(false);
    }
    if (!locationText.empty()) {
        // The location only permits the revert: it must exist under exactly that address. The
        // resource is still read from its own location.
        ResourceAddress location;
        location.InitFromString(locationText);
        if (location.mScheme == eResourceScheme_None || location.mScheme == eResourceScheme_Locator ||
            location.mScheme == eResourceScheme_CVCache ||
            !ResourceConcreteLocation::FindByAddress(location)) {
            return args.PushBool(false);
        }
    }
    return args.PushBool(handle.Revert());
}

// Whether the concrete location at the root of address holds the address's resource name.
bool LocationHolds(const ResourceAddressString& address) {
    Ptr<ResourceConcreteLocation> location = RootLocationOf(address);
    if (!location) {
        return false;
    }
    ResourceAddress hashed;
    hashed.InitFromAddressString(address);
    const Symbol name = hashed.GetResourceName();
    return !name.IsEmpty() && location->HasResource(name);
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, ResourceExists, "O") {
    lua_State* const state = args.State();
    bool exists = false;
    if (lua_type(state, 1) == LUA_TTABLE) {
        exists = args.Object(1) != nullptr;
    } else if (ScriptManager::IsSymbolUserdata(state, 1)) {
        const Symbol name = args.Key(1);
        ResourceAddress address;
        address.InitFromName(name);
        const ResourceAddress* root = ResourceAddress::GetRootLocation(address);
        Ptr<ResourceConcreteLocation> location;
        if (root != nullptr && root->IsNonEmpty()) {
            location = ResourceConcreteLocation::FindByAddress(*root);
        }
        exists = location && !name.IsEmpty() && location->HasResource(name);
    } else if (args.Has(1)) {
        const ResourceAddressString address(args.Text(1));
        if (address.mScheme == eResourceScheme_CVCache) {
            ResourceAddress hashed;
            hashed.InitFromAddressString(address);
            exists = HandleObjectCache::Exists(hashed);
        } else if (address.mScheme != eResourceScheme_None) {
            exists = LocationHolds(address);
        }
    }
    args.Clear();
    return args.PushBool(exists);
}

// Runs meta-operation id on a new object when its class has one (a class without it succeeds
// with no effect).
void RunIfPresent(void* object, MetaClassDescription* type, int32_t id, void* userData) {
    if (Meta::GetOperation(type, id) != nullptr) {
        Meta::PerformOperation(object, type, nullptr, id, userData);
    }
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, Create, "s") {
    // A text without a scheme names an object that lives only in the memory cache.
    const ResourceAddressString address(args.Text(1), eResourceScheme_CVCache);
    args.Clear();
    const String name = address.GetResourceName();
    if (address.mScheme == eResourceScheme_None || address.mScheme == eResourceScheme_Locator ||
        name.empty() || HandleObjectCache::Get() == nullptr) {
        return args.PushBool(false);
    }
    const bool inMemory = address.mScheme == eResourceScheme_CVCache;
    ResourceAddress hashed;
    hashed.InitFromAddressString(address);
    const HandleBase existing = HandleObjectCache::FindHandle(hashed);
    if (Names(existing) &&
        (existing.IsLoaded() || existing.GetHandleObjectInfo()->GetObjectPointer() != nullptr || inMemory)) {
        return args.PushBool(false);
    }
    Ptr<ResourceConcreteLocation> location;
    if (!inMemory) {
        location = RootLocationOf(address);
        if (!location || location->HasResource(Symbol(name))) {
            return args.PushBool(false);
        }
    }
    const String extension = name.Extension();
    MetaClassDescription* type =
        extension.empty() ? nullptr : MetaClassDescription::FindByExtension(extension.c_str());
    if (type == nullptr) {
        return args.PushBool(false);
    }
    void* object = MetaClassDescription::New(type);
    if (object == nullptr) {
        return args.PushBool(false);
    }
    RunIfPresent(object, type, MetaOperation_FinishCreatedObject, nullptr);
    String objectName = name;
    RunIfPresent(object, type, MetaOperation_SetObjectName, &objectName);
    if (!inMemory) {
        // The location makes the (empty) resource first; the save below writes it.
        if (!location->CreateResource(name, ResourceConcreteLocation::kOpenWrite)) {
            MetaClassDescription::Delete(type, object);
            return args.PushBool(false);
        }
    }
    const HandleBase created = HandleObjectCache::AddCachedObject(hashed, object, type);
    if (!Names(created)) {
        MetaClassDescription::Delete(type, object);
        return args.PushBool(false);
    }
    if (inMemory) {
        created.GetHandleObjectInfo()->SetNonPurgable(true);
        return args.PushBool(true);
    }
    return args.PushBool(created.Save());
}

// Copies every byte of input into output.
bool CopyAllBytes(const Ptr<DataStream>& input, const Ptr<DataStream>& output) {
    DataStreamCopyOp op;
    op.mpDestStream = output;
    op.mLength = input->GetSize();
    op.mbFinal = true;
    op.mPriority = 1;
    return input->Copy(op) && op.mCopiedCount == op.mLength;
}

// Copies the bytes of a resource of no known class from one location to another. A resource
// already at the target is replaced only once the whole copy is written (a failed copy leaves
// it as it was); a new one that cannot be written whole is removed again.
bool CopyBytes(const ResourceAddressString& from, const ResourceAddressString& to) {
    Ptr<ResourceConcreteLocation> source = RootLocationOf(from);
    Ptr<ResourceConcreteLocation> target = RootLocationOf(to);
    const Symbol targetName(to.mName);
    if (source && source == target && Symbol(from.mName) == targetName) {
        return true;
    }
    if (!source || !target || to.mScheme == eResourceScheme_CVCache || to.mName.empty()) {
        return false;
    }
    Ptr<DataStream> input = source->OpenResource(Symbol(from.mName), ResourceConcreteLocation::kOpenRead, 0);
    if (!input) {
        return false;
    }
    if (target->HasResource(targetName)) {
        ResourceReplacement replacement;
        if (!replacement.Begin(target, targetName) || !CopyAllBytes(input, replacement.GetStream())) {
            return false;
        }
        return replacement.Commit();
    }
    Ptr<DataStream> output = target->CreateResource(to.mName, ResourceConcreteLocation::kOpenWrite);
    if (!output) {
        return false;
    }
    const bool copied = CopyAllBytes(input, output);
    output = Ptr<DataStream>();
    if (!copied) {
        target->DeleteResource(targetName);
    }
    return copied;
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, ResourceCopy, "ss") {
    const ResourceAddressString from(args.Text(1));
    const ResourceAddressString to(args.Text(2));
    args.Clear();
    if (from.mScheme == eResourceScheme_None || to.mScheme == eResourceScheme_None ||
        HandleObjectCache::Get() == nullptr) {
        return args.PushBool(false);
    }
    const String extension = from.mName.Extension();
    MetaClassDescription* type =
        extension.empty() ? nullptr : MetaClassDescription::FindByExtension(extension.c_str());
    if (type == nullptr) {
        return args.PushBool(CopyBytes(from, to));
    }
    ResourceAddress hashed;
    hashed.InitFromAddressString(from);
    HandleBase source = HandleObjectCache::Get()->GetHandle(hashed, type);
    return args.PushBool(Names(source) && HandleObjectCache::CopyResource(source, to));
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, ResourceDelete, "O") {
    HandleBase handle = args.AnyResource(1);
    args.Clear();
    if (!Names(handle)) {
        return args.PushBool(false);
    }
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    const bool present = info->GetObjectPointer() != nullptr || handle.IsLoaded() ||
                         (!info->HasFlags(HandleObjectInfo::eLoadFailed) && info->ResourceExists());
    return args.PushBool(present && HandleObjectCache::DeleteResource(handle));
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, Save, "O") {
    const HandleBase handle = args.AnyResource(1);
    args.Clear();
    return args.PushBool(Names(handle) && handle.Save());
}

// Kept for scripts of tool configurations: no JSON form exists in the game.
ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, SaveAsJSON, "") {
    args.Clear();
    return args.PushBool(false);
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, LoadFromJSONAndSaveAsResource, "") {
    args.Clear();
    return args.PushBool(false);
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, ResourceReportReferencedAssets, "") {
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, SavePrefs, "") {
    args.Clear();
    return args.PushBool(EnginePreferences::SavePreferences());
}

// ResourceEnableLowQualityPreload(on): from now on the preload packages named are the "_lowend"
// ones (a change to the same value changes nothing).
ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, ResourceEnableLowQualityPreload, "b") {
    const bool lowEnd = args.Bool(1, false);
    if (lowEnd != PreloadPackage::GetLowEndPacks()) {
        PreloadPackage::SetLowEndPacks(lowEnd);
    }
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, ResourceGetLowQualityPreloadEnabled, "") {
    args.Clear();
    return args.PushBool(PreloadPackage::GetLowEndPacks());
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, ResourceAdvancePreloadBatch, "n") {
    const int32_t count = args.Count() == 0 ? 1 : args.Int(1, 0);
    args.Clear();
    HandleObjectCache::AdvancePreloadBatch(count);
    return 0;
}

} // namespace
