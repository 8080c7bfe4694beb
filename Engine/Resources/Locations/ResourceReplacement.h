// ResourceReplacement: writes a resource of a concrete location anew so that a failure at any
// point leaves the stored resource byte-identical, and success means the new bytes are on the
// storage medium under the resource's name. The bytes go to a temporary resource beside it
// (the name followed by kTemporarySuffix); Commit flushes that, renames it over the resource
// and then flushes the location's names, so that neither a failed write nor a power cut can
// leave a half-written or empty resource behind.
//
// A location that cannot create the temporary (a kind that only rewrites resources in place)
// is written in place and flushed; there only what comes before Begin cannot harm the old
// bytes, so callers produce the whole resource (serialize it into memory) before they begin.
//
// Lifetime: a replacement begun and then neither committed nor abandoned is abandoned by its
// destructor (the temporary is deleted, the resource left as it was).
//
// Threads: one thread at a time, though not always the same one (a save may begin on the main
// thread, have a job write the stream and commit from a job-completion callback). The location
// guards its own state.
#pragma once

#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Streams/DataStream.h"

class ResourceReplacement {
public:
    static constexpr const char* kTemporarySuffix = ".saving";

    ResourceReplacement() = default;
    ~ResourceReplacement();
    ResourceReplacement(const ResourceReplacement&) = delete;
    ResourceReplacement& operator=(const ResourceReplacement&) = delete;

    // Opens the stream that receives the new bytes of the resource name at location: a fresh
    // temporary beside it (a stale one is deleted first) when the location can create one and
    // knows the resource's name text, otherwise the resource itself. False when neither opens.
    bool Begin(const Ptr<ResourceConcreteLocation>& location, const Symbol& name);
    // The stream to write into; null before Begin and after Commit or Abandon.
    const Ptr<DataStream>& GetStream() const { return mpStream; }
    // True when the bytes go to a temporary (false: written in place).
    bool IsTemporary() const { return mbTemporary; }

    // Closes the stream and puts the bytes into place: the temporary is flushed, renamed over
    // the resource, and the location's names flushed; a resource written in place is flushed.
    // False when any step failed; the temporary is then deleted (a failure of the last flush
    // leaves the resource renamed into place, but not known to be on the medium).
    bool Commit();
    // Closes the stream and deletes the temporary; the resource is left as it was.
    void Abandon();

private:
    // Flushes the temporary, renames it to name and flushes the location's names. False when a
    // step failed; the temporary is deleted when it could not be renamed.
    static bool MoveIntoPlace(ResourceConcreteLocation& location, const Symbol& temporary,
                              const String& name);

    Ptr<ResourceConcreteLocation> mpLocation;
    Ptr<DataStream> mpStream;
    Symbol mName;
    String mNameText;
    Symbol mTemporaryName;
    bool mbTemporary = false;
};
