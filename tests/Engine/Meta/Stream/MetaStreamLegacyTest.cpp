// The enciphered legacy forms read through the serialization stream: for each enciphered magic a
// file whose class table and default section span many scrambled blocks (enciphered, inverted,
// plain and a short last one) is read with the engine's cipher key, its class table resolved
// (by key, or by name with normalising and the legacy aliases), its values, block, String and
// Symbol read, and everything written back in the current form byte for byte.
#include "MetaStreamTestSupport.h"

#include "Core/Crypto/Blowfish.h"
#include "Core/Crypto/CryptoKeys.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaIntrinsic.h"
#include "Meta/Stream/SerializedVersionInfo.h"
#include "Support/LegacyCipherFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace meta_stream_legacy_test {

using namespace metastream_test;

const uint8_t kTestKey[] = {0x3A, 0x91, 0x0C, 0x5E, 0xD7, 0x22, 0x48, 0xB6, 0x7F, 0x01, 0xE9, 0x64, 0x13};

constexpr uint32_t kClassCount = 300;
constexpr uint32_t kPayloadSize = 20000;
const char kSymbolText[] = "legacy symbol";

class MetaStreamLegacyTest : public StreamJobFixture {
protected:
    void SetUp() override {
        StreamJobFixture::SetUp();
        ASSERT_TRUE(CryptoKeys::SetCipherKey(kTestKey, sizeof(kTestKey)));
        Blowfish::ReleaseGlobal();
        ASSERT_TRUE(Blowfish::InitGlobal());
    }
    void TearDown() override {
        Blowfish::ReleaseGlobal();
        CryptoKeys::Clear();
        StreamJobFixture::TearDown();
    }
};

struct LegacyForm {
    const char* mName;
    uint32_t mMagic;
    bool mbLegacyWord;
    int32_t mVersion; // also the scrambling scheme
    bool mbNamedEntries;
};

const LegacyForm kForms[] = {
    {"SEBM", 0x4D424553, false, 1, true},     {"64AFDEAA", 0x64AFDEAA, false, 3, false},
    {"64AFDEBB", 0x64AFDEBB, true, 3, false}, {"64AFDEFB", 0x64AFDEFB, false, 2, true},
    {"EB794091", 0xEB794091, false, 2, true}, {"FB4A1764", 0xFB4A1764, false, 2, true},
};

// One class entry as a legacy file states it and as the current form lists it.
struct Entry {
    std::string mName; // what the named forms store
    uint64_t mKey;     // what the keyed forms store, and what a name resolves to
    uint32_t mVersionCrc;
};

// Mostly classes the engine does not know (each keeps the hash of its name, after "class "
// is removed and the legacy aliases applied), and Symbol, named with a "class " prefix that
// the reader removes to find it.
std::vector<Entry> ClassTable() {
    MetaClassDescription* symbol = GetMetaClassDescription<Symbol>();
    const uint32_t symbolCrc = MetaClassDescription::GetSerializedVersionInfo(symbol)->mVersionCrc;
    std::vector<Entry> entries;
    for (uint32_t i = 0; i < kClassCount; ++i) {
        Entry entry;
        const std::string bare = "LegacyArchiveRecord" + std::to_string(i);
        entry.mVersionCrc = 0xC0DE0000u + i * 7u;
        if (i == 17) {
            entry.mName = std::string("class ") + symbol->mpTypeName;
            entry.mKey = symbol->mHash;
            entry.mVersionCrc = symbolCrc;
        } else if (i == 40) {
            entry.mName = "D3DTexture";
            entry.mKey = Symbol("K4Texture").GetCRC();
        } else {
            entry.mName = i % 3 == 0 ? "class " + bare : bare;
            entry.mKey = Symbol(bare.c_str()).GetCRC();
        }
        entries.push_back(entry);
    }
    return entries;
}

