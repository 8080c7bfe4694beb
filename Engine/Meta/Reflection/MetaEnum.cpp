// Operations shared by every enumeration wrapper, value-name linking and script enumerations.
// The operations find the value through the description's first member (mVal): its offset and
// its value-name list.
#include "Meta/Reflection/MetaEnum.h"

#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaDefaultOperations.h"

#include <cstring>

namespace {

// mVal is an enumeration of 4 bytes, not an int32_t object: copied, never aliased.
int32_t ReadValue(const void* object, const MetaMemberDescription* valueMember) {
    int32_t value = 0;
    std::memcpy(&value, static_cast<const char*>(object) + valueMember->mOffset, sizeof(value));
    return value;
}
void WriteValue(void* object, const MetaMemberDescription* valueMember, int32_t value) {
    std::memcpy(static_cast<char*>(object) + valueMember->mOffset, &value, sizeof(value));
}

// The caller owns the result and must release it with delete[]. The length leaves out the
// terminator, which is added here, so text need not be zero-terminated at that point.
char* CopyText(const char* text, std::size_t length) {
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

constexpr const char kScriptEnumPrefix[] = "ScriptEnum:";
constexpr uint32_t kScriptEnumFlags = MetaFlag_SimpleValue | MetaFlag_Enumerated | MetaFlag_ScriptEnum |
                                      MetaFlag_Internal | MetaFlag_Enumeration;

} // namespace

void EnumBase::DescribeMeta(MetaClassBuilder<EnumBase>& meta) {
    meta.Flags(MetaFlag_NotSerialized | MetaFlag_Hidden).DefaultObjectFunctions();
}

namespace MetaEnum {

int32_t ConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                    void* userData) {
    const MetaConvertFromInfo& info = *static_cast<const MetaConvertFromInfo*>(userData);
    const MetaMemberDescription* value = description->mpFirstMember;
    // Both null tests come before the source is read. A null source also takes the fallback, which
    // answers with MetaOpResult_Error and leaves the object alone. The int32 source is recognised
    // by the address of its description, not by name.
    if (value == nullptr || info.mpFrom == nullptr ||
        info.mpFromDescription != GetMetaClassDescription<int32_t>()) {
        return Meta::DefaultConvertFrom(object, description, member, userData);
    }
    WriteValue(object, value, *static_cast<const int32_t*>(info.mpFrom));
    return MetaOpResult_Succeed;
}

// userData is only read here, while ToString writes through it; both expect a String.
int32_t FromString(void* object, MetaClassDescription* description, MetaMemberDescription*, void* userData) {
    const String& text = *static_cast<const String*>(userData);
    const MetaMemberDescription* value = description->mpFirstMember;
    if (value == nullptr) {
        return MetaOpResult_Error;
    }
    for (const MetaEnumDescription* name = value->mpEnumDescriptions; name != nullptr; name = name->mpNext) {
        // The length test comes first so that memcmp stays inside the name. It also rejects a text
        // with an embedded zero: 5 bytes "Box\0x" do not match "Box", whose strlen is 3.
        if (std::strlen(name->mpName) == text.length() &&
            std::memcmp(name->mpName, text.data(), text.length()) == 0) {
            WriteValue(object, value, name->mValue);
            return MetaOpResult_Succeed;
        }
    }
    return MetaOpResult_Error;
}

int32_t ToString(void* object, MetaClassDescription* description, MetaMemberDescription*, void* userData) {
    const MetaMemberDescription* value = description->mpFirstMember;
    if (value == nullptr) {
        return MetaOpResult_Error;
    }
    const int32_t current = ReadValue(object, value);
    for (const MetaEnumDescription* name = value->mpEnumDescriptions; name != nullptr; name = name->mpNext) {
        // With rows {"A", 1} and {"B", 1} the list runs B, A, so value 1 gives "B", although
        // FromString accepts both names.
        if (name->mValue == current) {
            *static_cast<String*>(userData) = name->mpName;
            return MetaOpResult_Succeed;
        }
    }
    return MetaOpResult_Error;
}

int32_t Equivalence(void* object, MetaClassDescription* description, MetaMemberDescription*, void* userData) {
    MetaEquivalence* record = static_cast<MetaEquivalence*>(userData);
    const MetaMemberDescription* value = description->mpFirstMember;
    // One member description supplies the offset for both objects, so mpOther must be of the same
    // class as object. A class without a member compares unequal, and neither object is read.
    record->mbEqual = value != nullptr && ReadValue(object, value) == ReadValue(record->mpOther, value);
    return MetaOpResult_Succeed;
}

// The member keeps pointers into records, so that array must live as long as the description and
// hold at least count entries.
void LinkValueNames(MetaMemberDescription& member, const MetaEnumValue* table, MetaEnumDescription* records,
                    std::size_t count) {
    member.mFlags |= MetaMemberFlag_EnumValues;
    // The head must be cleared before a refill. Otherwise records[0] would link to the old head,
    // the last entry of the same array, and walks over the list would never end.
    member.mpEnumDescriptions = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        // The record takes the old head as its next before the head moves to it. Rows a, b, c
        // therefore end up as c, b, a.
        records[i] = MetaEnumDescription{table[i].mpName, 0, table[i].mValue, member.mpEnumDescriptions};
        member.mpEnumDescriptions = &records[i];
    }
}

