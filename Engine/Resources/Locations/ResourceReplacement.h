// ResourceReplacement: writes a resource of a concrete location anew so that a failure at any
// point leaves the stored resource byte-identical, and success means the new bytes are on the
// storage medium under the resource's name. The bytes go to a temporary resource beside it
// (TemporaryNameOf: the name followed by kTemporarySuffix, shortened for the longest names);
// Commit flushes that, renames it over the resource and then flushes the location's names, so
// that neither a failed write nor a power cut can leave a half-written or empty resource
// behind. A temporary left by a write that was cut off has the name the next write of the
// resource gives its own, and is removed before that write (a symbolic link in its place is
// removed itself, never followed).
//
// Invariants:
// - The resource itself is never opened for writing. A location that cannot create the
//   temporary (a read-only kind, a folder where no new file can be made) fails Begin, and the
//   resource keeps its bytes.
// - The temporary's name fits wherever the resource's name fits (kMaxFileNameLength), ends
//   with kTemporarySuffix and is the same for every write of the resource.
// - After a failed Begin, write or Commit, GetFailure says why when the location told
//   (Core/Diagnostics/WriteFailure.h), and the reason is also recorded in the calling thread's
//   innermost WriteFailureScope, so a caller's own scope sees it.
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

#include <cstdint>

class ResourceReplacement {
public:
    static constexpr const char* kTemporarySuffix = ".saving";
    // The longest file name, in bytes, that the file systems the engine writes to hold.
    static constexpr uint64_t kMaxFileNameLength = 255;

    // The temporary's name for the resource nameText: nameText and kTemporarySuffix when that
    // fits kMaxFileNameLength; otherwise nameText's first bytes (cut at a character boundary),
    // '~', the 16 hexadecimal digits of nameText's Symbol and kTemporarySuffix, at most
    // kMaxFileNameLength bytes. The hash keeps apart the temporaries of long names that share
    // their first bytes.
    static String TemporaryNameOf(const String& nameText);

    ResourceReplacement() = default;
    ~ResourceReplacement();
    ResourceReplacement(const ResourceReplacement&) = delete;
    ResourceReplacement& operator=(const ResourceReplacement&) = delete;

    // Opens a fresh temporary beside the resource name of location (a stale one, or a link in
    // its place, is removed first) to receive the new bytes. The location must know the name's text (it lists
    // the resource). False when the text is unknown or no temporary can be created.
    bool Begin(const Ptr<ResourceConcreteLocation>& location, const Symbol& name);
    // The same for the resource whose name text is given, which need not exist yet: Commit
    // then creates it.
    bool BeginNamed(const Ptr<ResourceConcreteLocation>& location, const String& nameText);
    // The stream to write into; null before Begin and after Commit or Abandon.
    const Ptr<DataStream>& GetStream() const { return mpStream; }
    // True between a successful Begin and Commit or Abandon.
    bool IsBegun() const { return mpLocation != nullptr; }
    // Why the last Begin, the writes into the stream or the last Commit failed (static text),
    // or null: nothing failed since Begin, or the location gave no reason. A write that failed
    // is found when the stream is let go by Abandon.
    const char* GetFailure() const { return mpFailure; }

    // Closes the stream and puts the bytes into place: the temporary is flushed, renamed over
    // the resource, and the location's names flushed. False when any step failed; the
    // temporary is then deleted (a failure of the last flush leaves the resource renamed into
    // place, but not known to be on the medium).
    bool Commit();
    // Closes the stream and deletes the temporary; the resource is left as it was. A write
    // into the stream that failed becomes the failure (unless one was kept before).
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
    // Static text, kept past Commit and Abandon until the next Begin.
    const char* mpFailure = nullptr;
};
