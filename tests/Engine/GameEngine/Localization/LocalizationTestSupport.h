// Helpers of the localization tests: a fixture with the reflection registry, a handle cache
// over an in-memory location ("<HandleTest>/"), in-memory engine preferences and the
// localization hooks, with a stand-in for the resource sets (the names in InstalledSets()
// exist and are enabled); the byte writer of hand-made files; and reading and writing one
// object through a MetaStream.
#pragma once

#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Localization/LanguageDB.h"
#include "GameEngine/Localization/LanguageDatabase.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "GameEngine/Localization/LocalizationTypes.h"
#include "GameEngine/Localization/ProjectLanguage.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace localization_test {

using ByteVector = std::vector<uint8_t>;

// The resource sets the fixture's hook reports (all enabled).
inline std::set<uint64_t>& InstalledSets() {
    static std::set<uint64_t> sets;
    return sets;
}

inline bool FakeResourceSetExists(const Symbol& name, bool& enabled) {
    enabled = InstalledSets().count(name.GetCRC()) != 0;
    return enabled;
}

inline void FakeCollectResourceSets(void (*add)(const Symbol&, void*), void* context) {
    for (uint64_t crc : InstalledSets()) {
        add(Symbol(crc), context);
    }
}

// Little-endian fields of hand-made files.
struct Writer {
    ByteVector mBytes;

    Writer& U8(uint8_t value) {
        mBytes.push_back(value);
        return *this;
    }
    Writer& U32(uint32_t value) {
        MetaSerializeTestSupport::PutU32(mBytes, value);
        return *this;
    }
    Writer& I32(int32_t value) { return U32(static_cast<uint32_t>(value)); }
    Writer& U64(uint64_t value) {
        MetaSerializeTestSupport::PutU64(mBytes, value);
        return *this;
    }
    Writer& F32(float value) {
        MetaSerializeTestSupport::PutFloat(mBytes, value);
        return *this;
    }
    Writer& Bool(bool value) { return U8(value ? '1' : '0'); }
    Writer& Str(const char* text) {
        MetaSerializeTestSupport::PutString(mBytes, text);
        return *this;
    }
    Writer& Sym(const char* text) { return U64(Symbol(text).GetCRC()); }
    Writer& Raw(const ByteVector& bytes) {
        mBytes.insert(mBytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // A block: its length (counting the four bytes of the length) and the content.
    Writer& Block(const std::function<void(Writer&)>& body) {
        Writer inner;
        body(inner);
        MetaSerializeTestSupport::PutBlock(mBytes, inner.mBytes);
        return *this;
    }
};

// A whole file of section 1 bytes whose object is of class type.
inline ByteVector FileOf(MetaClassDescription* type, const ByteVector& section1) {
    return MetaSerializeTestSupport::MakeFile({MetaSerializeTestSupport::Current(type)}, section1);
}

// Reads object (serialize, then the second pass) from a whole file; the last result, or -1
// when the header was refused. consumed: the read ended at the end of section 1.
inline int32_t ReadObject(const ByteVector& file, void* object, MetaClassDescription* type,
                          bool* consumed = nullptr) {
    Ptr<DataStream> buffer = CreateMemoryStream(Symbol("localization test input"), nullptr);
    if (!file.empty()) {
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(file.data());
        op.mLength = static_cast<uint32_t>(file.size());
        buffer->Write(op);
    }
    MetaStream stream;
    if (!stream.Attach(buffer, MetaStream::eMetaStream_Read, nullptr)) {
        stream.Close();
        return -1;
    }
    int32_t result = Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &stream);
    if (result == MetaOpResult_Succeed) {
        result = Meta::PerformOperation(object, type, nullptr, MetaOperation_SerializeSecondPass, &stream);
    }
    if (result == MetaOpResult_Succeed && stream.HasReadError()) {
        result = MetaOpResult_Error;
    }
    if (consumed != nullptr) {
        *consumed = stream.GetPos() == stream.GetSize();
    }
    stream.Close();
    return result;
}

// Section 1 of object written alone (empty when the write failed).
inline ByteVector WrittenSection(void* object, MetaClassDescription* type) {
    MetaSerializeTestSupport::WriteResult written = MetaSerializeTestSupport::Write(object, type);
    if (written.mResult != MetaOpResult_Succeed) {
        return {};
    }
    return MetaSerializeTestSupport::Section1(written.mFile);
}

class LocalizationFixture : public handle_test::CacheFixture {
protected:
    void SetUp() override {
        handle_test::CacheFixture::SetUp();
        PropertySetDescriptions::RegisterPropertySetTypes();
        LocalizationTypes::RegisterLocalizationTypes();
        LocalizationHooks::Reset();
        LocalizationHooks::Get().mpResourceSetExists = &FakeResourceSetExists;
        LocalizationHooks::Get().mpCollectResourceSetNames = &FakeCollectResourceSets;
        InstalledSets().clear();
        ResourceAddress address;
        address.InitFromNameAndScheme(Symbol("prefs.prop"), eResourceScheme_CVCache);
        GameEngine::SetPreferences(Handle<PropertySet>(HandleObjectCache::AddCachedObject(
            address, new PropertySet(), GetMetaClassDescription<PropertySet>())));
        mpPreferences = GameEngine::GetPreferences().GetObject();
        ASSERT_NE(mpPreferences, nullptr);
        LanguageDB::ResetNameLookupSet();
        LanguageDB::SetCurrentProjectID(0);
    }
    void TearDown() override {
        LanguageDatabase::ReleaseActive();
        Localization::Shutdown();
        LanguageDB::ResetNameLookupSet();
        PropertySet::ProcessPendingCallbacks();
        GameEngine::SetPreferences(Handle<PropertySet>());
        mpPreferences = nullptr;
        handle_test::CacheFixture::TearDown();
        LocalizationHooks::Reset();
        InstalledSets().clear();
    }

    // Puts a whole file into the fixture's location.
    void PutFile(const std::string& name, const ByteVector& bytes) { Location().Put(name, bytes); }

    PropertySet* mpPreferences = nullptr;
};

} // namespace localization_test
