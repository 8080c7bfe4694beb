// Resolution of resource addresses through the resource locations: "locator" names through
// the master logical location, "logical" names through the concrete location registered under
// the location name. Any thread; each look-up takes its location lock or the interning lock
// only for its own short moment, never one across another.
#include "Resources/Locations/ResourceAddress.h"

#include "Resources/Locations/ResourceAddressString.h"
#include "Resources/Locations/ResourceAddressTable.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLogicalLocation.h"

#include <string_view>

namespace {

bool NeedsResolution(const ResourceAddress& address) {
    return address.mScheme == eResourceScheme_Locator || address.mScheme == eResourceScheme_Logical ||
           (address.mpParent != nullptr && !address.mpParent->IsConcrete());
}

} // namespace

ResourceAddress ResourceAddress::Resolve(const ResourceAddress& address) {
    if (!NeedsResolution(address)) {
        return address;
    }
    // Interned parents are made before their children, so the chain is finite and acyclic;
    // the recursion is as deep as the chain.
    if (address.mpParent != nullptr) {
        const ResourceAddress parent = Resolve(*address.mpParent);
        if (!parent.IsNonEmpty()) {
            return ResourceAddress();
        }
        // A logical name takes the scheme of the place it resolved to.
        const int32_t scheme = address.mScheme == eResourceScheme_Logical ? parent.mScheme : address.mScheme;
        return ResourceAddress(scheme, address.mName, ResourceAddressTable::Intern(parent));
    }
    Ptr<ResourceConcreteLocation> location = address.mScheme == eResourceScheme_Locator
                                                 ? ResourceFindLocation(address.mName)
                                                 : ResourceConcreteLocation::FindByName(address.mName);
    if (!location) {
        return ResourceAddress();
    }
    const ResourceAddress own = location->GetAddress();
    location.Release();
    if (address.mScheme == eResourceScheme_Logical) {
        // The name of a logical address without a parent is the location's, not a resource's.
        return own;
    }
    return ResourceAddress(own.mScheme, address.mName, ResourceAddressTable::Intern(own));
}

const ResourceAddress* ResourceAddress::GetRootLocation(const ResourceAddress& address) {
    const ResourceAddress resolved = Resolve(address);
    if (IsSelfContainedResourceScheme(resolved.mScheme)) {
        return &EmptyAddress;
    }
    // Climb while the address names something inside a parent; stop at a nameless container
    // (an archive or bundle) or at the top of the chain (a directory).
    const ResourceAddress* current = &resolved;
    while (current->mpParent != nullptr && !current->mName.IsEmpty()) {
        current = current->mpParent;
    }
    return ResourceAddressTable::Intern(*current);
}

const ResourceAddress* ResourceAddressString::GetRootLocation(const ResourceAddressString& address) {
    ResourceAddress hashed;
    hashed.InitFromAddressString(address);
    return ResourceAddress::GetRootLocation(hashed);
}

ResourceAddress ResourceAddress::FromSchemeAndText(const String& text, int32_t scheme, bool resolve) {
    const std::string_view body(text.c_str());
    ResourceAddress result;
    String rest;
    if (scheme == eResourceScheme_None) {
        result.InitFromAddressString(ParseResourceAddress(body, eResourceScheme_Locator, rest));
    } else if (scheme > eResourceScheme_None && scheme < kResourceSchemeCount) {
        String prefixed(GetResourceSchemeText(scheme));
        prefixed += ':';
        prefixed += String(body.data(), body.size());
        ResourceAddress parsed;
        parsed.InitFromAddressString(ParseResourceAddress(
            std::string_view(prefixed.c_str(), prefixed.length()), eResourceScheme_Locator, rest));
        if (parsed.mScheme == scheme) {
            result = parsed;
        }
    }
    if (!resolve || result.Equals(EmptyAddress)) {
        return result;
    }
    return NeedsResolution(result) ? Resolve(result) : result;
}
