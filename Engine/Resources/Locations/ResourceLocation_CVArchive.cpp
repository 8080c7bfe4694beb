/*
 * Wraps one archive as a read-only resource location and links it into a process-wide list. Create
 * builds the archive from a stream, and the constructor appends the location to the list, which
 * the static look-ups walk under its lock. Mount opens the archive and starts caching; Unmount
 * undoes both. Queries by name forward to the archive, while the writing operations simply refuse.
 * mbCachingStarted ties Mount, Unmount, SetCacheMode, ReplaceArchive and the destructor together:
 * each consults it, so that starts and stops stay paired.
 */
#include "Resources/Locations/ResourceLocation_CVArchive.h"

#include "Core/Text/Wildcard.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "CriticalSection.h"

#include <new>

namespace {

// The list of archive locations, oldest first, and its lock. Made on first use and kept for
// the process's lifetime.
struct ArchiveList {
    CriticalSection mLock{0};
    ResourceLocation_CVArchive* mpHead = nullptr;
    ResourceLocation_CVArchive* mpTail = nullptr;
};

ArchiveList& GetArchiveList() {
    // Not deleted, so locations destroyed at shut-down can still lock the list and unlink
    // themselves.
    static ArchiveList* list = new ArchiveList();
    return *list;
}

} // namespace

// Walks the list under its lock; fn returns true to stop.
struct ResourceLocation_CVArchiveListAccess {
    // fn runs with the lock held and must not destroy the location it is given, because the link
    // to the next one is read from it afterwards.
    template <class Fn>
    static void ForEach(Fn&& fn) {
        ArchiveList& list = GetArchiveList();
        CriticalSectionScope scope(&list.mLock);
        for (ResourceLocation_CVArchive* at = list.mpHead; at != nullptr; at = Next(at)) {
            if (fn(at)) {
                return;
            }
        }
    }
    static ResourceLocation_CVArchive* Next(ResourceLocation_CVArchive* at);
};

// archive must not be null. mOwnAddress is read through mpArchive, which works because the header
// declares mpArchive first; members are initialised in that order. Caching is not started here,
// whatever cacheMode says.
ResourceLocation_CVArchive::ResourceLocation_CVArchive(const Symbol& name,
                                                       std::unique_ptr<CVArchive2> archive,
                                                       const String& fileName, int32_t cacheMode,
                                                       const String& nameText)
    : ResourceConcreteLocation(name, kSearchedList), mpArchive(std::move(archive)),
      mOwnAddress(mpArchive->GetMemberParentAddress()), mArchiveFileName(fileName), mNameText(nameText),
      miCacheMode(cacheMode) {
    ArchiveList& list = GetArchiveList();
    CriticalSectionScope scope(&list.mLock);
    // Appends at the tail, which keeps the list oldest first. With A and B linked, C gets B as its
    // predecessor, B points on to C, and C becomes the tail. In an empty list the new location is
    // both head and tail.
    mpPrevArchive = list.mpTail;
    if (list.mpTail != nullptr) {
        list.mpTail->mpNextArchive = this;
    } else {
        list.mpHead = this;
    }
    list.mpTail = this;
}

ResourceLocation_CVArchive::~ResourceLocation_CVArchive() {
    {
        // Unlinked before anything else is torn down, so a look-up by file name can no longer
        // reach this location. Taking B out of A, B, C joins A and C; taking out the only one
        // leaves head and tail null. The inner block releases the lock before caching is stopped.
        ArchiveList& list = GetArchiveList();
        CriticalSectionScope scope(&list.mLock);
        (mpPrevArchive != nullptr ? mpPrevArchive->mpNextArchive : list.mpHead) = mpNextArchive;
        (mpNextArchive != nullptr ? mpNextArchive->mpPrevArchive : list.mpTail) = mpPrevArchive;
    }
    if (mbCachingStarted) {
        mpArchive->StopCaching();
    }
}

// The links are private to the location class, which names this struct as a friend; that is also
// why the struct stands outside the unnamed namespace.
ResourceLocation_CVArchive* ResourceLocation_CVArchiveListAccess::Next(ResourceLocation_CVArchive* at) {
    return at->mpNextArchive;
}

