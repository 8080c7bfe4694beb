// TypeName<T>: the registered name of a C++ type, composed at compile time. Files store the
// Symbol of this name (see MetaClassDescription), so it must be spelled exactly as the data
// expects, which is the normalised spelling of another platform's compiler: no "class ",
// "struct ", "enum ", "std::" and no blanks; template arguments joined by "," without blanks;
// pointers as "T*__ptr64" and const as a "const" suffix ("MetaClassDescriptionconst*__ptr64");
// int, unsignedint, short, char, unsignedchar, __int64, unsigned__int64, a 32-bit long.
//
// The name is never taken from typeid. It is built by structure:
//   - fundamental types, pointers and const here;
//   - a class names itself with ENGINE_TYPE_NAME(Skeleton::Entry) (or ENGINE_TYPE_NAME_AS
//     where the stored name differs from the C++ spelling), at global scope;
//   - a class template names itself once with ENGINE_TEMPLATE_TYPE_NAME(DCArray) (type
//     parameters only), ENGINE_TYPE_VALUE_TEMPLATE_TYPE_NAME(SArray) (a type, then integers)
//     or ENGINE_VALUE_TEMPLATE_TYPE_NAME(BitSetBase) (integers only); every instantiation then
//     composes its arguments' names ("Map<Symbol,ResourceAddress,Symbol::CompareCRC>",
//     "SArray<int,3>");
//   - a class nested in a class template puts ENGINE_NESTED_TYPE_NAME(Enclosing, Name) in its
//     body ("ParticleBucketImpl<15>::ParticleEntry").
// A full specialisation of TypeName always wins over composition.
//
// Linux's long and unsigned long are 64-bit and spell as __int64 and unsigned__int64; the
// 32-bit long of the data is the distinct type Long32 / ULong32.
#pragma once

#include "Core/Symbol.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>

class String;
class MetaClassDescription;

// A zero-terminated text of known length, usable in constant expressions.
template <std::size_t N>
struct TypeNameText {
    static constexpr std::size_t kLength = N;
    char mText[N + 1] = {};

    constexpr const char* c_str() const { return mText; }
};

template <std::size_t N>
constexpr TypeNameText<N - 1> MakeTypeNameText(const char (&text)[N]) {
    TypeNameText<N - 1> result{};
    for (std::size_t i = 0; i + 1 < N; ++i) {
        result.mText[i] = text[i];
    }
    return result;
}

template <typename... Texts>
constexpr auto ConcatTypeNameTexts(const Texts&... parts) {
    TypeNameText<(Texts::kLength + ... + 0)> result{};
    std::size_t position = 0;
    auto append = [&](const auto& part) {
        for (std::size_t i = 0; i < part.kLength; ++i) {
            result.mText[position++] = part.mText[i];
        }
    };
    (append(parts), ...);
    return result;
}

