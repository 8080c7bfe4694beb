// ContainerElementPolicy<T>: the one place that says what the containers do to an element of
// type T: make its default value, copy it, move it between slots, assign it, destroy it, and
// which MetaClassDescription describes it. The container templates call nothing else of T,
// and their element-independent code (growth, shifting, truncation) reaches T only through the
// type-erased ContainerElementOps table the policy provides.
//
// The default policy uses T's own constructors, assignments and destructor, so every family
// (plain values, strings, counted and uncounted pointers, weak pointers, records with owned
// parts, nested containers) is handled by what its type defines:
//   - the default value is value-initialisation (all zero for plain records, the type's own
//     default constructor otherwise);
//   - elements are relocated (grown into new storage, shifted) by move, so an element that owns
//     something (a delegate ring, a script reference, a counted pointer, a text) never has two
//     live owners; trivially copyable types move as bytes;
//   - the description of every Ptr<T> element is the one shared Ptr<PtrBase> description (never
//     serialized, no members, no operations), so one set of element operations serves them all;
//     an element type without a registered name has none (null), so engine-internal arrays of
//     undescribed records need no description.
// A type that needs something else specialises ContainerElementPolicy<T>, normally deriving
// from ContainerElementPolicyDefault<T> and replacing only what differs.
//
// Threads: the functions touch only the slots they are given; tables are constant.
#pragma once

#include "Core/Ptr.h"
#include "Core/WeakPtr.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFillers.h" // element types of the foundation: Symbol and the math values

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// The element-independent view of an element type, used by the compiled container code.
// Ranges never overlap unless stated; counts are at least 0.
struct ContainerElementOps {
    uint32_t mSize;      // bytes per element (the stride of contiguous storage)
    uint32_t mAlignment; // alignment of an element
    // True when copying the bytes is the whole copy, move and destruction of an element (the
    // compiled code then uses memcpy / memmove and skips destruction).
    bool mbTriviallyRelocatable;
    // Default-constructs count elements from first.
    void (*mpConstructDefault)(void* first, int32_t count);
    // Copy-constructs count elements at destination from the live elements at source.
    void (*mpCopyConstruct)(void* destination, const void* source, int32_t count);
    // Move-constructs count elements at destination from source, then destroys the sources.
    void (*mpRelocate)(void* destination, void* source, int32_t count);
    // Destroys count elements from first, in ascending order.
    void (*mpDestroy)(void* first, int32_t count);
    // Copy-assigns *source to *target (both live; they may be the same object).
    void (*mpAssign)(void* target, const void* source);
    // Move-assigns *source to *target (both live, distinct); source stays a valid element.
    void (*mpMoveAssign)(void* target, void* source);
    // Assigns the default value to the live element at target.
    void (*mpAssignDefault)(void* target);
    // The element type's description (built on first use).
    MetaClassDescription* (*mpGetDescription)();
};

// The class that names the shared description of every Ptr<T> element and value. Nothing is
// ever made of it; Ptr<PtrBase> is a plain pointer.
class PtrBase;
template <>
struct PtrTraits<PtrBase> : PtrHookNone<PtrBase> {};

ENGINE_TYPE_NAME(PtrBase);
ENGINE_TEMPLATE_TYPE_NAME(Ptr);
ENGINE_TEMPLATE_TYPE_NAME(WeakPtr);

// Ptr<PtrBase>: pointer-sized, never serialized, no members, no operations.
template <>
struct MetaClassFiller<Ptr<PtrBase>> {
    static void Fill(MetaClassBuilder<Ptr<PtrBase>>& meta) {
        meta.Flags(MetaFlag_NotSerialized).DefaultObjectFunctions();
    }
};

// WeakPtr<T>: described by its name and size alone, with its own object functions (copies
// share the weak slot, destruction releases it). No members, no operations: a stream holds
// nothing of it.
template <typename T>
struct MetaClassFiller<WeakPtr<T>> {
    static void Fill(MetaClassBuilder<WeakPtr<T>>& meta) { meta.DefaultObjectFunctions(); }
};

// Whether an element of type T is reset to its default by copying a fresh element over it. The
// keyed and linked containers say yes: their copy assignment keeps the target's own modified
// callbacks, where a move would take the fresh element's empty ring. Everything else is reset by
// moving a fresh element over it (arrays hand their storage back that way).
template <typename T>
struct ContainerResetsByCopy : std::false_type {};

template <typename T>
struct ContainerElementPolicyDefault {
    static constexpr bool kTriviallyRelocatable = std::is_trivially_copyable_v<T>;