std::vector<uint8_t> Payload() {
    std::vector<uint8_t> bytes(kPayloadSize);
    uint32_t state = 0x2468ACE1u;
    for (uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

// The default section up to the Symbol's hash, shared by both forms.
void PutLeadingValues(Bytes& out) {
    out.U32(0x11223344).U64(0x0102030405060708ull);
    float value = -2.5f;
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    out.U32(bits).U8('1');
    const std::vector<uint8_t> payload = Payload();
    out.U32(static_cast<uint32_t>(payload.size() + 8))
        .U32(static_cast<uint32_t>(payload.size()))
        .Raw(payload);
    out.Str("a String after the block");
    out.U64(Symbol(kSymbolText).GetCRC());
}

// The values after the Symbol: a uint16 and a trailing String whose length makes the scrambled
// part of every legacy file odd, so that its last block is short under every scheme.
void PutTrailingValues(Bytes& out, bool padded) {
    out.U8(0x34).U8(0x12).Str(padded ? "end." : "end");
}

// The legacy file before scrambling: [magic, word] as clear header, the rest as data.
struct LegacyFile {
    std::vector<uint8_t> mHeader;
    std::vector<uint8_t> mData;
};

LegacyFile MakeLegacyFile(const LegacyForm& form, const std::vector<Entry>& entries, bool padded) {
    LegacyFile file;
    Bytes header;
    header.U32(form.mMagic);
    if (form.mbLegacyWord) {
        header.U32(0x5A5A0001);
    }
    file.mHeader = header.mData;
    Bytes data;
    data.U32(static_cast<uint32_t>(entries.size()));
    for (const Entry& entry : entries) {
        if (form.mbNamedEntries) {
            data.Str(entry.mName);
        } else {
            data.U64(entry.mKey);
        }
        data.U32(entry.mVersionCrc);
    }
    PutLeadingValues(data);
    data.Str(kSymbolText); // the Symbol's text entry follows its hash in streams before version 4
    PutTrailingValues(data, padded);
    file.mData = data.mData;
    return file;
}

// The current form: the text entry of the Symbol goes to section 2 with length 0.
std::vector<uint8_t> CurrentForm(const std::vector<Entry>& entries, bool padded) {
    Bytes section1;
    PutLeadingValues(section1);
    PutTrailingValues(section1, padded);
    Bytes file;
    file.Magic("6VSM").U32(static_cast<uint32_t>(section1.Size())).U32(4).U32(0);
    file.U32(static_cast<uint32_t>(entries.size()));
    for (const Entry& entry : entries) {
        file.U64(entry.mKey).U32(entry.mVersionCrc);
    }
    return file.Raw(section1.mData).U32(0).mData;
}

// Reads the section written by PutLeadingValues .. PutTrailingValues, expecting its values.
void ReadAndCheckValues(MetaStream& meta, bool padded) {
    uint32_t word = 0;
    uint64_t wide = 0;
    float number = 0.0f;
    bool flag = false;
    EXPECT_EQ(meta.SerializeUInt32(&word), 4u);
    EXPECT_EQ(word, 0x11223344u);
    EXPECT_EQ(meta.SerializeUInt64(&wide), 8u);
    EXPECT_EQ(wide, 0x0102030405060708ull);
    EXPECT_EQ(meta.SerializeFloat(&number), 4u);
    EXPECT_EQ(number, -2.5f);
    EXPECT_EQ(meta.SerializeBool(&flag), 1u);
    EXPECT_TRUE(flag);

    ASSERT_TRUE(meta.BeginBlock());
    uint32_t length = 0;
    EXPECT_EQ(meta.SerializeUInt32(&length), 4u);
    ASSERT_EQ(length, kPayloadSize);
    std::vector<uint8_t> payload(length);
    EXPECT_EQ(meta.SerializeBytes(payload.data(), length), length);
    EXPECT_TRUE(payload == Payload());
    meta.EndBlock();

    String text;
    EXPECT_GT(meta.SerializeString(&text), 0u);
    EXPECT_EQ(text, "a String after the block");
    Symbol symbol;
    meta.SerializeSymbol(&symbol); // older streams: the text follows the hash and is skipped
    EXPECT_EQ(symbol, Symbol(kSymbolText));
    uint16_t small = 0;
    EXPECT_EQ(meta.SerializeUShort(&small), 2u);
    EXPECT_EQ(small, 0x1234u);
    EXPECT_EQ(meta.SerializeString(&text), padded ? 8u : 7u);
    EXPECT_EQ(text, padded ? "end." : "end");
    EXPECT_EQ(meta.GetPos(), meta.GetSize());
    EXPECT_FALSE(meta.HasReadError());
}

// Writes what ReadAndCheckValues read, with the class table read before it.
void WriteValues(MetaStream& meta, const std::vector<MetaVersionInfo>& table, bool padded) {
    for (const MetaVersionInfo& info : table) {
        SerializedVersionInfo record;
        record.mTypeSymbolCrc = info.mTypeSymbolCrc;
        record.mVersionCrc = info.mVersionCrc;
        meta.AddVersionInfo(&record);
    }
    uint32_t word = 0x11223344;
    uint64_t wide = 0x0102030405060708ull;
    float number = -2.5f;
    bool flag = true;
    meta.SerializeUInt32(&word);
    meta.SerializeUInt64(&wide);
    meta.SerializeFloat(&number);
    meta.SerializeBool(&flag);
    ASSERT_TRUE(meta.BeginBlock());
    std::vector<uint8_t> payload = Payload();
    uint32_t length = kPayloadSize;
    meta.SerializeUInt32(&length);
    meta.SerializeBytes(payload.data(), length);
    meta.EndBlock();
    String text("a String after the block");
    meta.SerializeString(&text);
    Symbol symbol(kSymbolText);
    EXPECT_TRUE(meta.SerializeSymbol(&symbol));
    uint16_t small = 0x1234;
    meta.SerializeUShort(&small);
    String end(padded ? "end." : "end");
    meta.SerializeString(&end);
}

TEST_F(MetaStreamLegacyTest, EveryEncipheredMagicReadsAcrossManyBlocksAndIsRewrittenInTheCurrentForm) {
    const std::vector<Entry> entries = ClassTable();
    for (const LegacyForm& form : kForms) {
        SCOPED_TRACE(form.mName);
        const legacy_cipher::Scheme& scheme = legacy_cipher::SchemeOf(form.mVersion);
        LegacyFile plain = MakeLegacyFile(form, entries, false);
        const bool padded = plain.mData.size() % 2 == 0;
        if (padded) {
            plain = MakeLegacyFile(form, entries, true);
        }
        // Whole blocks of each kind, the plain ones included where the scheme has them, then a
        // short last block; the class table alone spans several blocks.
        const size_t blocks = plain.mData.size() / scheme.mBlockSize;
        ASSERT_NE(plain.mData.size() % scheme.mBlockSize, 0u);
        ASSERT_GT(blocks, size_t{scheme.mInversionInterval});
        size_t tableBytes = 4;
        for (const Entry& entry : entries) {
            tableBytes += (form.mbNamedEntries ? 4 + entry.mName.size() : 8) + 4;
        }
        ASSERT_GT(tableBytes, size_t{scheme.mCipherInterval} * scheme.mBlockSize);

        Blowfish cipher;
        cipher.SetKey(kTestKey, sizeof(kTestKey));
        const std::vector<uint8_t> file = legacy_cipher::Scramble(cipher, plain.mHeader, plain.mData, scheme);

        MetaStream meta;
        ASSERT_TRUE(meta.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
        EXPECT_EQ(meta.GetStreamVersion(), form.mVersion);
        EXPECT_EQ(meta.GetStreamFlags() & MetaStream::kStreamFlag_AllVersionsMatch, 0u);
        int32_t count = 0;
        const MetaVersionInfo* table = meta.GetVersionInfoTable(count);
        ASSERT_EQ(count, static_cast<int32_t>(entries.size()));
        std::vector<MetaVersionInfo> read(table, table + count);
        for (size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(entries[i].mName);
            EXPECT_EQ(read[i].mTypeSymbolCrc, entries[i].mKey);
            EXPECT_EQ(read[i].mVersionCrc, entries[i].mVersionCrc);
        }
        ReadAndCheckValues(meta, padded);
        EXPECT_EQ(meta.Close(), file.size());

        const std::vector<uint8_t> rewritten =
            WriteFile([&](MetaStream& writer) { WriteValues(writer, read, padded); });
        EXPECT_TRUE(rewritten == CurrentForm(entries, padded));
    }
}

// The scrambling is really undone with the stream's cipher context: without a key the
// enciphered first block (which holds the class count) cannot be read; a keyed context given
// to the stream serves when the engine has no key.
TEST_F(MetaStreamLegacyTest, EncipheredFileIsReadWithTheStreamsCipherContext) {
    const std::vector<Entry> entries = ClassTable();
    Blowfish cipher;
    cipher.SetKey(kTestKey, sizeof(kTestKey));
    Blowfish::ReleaseGlobal();
    CryptoKeys::Clear();
    ASSERT_FALSE(Blowfish::InitGlobal());
    for (const LegacyForm& form : kForms) {
        SCOPED_TRACE(form.mName);
        const LegacyFile plain = MakeLegacyFile(form, entries, true);
        const std::vector<uint8_t> file = legacy_cipher::Scramble(cipher, plain.mHeader, plain.mData,
                                                                  legacy_cipher::SchemeOf(form.mVersion));
        MetaStream byDefault;
        EXPECT_FALSE(byDefault.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
        byDefault.Close();

        Blowfish* context = new Blowfish();
        context->SetKey(kTestKey, sizeof(kTestKey));
        MetaStream keyed{BlowfishPtr(context)};
        ASSERT_TRUE(keyed.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
        int32_t count = 0;
        keyed.GetVersionInfoTable(count);
        EXPECT_EQ(count, static_cast<int32_t>(entries.size()));
        ReadAndCheckValues(keyed, true);
        keyed.Close();
    }
}

} // namespace meta_stream_legacy_test
