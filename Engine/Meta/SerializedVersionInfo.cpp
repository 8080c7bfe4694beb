// SerializedVersionInfo: current records, file names, the layout database, the layout file
// content and the record's description.
#include "Meta/SerializedVersionInfo.h"

#include "Containers/RegisteredMaps.h"
#include "Core/Hash/Crc32.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "Meta/MetaClassBuilder.h"
#include "Meta/MetaClassDescription.h"
#include "Meta/MetaMemberDescription.h"
#include "Meta/MetaOperation.h"
#include "Meta/MetaStream.h"

#include "CriticalSection.h"

#include <new>

namespace {

// Builds, names, stores and serializes the records that tell one layout of a class from another. A
// class's current record is built on first request from its reflected members and hashed into a
// version CRC; that CRC, with the type key, names the layout file and indexes the database.
// WriteLayout and ReadLayout carry a record through a stream and must agree on field order.
// Database access goes through one lock, created on first use, and the record pointers handed out
// stay owned by the database.
CriticalSection* GetDatabaseLock() {
    static CriticalSection sLock(4000);
    return &sLock;
}

// The layout database: records by type key and version CRC, each kept in its map node, so a
// record's address holds until the database is emptied. Guarded by GetDatabaseLock().
SerializedVersionDatabaseMap& GetDatabase() {
    static SerializedVersionDatabaseMap sDatabase;
    return sDatabase;
}

// Fills record (whose key and CRC are set) from the class's layout file. Layout files are
// found through the mounted resource locations, which do not exist yet: no file is found.
bool LoadLayoutFile(SerializedVersionInfo& record) {
    (void)record;
    return false;
}

// The type name counts too, and ReadLayout leaves it empty when the stream ends before the names.
// Such a record can share its version CRC with a freshly built one and still differ from it.
bool SameMember(const SerializedVersionInfo::MemberDesc& left,
                const SerializedVersionInfo::MemberDesc& right) {
    return left.mName == right.mName && left.mTypeName == right.mTypeName &&
           left.mTypeSymbolCrc == right.mTypeSymbolCrc && left.mbBlocked == right.mbBlocked &&
           left.mSize == right.mSize && left.mReserved == right.mReserved;
}

// MetaOperation_Equivalence of SerializedVersionInfo: by content (a record owns heap text and a
// heap member list, so its bytes differ between equal records).
int32_t VersionInfoEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto& record = *static_cast<MetaEquivalence*>(userData);
    const auto* other = static_cast<const SerializedVersionInfo*>(record.mpOther);
    record.mbEqual =
        other != nullptr && static_cast<const SerializedVersionInfo*>(object)->HasSameContent(*other);
    return MetaOpResult_Succeed;
}

// The smallest byte count of one member of a layout record (empty name, type by name).
constexpr uint64_t kMinLayoutMemberBytes = 4 + 4 + 4 + 1 + 4;

// Mode 1 stores the type as an 8-byte key; otherwise it is stored as a name and resolved to a key
// here. On false the key is left as it was or holds an incomplete read.
bool ReadType(MetaStream& stream, uint32_t namesMode, uint64_t& key) {
    if (namesMode == 1) {
        return stream.SerializeUInt64(&key) == 8;
    }
    String name;
    if (stream.SerializeString(&name) == 0) {
        return false;
    }
    key = MetaStreamHeader::ResolveTypeName(name);
    return true;
}

} // namespace

// --- Current records -----------------------------------------------------------------------

SerializedVersionInfo* MetaClassDescription::GetSerializedVersionInfo(MetaClassDescription* description) {
    // The fast path once a record exists. The acquire load is needed so that a record published by
    // another thread is seen with its fields filled in.
    if (SerializedVersionInfo* record = description->mpVersionInfo.load(std::memory_order_acquire)) {
        return record;
    }
    SerializedVersionInfo* record = new SerializedVersionInfo();
    MetaOperation build = GetOperationSpecialization(description, MetaOperation_SerializedVersionInfo);
    if (build == nullptr) {
        build = &Meta::DefaultGetVersionInfo;
    }
    // There is no object or member at this point, so a class's own builder must work from the
    // description alone. Its result is not consulted: whatever state the record is in gets
    // installed.
    build(nullptr, description, nullptr, record);
    SerializedVersionInfo* installed = InstallSerializedVersionInfo(description, record);
    // Two threads can both find no record and build one. The one whose record was not installed
    // deletes its copy and returns the other's, so callers share a single record per class.
    if (installed != record) {
        delete record;
    }
    return installed;
}

