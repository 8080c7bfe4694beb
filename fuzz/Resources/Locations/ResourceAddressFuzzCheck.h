// The checks the resource-address fuzz target runs on every input, shared with the test that
// replays the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// Each input is parsed as an address text with several default schemes (two outside the
// table). The result must have one of the shapes the parser can make for its scheme (parents
// interned, parents of parents as the rules build them), the rest handed back must be a
// suffix of the text with '\' read as '/', parsing again must give the same interned
// parent, and the printed form must begin with the scheme's text. Crashes, unbounded
// recursion and out-of-bounds reads are left to the sanitizers.
#pragma once

#include "Resources/Locations/ResourceAddress.h"
#include "Resources/Locations/ResourceAddressString.h"
#include "Resources/Locations/ResourceAddressTable.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace resource_address_fuzz {

inline bool StartsWith(const String& text, const char* prefix) {
    const size_t length = std::strlen(prefix);
    return text.length() >= length && std::memcmp(text.data(), prefix, length) == 0;
}

inline bool EndsWithSlash(const String& text) {
    return !text.empty() && text[text.length() - 1] == '/';
}

inline bool IsValidName(const String& text) {
    return IsValidResourceName(std::string_view(text.data(), text.length()));
}

// Null when parsed has a shape the parser may give with defaultScheme.
inline const char* CheckShape(const ResourceAddressString& parsed, int32_t defaultScheme) {
    const ResourceAddress* parent = parsed.mpParent;
    if (parsed.mScheme < 0 || parsed.mScheme >= kResourceSchemeCount) {
        return "scheme outside the table";
    }
    int chain = 0;
    for (const ResourceAddress* p = parent; p != nullptr; p = p->mpParent) {
        if (p->mScheme < 1 || p->mScheme >= kResourceSchemeCount) {
            return "parent with a scheme outside 1 to 10";
        }
        if (ResourceAddressTable::Intern(*p) != p) {
            return "parent is not the interned entry";
        }
        if (++chain > 2 * ResourceAddressString::kMaxNesting + 4) {
            return "parent chain deeper than the nesting limit allows";
        }
    }
    if (parsed.mScheme == eResourceScheme_None) {
        return parsed.mName.empty() && parent == nullptr ? nullptr : "scheme 0 with a name or parent";
    }
    if (parsed.mName.empty() && parsed.mScheme != eResourceScheme_CVArch &&
        parsed.mScheme != eResourceScheme_Bundle && parsed.mScheme != eResourceScheme_WinExe) {
        return "an address without a name";
    }
    // A name that took the default scheme may hold anything.
    if (parsed.mScheme == defaultScheme && parent == nullptr) {
        return nullptr;
    }
    switch (parsed.mScheme) {
    case eResourceScheme_Locator:
    case eResourceScheme_CVCache:
    case eResourceScheme_PS3Save:
    case eResourceScheme_Memory:
        if (parent != nullptr || !IsValidName(parsed.mName)) {
            return "self-contained address with a parent or an invalid name";
        }
        return nullptr;
    case eResourceScheme_File:
        if (parent == nullptr) {
            return StartsWith(parsed.mName, "//") && EndsWithSlash(parsed.mName)
                       ? nullptr
                       : "directory text not canonical";
        }
        if (parent->mScheme != eResourceScheme_File || parent->mpParent != nullptr ||
            !IsValidName(parsed.mName)) {
            return "file not under a directory, or with an invalid name";
        }
        return nullptr;
    case eResourceScheme_Http:
        return parent == nullptr && StartsWith(parsed.mName, "//") && parsed.mName.length() > 2
                   ? nullptr
                   : "network address without its \"//\"";
    case eResourceScheme_Logical:
        if (parent == nullptr) {
            return StartsWith(parsed.mName, "<") && EndsWithSlash(parsed.mName)
                       ? nullptr
                       : "logical location text malformed";
        }
        if (parent->mScheme != eResourceScheme_Logical || parent->mpParent != nullptr ||
            !IsValidName(parsed.mName)) {
            return "logical name not under a location, or invalid";
        }
        return nullptr;
    case eResourceScheme_CVArch:
    case eResourceScheme_Bundle:
        if (parent == nullptr) {
            return "archive address without a parent";
        }
        if (parsed.mName.empty()) {
            return nullptr; // the container itself: parent is the archive file's address
        }
        if (parent->mScheme != parsed.mScheme || !parent->mName.IsEmpty() || parent->mpParent == nullptr) {
            return "archive member not under its container";
        }
        return nullptr;
    case eResourceScheme_WinExe:
        if (parent == nullptr) {
            return parsed.mName.empty() ? "executable without a path" : nullptr;
        }
        if (parent->mScheme != eResourceScheme_WinExe || parent->mpParent != nullptr) {
            return "executable member not under its executable";
        }
        return nullptr;
    default:
        return "unexpected scheme";
    }
}

} // namespace resource_address_fuzz

