// ResourceAddressString: a parsed resource address that still holds its name as text, and
// the parser of address texts («locator:prefs.prop», «logical:<User>/prefs.prop»,
// «cvarch:file:/d/a.arc!m.prop», plain names and file-system paths).
//
// Invariants: mpParent is null or an interned address (ResourceAddressTable), as in
// ResourceAddress. A parse result is either the empty address {0, "", null} or has a scheme
// from 1 to 10; parsing interns every parent and directory it names.
//
// Parsing never fails loudly: text that fits no rule gives the empty address. Input is
// treated as untrusted: the work is linear in the text length times the bounded nesting
// depth of archive addresses, and nothing is read outside the text.
//
// Threads: a plain value; any thread. The parser interns through the table's lock.
#pragma once

#include "Core/String.h"
#include "Resources/Locations/ResourceAddress.h"

#include <cstdint>
#include <string_view>

class ResourceAddressString {
public:
    // How deeply archive and bundle addresses may nest («cvarch:cvarch:...»); deeper texts
    // give the empty address, so that hostile text cannot exhaust the stack.
    static constexpr int32_t kMaxNesting = 16;

    // {0, "", null}; lives for the whole process (reads after exit-time destruction still
    // see an empty value).
    static const ResourceAddressString& EmptyAddressString();

    ResourceAddressString() = default;
    // parent must be null or an interned address.
    ResourceAddressString(int32_t scheme, String name, const ResourceAddress* parent)
        : mScheme(scheme), mName(static_cast<String&&>(name)), mpParent(parent) {}
    // Parse text with the default scheme 1 ("locator"), or the one given, and keep the result
    // as it is; the unconsumed rest is dropped. A String is read up to its first zero byte; a
    // null text gives the empty address.
    explicit ResourceAddressString(const String& text);
    explicit ResourceAddressString(const char* text);
    ResourceAddressString(const String& text, int32_t defaultScheme);
    ResourceAddressString(const char* text, int32_t defaultScheme);

    // The ResourceAddress rule, on the text: the name, or the empty String when a scheme that
    // is not self-contained has no parent.
    String GetResourceName() const;
    // ResourceAddress::GetRootLocation of the hashed address.
    static const ResourceAddress* GetRootLocation(const ResourceAddressString& address);
    // Prints the hashed address (ResourceAddress::ToString).
    String ToString() const;

    // Validating builds: the parent is null or interned; the scheme is 0 to 10, and the empty
    // address {0, "", null} is the only one of scheme 0.
    void Validate() const;

    int32_t mScheme = 0;
    String mName;
    const ResourceAddress* mpParent = nullptr;
};

// Parses an address text. A text without a scheme takes defaultScheme (a default outside 1
// to 10 makes such text give the empty address). rest receives what follows a '!' that the
// rules did not consume ("" when none); it is always a suffix of the text with '\' turned
// into '/'.
ResourceAddressString ParseResourceAddress(std::string_view text, int32_t defaultScheme, String& rest);

// The canonical text of a directory path: "//" ("///" for a path that begins with '/'), then
// the path's runs of characters other than '/', each followed by one '/' when the path has
// one after it; "//" alone becomes "///". «dir//sub/» gives «//dir/sub/», "" gives "///".
String CanonicalDirectoryText(std::string_view path);
