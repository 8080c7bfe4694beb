// The class registry and the building of descriptions.
//
// Registered descriptions form one list in registration order (mpRegistryNext), which
// ShutdownRegistry walks, and two chained hash tables: by name hash (mpNextWithHash) and by
// the Symbol of the extension (mpNextWithExtension; Symbol folds ASCII case, so the chain of an
// extension holds every spelling of it). Chains keep registration order, so a hash or an
// extension that two classes share always answers with the one registered first; lookups
// never reorder anything. All of this is under the registry lock.
//
// Builders are serialised by one re-entrant build lock rather than by a lock per description:
// with one lock per description, two threads building A (which reaches B) and B (which reaches
// A) would each wait for the other forever. A builder may reach any class, itself included:
// the description's lock word holds the building thread's token, and a getter that finds its
// own thread's token returns the partly built record. Lock order: build lock, then registry
// lock.
#include "Meta/Reflection/DelegateDescriptions.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Stream/MetaSerializeTable.h"
#include "Meta/Stream/SerializedVersionInfo.h"

#include "Core/Thread/CriticalSectionScope.h"
#include "CriticalSection.h"

#include <new>

namespace {

constexpr uint32_t kHashBuckets = 1024;
constexpr uint32_t kExtensionBuckets = 128;

// The registry's state. Guarded by the registry lock.
struct Registry {
    MetaClassDescription* mpHead;
    MetaClassDescription* mpTail;
    MetaClassDescription* mHashBuckets[kHashBuckets];
    MetaClassDescription* mExtensionBuckets[kExtensionBuckets];
};
constinit Registry gRegistry{};

// Set by the owners of version infos and serialize tables; read at shutdown.

// Both locks are made on first use and never destroyed, so that descriptions stay usable from
// static destructors.
CriticalSection* RegistryLock() {
    alignas(CriticalSection) static unsigned char storage[sizeof(CriticalSection)];
    static CriticalSection* const lock = new (storage) CriticalSection(4000);
    return lock;
}

CriticalSection* BuildLock() {
    alignas(CriticalSection) static unsigned char storage[sizeof(CriticalSection)];
    static CriticalSection* const lock = new (storage) CriticalSection(4000);
    return lock;
}

// A non-zero token per thread for the lock words; never reused within the process (2^31
// threads would be needed to wrap).
int32_t CurrentThreadToken() {
    static std::atomic<int32_t> sNextToken{1};
    thread_local const int32_t token = sNextToken.fetch_add(1, std::memory_order_relaxed);
    return token;
}

char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringAsciiCase(const char* left, const char* right) {
    for (; *left != 0 && *right != 0; ++left, ++right) {
        if (FoldAscii(*left) != FoldAscii(*right)) {
            return false;
        }
    }
    return *left == *right;
}

uint32_t HashBucket(uint64_t hash) {
    return static_cast<uint32_t>(hash % kHashBuckets);
}

uint32_t ExtensionBucket(const char* extension) {
    return static_cast<uint32_t>(Symbol::FromNonNullText(extension).GetCRC() % kExtensionBuckets);
}

// Appends description at the end of a bucket chain unless it is already in it.
void AppendToChain(MetaClassDescription** bucket, MetaClassDescription* description,
                   MetaClassDescription* MetaClassDescription::*link) {
    MetaClassDescription** slot = bucket;
    while (*slot != nullptr) {
        if (*slot == description) {
            return;
        }
        slot = &((*slot)->*link);
    }
    description->*link = nullptr;
    *slot = description;
}

// Audio extensions that resolve to SoundData when no class declares them (exact case).
const char* const kSoundDataExtensions[] = {"wav", "vox", "aud", "mp3", "ogg",
                                            "aif", "wma", "wmv", "mid", "mod"};

bool IsSoundDataExtension(const char* extension) {
    for (const char* candidate : kSoundDataExtensions) {
        if (__builtin_strcmp(candidate, extension) == 0) {
            return true;
        }
    }
    return false;
}

// Frees the version info and the serialize table, and releases the member records.
void ReleaseOwnedRecords(MetaClassDescription* description) {
    if (void* info = description->mpVersionInfo.exchange(nullptr, std::memory_order_acq_rel);
        info != nullptr) {
        SerializedVersionInfo::Release(info);
    }
    if (void* table = description->mpSerializeTable.exchange(nullptr, std::memory_order_acq_rel);
        table != nullptr) {
        Meta::ReleaseSerializeTable(table);
    }
    MetaMemberDescription* member = description->mpFirstMember;
    description->mpFirstMember = nullptr;
    while (member != nullptr) {
        MetaMemberDescription* next = member->mpNext;
        member->Release();
        if ((member->mFlags & MetaMemberFlag_Internal) != 0) {
            delete[] member->mpName;
            delete member;
        } else {
            *member = MetaMemberDescription{};
        }
        member = next;
    }
}

} // namespace

void MetaMemberDescription::Release() {
    MetaMemberDescription* member = this;
    if ((member->mFlags & MetaMemberFlag_FlagValues) != 0) {
        MetaFlagDescription* record = member->mpFlagDescriptions;
        while (record != nullptr) {
            MetaFlagDescription* next = record->mpNext;
            *record = MetaFlagDescription{};
            record = next;
        }
    } else if ((member->mFlags & (MetaMemberFlag_EnumValues | MetaMemberFlag_ScriptEnumValues)) != 0) {
        MetaEnumDescription* record = member->mpEnumDescriptions;
        while (record != nullptr) {
            MetaEnumDescription* next = record->mpNext;
            if ((record->mFlags & MetaEnumDescription::kFlagInternal) != 0) {
                delete[] record->mpName;
                delete record;
            } else {
                *record = MetaEnumDescription{};
            }
            record = next;
        }
    }
}