Ptr<ResourceConcreteLocation>
ResourceLocation_CVArchive::Create(const Symbol& name, const Ptr<DataStream>& stream, int32_t cacheMode,
                                   const ResourceAddress& holdingAddress, const String& nameText) {
    // A name already registered is answered before stream is read, so the other arguments have no
    // effect then.
    if (Ptr<ResourceConcreteLocation> existing = FindByName(name)) {
        return existing;
    }
    std::unique_ptr<CVArchive2> archive = CVArchive2::Create(stream);
    // A stream from which no archive can be made gives null, and nothing has been linked into the
    // list yet.
    if (!archive) {
        return Ptr<ResourceConcreteLocation>();
    }
    String fileName;
    if (Ptr<ResourceConcreteLocation> holding = FindByAddress(holdingAddress)) {
        fileName = holding->GetResourceName(archive->GetArchiveAddress().mName);
    }
    // The nothrow form turns an allocation failure into a null result instead of an exception; the
    // archive is then freed by its unique_ptr.
    ResourceLocation_CVArchive* location = new (std::nothrow)
        ResourceLocation_CVArchive(name, std::move(archive), fileName, cacheMode, nameText);
    return Ptr<ResourceConcreteLocation>(location);
}

Ptr<ResourceConcreteLocation> ResourceLocation_CVArchive::FindByFileName(const String& fileName) {
    Ptr<ResourceConcreteLocation> found;
    ResourceLocation_CVArchiveListAccess::ForEach([&](ResourceLocation_CVArchive* at) {
        const String& own = at->mArchiveFileName;
        if (own.length() == fileName.length() && own == fileName) {
            // Taken while the list is locked, so the location cannot be unlinked between the match
            // and this line. An empty fileName matches the oldest archive location whose own file
            // name is empty.
            found = Ptr<ResourceConcreteLocation>(at);
            return true;
        }
        return false;
    });
    return found;
}

void ResourceLocation_CVArchive::CollectFileNames(ResourceNameSet& names, const String& pattern) {
    ResourceLocation_CVArchiveListAccess::ForEach([&](ResourceLocation_CVArchive* at) {
        if (WildcardMatch(pattern.c_str(), at->mArchiveFileName.c_str(), nullptr, eWildcardMode_Whole)) {
            names.insert(at->mArchiveFileName);
        }
        // False keeps the walk going, since every location has to be tested.
        return false;
    });
}

void ResourceLocation_CVArchive::CollectNames(ResourceNameSet& names, const String& pattern) {
    ResourceLocation_CVArchiveListAccess::ForEach([&](ResourceLocation_CVArchive* at) {
        if (!at->mNameText.empty() &&
            WildcardMatch(pattern.c_str(), at->mNameText.c_str(), nullptr, eWildcardMode_Whole)) {
            names.insert(at->mNameText);
        }
        return false;
    });
}

// The pointer is borrowed: the location keeps ownership, and ReplaceArchive or the location's
// destruction ends its life. A null location gives null.
CVArchive2* ResourceLocation_CVArchive::GetArchive(const Ptr<ResourceConcreteLocation>& location) {
    auto* archiveLocation = dynamic_cast<ResourceLocation_CVArchive*>(location.Get());
    return archiveLocation != nullptr ? archiveLocation->mpArchive.get() : nullptr;
}

CVArchive2* ResourceLocation_CVArchive::ReplaceArchive(const Ptr<DataStream>& stream) {
    // Made before the old archive is touched, so a failure leaves the location as it was.
    std::unique_ptr<CVArchive2> archive = CVArchive2::Create(stream);
    if (!archive) {
        return nullptr;
    }
    // The old archive's file leaves the cache with it; a later cache-mode change starts
    // caching the new one.
    if (mbCachingStarted) {
        mpArchive->StopCaching();
        mbCachingStarted = false;
    }
    // Destroys the old archive, so pointers obtained earlier from GetArchive or ReplaceArchive are
    // dead from here on. The address must follow in the next step, because Validate expects it to
    // be the new archive's.
    mpArchive = std::move(archive);
    mOwnAddress = mpArchive->GetMemberParentAddress();
    return mpArchive.get();
}

void ResourceLocation_CVArchive::Mount() {
    mbActive = true;
    mpArchive->EnsureOpen();
    // Caching may be running already, from an earlier Mount or from SetCacheMode on an inactive
    // location, and must not be started twice.
    if (!mbCachingStarted && miCacheMode != kCacheNone) {
        mpArchive->StartCaching(miCacheMode);
        mbCachingStarted = true;
    }
}