    static void ConstructDefault(T* first, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            ::new (static_cast<void*>(first + i)) T();
        }
    }
    static void CopyConstruct(T* destination, const T* source, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            ::new (static_cast<void*>(destination + i)) T(source[i]);
        }
    }
    static void Relocate(T* destination, T* source, int32_t count) {
        if constexpr (kTriviallyRelocatable) {
            if (count > 0) {
                std::memcpy(static_cast<void*>(destination), static_cast<const void*>(source),
                            static_cast<std::size_t>(count) * sizeof(T));
            }
        } else {
            for (int32_t i = 0; i < count; ++i) {
                ::new (static_cast<void*>(destination + i)) T(std::move(source[i]));
                source[i].~T();
            }
        }
    }
    static void Destroy(T* first, int32_t count) {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (int32_t i = 0; i < count; ++i) {
                first[i].~T();
            }
        }
    }
    static void Assign(T& target, const T& source) {
        if (&target != &source) {
            target = source;
        }
    }
    static void MoveAssign(T& target, T& source) { target = std::move(source); }
    static void AssignDefault(T& target) {
        if constexpr (ContainerResetsByCopy<T>::value) {
            const T fresh{};
            target = fresh;
        } else {
            target = T();
        }
    }
    // The element type's description; null for a type without a registered name, whose
    // containers are engine-internal and never reflected.
    static MetaClassDescription* GetDescription() {
        if constexpr (HasTypeName<T>) {
            return GetMetaClassDescription<T>();
        } else {
            return nullptr;
        }
    }
};

template <typename T>
struct ContainerElementPolicy : ContainerElementPolicyDefault<T> {};

// Every Ptr<T> element is described as Ptr<PtrBase>.
template <typename T>
struct ContainerElementPolicy<Ptr<T>> : ContainerElementPolicyDefault<Ptr<T>> {
    static MetaClassDescription* GetDescription() { return GetMetaClassDescription<Ptr<PtrBase>>(); }
};

// The data's 32-bit unsigned long is, inside containers, the 32-bit unsigned integer: keys and
// elements take the "uint32" description, with its text form, comparison and checksum (the
// compiler type's own description only serializes). A map keyed by it names its entries by
// the decimal key and folds its keys into its checksum.
template <>
struct ContainerElementPolicy<ULong32> : ContainerElementPolicyDefault<ULong32> {
    static MetaClassDescription* GetDescription() { return GetMetaClassDescription<uint32_t>(); }
};

// A colour element made without a value is opaque black, as a colour made through its
// description is.
template <>
struct ContainerElementPolicy<Color> : ContainerElementPolicyDefault<Color> {
    static constexpr Color kDefault{0.0f, 0.0f, 0.0f, 1.0f};
    static void ConstructDefault(Color* first, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            ::new (static_cast<void*>(first + i)) Color(kDefault);
        }
    }
    static void AssignDefault(Color& target) { target = kDefault; }
};

namespace ContainerElementDetail {

template <typename T>
struct Erased {
    using Policy = ContainerElementPolicy<T>;
    static void ConstructDefault(void* first, int32_t count) {
        Policy::ConstructDefault(static_cast<T*>(first), count);
    }
    static void CopyConstruct(void* destination, const void* source, int32_t count) {
        Policy::CopyConstruct(static_cast<T*>(destination), static_cast<const T*>(source), count);
    }
    static void Relocate(void* destination, void* source, int32_t count) {
        Policy::Relocate(static_cast<T*>(destination), static_cast<T*>(source), count);
    }
    static void Destroy(void* first, int32_t count) { Policy::Destroy(static_cast<T*>(first), count); }
    static void Assign(void* target, const void* source) {
        Policy::Assign(*static_cast<T*>(target), *static_cast<const T*>(source));
    }
    static void MoveAssign(void* target, void* source) {
        Policy::MoveAssign(*static_cast<T*>(target), *static_cast<T*>(source));
    }
    static void AssignDefault(void* target) { Policy::AssignDefault(*static_cast<T*>(target)); }
    static MetaClassDescription* GetDescription() { return Policy::GetDescription(); }
};

} // namespace ContainerElementDetail

// The type-erased table of T, one per element type.
template <typename T>
inline constexpr ContainerElementOps kContainerElementOps = {
    static_cast<uint32_t>(sizeof(T)),
    static_cast<uint32_t>(alignof(T)),
    ContainerElementPolicy<T>::kTriviallyRelocatable,
    &ContainerElementDetail::Erased<T>::ConstructDefault,
    &ContainerElementDetail::Erased<T>::CopyConstruct,
    &ContainerElementDetail::Erased<T>::Relocate,
    &ContainerElementDetail::Erased<T>::Destroy,
    &ContainerElementDetail::Erased<T>::Assign,
    &ContainerElementDetail::Erased<T>::MoveAssign,
    &ContainerElementDetail::Erased<T>::AssignDefault,
    &ContainerElementDetail::Erased<T>::GetDescription,
};
