// The checks the preload package fuzz target runs on every input, shared with the test that
// replays the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a whole serialized file read twice outside the handle-object cache: as a scene
// package ("preloadpackagerts") and as a dialog package ("preloadpackagertd"), each through the
// default member serializer. Whatever the bytes, a read must end inside its section. A package
// that was read must keep what the reader promises: every array's size within its capacity, and
// every vector's resources and every resource's scenes held whole. It is then written, read back
// and written again, and both writes must succeed and give the same bytes.
// Out-of-bounds accesses, leaks and deep recursion are left to the sanitizers and the stack.
#pragma once

#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Stream/SerializedObjectFuzz.h"
#include "Resources/System/Preload/PreloadPackage.h"
#include "Resources/System/Preload/PreloadRuntimeDataDialog.h"
#include "Resources/System/Preload/PreloadRuntimeDataScene.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace PreloadPackageFuzz {

template <class T>
int32_t ReadPackage(const Ptr<DataStream>& file, T& package, const char*& failure) {
    return serialized_object_fuzz::ReadObject(file, &package, GetMetaClassDescription<T>(),
                                              &Meta::DefaultSerialize, &Meta::DefaultSerializeSecondPass,
                                              failure);
}

template <class T>
std::vector<uint8_t> WritePackage(T& package) {
    return serialized_object_fuzz::WriteObject(&package, GetMetaClassDescription<T>(),
                                               &Meta::DefaultSerialize);
}

template <class T>
bool Whole(const DCArray<T>& array) {
    return array.GetSize() >= 0 && array.GetSize() <= array.GetCapacity() &&
           (array.GetCapacity() == 0) == (array.Data() == nullptr);
}

inline const char* CheckScene(const PreloadPackage::RuntimeDataScene& package) {
    return Whole(package.mResources) ? nullptr : "a scene package's keys were read into a broken array";
}

inline const char* CheckDialog(const PreloadPackage::RuntimeDataDialog& package) {
    if (!Whole(package.mDialogResourceVectors) || !Whole(package.mStartNodeOffsets)) {
        return "a dialog package was read into a broken array";
    }
    for (const PreloadDlgObjIdAndResourceVector& vector : package.mDialogResourceVectors) {
        if (!Whole(vector.mVector)) {
            return "a node's resources were read into a broken array";
        }
    }
    return nullptr;
}

template <class T, class Check>
const char* CheckPackage(const uint8_t* data, size_t size, Check check) {
    int32_t result = -1;
    T package;
    const char* failure = serialized_object_fuzz::ReadInput(data, size, package, &ReadPackage<T>, result);
    if (failure != nullptr || result != MetaOpResult_Succeed) {
        return failure;
    }
    if (const char* broken = check(package)) {
        return broken;
    }
    return serialized_object_fuzz::CheckRewrite(package, &ReadPackage<T>, &WritePackage<T>);
}

} // namespace PreloadPackageFuzz

// Null when the readers behaved; otherwise what went wrong.
inline const char* PreloadPackageFuzzCheck(const uint8_t* data, size_t size) {
    PreloadPackage::RegisterTypes();
    if (const char* failure = PreloadPackageFuzz::CheckPackage<PreloadPackage::RuntimeDataScene>(
            data, size, &PreloadPackageFuzz::CheckScene)) {
        return failure;
    }
    return PreloadPackageFuzz::CheckPackage<PreloadPackage::RuntimeDataDialog>(
        data, size, &PreloadPackageFuzz::CheckDialog);
}
