// GetMetaClassDescription<T> and the builder that fills descriptions from pointers to members.
//
// A described class says what its description holds in one place: either a static member
//     static void DescribeMeta(MetaClassBuilder<Foo>& meta) {
//         meta.Flags(MetaFlag_NoBlock).Extension("foo").DefaultObjectFunctions()
//             .Base<FooBase>()
//             .Member<&Foo::mName>("mName")
//             .Operation<MetaOperation_ToString, &Foo::MetaToString>();
//     }
// or, for types that cannot carry one (templates of other subsystems, enumerations), a
// specialisation of MetaClassFiller<T>. Member types are deduced from the member pointers and
// their descriptions come from their own getters, so building one class builds every class it
// reaches. Names come from TypeName<T>.
//
// Every record the builder links (members, base parts, operations) is a static object owned by
// the template instantiation that names it, so building allocates nothing; the records return
// to zero at registry shutdown and are filled again when the class is built again.
//
// Threads: builders run under the build lock (MetaClassDescription::BuildOnce); getters may be
// called from any thread.
#pragma once

#include "Core/Delegate/FunctionBase.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaIntrinsic.h" // the intrinsic fillers, seen wherever a getter is used
#include "Meta/Reflection/TypeName.h"

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

template <typename T>
class MetaClassBuilder;

// What a type's description holds beyond name and size. The default calls T::DescribeMeta when
// T has one; pointers, arithmetic types and enumerations without one are described by name and
// size alone.
template <typename T>
struct MetaClassFiller {
    static void Fill(MetaClassBuilder<T>& builder) {
        if constexpr (requires { T::DescribeMeta(builder); }) {
            T::DescribeMeta(builder);
        } else {
            static_assert(std::is_pointer_v<T> || std::is_arithmetic_v<T> || std::is_enum_v<T>,
                          "a described class needs DescribeMeta or a MetaClassFiller specialisation");
        }
    }
};

// Fills description with T's object functions, extension, flags, operations and members,
// without naming or registering it (for getters that share one type's content), and returns
// it.
template <typename T>
MetaClassDescription& InitMetaClassDescription(MetaClassDescription& description);

template <typename T>
MetaClassDescription* GetMetaClassDescription();

namespace MetaDetail {

// Builds T's description: name, size, then its filler; delegates taking a T learn it too.
template <typename T>
void BuildDescription(MetaClassDescription& description) {
    MetaClassDescription::InitializeFromTypeInfo(&description, GetTypeName<T>());
    description.mClassSize = static_cast<uint32_t>(sizeof(T));
    InitMetaClassDescription<T>(description);
    DelegateArgumentDescription<T>::Install(&GetMetaClassDescription<T>);
}

// The static description of T: constant-initialised to zero, never destroyed.
template <typename T>
constinit MetaClassDescription gDescription{};

} // namespace MetaDetail

// The description of T, built on first use. Any thread; the built path is one acquire load.
template <typename T>
MetaClassDescription* GetMetaClassDescription() {
    MetaClassDescription& description = MetaDetail::gDescription<std::remove_cv_t<T>>;
    if (description.IsRegistered()) {
        return &description;
    }
    return MetaClassDescription::BuildOnce(description, &MetaDetail::BuildDescription<std::remove_cv_t<T>>);
}

// The largest alignment a type with default object functions may have; holders that know a
// value only by its description (PropertyValue) align its storage to its size's largest
// power-of-two factor, capped here.
inline constexpr uint64_t kMaxValueAlignment = 64;

namespace MetaDetail {

// Whether T brings its own allocation functions (a pooled class): its objects are then made and
// freed through T's operators, never the shared global forms below.
template <typename T>
inline constexpr bool
    kHasClassAllocation = (requires { T::operator new (std::size_t{}); }) ||
                          (requires { T::operator delete(static_cast<void*>(nullptr)); }) ||
                          (requires { T::operator delete (static_cast<void*>(nullptr), std::size_t{}); });

// The functions shared by every type whose work is the same.
// Destroy of a type with nothing to destroy.
inline void DestroyNothing(void*) {}
// Delete of a type with nothing to destroy: only the storage goes back to the global heap, with
// the alignment New took it with. Null is ignored.
template <std::size_t Alignment>
void FreeStorage(void* object) {
    if constexpr (Alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
        ::operator delete (object, std::align_val_t{Alignment});
    } else {
        ::operator delete(object);
    }
}
// CopyConstruct of a trivially copyable type: its bytes, which begin the copy's lifetime.
template <std::size_t Size>
void CopyBytes(void* destination, const void* source) {
    std::memcpy(destination, source, Size);
}

} // namespace MetaDetail