// Null when the parser behaved; otherwise what went wrong. Interned addresses stay until the
// table is shut down (ResourceAddressFuzzOneInput does that after each input).
inline const char* ResourceAddressFuzzCheck(const uint8_t* data, size_t size) {
    using namespace resource_address_fuzz;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const int32_t defaultScheme : {1, 2, 5, 0, 11}) {
        String rest;
        const ResourceAddressString parsed = ParseResourceAddress(text, defaultScheme, rest);
        if (const char* failure = CheckShape(parsed, defaultScheme)) {
            return failure;
        }
        // Validating builds: the same invariants as the type's own check states them.
        parsed.Validate();

        if (rest.length() > size) {
            return "rest longer than the text";
        }
        for (uint64_t i = 0; i < rest.length(); ++i) {
            const char original = text[size - rest.length() + i];
            if (rest[i] != (original == '\\' ? '/' : original)) {
                return "rest is not a suffix of the text";
            }
        }

        String restAgain;
        const ResourceAddressString again = ParseResourceAddress(text, defaultScheme, restAgain);
        if (again.mScheme != parsed.mScheme || again.mName != parsed.mName ||
            again.mpParent != parsed.mpParent || restAgain != rest) {
            return "parsing the same text twice differs";
        }

        ResourceAddress hashed;
        hashed.InitFromAddressString(parsed);
        if (hashed.mScheme != parsed.mScheme || hashed.mpParent != parsed.mpParent ||
            hashed.mName != Symbol(parsed.mName)) {
            return "hashing the parsed address changed it";
        }
        hashed.Validate();
        const String printed = hashed.ToString();
        if (printed != parsed.ToString()) {
            return "the two printed forms differ";
        }
        String schemePrefix(GetResourceSchemeText(parsed.mScheme));
        schemePrefix.Append(':');
        const bool printedAsExpected = parsed.mScheme == eResourceScheme_None
                                           ? printed.empty()
                                           : StartsWith(printed, schemePrefix.c_str());
        if (!printedAsExpected) {
            return "printed form does not begin with the scheme";
        }

        const ResourceAddress* interned = ResourceAddressTable::Intern(hashed);
        if (!interned->Equals(hashed) || ResourceAddressTable::Intern(hashed) != interned) {
            return "interning is not stable";
        }
        if (hashed.IsContainerAddress()) {
            const ResourceAddress child = hashed.MakeChild(Symbol("child"));
            if (child.mpParent != interned || child.mScheme != hashed.mScheme) {
                return "a child is not under its interned container";
            }
        } else if (!hashed.MakeChild(Symbol("child")).Equals(ResourceAddress::EmptyAddress)) {
            return "a child of a non-container";
        }
        (void)hashed.IsConcrete();
        (void)parsed.GetResourceName();
        if (hashed.GetResourceName() != Symbol(parsed.GetResourceName())) {
            return "the two resource names differ";
        }
    }
    return nullptr;
}

// What the fuzz target runs for each input: the check, then the interning table is emptied, so
// that a long run holds one input's addresses instead of every address it ever parsed. Only
// for a process in which nothing else holds interned addresses.
inline const char* ResourceAddressFuzzOneInput(const uint8_t* data, size_t size) {
    const char* failure = ResourceAddressFuzzCheck(data, size);
    ResourceAddressTable::Shutdown();
    return failure;
}