// miCacheMode is left as it is, so the next Mount starts caching again in the same mode.
void ResourceLocation_CVArchive::Unmount() {
    mbActive = false;
    mpArchive->Close();
    if (mbCachingStarted) {
        mbCachingStarted = false;
        mpArchive->StopCaching();
    }
}

bool ResourceLocation_CVArchive::GetResourceSymbols(ResourceSymbolSet& symbols, const String* pattern) {
    return mpArchive->CollectSymbols(symbols, pattern);
}

bool ResourceLocation_CVArchive::GetResourceNames(ResourceNameSet& names, const String* pattern) {
    return mpArchive->Enumerate(nullptr, &names, pattern);
}

bool ResourceLocation_CVArchive::HasResource(const Symbol& name) {
    return mpArchive->HasResource(name);
}

int32_t ResourceLocation_CVArchive::GetResourceAccess(const Symbol& name) {
    // Write access is not reported for any member, in line with PrepareForWrite, which refuses
    // each name.
    return mpArchive->HasResource(name) ? kAccessRead : 0;
}

bool ResourceLocation_CVArchive::SetResourceAccess(const Symbol&, int32_t) {
    return false;
}

bool ResourceLocation_CVArchive::PrepareForWrite(const Symbol&, int32_t, int32_t) {
    return false;
}

bool ResourceLocation_CVArchive::GetResourceInfo(const Symbol& name, ResourceInfoRecord& info) {
    // Read into locals first, so info is untouched when the name is not a member. On success only
    // the size and the offset are set; other fields keep what the caller put there.
    uint64_t size = 0;
    uint64_t offset = 0;
    if (!mpArchive->GetInfo(name, size, offset)) {
        return false;
    }
    info.mSize = size;
    info.mOffset = offset;
    return true;
}

String ResourceLocation_CVArchive::GetResourceName(const Symbol& name) {
    return mpArchive->GetName(name);
}

Ptr<DataStream> ResourceLocation_CVArchive::OpenResource(const Symbol& name, int32_t mode, int32_t) {
    // The write bit alone decides: kOpenRead | kOpenWrite is refused as well, not reduced to
    // reading.
    if ((mode & kOpenWrite) != 0) {
        return Ptr<DataStream>();
    }
    return mpArchive->OpenMember(name);
}

bool ResourceLocation_CVArchive::DeleteResource(const Symbol&) {
    return false;
}

bool ResourceLocation_CVArchive::RenameResource(const Symbol&, const String&) {
    return false;
}

void ResourceLocation_CVArchive::SetCacheMode(int32_t mode) {
    if (!mbCachingStarted) {
        // Stored even when it is kCacheNone, so that a later Mount does not start caching.
        miCacheMode = mode;
        if (mode != kCacheNone) {
            mpArchive->StartCaching(mode);
            mbCachingStarted = true;
        }
        return;
    }
    // Caching is running from here on, and a change that fits no branch leaves miCacheMode alone.
    // Asking for kCacheMemory while in kCacheDiskAsync does nothing; setting kCacheNone first and
    // kCacheMemory after it makes the switch.
    if (miCacheMode == kCacheNone) {
        miCacheMode = mode;
        mpArchive->StartCaching(mode);
    } else if (miCacheMode == kCacheDiskAsync && mode == kCacheDiskSync) {
        miCacheMode = mode;
        mpArchive->MakeCachingSynchronous();
    } else if (mode == kCacheNone) {
        miCacheMode = mode;
        mpArchive->StopCaching();
        // Cleared along with the stop; otherwise the destructor or Unmount would stop caching a
        // second time.
        mbCachingStarted = false;
    }
}

bool ResourceLocation_CVArchive::IsCaching() {
    // The flag says that caching was started, not that it is unfinished, so the archive is asked
    // for the rest.
    return mbCachingStarted && mpArchive->IsCachingInProgress();
}

Ptr<DataStream> ResourceLocation_CVArchive::CreateResourceStream(const String&, int32_t) {
    return Ptr<DataStream>();
}

void ResourceLocation_CVArchive::Validate() {
    // The null test comes first, so a missing archive fails the check instead of being
    // dereferenced for its address.
    ENGINE_VALIDATE_CHECK(mpArchive != nullptr && mOwnAddress == mpArchive->GetMemberParentAddress(),
                          "the location owns one archive, whose member parent address is its own");
}