// The default object functions of T, one table per type; entries T cannot support are null
// (the description's wrappers then yield null or do nothing).
//   New: storage of T's size and alignment from the global heap (T's own operators for a pooled
//     class), then value-initialisation as Construct does; null when the storage cannot be had
//     (no constructor runs) and for a type that cannot be made (abstract, no default
//     constructor).
//   Construct: value-initialisation in caller storage. A type without a constructor of its own
//     is zero-filled and then its members are constructed; a type with one gets what it sets,
//     so such a type initialises every field (default member initialisers): no field may keep
//     what the storage held.
//   CopyConstruct: T's copy constructor into uninitialised caller storage; trivially copyable
//     types of one size share a byte copy.
//   Destroy: T's destructor in place. Types with nothing to destroy share one empty function;
//     a virtual destructor destroys the most-derived object, so a pointer to the object typed
//     as any described base may be passed with that base's table.
//   Delete: ignores null; otherwise destroys as Destroy does and frees the storage the way New
//     took it (a virtual destructor frees the whole most-derived object). Types with nothing to
//     destroy and no allocation functions of their own share a free per alignment.
//   CastToConcreteObject: only for types that report their dynamic class through
//     GetMetaObjectPointer() and GetObjectMetaClassDescription(); both are read before either
//     output is written.
// A virtual destructor cannot be reached through a void* without naming a class that declares
// it, and the offset of that class in T differs between hierarchies, so Delete and Destroy of
// polymorphic types are per type (each one virtual call).
template <typename T>
struct MetaObjectFunctionsFor {
    static_assert(alignof(T) <= kMaxValueAlignment, "described types align to at most kMaxValueAlignment");
    static constexpr bool kCanConstruct = std::is_default_constructible_v<T> && !std::is_abstract_v<T>;
    static constexpr bool kCanCopy = std::is_copy_constructible_v<T> && !std::is_abstract_v<T>;
    static constexpr bool kCanDestroy = std::is_destructible_v<T>;
    static constexpr bool kNothingToDestroy = std::is_trivially_destructible_v<T>;
    static constexpr bool kReportsDynamicClass = requires(T & object) {
        { object.GetMetaObjectPointer() } -> std::convertible_to<void*>;
        { object.GetObjectMetaClassDescription() } -> std::convertible_to<MetaClassDescription*>;
    };

    static void* New() {
        if constexpr (MetaDetail::kHasClassAllocation<T>) {
            static_assert(noexcept(T::operator new (std::size_t{})),
                          "a class allocation function reports exhaustion by returning null");
            return new T();
        } else {
            return new (std::nothrow) T();
        }
    }
    static void Delete(void* object) { delete static_cast<T*>(object); }
    static void Construct(void* storage) { ::new (storage) T(); }
    static void CopyConstruct(void* destination, const void* source) {
        ::new (destination) T(*static_cast<const T*>(source));
    }
    static void Destroy(void* object) { static_cast<T*>(object)->~T(); }
    static void CastToConcreteObject(void*& object, MetaClassDescription*& description) {
        T* typed = static_cast<T*>(object);
        void* complete = typed->GetMetaObjectPointer();
        MetaClassDescription* concrete = typed->GetObjectMetaClassDescription();
        description = concrete;
        object = complete;
    }

