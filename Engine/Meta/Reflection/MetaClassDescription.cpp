// The description record's own functions: names, members, version-info installation and the
// object-function wrappers. Registration, building and operation installation are in
// MetaClassRegistry.cpp, beside the locks they take.
#include "Meta/Reflection/MetaClassDescription.h"

#include <cstring>

namespace {

// Each pattern is removed wherever it occurs, in this order: "class std::vector<struct Foo>" ends
// as "vector<Foo>". Initialize skips normalisation for names with no blank and no "std::", so a
// new pattern containing neither would also need that test widened, or such names would keep a
// hash of their raw text.
const char* const kNormalisedAway[] = {"class ", "struct ", "enum ", "std::"};

// Order matters because one replacement can produce the text a later entry looks for:
// "D3DVertexBufferSample<K4PositionSampleData>" first becomes
// "K4VertexBufferSample<K4PositionSampleData>", which then gains ",K4HeapAllocator". A name that
// already has the allocator no longer matches, since the old text needs ">" right after the sample
// type.
struct LegacyName {
    const char* mpOld;
    const char* mpNew;
};

// Applied in this order, each to its first occurrence only.
const LegacyName kLegacyNames[] = {
    {"D3DTexture", "K4Texture"},
    {"D3DVertexBuffer", "K4VertexBuffer"},
    {"D3DIndexBuffer", "K4IndexBuffer"},
    {"D3DPixelShader", "K4PixelShader"},
    {"K4VertexBufferSample<K4PositionSampleData>",
     "K4VertexBufferSample<K4PositionSampleData,K4HeapAllocator>"},
    {"K4VertexBufferSample<K4NormalSampleData>", "K4VertexBufferSample<K4NormalSampleData,K4HeapAllocator>"},
};

} // namespace

// A null name gives an empty string. Blanks are stripped only after the patterns, because three of
// them end in a blank and could not match otherwise.
String MetaClassDescription::NormalizeTypeName(const char* name) {
    String text(name != nullptr ? name : "");
    for (const char* pattern : kNormalisedAway) {
        const uint64_t length = std::strlen(pattern);
        uint64_t position = text.Find(pattern, 0);
        while (position != String::npos) {
            text.Erase(position, length);
            // The search resumes at the cut itself, so a repeat that slides into its place is
            // found too: "std::std::Foo" becomes "Foo".
            position = text.Find(pattern, position);
        }
    }
    String result;
    for (uint64_t i = 0; i < text.length(); ++i) {
        if (text[i] != ' ') {
            result.Append(text[i]);
        }
    }
    return result;
}

// Only the hash is normalised; the record keeps the caller's pointer, so the text must outlive it.
// A second call replaces both, which is how MetaClassBuilder::Name renames a type that
// BuildDescription has already named.
void MetaClassDescription::Initialize(MetaClassDescription* description, const char* name) {
    description->mpTypeName = name;
    // Every removed pattern holds a blank or "std::"; names without either (all names composed
    // by TypeName) are hashed as they are, without a copy.
    if (name == nullptr || (std::strchr(name, ' ') == nullptr && std::strstr(name, "std::") == nullptr)) {
        description->mHash = Symbol(name).GetCRC();
    } else {
        // "class Foo" and "Foo" therefore share one hash.
        description->mHash = Symbol(NormalizeTypeName(name)).GetCRC();
    }
}

String MetaClassDescription::GetTypeNameString(const MetaClassDescription* description) {
    return NormalizeTypeName(description->mpTypeName);
}

String MetaClassDescription::MapLegacyTypeName(const String& name) {
    String result(name);
    for (const LegacyName& legacy : kLegacyNames) {
        const uint64_t position = result.Find(legacy.mpOld, 0);
        if (position != String::npos) {
            result.Replace(position, std::strlen(legacy.mpOld), legacy.mpNew, std::strlen(legacy.mpNew));
        }
    }
    return result;
}

// A record may be appended only once per build. Appending one that is already linked would cut off
// whatever followed it and leave it pointing at itself, so list walks would not end.
void MetaClassDescription::AppendMember(MetaClassDescription* description, MetaMemberDescription* member) {
    member->mpOwner = description;
    member->mpNext = nullptr;
    // Walking the address of the link rather than the record lets an empty list and a filled one
    // end in the same store.
    MetaMemberDescription** link = &description->mpFirstMember;
    while (*link != nullptr) {
        link = &(*link)->mpNext;
    }
    *link = member;
}

MetaMemberDescription* MetaClassDescription::FindMember(const MetaClassDescription* description,
                                                        const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (MetaMemberDescription* member = description->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        if (member->mpName != nullptr && std::strcmp(member->mpName, name) == 0) {
            return member;
        }
    }
    return nullptr;
}

