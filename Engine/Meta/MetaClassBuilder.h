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

#include "Meta/MetaClassDescription.h"
#include "Meta/MetaIntrinsic.h" // the intrinsic fillers, seen wherever a getter is used
#include "Meta/TypeName.h"

#include <bit>
#include <cstddef>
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
// without naming or registering it (for getters that share one type's content).
template <typename T>
void InitMetaClassDescription(MetaClassDescription& description);

namespace MetaDetail {

// Builds T's description: name, size, then its filler.
template <typename T>
void BuildDescription(MetaClassDescription& description) {
    MetaClassDescription::InitializeFromTypeInfo(&description, GetTypeName<T>());
    description.mClassSize = static_cast<uint32_t>(sizeof(T));
    InitMetaClassDescription<T>(description);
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

// The usual object functions of T: New allocates with the engine heap (null when allocation
// fails or T is abstract), Construct default-constructs, CopyConstruct copies, Delete and
// Destroy run the destructor. Entries T cannot support are null.
template <typename T>
struct MetaObjectFunctionsFor {
    static void* New() {
        if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
            return new T();
        } else {
            return nullptr;
        }
    }
    static void Delete(void* object) { delete static_cast<T*>(object); }
    static void Construct(void* storage) {
        if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
            ::new (storage) T();
        }
    }
    static void CopyConstruct(void* destination, const void* source) {
        if constexpr (std::is_copy_constructible_v<T> && !std::is_abstract_v<T>) {
            ::new (destination) T(*static_cast<const T*>(source));
        }
    }
    static void Destroy(void* object) { static_cast<T*>(object)->~T(); }

    static constexpr MetaObjectFunctions kTable = {&New,           &Delete,  &Construct,
                                                   &CopyConstruct, &Destroy, nullptr};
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
void InitMetaClassDescription(MetaClassDescription& description) {
    MetaClassBuilder<T> builder(description);
    MetaClassFiller<T>::Fill(builder);
}
