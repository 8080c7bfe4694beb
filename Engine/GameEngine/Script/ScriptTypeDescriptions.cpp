// LocalizeInfo and DependencyLoader<1>: descriptions and DependencyLoader's serializer.
#include "GameEngine/Script/ScriptTypeDescriptions.h"

#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <new>

namespace {

// Describes two types to the reflection system and gives the loader its own object functions,
// stream format and release operation. In a stream the loader is a presence bool, followed when
// true by a class symbol and then the object itself. MetaSerialize handles both directions, chosen
// by the stream's mode, so its write and read halves must keep the same order. A read changes the
// loader only at its end, so a failed read leaves the names it held.
void* NewDependencyLoader() {
    return new (std::nothrow) DependencyLoader<1>();
}
void DeleteDependencyLoader(void* object) {
    delete static_cast<DependencyLoader<1>*>(object);
}
void ConstructDependencyLoader(void* storage) {
    ::new (storage) DependencyLoader<1>();
}
// A copy holds nothing: the held object has one owner.
void CopyConstructDependencyLoader(void* destination, const void*) {
    ::new (destination) DependencyLoader<1>();
}
void DestroyDependencyLoader(void* object) {
    static_cast<DependencyLoader<1>*>(object)->~DependencyLoader();
}

constexpr MetaObjectFunctions kDependencyLoaderFunctions = {
    &NewDependencyLoader,           &DeleteDependencyLoader,  &ConstructDependencyLoader,
    &CopyConstructDependencyLoader, &DestroyDependencyLoader, nullptr,
};

} // namespace

void LocalizeInfo::DescribeMeta(MetaClassBuilder<LocalizeInfo>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_ConvertFrom, &Meta::DefaultConvertFrom>()
        .Member<&LocalizeInfo::mFlags>("mFlags");
}

template <>
void DependencyLoader<1>::DescribeMeta(MetaClassBuilder<DependencyLoader<1>>& meta) {
    // No members are described here, so the held names reach a stream only through MetaSerialize.
    meta.Flags(MetaFlag_Path)
        .ObjectFunctions(&kDependencyLoaderFunctions)
        .Operation<MetaOperation_Serialize, &DependencyLoader<1>::MetaSerialize>()
        .Operation<ScriptTypeDescriptions::kDependencyLoaderReleaseId, &DependencyLoader<1>::MetaRelease>();
}

template <>
int32_t DependencyLoader<1>::MetaSerialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                           void* userData) {
    auto& loader = *static_cast<DependencyLoader<1>*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    const int32_t mode = stream.GetMode();
    if (mode == MetaStream::eMetaStream_Closed) {
        return MetaOpResult_Error;
    }
    MetaClassDescription* namesClass = GetMetaClassDescription<DCArray<String>>();
    if (mode == MetaStream::eMetaStream_Write) {
        bool present = loader.mpNames != nullptr;
        stream.SerializeBool(&present);
        if (!present) {
            return MetaOpResult_Succeed;
        }
        // The symbol goes ahead of the object because the reader must know which class to create
        // before it can read the contents.
        Symbol classSymbol = MetaClassDescription::GetTypeSymbol(namesClass);
        Meta::PerformOperation(&classSymbol, GetMetaClassDescription<Symbol>(), nullptr,
                               MetaOperation_Serialize, &stream);
        return Meta::PerformOperation(loader.mpNames, namesClass, nullptr, MetaOperation_Serialize, &stream);
    }
    bool present = false;
    if (stream.SerializeBool(&present) == 0) {
        return MetaOpResult_Error;
    }
    if (!present) {
        // An absent object is a valid value: reading it into a loader that holds names empties the
        // loader.
        loader.Clear();
        return MetaOpResult_Succeed;
    }
    Symbol classSymbol;
    if (Meta::PerformOperation(&classSymbol, GetMetaClassDescription<Symbol>(), nullptr,
                               MetaOperation_Serialize, &stream) != MetaOpResult_Succeed) {
        return MetaOpResult_Error;
    }
    // A class the registry does not know cannot be read past: the read fails.
    MetaClassDescription* heldClass = MetaClassDescription::FindByTypeSymbol(classSymbol);
    if (heldClass == nullptr) {
        return MetaOpResult_Error;
    }
    // Until SetNames takes it, this object belongs to this function, so the other way out below
    // has to delete it.
    void* held = MetaClassDescription::New(heldClass);
    if (held == nullptr) {
        return MetaOpResult_Error;
    }
    const int32_t result = Meta::PerformOperation(held, heldClass, nullptr, MetaOperation_Serialize, &stream);
    // The object is read before its class is compared, which moves the stream past it. A known
    // class other than the names list therefore still returns success, and data after it can be
    // read.
    if (result != MetaOpResult_Succeed || heldClass != namesClass) {
        // Only a list of names is kept; anything else is read past and destroyed.
        MetaClassDescription::Delete(heldClass, held);
        return result == MetaOpResult_Succeed ? MetaOpResult_Succeed : MetaOpResult_Error;
    }
    // The class comparison above makes this cast valid, and the object is not deleted here because
    // the loader keeps it.
    loader.SetNames(static_cast<DCArray<String>*>(held));
    return MetaOpResult_Succeed;
}

// Registered as an operation, so a caller with just a void pointer and the class description can
// empty a loader.
template <>
int32_t DependencyLoader<1>::MetaRelease(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    static_cast<DependencyLoader<1>*>(object)->Clear();
    return MetaOpResult_Succeed;
}

// The calls are made for their effect; the returned descriptions are not needed.
void ScriptTypeDescriptions::RegisterScriptTypeDescriptions() {
    GetMetaClassDescription<LocalizeInfo>();
    GetMetaClassDescription<DependencyLoader<1>>();
}
