// ResourceReplacement: writes a resource of a concrete location anew so that a failure at any
// point leaves the stored resource byte-identical, and success means the new bytes are on the
// storage medium under the resource's name. The bytes go to a temporary resource beside it
// (the name followed by kTemporarySuffix); Commit flushes that, renames it over the resource
// and then flushes the location's names, so that neither a failed write nor a power cut can
// leave a half-written or empty resource behind.
//
// Invariant: the resource itself is never opened for writing. A location that cannot create
// the temporary (a read-only kind, a folder where no new file can be made) fails Begin, and
// the resource keeps its bytes.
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

    // Opens a fresh temporary beside the resource name of location (a stale one is deleted
    // first) to receive the new bytes. The location must know the name's text (it lists the
    // resource). False when the text is unknown or no temporary can be created.
    bool Begin(const Ptr<ResourceConcreteLocation>& location, const Symbol& name);
    // The same for the resource whose name text is given, which need not exist yet: Commit
    // then creates it.
    bool BeginNamed(const Ptr<ResourceConcreteLocation>& location, const String& nameText);
    // The stream to write into; null before Begin and after Commit or Abandon.
    const Ptr<DataStream>& GetStream() const { return mpStream; }
    // True between a successful Begin and Commit or Abandon.
    bool IsBegun() const { return mpLocation != nullptr; }

    // Closes the stream and puts the bytes into place: the temporary is flushed, renamed over
    // the resource, and the location's names flushed. False when any step failed; the
    // temporary is then deleted (a failure of the last flush leaves the resource renamed into
    // place, but not known to be on the medium).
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
    String mNameText;
    Symbol mTemporaryName;
};
