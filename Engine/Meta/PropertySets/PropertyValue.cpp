// PropertyValue's storage rules. Descriptions carry a size but no alignment, so the alignment a
// value needs is bounded from its size: a type's alignment is a power of two dividing its size,
// and described types align to at most kMaxValueAlignment (enforced where default object
// functions are generated). Values whose bound exceeds the storage's 8 go to a heap block
// aligned to the bound.
#include "Meta/PropertySets/PropertyValue.h"

#include "Containers/Templates/ContainerInterface.h"
#include "Core/Memory/EngineHeap.h"

#include <cstring>

namespace {

const MetaObjectFunctions* Functions(const MetaClassDescription* type) {
    return type->mpObjectFunctions;
}

} // namespace

PropertyValue::PropertyValue(const PropertyValue& other) {
    if (other.mpType != nullptr) {
        SetValue(other.ValueAddress(), other.mpType);
    }
}

PropertyValue::PropertyValue(PropertyValue&& other) {
    TakeFrom(other);
}

PropertyValue& PropertyValue::operator=(const PropertyValue& other) {
    if (this != &other) {
        if (other.mpType == nullptr) {
            Clear();
        } else {
            SetValue(other.ValueAddress(), other.mpType);
        }
    }
    return *this;
}

PropertyValue& PropertyValue::operator=(PropertyValue&& other) {
    if (this != &other) {
        Clear();
        TakeFrom(other);
    }
    return *this;
}

void PropertyValue::TakeFrom(PropertyValue& other) {
    if (other.mpType == nullptr) {
        return;
    }
    if (!IsStoredInline(other.mpType)) {
        std::memcpy(mStorage, other.mStorage, sizeof(mStorage));
        mpType = other.mpType;
        other.mpType = nullptr;
        std::memset(other.mStorage, 0, sizeof(other.mStorage));
        return;
    }
    // An inline value may point into itself, so it moves by a copy through its type; a type
    // that cannot be copied stays with the source.
    if (SetValue(other.mStorage, other.mpType)) {
        other.Clear();
    }
}

bool PropertyValue::SetValue(const void* value, MetaClassDescription* type) {
    if (type == nullptr) {
        Clear();
        return true;
    }
    const MetaObjectFunctions* functions = Functions(type);
    if (functions == nullptr ||
        (value != nullptr ? functions->mpCopyConstruct == nullptr : functions->mpConstruct == nullptr)) {
        return false;
    }
    // The source may lie inside the held value (the value itself or one of its members): build
    // the new value in a holder of its own first, then move it in.
    if (value != nullptr && mpType != nullptr) {
        const unsigned char* held = static_cast<const unsigned char*>(ValueAddress());
        const unsigned char* source = static_cast<const unsigned char*>(value);
        if (source >= held && source < held + mpType->mClassSize) {
            PropertyValue replacement;
            if (!replacement.SetValue(value, type)) {
                return false;
            }
            Clear();
            TakeFrom(replacement);
            return mpType != nullptr;
        }
    }

    void* target = mStorage;
    void* block = nullptr;
    if (!IsStoredInline(type)) {
        block = EngineHeap::Alloc(type->mClassSize, AlignmentBound(type->mClassSize));
        if (block == nullptr) {
            return false;
        }
        target = block;
    }
    Clear();
    if (block != nullptr) {
        std::memcpy(mStorage, &block, sizeof(block));
    }
    if (value != nullptr) {
        functions->mpCopyConstruct(target, value);
    } else {
        functions->mpConstruct(target);
    }
    mpType = type;
    return true;
}

void PropertyValue::Clear() {
    if (mpType == nullptr) {
        return;
    }
    void* value = ValueAddress();
    MetaClassDescription::Destroy(mpType, value);
    if (value != mStorage) {
        EngineHeap::Free(value);
    }
    mpType = nullptr;
    std::memset(mStorage, 0, sizeof(mStorage));
}

void PropertyValue::Validate() const {
    if (!kEngineValidate || mpType == nullptr) {
        return;
    }
    void* value = ValueAddress();
    ENGINE_VALIDATE_CHECK(value != nullptr, "a holder with a type holds a live value");
    ENGINE_VALIDATE_CHECK(IsStoredInline(mpType) || EngineHeap::GetBlockSize(value) >= mpType->mClassSize,
                          "a value stored apart has a block of its type's size");
    MetaClassDescription* base = GetMetaClassDescription<ContainerInterface>();
    if (MetaClassDescription::IsDerivedFrom(mpType, base)) {
        static_cast<const ContainerInterface*>(MetaClassDescription::CastToBaseClass(mpType, value, base))
            ->Validate();
    }
}

void* PropertyValue::GetPtrIfType(const MetaClassDescription* asked) {
    if (mpType == nullptr || asked == nullptr) {
        return nullptr;
    }
    const bool sameType = mpType == asked;
    const bool bothScriptEnums =
        (mpType->GetFlags() & MetaFlag_ScriptEnum) != 0 && (asked->GetFlags() & MetaFlag_ScriptEnum) != 0;
    return sameType || bothScriptEnums ? ValueAddress() : nullptr;
}

void PropertyValue::DescribeMeta(MetaClassBuilder<PropertyValue>& meta) {
    meta.DefaultObjectFunctions();
}