// The lifetime and relinking rules of LinkValueNames hold here too, but the list hangs on
// mpFlagDescriptions.
void LinkFlagNames(MetaMemberDescription& member, const MetaFlagValue* table, MetaFlagDescription* records,
                   std::size_t count) {
    member.mFlags |= MetaMemberFlag_FlagValues;
    member.mpFlagDescriptions = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        records[i] = MetaFlagDescription{table[i].mpName, table[i].mMask, member.mpFlagDescriptions};
        member.mpFlagDescriptions = &records[i];
    }
}

MetaClassDescription* FindOrCreateScriptEnum(const char* scriptName) {
    if (scriptName == nullptr || scriptName[0] == 0) {
        return nullptr;
    }
    // sizeof counts the terminating zero, so one is taken off: the prefix is 11 characters.
    const std::size_t prefixLength = sizeof(kScriptEnumPrefix) - 1;
    const std::size_t nameLength = std::strlen(scriptName);
    String fullName(kScriptEnumPrefix);
    fullName.Append(scriptName, nameLength);
    // Looked up by the normalised name, which is what a registered description is hashed by.
    if (MetaClassDescription* existing = MetaClassDescription::FindByTypeSymbol(
            Symbol(MetaClassDescription::NormalizeTypeName(fullName.c_str())));
        existing != nullptr) {
        return existing;
    }

    // This array outlives the call, unlike fullName, which serves only the lookup. For "Foo" it
    // takes 11 + 3 + 1 = 15 bytes, and the second copy brings the terminator along.
    char* typeName = new char[prefixLength + nameLength + 1];
    std::memcpy(typeName, kScriptEnumPrefix, prefixLength);
    std::memcpy(typeName + prefixLength, scriptName, nameLength + 1);

    MetaClassDescription* description = new MetaClassDescription();
    MetaClassDescription::Initialize(description, typeName);
    // An object of a script enumeration is a plain String holding the current text, so size and
    // object functions must both come from String.
    description->mClassSize = static_cast<uint32_t>(sizeof(String));
    description->mpObjectFunctions = &MetaObjectFunctionsFor<String>::kTable;
    // The store replaces the whole flag word instead of adding bits to it.
    description->mFlags.store(kScriptEnumFlags, std::memory_order_relaxed);

    MetaMemberDescription* member = new MetaMemberDescription();
    // The name is a heap copy because names of script enumerations are deleted at shutdown, which
    // a literal would not survive.
    member->mpName = CopyText("mCurValue", std::strlen("mCurValue"));
    member->mOffset = 0;
    member->mFlags = MetaMemberFlag_ScriptEnumValues | MetaMemberFlag_Internal;
    member->mpMemberType = GetMetaClassDescription<String>();
    MetaClassDescription::AppendMember(description, member);

    // Registration comes last, so a lookup that finds the description also finds its size, flags
    // and member filled in.
    MetaClassDescription::Register(description);
    return description;
}

bool AddScriptEnumValue(MetaClassDescription* description, const char* text) {
    // The flag test keeps heap records out of the lists of enumeration wrappers, whose records are
    // static. The null test must stay ahead of GetFlags.
    if (description == nullptr || text == nullptr || (description->GetFlags() & MetaFlag_ScriptEnum) == 0 ||
        description->mpFirstMember == nullptr) {
        return false;
    }
    MetaMemberDescription* member = description->mpFirstMember;
    for (const MetaEnumDescription* name = member->mpEnumDescriptions; name != nullptr; name = name->mpNext) {
        if (std::strcmp(name->mpName, text) == 0) {
            // True means that the text is listed, not that it was added by this call.
            return true;
        }
    }
    MetaEnumDescription* record = new MetaEnumDescription();
    // The text is copied, so the caller may free its own afterwards.
    record->mpName = CopyText(text, std::strlen(text));
    record->mFlags = MetaEnumDescription::kFlagInternal;
    record->mpNext = member->mpEnumDescriptions;
    member->mpEnumDescriptions = record;
    return true;
}

} // namespace MetaEnum
