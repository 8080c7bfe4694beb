// The reflected descriptions of handles: HandleBase, every Handle<T> and every HandleLock<T>.
// Code that describes a class with a handle member, or asks for a handle's description,
// includes this header (without it the handle has no description filler and does not compile).
//
// HandleBase: size of one pointer, the handle object functions, no members, operations 74, 6,
//   15, 13, 24, 9, 10, 54 in that order (HandleMetaOperations.h).
// Handle<T>: flags 0x20004 (handle, simple value), size of one pointer, the handle object
//   functions, the one member "Baseclass_HandleBase", operations 74, 15, 9, 6, 13, 24, 48, 10
//   and 54 in that order; 74, 6, 48 and 10 are T's instances of the typed templates, the
//   others those of HandleBase. No file extension: that belongs to T.
// HandleLock<T>: flags 0x4, size of one pointer, the lock object functions (a copy takes a
//   lock, destruction gives it back), no members, operations 74, 15, 10, 9, 6 in that order.
// Both name T's description getter as their resource class (mpHandleResourceGetter).
//
// Every record a description points to is static (the builder's), so building allocates
// nothing. Threads: as every description getter (any thread).
#pragma once

#include "Meta/Handles/Handle.h"
#include "Meta/Handles/HandleMetaOperations.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/TypeName.h"

ENGINE_TYPE_NAME(HandleBase);
ENGINE_TEMPLATE_TYPE_NAME(Handle);
ENGINE_TEMPLATE_TYPE_NAME(HandleLock);

template <>
struct MetaClassFiller<HandleBase> {
    static void Fill(MetaClassBuilder<HandleBase>& meta);
};

template <typename T>
struct MetaClassFiller<Handle<T>> {
    static void Fill(MetaClassBuilder<Handle<T>>& meta) {
        meta.Flags(MetaFlag_Handle | MetaFlag_SimpleValue)
            .DefaultObjectFunctions()
            .template HandleResource<T>()
            .template Base<HandleBase>()
            .template Operation<MetaOperation_Serialize, &HandleMeta::Serialize<T>>()
            .template Operation<MetaOperation_ObjectState, &HandleMeta::ObjectState>()
            .template Operation<MetaOperation_Equivalence, &HandleMeta::Equivalence>()
            .template Operation<MetaOperation_ConvertFrom, &HandleMeta::ConvertFrom<T>>()
            .template Operation<MetaOperation_LoadAndLockResources, &HandleMeta::LoadAndLockResources>()
            .template Operation<MetaOperation_GetObjectName, &HandleMeta::GetObjectName>()
            .template Operation<MetaOperation_CreateComputedValue, &HandleMeta::CreateComputedValue<T>>()
            .template Operation<MetaOperation_FromString, &HandleMeta::FromString<T>>()
            .template Operation<MetaOperation_RequestPreload, &HandleMeta::RequestPreload>();
    }
};

template <typename T>
struct MetaClassFiller<HandleLock<T>> {
    static void Fill(MetaClassBuilder<HandleLock<T>>& meta) {
        meta.Flags(MetaFlag_SimpleValue)
            .DefaultObjectFunctions()
            .template HandleResource<T>()
            .template Operation<MetaOperation_Serialize, &HandleMeta::LockSerialize<T>>()
            .template Operation<MetaOperation_ObjectState, &HandleMeta::ObjectState>()
            .template Operation<MetaOperation_FromString, &HandleMeta::LockFromString<T>>()
            .template Operation<MetaOperation_Equivalence, &HandleMeta::Equivalence>()
            .template Operation<MetaOperation_ConvertFrom, &HandleMeta::LockConvertFrom<T>>();
    }
};