// GetOperationSpecialization comes here for ids outside its table, negative ones included.
MetaOperation MetaClassDescription::FindOperationInList(const MetaClassDescription* description, int32_t id) {
    for (const MetaOperationDescription* record = description->mpOperations.load(std::memory_order_acquire);
         record != nullptr; record = record->mpNext) {
        if (record->mId == id) {
            return record->mpFunction;
        }
    }
    return nullptr;
}

SerializedVersionInfo* MetaClassDescription::InstallSerializedVersionInfo(MetaClassDescription* description,
                                                                          SerializedVersionInfo* record) {
    SerializedVersionInfo* expected = nullptr;
    // The strong form matters: a weak exchange may fail spuriously with expected still null, and
    // the caller would be told that no record is in place.
    if (description->mpVersionInfo.compare_exchange_strong(expected, record, std::memory_order_acq_rel)) {
        return record;
    }
    // The failed exchange has loaded the winner's record into expected.
    return expected;
}

// Same first-wins exchange as for the version info: a result other than table means an earlier one
// stayed.
void* MetaClassDescription::InstallSerializeTable(MetaClassDescription* description, void* table) {
    void* expected = nullptr;
    if (description->mpSerializeTable.compare_exchange_strong(expected, table, std::memory_order_acq_rel)) {
        return table;
    }
    return expected;
}

void* MetaClassDescription::New(const MetaClassDescription* description) {
    const MetaObjectFunctions* functions = description->mpObjectFunctions;
    return functions != nullptr && functions->mpNew != nullptr ? functions->mpNew() : nullptr;
}

// Null is stopped here, so an entry is never entered without an object.
void MetaClassDescription::Delete(const MetaClassDescription* description, void* object) {
    const MetaObjectFunctions* functions = description->mpObjectFunctions;
    if (functions != nullptr && functions->mpDelete != nullptr && object != nullptr) {
        functions->mpDelete(object);
    }
}

// With no entry the storage stays untouched and the caller is not told, so it must not assume that
// an object now exists.
void MetaClassDescription::Construct(const MetaClassDescription* description, void* storage) {
    const MetaObjectFunctions* functions = description->mpObjectFunctions;
    if (functions != nullptr && functions->mpConstruct != nullptr) {
        functions->mpConstruct(storage);
    }
}

// The destination must be raw storage, as an object already there is not destroyed first. It must
// not overlap the source, because trivially copyable types go through memcpy.
void MetaClassDescription::CopyConstruct(const MetaClassDescription* description, void* destination,
                                         const void* source) {
    const MetaObjectFunctions* functions = description->mpObjectFunctions;
    if (functions != nullptr && functions->mpCopyConstruct != nullptr) {
        functions->mpCopyConstruct(destination, source);
    }
}

// Ends the object's lifetime but leaves its storage to the caller, unlike Delete. The null test is
// needed because the per-type entry runs the destructor through the pointer unchecked.
void MetaClassDescription::Destroy(const MetaClassDescription* description, void* object) {
    const MetaObjectFunctions* functions = description->mpObjectFunctions;
    if (functions != nullptr && functions->mpDestroy != nullptr && object != nullptr) {
        functions->mpDestroy(object);
    }
}

// Without an entry both arguments keep what the caller put in them, so concrete should be set
// beforehand. The object must not be null: the default entry calls methods on it.
void MetaClassDescription::CastToConcreteObject(const MetaClassDescription* description, void*& object,
                                                MetaClassDescription*& concrete) {
    const MetaObjectFunctions* functions = description->mpObjectFunctions;
    if (functions != nullptr && functions->mpCastToConcreteObject != nullptr) {
        functions->mpCastToConcreteObject(object, concrete);
    }
}

// Relaxed stores order nothing for other threads, so no reader may still be running. A field added
// to the class must be cleared here too, or its old value survives into the next build.
void MetaClassDescription::Reset() {
    // The ready flag goes first: from here on a getter builds the description again.
    mFlags.store(0, std::memory_order_relaxed);
    mpExtension = nullptr;
    mpTypeName = nullptr;
    mHash = 0;
    mClassSize = 0;
    mpVersionInfo.store(nullptr, std::memory_order_relaxed);
    mpFirstMember = nullptr;
    mpOperations.store(nullptr, std::memory_order_relaxed);
    mpRegistryNext = nullptr;
    mpObjectFunctions = nullptr;
    mpSerializeTable.store(nullptr, std::memory_order_relaxed);
    mLockWord.store(0, std::memory_order_relaxed);
    mpNextWithHash = nullptr;
    mpNextWithExtension = nullptr;
    mpHandleResourceGetter = nullptr;
    // Emptying mpOperations is not enough: ids within the table are answered from these slots
    // alone, so old functions would go on being returned.
    for (std::atomic<MetaOperation>& slot : mOperationTable) {
        slot.store(nullptr, std::memory_order_relaxed);
    }
}
