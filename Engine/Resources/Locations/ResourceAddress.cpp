/*
 * Builds hashed addresses from text, names and parsed address strings, classifies them and derives
 * child and container addresses. Text goes through ResourceAddressString, which does the parsing,
 * and then InitFromAddressString, which keeps scheme and parent but reduces the name to its hash.
 * MakeChild, MakeChildString and MakeContainer intern this address before storing it as a parent,
 * because parents are compared by pointer. ToString follows the parent chain recursively and
 * prints hashes, since the name text is gone by then.
 */
#include "Resources/Locations/ResourceAddress.h"

#include "Resources/Locations/ResourceAddressString.h"
#include "Resources/Locations/ResourceAddressTable.h"

namespace {

// Indexed by scheme; the parser looks up entries 1 to 10.
constexpr const char* kSchemeTexts[kResourceSchemeCount] = {
    "", "locator", "file", "http", "logical", "cvcache", "cvarch", "bundle", "winexe", "ps3save", "memory",
};

// Guards both a table index and a shift count; scheme is signed and comes from callers, so the
// lower bound matters as much as the upper.
bool IsSchemeInTable(int32_t scheme) {
    return scheme >= 0 && scheme < kResourceSchemeCount;
}

// Appends the decimal digits of value. Formatted on the stack rather than in the thread's
// number ring, so that threads without an engine context print digits too.
void AppendDecimal(String& out, uint64_t value) {
    // The largest 64-bit value, 18446744073709551615, has exactly 20 digits.
    char digits[20];
    int count = 0;
    do {
        // Digits come out lowest first, so the buffer fills from its end: 507 puts '7' at 19, '0'
        // at 18 and '5' at 17, and the append starts at 17 with count 3. The do-while makes 0
        // print as one digit.
        digits[sizeof(digits) - 1 - count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    out.Append(digits + sizeof(digits) - count, static_cast<uint64_t>(count));
}

} // namespace

const char* GetResourceSchemeText(int32_t scheme) {
    return IsSchemeInTable(scheme) ? kSchemeTexts[scheme] : "";
}

int32_t FindResourceScheme(std::string_view text) {
    for (int32_t scheme = 1; scheme < kResourceSchemeCount; ++scheme) {
        if (text == kSchemeTexts[scheme]) {
            return scheme;
        }
    }
    return eResourceScheme_None;
}

// The table test must come first, as shifting by a negative or too large count is undefined. For
// scheme 5, 0x623 >> 5 is 0x31, whose low bit is set; for scheme 6 it is 0x18, whose low bit is
// clear.
bool IsSelfContainedResourceScheme(int32_t scheme) {
    return IsSchemeInTable(scheme) && ((kResourceSelfContainedSchemeMask >> scheme) & 1u) != 0;
}

bool IsValidResourceName(std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '!':
        case '*':
        case '/':
        case '<':
        case '>':
        case '?':
            return false;
        default:
            break;
        }
    }
    return true;
}

void ResourceAddress::InitFromString(const String& text) {
    InitFromAddressString(ResourceAddressString(text));
}

void ResourceAddress::InitFromText(const char* text) {
    InitFromAddressString(ResourceAddressString(text));
}

void ResourceAddress::InitFromStringWithMode(const String& text, int32_t defaultScheme) {
    InitFromAddressString(ResourceAddressString(text, defaultScheme));
}

void ResourceAddress::InitFromTextWithMode(const char* text, int32_t defaultScheme) {
    InitFromAddressString(ResourceAddressString(text, defaultScheme));
}

void ResourceAddress::InitFromName(Symbol name) {
    *this = ResourceAddress(eResourceScheme_Locator, name, nullptr);
}

void ResourceAddress::InitFromNameAndScheme(Symbol name, int32_t scheme) {
    *this = ResourceAddress(scheme, name, nullptr);
}

