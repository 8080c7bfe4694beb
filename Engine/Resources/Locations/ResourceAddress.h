// ResourceAddress: where a resource or a place holding resources lives, as a scheme, the
// 64-bit hash of a name and a pointer to the interned address of the containing place.
// Addresses are the keys of the resource caches and the identity of resource locations.
//
// Invariants:
// - mpParent is null or points into ResourceAddressTable, never at a caller's copy, so
//   parents compare by pointer and equality and ordering are three integer comparisons.
//   An interned parent stays valid until ResourceAddressTable::Shutdown.
// - Only the hash of the name is kept: texts that differ in ASCII letter case give the same
//   address, and an address cannot give its text back (ResourceAddressString keeps it).
// - The empty address is {0, 0, null}; text that fits no rule of the parser gives it.
//
// Threads: a plain value; any thread. Operations that make parents intern them through the
// table, which takes its own lock.
#pragma once

#include "Core/String.h"
#include "Core/Symbol.h"

#include <cstdint>
#include <string_view>

class ResourceAddressString;

// The schemes of an address; the value is stored in ResourceAddress::mScheme.
enum ResourceScheme : int32_t {
    eResourceScheme_None = 0,    // nothing: the empty address
    eResourceScheme_Locator = 1, // a resource known only by its name
    eResourceScheme_File = 2,    // a file or a directory of the file system
    eResourceScheme_Http = 3,    // a network resource
    eResourceScheme_Logical = 4, // a resource in a location named by its location name
    eResourceScheme_CVCache = 5, // an object that lives only in the memory cache
    eResourceScheme_CVArch = 6,  // a member of an archive, or the archive itself
    eResourceScheme_Bundle = 7,  // a member of a resource bundle, or the bundle itself
    eResourceScheme_WinExe = 8,  // a resource inside an executable file, or that file
    eResourceScheme_PS3Save = 9, // a save-data container
    eResourceScheme_Memory = 10, // a block in memory
};

inline constexpr int32_t kResourceSchemeCount = 11;
// Schemes whose addresses are complete by their name alone (bits 0, 1, 5, 9 and 10); the
// others name a resource relative to its parent.
inline constexpr uint32_t kResourceSelfContainedSchemeMask = 0x623;

// The text of a scheme ("locator", "file", ...); the empty text for 0 and for values outside
// the table.
const char* GetResourceSchemeText(int32_t scheme);
// The scheme whose text is exactly text (case-sensitive, schemes 1 to 10), or 0.
int32_t FindResourceScheme(std::string_view text);
// True for schemes 0, 1, 5, 9 and 10; false for the others and for values outside the table.
bool IsSelfContainedResourceScheme(int32_t scheme);
// True when text holds none of '!', '*', '/', '<', '>' and '?'. The empty text is valid;
// ':' and '\' are allowed.
bool IsValidResourceName(std::string_view text);

class ResourceAddress {
public:
    // The empty address; lives for the whole process and answers every failed look-up.
    static const ResourceAddress EmptyAddress;

    constexpr ResourceAddress() = default;
    // parent must be null or an interned address (ResourceAddressTable::Intern).
    constexpr ResourceAddress(int32_t scheme, Symbol name, const ResourceAddress* parent)
        : mScheme(scheme), mName(name), mpParent(parent) {}

    // Parse text with the default scheme 1 ("locator") and hash the result. A String is read
    // up to its first zero byte; a null text gives the empty address.
    void InitFromString(const String& text);
    void InitFromText(const char* text);
    // The same with the scheme that a text without one takes: 2 ("file") for file-system
    // paths, 5 ("cvcache") for objects that live only in the memory cache.
    void InitFromStringWithMode(const String& text, int32_t defaultScheme);
    void InitFromTextWithMode(const char* text, int32_t defaultScheme);
    // {1, name, null} and {scheme, name, null}, without parsing.
    void InitFromName(Symbol name);
    void InitFromNameAndScheme(Symbol name, int32_t scheme);
    // Hashes the parsed name and copies scheme and parent.
    void InitFromAddressString(const ResourceAddressString& address);

    // Scheme, name and parent pointer all equal.
    bool Equals(const ResourceAddress& other) const {
        return mScheme == other.mScheme && mName == other.mName && mpParent == other.mpParent;
    }
    // Scheme not 0 and a name or a parent.
    bool IsNonEmpty() const { return mScheme != 0 && (!mName.IsEmpty() || mpParent != nullptr); }

    // The name for the self-contained schemes; for the others the name when there is a
    // parent, else the empty Symbol (a directory or a logical location has no resource name).
    Symbol GetResourceName() const;
    // True for {2, name, null}, {8, name, null}, {9, name, null} and {6 or 7, no name, parent}.
    bool IsContainerAddress() const;
    // False when this address or one on its parent chain is "locator" or "logical": such an
    // address must be resolved through the resource locations before it names bytes.
    bool IsConcrete() const;
    // {scheme, name, parent = this address interned} when this is a container address;
    // otherwise the empty address.
    ResourceAddress MakeChild(Symbol name) const;
    // The same with the name kept as text; otherwise the empty ResourceAddressString.
    ResourceAddressString MakeChildString(const String& name) const;
    // {scheme, no name, parent = this address interned} when this address is non-empty;
    // otherwise the empty address. An archive or bundle makes its container address this way
    // from the address of its file.
    ResourceAddress MakeContainer(int32_t scheme) const;
    // The concrete form of address: "locator" names are found through the master location,
    // "logical" names through the concrete location registered under the location name, and
    // parents are resolved the same way. An address that is already concrete comes back as it
    // is; one that cannot be resolved gives the empty address.
    static ResourceAddress Resolve(const ResourceAddress& address);
    // The interned container address of the location that holds the resolved address (a
    // directory, an archive, a bundle); the static EmptyAddress for the self-contained schemes,
    // which covers every address that could not be resolved.
    static const ResourceAddress* GetRootLocation(const ResourceAddress& address);
    // text parsed under scheme: 0 parses it as it is (default scheme "locator"); 1 to 10 parse
    // "<scheme text>:" + text and keep the result only when its scheme is the one asked for;
    // other values give the empty address. When resolve is set, a result that is not concrete
    // is resolved. A String is read up to its first zero byte.
    static ResourceAddress FromSchemeAndText(const String& text, int32_t scheme, bool resolve);

    // The printed form for diagnostics and scripts; names print as the decimal digits of
    // their hash. Schemes outside 1 to 10 print as the empty text.
    String ToString() const;

    // Validating builds: the parent is null or interned (ResourceAddressTable), never a
    // caller's copy.
    void Validate() const;

    friend bool operator==(const ResourceAddress& left, const ResourceAddress& right) {
        return left.Equals(right);
    }
    // Scheme as a signed integer, then name as an unsigned 64-bit value, then parent by
    // address: the ordering of every ordered container of addresses.
    friend bool operator<(const ResourceAddress& left, const ResourceAddress& right) {
        if (left.mScheme != right.mScheme) {
            return left.mScheme < right.mScheme;
        }
        if (left.mName != right.mName) {
            return left.mName.GetCRC() < right.mName.GetCRC();
        }
        return reinterpret_cast<uintptr_t>(left.mpParent) < reinterpret_cast<uintptr_t>(right.mpParent);
    }

    int32_t mScheme = 0;
    Symbol mName;
    const ResourceAddress* mpParent = nullptr;
};

inline constexpr ResourceAddress ResourceAddress::EmptyAddress{};

static_assert(sizeof(ResourceAddress) == 24, "an address is three machine words");