    static constexpr MetaObjectFunctions MakeTable() {
        MetaObjectFunctions table{};
        if constexpr (kCanConstruct) {
            table.mpNew = &New;
            table.mpConstruct = &Construct;
        }
        if constexpr (kCanCopy) {
            if constexpr (std::is_trivially_copyable_v<T>) {
                table.mpCopyConstruct = &MetaDetail::CopyBytes<sizeof(T)>;
            } else {
                table.mpCopyConstruct = &CopyConstruct;
            }
        }
        if constexpr (kCanDestroy) {
            if constexpr (kNothingToDestroy) {
                table.mpDestroy = &MetaDetail::DestroyNothing;
            } else {
                table.mpDestroy = &Destroy;
            }
            if constexpr (kNothingToDestroy && !MetaDetail::kHasClassAllocation<T>) {
                table.mpDelete = &MetaDetail::FreeStorage<alignof(T)>;
            } else {
                table.mpDelete = &Delete;
            }
        }
        if constexpr (kReportsDynamicClass) {
            table.mpCastToConcreteObject = &CastToConcreteObject;
        }
        return table;
    }
    static constexpr MetaObjectFunctions kTable = MakeTable();
};

// The default object functions of T, except that New and Construct make a copy of Initial
// rather than T(): for a value type whose described starting value is not its C++ default
// (New gives null when the storage cannot be had). No cast.
template <typename T, const T& Initial>
struct MetaObjectFunctionsStartingAt {
    static void* New() { return new (std::nothrow) T(Initial); }
    static void Construct(void* storage) { ::new (storage) T(Initial); }

    static constexpr MetaObjectFunctions kTable = {
        &New,
        MetaObjectFunctionsFor<T>::kTable.mpDelete,
        &Construct,
        MetaObjectFunctionsFor<T>::kTable.mpCopyConstruct,
        MetaObjectFunctionsFor<T>::kTable.mpDestroy,
        nullptr,
    };
};

namespace MetaDetail {

template <typename MemberPointer>
struct MemberPointerTraits;
template <typename Class, typename Member>
struct MemberPointerTraits<Member Class::*> {
    using ClassType = Class;
    using MemberType = Member;
};

// The offset a data-member pointer holds. On the Itanium C++ ABI (every Linux compiler) a
// data-member pointer is its byte offset as a ptrdiff_t; converting it to Owner's member
// pointer first adds the offset of the base class that declares the member.
template <typename Owner, auto MemberPtr>
int64_t MemberOffset() {
    using Traits = MemberPointerTraits<decltype(MemberPtr)>;
    using Pointer = typename Traits::MemberType Owner::*;
    static_assert(sizeof(Pointer) == sizeof(std::ptrdiff_t), "data-member pointers are offsets");
    return static_cast<int64_t>(std::bit_cast<std::ptrdiff_t>(static_cast<Pointer>(MemberPtr)));
}

// The offset of the Base part in a Derived object (non-virtual bases only). Computed on an
// address where no object lives, which only pointer arithmetic touches.
template <typename Derived, typename Base>
__attribute__((no_sanitize("undefined"))) int64_t BaseOffset() {
    static_assert(std::is_base_of_v<Base, Derived>, "Base must be a base class of the described class");
    constexpr std::uintptr_t kProbe = 0x10000;
    Derived* derived = reinterpret_cast<Derived*>(kProbe);
    return static_cast<int64_t>(reinterpret_cast<std::uintptr_t>(static_cast<Base*>(derived)) - kProbe);
}

// Static records, one per owner and member (or base, or operation).
template <typename Owner, auto MemberPtr, typename Described>
constinit MetaMemberDescription gMemberRecord{};
template <typename Owner, typename Base>
constinit MetaMemberDescription gBaseRecord{};
template <typename Owner, int32_t Id, MetaOperation Function>
constinit MetaOperationDescription gOperationRecord{};

// "Baseclass_" followed by the base's registered name.
template <typename Base>
inline constexpr auto kBaseMemberName = ConcatTypeNameTexts(MakeTypeNameText("Baseclass_"),
                                                            TypeName<Base>::kName);

} // namespace MetaDetail

template <typename T>
class MetaClassBuilder {
public:
    explicit MetaClassBuilder(MetaClassDescription& description) : mDescription(description) {}
    MetaClassBuilder(const MetaClassBuilder&) = delete;
    MetaClassBuilder& operator=(const MetaClassBuilder&) = delete;

    MetaClassDescription& GetDescription() { return mDescription; }