CriticalSection* MetaClassDescription::GetRegistryLock() {
    return RegistryLock();
}

MetaClassDescription* MetaClassDescription::BuildOnce(MetaClassDescription& description,
                                                      BuildFunction build) {
    if (description.IsRegistered()) {
        return &description;
    }
    const int32_t token = CurrentThreadToken();
    CriticalSectionScope scope(BuildLock());
    // Under the build lock a non-zero lock word can only be this thread's own: a class that
    // reached itself while being built gets its partly built record.
    if (description.IsRegistered() || description.mLockWord.load(std::memory_order_relaxed) == token) {
        return &description;
    }
    description.mLockWord.store(token, std::memory_order_relaxed);
    build(description);
    Register(&description);
    description.mLockWord.store(0, std::memory_order_relaxed);
    return &description;
}

MetaOperationDescription* MetaClassDescription::InstallOperation(MetaClassDescription* description,
                                                                 MetaOperationDescription* record) {
    CriticalSectionScope scope(BuildLock());
    for (MetaOperationDescription* present = description->mpOperations.load(std::memory_order_relaxed);
         present != nullptr; present = present->mpNext) {
        if (present->mId == record->mId) {
            return present;
        }
    }
    record->mpNext = description->mpOperations.load(std::memory_order_relaxed);
    description->mpOperations.store(record, std::memory_order_release);
    if (record->mId >= 0 && record->mId < kMetaOperationTableSize) {
        description->mOperationTable[record->mId].store(record->mpFunction, std::memory_order_release);
    }
    return nullptr;
}

void MetaClassDescription::Register(MetaClassDescription* description) {
    // A value can carry a description only once one is registered, so typed delegates have
    // their value policy before they can be given any.
    DelegateValueCheck::InstallPolicy(&DelegateDescriptions::AcceptsValue);
    CriticalSectionScope scope(RegistryLock());
    const bool listed = description == gRegistry.mpTail || description->mpRegistryNext != nullptr;
    if (!listed) {
        description->mpRegistryNext = nullptr;
        if (gRegistry.mpTail != nullptr) {
            gRegistry.mpTail->mpRegistryNext = description;
        } else {
            gRegistry.mpHead = description;
        }
        gRegistry.mpTail = description;
        AppendToChain(&gRegistry.mHashBuckets[HashBucket(description->mHash)], description,
                      &MetaClassDescription::mpNextWithHash);
    }
    // Also for a description registered again after its extension was set.
    if (description->mpExtension != nullptr && description->mpExtension[0] != 0) {
        AppendToChain(&gRegistry.mExtensionBuckets[ExtensionBucket(description->mpExtension)], description,
                      &MetaClassDescription::mpNextWithExtension);
    }
    description->mFlags.fetch_or(MetaFlag_Registered, std::memory_order_release);
}

MetaClassDescription* MetaClassDescription::FindByTypeCrc(uint64_t hash) {
    CriticalSectionScope scope(RegistryLock());
    for (MetaClassDescription* description = gRegistry.mHashBuckets[HashBucket(hash)]; description != nullptr;
         description = description->mpNextWithHash) {
        if (description->mHash == hash) {
            return description;
        }
    }
    return nullptr;
}

MetaClassDescription* MetaClassDescription::FindByExtension(const char* extension) {
    if (extension == nullptr || extension[0] == 0) {
        return nullptr;
    }
    CriticalSectionScope scope(RegistryLock());
    for (MetaClassDescription* description = gRegistry.mExtensionBuckets[ExtensionBucket(extension)];
         description != nullptr; description = description->mpNextWithExtension) {
        if (EqualsIgnoringAsciiCase(description->mpExtension, extension)) {
            return description;
        }
    }
    if (IsSoundDataExtension(extension)) {
        return FindByTypeSymbol(Symbol("SoundData"));
    }
    return nullptr;
}

bool MetaClassDescription::IsDerivedFrom(const MetaClassDescription* description,
                                         const MetaClassDescription* base) {
    if (description == base) {
        return true;
    }
    if (base == nullptr || description == nullptr) {
        return false;
    }
    for (const MetaMemberDescription* member = description->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        if ((member->mFlags & MetaMemberFlag_BaseClass) != 0 && IsDerivedFrom(member->mpMemberType, base)) {
            return true;
        }
    }
    return false;
}

void* MetaClassDescription::CastToBaseClass(const MetaClassDescription* description, void* object,
                                            const MetaClassDescription* base) {
    if (description == base) {
        return object;
    }
    if (description == nullptr || object == nullptr) {
        return nullptr;
    }
    for (const MetaMemberDescription* member = description->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        if ((member->mFlags & MetaMemberFlag_BaseClass) != 0) {
            void* part =
                CastToBaseClass(member->mpMemberType, static_cast<char*>(object) + member->mOffset, base);
            if (part != nullptr) {
                return part;
            }
        }
    }
    return nullptr;
}

void MetaClassDescription::ShutdownRegistry() {
    CriticalSectionScope buildScope(BuildLock());
    CriticalSectionScope scope(RegistryLock());
    MetaClassDescription* description = gRegistry.mpHead;
    while (description != nullptr) {
        MetaClassDescription* next = description->mpRegistryNext;
        ReleaseOwnedRecords(description);
        if ((description->GetFlags() & MetaFlag_Internal) != 0) {
            MetaOperationDescription* record = description->mpOperations.load(std::memory_order_relaxed);
            while (record != nullptr) {
                MetaOperationDescription* nextRecord = record->mpNext;
                delete record;
                record = nextRecord;
            }
            delete[] description->mpTypeName;
            delete description;
        } else {
            description->Reset();
        }
        description = next;
    }
    gRegistry = Registry{};
}