// Fills the record from the description and derives the version CRC from what it finds. The error
// and skipped results leave the record untouched; object is not used.
int32_t Meta::DefaultGetVersionInfo(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData) {
    (void)object;
    SerializedVersionInfo* record = static_cast<SerializedVersionInfo*>(userData);
    if (record == nullptr || description == nullptr) {
        return MetaOpResult_Error;
    }
    if ((description->GetFlags() & MetaFlag_NotSerialized) != 0 ||
        (member != nullptr && (member->mFlags & MetaMemberFlag_NotSerialized) != 0)) {
        return MetaOpResult_Skipped;
    }
    record->mTypeSymbolCrc = description->mHash;
    record->mSize = static_cast<int32_t>(description->mClassSize);
    record->mbBlocked = (description->GetFlags() & MetaFlag_NoBlock) == 0;
    // Members are appended below, so a record that is filled a second time would otherwise hold
    // them twice.
    record->mMembers.clear();

    const uint8_t start[4] = {0, 0, 0, 0};
    const uint8_t startBlocked[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // The class's own blocking enters the hash through the four starting bytes, so two classes
    // with identical members but different blocking start from different values.
    uint32_t crc = CRC32Update(0, record->mbBlocked ? startBlocked : start, 4);
    for (const MetaMemberDescription* m = description->mpFirstMember; m != nullptr; m = m->mpNext) {
        const MetaClassDescription* type = m->mpMemberType;
        // A skipped member leaves no trace in the CRC: adding a member that is not serialized
        // keeps the version unchanged.
        if ((m->mFlags & MetaMemberFlag_NotSerialized) != 0 || type == nullptr ||
            (type->GetFlags() & MetaFlag_NotSerialized) != 0) {
            continue;
        }
        SerializedVersionInfo::MemberDesc desc;
        desc.mName = m->mpName != nullptr ? m->mpName : "";
        desc.mTypeName = type->mpTypeName != nullptr ? type->mpTypeName : "";
        desc.mTypeSymbolCrc = type->mHash;
        desc.mSize = static_cast<int32_t>(type->mClassSize);
        // A member is blocked only if neither its type nor the member itself opts out.
        desc.mbBlocked =
            (type->GetFlags() & MetaFlag_NoBlock) == 0 && (m->mFlags & MetaMemberFlag_NoBlock) == 0;

        uint8_t key[8];
        for (int i = 0; i < 8; ++i) {
            // The key is hashed lowest byte first whatever the machine's byte order:
            // 0x0102030405060708 enters as 08 07 06 05 04 03 02 01.
            key[i] = static_cast<uint8_t>(desc.mTypeSymbolCrc >> (8 * i));
        }
        const uint8_t blocked = desc.mbBlocked ? 1 : 0;
        if (!desc.mName.empty()) {
            crc = CRC32Update(crc, desc.mName.c_str(), desc.mName.length());
        }
        // Name, type key and blocked flag are hashed in this order, member by member, so renaming,
        // retyping or reordering members changes the input. Sizes and type-name texts are recorded
        // but not hashed; a member type that only grows keeps the same version CRC. Changing the
        // order or the inputs here would give existing layouts new CRCs.
        crc = CRC32Update(crc, key, 8);
        crc = CRC32Update(crc, &blocked, 1);
        record->mMembers.push_back(static_cast<SerializedVersionInfo::MemberDesc&&>(desc));
    }
    record->mVersionCrc = crc;
    return MetaOpResult_Succeed;
}

// The cast back matters: deleting through the untyped pointer would not run the destructor that
// frees the record's text and member list. Null is accepted, as delete ignores it.
void SerializedVersionInfo::Release(void* record) {
    delete static_cast<SerializedVersionInfo*>(record);
}

// --- File names ----------------------------------------------------------------------------

String SerializedVersionInfo::MakeFileName(const char* typeName, uint32_t versionCrc) {
    // A 32-bit value needs at most seven base-36 digits, since 36 to the 7th exceeds 2 to the
    // 32nd, so eight places are enough.
    char digits[8];
    int count = 0;
    // Digits come out lowest first and are appended backwards below. For 1000, the remainder 28
    // gives 's', then 27 gives 'r', and the name carries "rs". The do-while makes zero yield "0"
    // rather than empty parentheses.
    do {
        const uint32_t digit = versionCrc % 36;
        digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + (digit - 10));
        versionCrc /= 36;
    } while (versionCrc != 0);
    String text(typeName != nullptr ? typeName : "");
    text += '(';
    while (count > 0) {
        text += digits[--count];
    }
    text += ").vers";

    String result;
    const char* p = text.c_str();
    const char* end = p + text.length();
    while (p < end) {
        // The length test comes first so that the comparison does not read past the end of the
        // text. With CRC 1000, "class Foo::Bar" becomes "Foo__Bar(rs).vers".
        if (end - p >= 6 && p[0] == 'c' && p[1] == 'l' && p[2] == 'a' && p[3] == 's' && p[4] == 's' &&
            p[5] == ' ') {
            p += 6;
            continue;
        }
        result += *p == ':' ? '_' : *p;
        ++p;
    }
    return result;
}