    // Renames the description (intrinsics are registered as "int32", "float" ...); name has
    // static lifetime.
    MetaClassBuilder& Name(const char* name) {
        MetaClassDescription::Initialize(&mDescription, name);
        return *this;
    }
    // Adds class flags (MetaClassFlag bits other than MetaFlag_Registered).
    MetaClassBuilder& Flags(uint32_t flags) {
        mDescription.mFlags.fetch_or(flags & ~static_cast<uint32_t>(MetaFlag_Registered),
                                     std::memory_order_relaxed);
        return *this;
    }
    // The resource file extension without its dot; static lifetime.
    MetaClassBuilder& Extension(const char* extension) {
        mDescription.mpExtension = extension;
        return *this;
    }
    MetaClassBuilder& ObjectFunctions(const MetaObjectFunctions* table) {
        mDescription.mpObjectFunctions = table;
        return *this;
    }
    MetaClassBuilder& DefaultObjectFunctions() { return ObjectFunctions(&MetaObjectFunctionsFor<T>::kTable); }
    // A handle class: Resource is the class of the resources it refers to.
    template <typename Resource>
    MetaClassBuilder& HandleResource() {
        mDescription.mpHandleResourceGetter = &GetMetaClassDescription<Resource>;
        return *this;
    }

    // A data member, described by its own type.
    template <auto MemberPtr>
    MetaClassBuilder& Member(const char* name, uint32_t flags = 0) {
        using MemberType = typename MetaDetail::MemberPointerTraits<decltype(MemberPtr)>::MemberType;
        return MemberAs<MemberType, MemberPtr>(name, flags);
    }
    // A data member described as another type of the same size (an enumeration as its wrapper,
    // a uint32_t as ULong32 ...).
    template <typename Described, auto MemberPtr>
    MetaClassBuilder& MemberAs(const char* name, uint32_t flags = 0) {
        using MemberType = typename MetaDetail::MemberPointerTraits<decltype(MemberPtr)>::MemberType;
        static_assert(sizeof(Described) == sizeof(MemberType), "a member is described by a type of its size");
        return Link(MetaDetail::gMemberRecord<T, MemberPtr, Described>, name,
                    MetaDetail::MemberOffset<T, MemberPtr>(), flags, GetMetaClassDescription<Described>());
    }
    // The part of base class Base, listed as "Baseclass_<name of Base>" with MetaMemberFlag_BaseClass.
    template <typename BaseType>
    MetaClassBuilder& Base(uint32_t flags = 0) {
        return Link(MetaDetail::gBaseRecord<T, BaseType>, MetaDetail::kBaseMemberName<BaseType>.c_str(),
                    MetaDetail::BaseOffset<T, BaseType>(), flags | MetaMemberFlag_BaseClass,
                    GetMetaClassDescription<BaseType>());
    }
    // A member at a given offset whose record the caller owns (members that no member pointer
    // reaches, such as a container's counts).
    template <typename Described>
    MetaClassBuilder& MemberAt(MetaMemberDescription& record, const char* name, int64_t offset,
                               uint32_t flags = 0) {
        return Link(record, name, offset, flags, GetMetaClassDescription<Described>());
    }

    // Installs Function under Id (the first installation of an id wins).
    template <int32_t Id, MetaOperation Function>
    MetaClassBuilder& Operation() {
        MetaOperationDescription& record = MetaDetail::gOperationRecord<T, Id, Function>;
        record.mId = Id;
        record.mpFunction = Function;
        MetaClassDescription::InstallOperation(&mDescription, &record);
        return *this;
    }

private:
    MetaClassBuilder& Link(MetaMemberDescription& record, const char* name, int64_t offset, uint32_t flags,
                           MetaClassDescription* memberType) {
        record.mpName = name;
        record.mOffset = offset;
        record.mFlags = flags;
        record.mpEnumDescriptions = nullptr;
        record.mpMemberType = memberType;
        MetaClassDescription::AppendMember(&mDescription, &record);
        return *this;
    }

    MetaClassDescription& mDescription;
};

template <typename T>
MetaClassDescription& InitMetaClassDescription(MetaClassDescription& description) {
    MetaClassBuilder<T> builder(description);
    MetaClassFiller<T>::Fill(builder);
    return description;
}
