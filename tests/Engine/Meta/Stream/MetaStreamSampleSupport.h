// The sample the MetaStream tests write and read (a uint32 and a String in section 1), one file
// of it per plain version magic, and the fixture with the job services.
#pragma once

#include "MetaStreamTestSupport.h"

#include "Core/Job/JobScheduler.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaIntrinsic.h"
#include "Meta/Stream/SerializedVersionInfo.h"
#include "Resources/Locations/ResourceAddressString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace meta_stream_test {

using namespace metastream_test;

class MetaStreamTest : public StreamJobFixture {};

// The section-1 content shared by the fixtures: uint32 0x11223344, then String "abc".
inline std::vector<uint8_t> SampleSection() {
    return Bytes().U32(0x11223344).Str("abc").mData;
}

inline void WriteSample(MetaStream& meta) {
    uint32_t value = 0x11223344;
    String text("abc");
    meta.SerializeUInt32(&value);
    meta.SerializeString(&text);
}

inline void ExpectSample(MetaStream& meta) {
    uint32_t value = 0;
    String text;
    EXPECT_EQ(meta.SerializeUInt32(&value), 4u);
    EXPECT_EQ(value, 0x11223344u);
    EXPECT_EQ(meta.SerializeString(&text), 7u);
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(meta.GetPos(), meta.GetSize());
    EXPECT_FALSE(meta.HasReadError());
}

inline std::vector<uint8_t> CurrentFormSample() {
    return Bytes().Magic("6VSM").U32(11).U32(0).U32(0).U32(0).Raw(SampleSection()).mData;
}

struct MagicCase {
    const char* mName;
    std::vector<uint8_t> mFile;
    int32_t mVersion;
};

// One file per plain magic, each holding the sample in section 1 and no classes.
inline std::vector<MagicCase> PlainMagicCases() {
    const std::vector<uint8_t> section = SampleSection();
    return {
        {"6VSM", CurrentFormSample(), 6},
        {"5VSM", Bytes().Magic("5VSM").U32(11).U32(0).U32(0).U32(0).Raw(section).mData, 5},
        {"4VSM", Bytes().Magic("4VSM").U32(0).U32(0).U32(0).Raw(section).mData, 4},
        {"ERTM", Bytes().Magic("ERTM").U32(0).Raw(section).mData, 3},
        {"MOCM", Bytes().Magic("MOCM").U32(0xDEADBEEF).U32(0).Raw(section).mData, 3},
        {"NIBM", Bytes().Magic("NIBM").U32(0).Raw(section).mData, 1},
    };
}

} // namespace meta_stream_test