// Form 0 uses the normalised type name and other values use the name as the description stores it.
// A key with no known class, or a class without a name, gives an empty string.
String SerializedVersionInfo::GetFileName(uint64_t typeSymbolCrc, uint32_t versionCrc, int32_t form) {
    const MetaClassDescription* description = MetaClassDescription::FindByTypeCrc(typeSymbolCrc);
    if (description == nullptr || description->mpTypeName == nullptr) {
        return String();
    }
    if (form == 0) {
        return MakeFileName(MetaClassDescription::NormalizeTypeName(description->mpTypeName).c_str(),
                            versionCrc);
    }
    return MakeFileName(description->mpTypeName, versionCrc);
}

// --- The database --------------------------------------------------------------------------

SerializedVersionInfo* SerializedVersionInfo::Find(uint64_t typeSymbolCrc, uint32_t versionCrc) {
    CriticalSectionScope scope(GetDatabaseLock());
    // Indexing creates an empty version map for a type seen for the first time, so even a failed
    // lookup modifies the database and needs the lock.
    SerializedVersionInfoMap& versions = GetDatabase()[typeSymbolCrc];
    auto found = versions.find(versionCrc);
    if (found != versions.end()) {
        return &found->second;
    }
    // The entry is made before loading because the loader expects the key and CRC to be set, and
    // because a loaded record must already be at its lasting address.
    SerializedVersionInfo& record = versions[versionCrc];
    record.mTypeSymbolCrc = typeSymbolCrc;
    record.mVersionCrc = versionCrc;
    if (LoadLayoutFile(record)) {
        return &record;
    }
    // A record left behind would be taken for a layout by the next lookup.
    versions.erase(versionCrc);
    return nullptr;
}

// The returned address is that of the record in the database, not of the argument, so the caller's
// record may be destroyed afterwards.
SerializedVersionInfo* SerializedVersionInfo::AddToDatabase(const SerializedVersionInfo& record) {
    CriticalSectionScope scope(GetDatabaseLock());
    SerializedVersionInfoMap& versions = GetDatabase()[record.mTypeSymbolCrc];
    return &versions.insert(record.mVersionCrc, record).first->second;
}

// Pointers obtained from Find or AddToDatabase dangle after this call, so their users must be
// finished first. The lock itself remains usable.
void SerializedVersionInfo::ShutdownDatabase() {
    CriticalSectionScope scope(GetDatabaseLock());
    GetDatabase().clear();
}

bool SerializedVersionInfo::HasSameContent(const SerializedVersionInfo& other) const {
    // Comparing the member counts here is what lets the loop below index both lists. Members are
    // compared by position, so the same members in another order are different content.
    if (mFileName != other.mFileName || mTypeSymbolCrc != other.mTypeSymbolCrc ||
        mVersionCrc != other.mVersionCrc || mSize != other.mSize || mbBlocked != other.mbBlocked ||
        mMembers.size() != other.mMembers.size()) {
        return false;
    }
    for (std::size_t index = 0; index < mMembers.size(); ++index) {
        if (!SameMember(mMembers[index], other.mMembers[index])) {
            return false;
        }
    }
    return true;
}

void MetaClassFiller<SerializedVersionInfo>::Fill(MetaClassBuilder<SerializedVersionInfo>& meta) {
    meta.DefaultObjectFunctions().Operation<MetaOperation_Equivalence, &VersionInfoEquivalence>();
}

bool SerializedVersionInfo::Save(const SerializedVersionInfo* record) {
    // The tool location that layout files are written to does not exist yet.
    (void)record;
    return false;
}

// --- The layout record ---------------------------------------------------------------------