// The decimal text of an integer template argument.
template <long long Value>
constexpr auto IntegerTypeNameText() {
    constexpr unsigned long long magnitude =
        Value < 0 ? 0ull - static_cast<unsigned long long>(Value) : static_cast<unsigned long long>(Value);
    constexpr std::size_t digits = [] {
        std::size_t count = 1;
        for (unsigned long long v = magnitude; v >= 10; v /= 10) {
            ++count;
        }
        return count;
    }();
    TypeNameText<digits + (Value < 0 ? 1 : 0)> result{};
    std::size_t end = result.kLength;
    unsigned long long v = magnitude;
    for (std::size_t i = 0; i < digits; ++i) {
        result.mText[--end] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    if (Value < 0) {
        result.mText[0] = '-';
    }
    return result;
}

// The one customisation point. Specialised below and by the macros; a type without a name
// leaves TypeName<T> incomplete, so using it fails to compile.
template <typename T, typename = void>
struct TypeName;

// Names of class templates by their parameter shape (see the macros).
template <template <typename...> class Template>
struct TypeTemplateName;
template <template <typename, auto...> class Template>
struct TypeValueTemplateName;
template <template <auto...> class Template>
struct ValueTemplateName;

template <typename T>
concept HasTypeName = requires {
    TypeName<T>::kName;
};

// The 32-bit long and unsigned long of the data (Linux's are 64-bit). Distinct types of the
// same size and order as int32_t and uint32_t.
enum class Long32 : int32_t {};
enum class ULong32 : uint32_t {};

#define ENGINE_TYPE_NAME_AS(Type, Name)                                                                      \
    template <>                                                                                              \
    struct TypeName<Type> {                                                                                  \
        static constexpr auto kName = MakeTypeNameText(Name);                                                \
    }
#define ENGINE_TYPE_NAME(Type) ENGINE_TYPE_NAME_AS(Type, #Type)

#define ENGINE_TEMPLATE_TYPE_NAME_AS(Template, Name)                                                         \
    template <>                                                                                              \
    struct TypeTemplateName<Template> {                                                                      \
        static constexpr auto kName = MakeTypeNameText(Name);                                                \
    }
#define ENGINE_TEMPLATE_TYPE_NAME(Template) ENGINE_TEMPLATE_TYPE_NAME_AS(Template, #Template)

#define ENGINE_TYPE_VALUE_TEMPLATE_TYPE_NAME_AS(Template, Name)                                              \
    template <>                                                                                              \
    struct TypeValueTemplateName<Template> {                                                                 \
        static constexpr auto kName = MakeTypeNameText(Name);                                                \
    }
#define ENGINE_TYPE_VALUE_TEMPLATE_TYPE_NAME(Template)                                                       \
    ENGINE_TYPE_VALUE_TEMPLATE_TYPE_NAME_AS(Template, #Template)

#define ENGINE_VALUE_TEMPLATE_TYPE_NAME_AS(Template, Name)                                                   \
    template <>                                                                                              \
    struct ValueTemplateName<Template> {                                                                     \
        static constexpr auto kName = MakeTypeNameText(Name);                                                \
    }
#define ENGINE_VALUE_TEMPLATE_TYPE_NAME(Template) ENGINE_VALUE_TEMPLATE_TYPE_NAME_AS(Template, #Template)

// Inside the body of a class nested in a class template. The self alias keeps classes derived
// from the nested one from inheriting its name.
#define ENGINE_NESTED_TYPE_NAME(Enclosing, Name)                                                             \
    using MetaTypeNameEnclosing = Enclosing;                                                                 \
    using MetaTypeNameSelf = Name;                                                                           \
    static constexpr auto kMetaNestedTypeName = MakeTypeNameText(#Name)

namespace TypeNameDetail {

template <typename First, typename... Rest>
constexpr auto JoinArguments() {
    return ConcatTypeNameTexts(TypeName<First>::kName,
                               ConcatTypeNameTexts(MakeTypeNameText(","), TypeName<Rest>::kName)...);
}

template <auto First, auto... Rest>
constexpr auto JoinValues() {
    return ConcatTypeNameTexts(
        IntegerTypeNameText<static_cast<long long>(First)>(),
        ConcatTypeNameTexts(MakeTypeNameText(","), IntegerTypeNameText<static_cast<long long>(Rest)>())...);
}

template <typename T>
concept NamedNested = requires {
    typename T::MetaTypeNameEnclosing;
    T::kMetaNestedTypeName;
}
&&std::is_same_v<typename T::MetaTypeNameSelf, T>;

} // namespace TypeNameDetail

// Fundamental types, spelled as the data spells them.
ENGINE_TYPE_NAME(void);
ENGINE_TYPE_NAME(bool);
ENGINE_TYPE_NAME(char);
ENGINE_TYPE_NAME_AS(signed char, "signedchar");
ENGINE_TYPE_NAME_AS(unsigned char, "unsignedchar");
ENGINE_TYPE_NAME(short);
ENGINE_TYPE_NAME_AS(unsigned short, "unsignedshort");
ENGINE_TYPE_NAME(int);
ENGINE_TYPE_NAME_AS(unsigned int, "unsignedint");
ENGINE_TYPE_NAME_AS(long, "__int64");
ENGINE_TYPE_NAME_AS(unsigned long, "unsigned__int64");
ENGINE_TYPE_NAME_AS(long long, "__int64");
ENGINE_TYPE_NAME_AS(unsigned long long, "unsigned__int64");
ENGINE_TYPE_NAME(float);
ENGINE_TYPE_NAME(double);
ENGINE_TYPE_NAME(wchar_t);
ENGINE_TYPE_NAME_AS(Long32, "long");
ENGINE_TYPE_NAME_AS(ULong32, "unsignedlong");

// The foundation types every description refers to.
ENGINE_TYPE_NAME(String);
ENGINE_TYPE_NAME(Symbol);
ENGINE_TYPE_NAME(Symbol::CompareCRC);
ENGINE_TYPE_NAME(MetaClassDescription);

// The standard ordering is spelled without its namespace.
ENGINE_TEMPLATE_TYPE_NAME_AS(std::less, "less");

template <typename T>
struct TypeName<const T, std::enable_if_t<HasTypeName<T>>> {
    static constexpr auto kName = ConcatTypeNameTexts(TypeName<T>::kName, MakeTypeNameText("const"));
};

template <typename T>
struct TypeName<T*, std::enable_if_t<HasTypeName<T>>> {
    static constexpr auto kName = ConcatTypeNameTexts(TypeName<T>::kName, MakeTypeNameText("*__ptr64"));
};

template <template <typename...> class Template, typename... Args>
struct TypeName<Template<Args...>,
                std::enable_if_t<(sizeof(TypeTemplateName<Template>) > 0) && (HasTypeName<Args> && ...)>> {
    static constexpr auto kName =
        ConcatTypeNameTexts(TypeTemplateName<Template>::kName, MakeTypeNameText("<"),
                            TypeNameDetail::JoinArguments<Args...>(), MakeTypeNameText(">"));
};

template <template <typename, auto...> class Template, typename Arg, auto... Values>
struct TypeName<Template<Arg, Values...>,
                std::enable_if_t<(sizeof(TypeValueTemplateName<Template>) > 0) && HasTypeName<Arg>>> {
    static constexpr auto kName = ConcatTypeNameTexts(
        TypeValueTemplateName<Template>::kName, MakeTypeNameText("<"), TypeName<Arg>::kName,
        ConcatTypeNameTexts(MakeTypeNameText(","), IntegerTypeNameText<static_cast<long long>(Values)>())...,
        MakeTypeNameText(">"));
};

template <template <auto...> class Template, auto... Values>
struct TypeName<Template<Values...>, std::enable_if_t<(sizeof(ValueTemplateName<Template>) > 0)>> {
    static constexpr auto kName =
        ConcatTypeNameTexts(ValueTemplateName<Template>::kName, MakeTypeNameText("<"),
                            TypeNameDetail::JoinValues<Values...>(), MakeTypeNameText(">"));
};

template <typename T>
struct TypeName<T, std::enable_if_t<TypeNameDetail::NamedNested<T>>> {
    static constexpr auto kName = ConcatTypeNameTexts(TypeName<typename T::MetaTypeNameEnclosing>::kName,
                                                      MakeTypeNameText("::"), T::kMetaNestedTypeName);
};

// The registered name of T as a zero-terminated text with static lifetime.
template <typename T>
constexpr const char* GetTypeName() {
    return TypeName<T>::kName.c_str();
}