// The parent pointer is copied as it is, so it must already be null or interned; the parser
// interns the parents it hands out.
void ResourceAddress::InitFromAddressString(const ResourceAddressString& address) {
    *this = ResourceAddress(address.mScheme, Symbol(address.mName), address.mpParent);
}

Symbol ResourceAddress::GetResourceName() const {
    if (IsSelfContainedResourceScheme(mScheme) || mpParent != nullptr) {
        return mName;
    }
    return Symbol::EmptySymbol;
}

// A file inside a directory has both a name and a parent, as does an archive member, so neither
// passes; MakeChild therefore refuses to put a child directly under them.
bool ResourceAddress::IsContainerAddress() const {
    switch (mScheme) {
    case eResourceScheme_File:
    case eResourceScheme_WinExe:
    case eResourceScheme_PS3Save:
        return !mName.IsEmpty() && mpParent == nullptr;
    case eResourceScheme_CVArch:
    case eResourceScheme_Bundle:
        return mName.IsEmpty() && mpParent != nullptr;
    default:
        return false;
    }
}

// The whole chain counts: an archive whose file is known only by a "locator" address is not
// concrete, although its own scheme is "cvarch".
bool ResourceAddress::IsConcrete() const {
    for (const ResourceAddress* address = this; address != nullptr; address = address->mpParent) {
        if (address->mScheme == eResourceScheme_Locator || address->mScheme == eResourceScheme_Logical) {
            return false;
        }
    }
    return true;
}

ResourceAddress ResourceAddress::MakeChild(Symbol name) const {
    if (!IsContainerAddress()) {
        return EmptyAddress;
    }
    // The child stores the pointer that Intern returns, not this, which may be a temporary that
    // dies before the child.
    return ResourceAddress(mScheme, name, ResourceAddressTable::Intern(*this));
}

ResourceAddressString ResourceAddress::MakeChildString(const String& name) const {
    if (!IsContainerAddress()) {
        return ResourceAddressString::EmptyAddressString();
    }
    return ResourceAddressString(mScheme, name, ResourceAddressTable::Intern(*this));
}

// Takes any non-empty address, not just containers, and does not check scheme; the result passes
// IsContainerAddress only for "cvarch" and "bundle".
ResourceAddress ResourceAddress::MakeContainer(int32_t scheme) const {
    if (!IsNonEmpty()) {
        return EmptyAddress;
    }
    return ResourceAddress(scheme, Symbol::EmptySymbol, ResourceAddressTable::Intern(*this));
}

// With hashes 12, 34 and 56: directory {2, 12, null} prints "file:12", a file 34 in it
// "file:1234", an archive made from that file "cvarch:file:1234", and its member 56
// "cvarch:file:1234!56".
String ResourceAddress::ToString() const {
    if (mScheme < eResourceScheme_Locator || mScheme >= kResourceSchemeCount) {
        return String();
    }
    String out;
    if (IsSelfContainedResourceScheme(mScheme) || mpParent == nullptr) {
        out.Append(kSchemeTexts[mScheme]);
        out.Append(':');
        AppendDecimal(out, mName.GetCRC());
        return out;
    }
    out = mpParent->ToString();
    if (mName.IsEmpty()) {
        // A container: the scheme wraps the address of what it is made from.
        return kSchemeTexts[mScheme] + (':' + out);
    }
    // A file name follows its directory directly, and so does a name under a logical
    // location whose parent is a directory or location; members of archives, bundles and
    // executables are set off by '!'.
    const int32_t joinScheme = mScheme == eResourceScheme_Logical ? mpParent->mScheme : mScheme;
    if (joinScheme != eResourceScheme_File && joinScheme != eResourceScheme_Http &&
        joinScheme != eResourceScheme_Logical) {
        out.Append('!');
    }
    AppendDecimal(out, mName.GetCRC());
    return out;
}

void ResourceAddress::Validate() const {
    ENGINE_VALIDATE_CHECK(mpParent == nullptr || ResourceAddressTable::Contains(mpParent),
                          "an address's parent is null or interned");
}