bool SerializedVersionInfo::WriteLayout(MetaStream& stream) const {
    // The member count is written as a signed 32-bit value, so a longer list is refused before
    // anything is written.
    if (stream.GetMode() != MetaStream::eMetaStream_Write || mMembers.size() > 0x7FFFFFFF) {
        return false;
    }
    // Minus one cannot be a text length, so it tells ReadLayout that a mode word follows. Mode 1
    // then means that types are stored as 64-bit keys.
    int32_t marker = -1;
    uint32_t namesMode = 1;
    // The stream functions take pointers to writable values in both directions, so this const
    // method hands them copies.
    uint64_t key = mTypeSymbolCrc;
    uint32_t crc = mVersionCrc;
    int32_t size = mSize;
    bool blocked = mbBlocked;
    int32_t count = static_cast<int32_t>(mMembers.size());
    stream.SerializeInt32(&marker);
    stream.SerializeUInt32(&namesMode);
    stream.SerializeUInt64(&key);
    stream.SerializeUInt32(&crc);
    stream.SerializeInt32(&size);
    stream.SerializeBool(&blocked);
    stream.SerializeInt32(&count);
    for (const MemberDesc& member : mMembers) {
        String name = member.mName;
        uint64_t typeKey = member.mTypeSymbolCrc;
        int32_t memberSize = member.mSize;
        bool memberBlocked = member.mbBlocked;
        uint32_t reserved = 0;
        stream.SerializeString(&name);
        stream.SerializeUInt64(&typeKey);
        stream.SerializeInt32(&memberSize);
        stream.SerializeBool(&memberBlocked);
        stream.SerializeUInt32(&reserved);
    }
    // Type names follow in a second pass, after all the member fields. A reader can thus load the
    // complete layout first and take the names only if bytes remain.
    for (const MemberDesc& member : mMembers) {
        String typeName = member.mTypeName;
        stream.SerializeString(&typeName);
    }
    return true;
}

// Reads both the form WriteLayout produces and the older one. On failure the old members are gone
// in read mode, and fields or members read so far may remain, so a caller must not use the record
// after false.
bool SerializedVersionInfo::ReadLayout(MetaStream& stream) {
    if (stream.GetMode() != MetaStream::eMetaStream_Read) {
        return false;
    }
    mMembers.clear();
    int32_t marker = 0;
    if (stream.SerializeInt32(&marker) != 4) {
        return false;
    }
    uint32_t namesMode = 0;
    if (marker == -1) {
        if (stream.SerializeUInt32(&namesMode) != 4 || namesMode > 1) {
            return false;
        }
    } else {
        // The older form: a type-name text that is dropped, then names throughout.
        if (marker < 0 || static_cast<uint64_t>(marker) > stream.GetSize() - stream.GetPos()) {
            return false;
        }
        // In this form marker is the text's byte length: 12 means that 12 bytes are skipped. The
        // test above keeps the jump inside the stream, and namesMode stays 0, so ReadType resolves
        // types from their names.
        stream.SetPos(stream.GetPos() + static_cast<uint64_t>(marker));
    }
    int32_t count = 0;
    if (!ReadType(stream, namesMode, mTypeSymbolCrc) || stream.SerializeUInt32(&mVersionCrc) != 4 ||
        stream.SerializeInt32(&mSize) != 4 || stream.SerializeBool(&mbBlocked) == 0 ||
        stream.SerializeInt32(&count) != 4) {
        return false;
    }
    // A member takes at least 17 bytes, so a count of 10 needs 170 bytes left. The product is
    // formed in 64 bits and cannot overflow for a 32-bit count. A negative count must be caught
    // first, as the cast would turn it into a huge value.
    if (count < 0 ||
        static_cast<uint64_t>(count) * kMinLayoutMemberBytes > stream.GetSize() - stream.GetPos()) {
        return false;
    }
    // Members are kept as they arrive: in a compressed section the bytes left are only a claim,
    // so the count proves nothing.
    for (int32_t index = 0; index < count; ++index) {
        MemberDesc member;
        if (stream.SerializeString(&member.mName) == 0 ||
            !ReadType(stream, namesMode, member.mTypeSymbolCrc) ||
            stream.SerializeInt32(&member.mSize) != 4 || stream.SerializeBool(&member.mbBlocked) == 0 ||
            stream.SerializeUInt32(&member.mReserved) != 4) {
            return false;
        }
        mMembers.push_back(static_cast<MemberDesc&&>(member));
    }
    // The names are optional: if the stream ends here, the members keep empty type names and the
    // read still succeeds. If anything follows, a name must be readable for each member, in member
    // order.
    if (stream.GetPos() < stream.GetSize()) {
        for (MemberDesc& member : mMembers) {
            if (stream.SerializeString(&member.mTypeName) == 0) {
                return false;
            }
        }
    }
    return !stream.HasReadError();
}
