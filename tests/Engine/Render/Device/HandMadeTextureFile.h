// A texture file made by hand from the stored form of a texture: the reflected members (plain
// values bare, records in blocks), the region headers, and the pixel data in section 3. The
// small file is a 4 x 4 DXT1 (BC1) texture with 3 mips of one 8-byte block each, smallest
// first. Shared by the texture tests and the tests of resources that embed a texture.
#pragma once

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/SurfaceFormat.h"

#include <cstdint>
#include <vector>

namespace hand_made_texture {

using namespace MetaSerializeTestSupport;

inline void PutI32(ByteVector& bytes, int32_t value) {
    PutU32(bytes, static_cast<uint32_t>(value));
}

// The description of a texture as the file stores it, ahead of its region headers.
struct Desc {
    uint32_t mMips = 3;
    uint32_t mWidth = 4;
    uint32_t mHeight = 4;
    uint32_t mDepth = 1;
    uint32_t mArraySize = 1;
    int32_t mFormat = eSurface_DXT1;
    int32_t mLayout = eTextureLayout_2D;
    int32_t mType = 15;
};

// The reflected members by hand: plain values bare, records in blocks.
inline ByteVector Members(const Desc& d) {
    ByteVector bytes;
    PutI32(bytes, 9); // mVersion
    ByteVector sampler;
    PutU32(sampler, K4SamplerStateBlock::kDefault);
    PutBlock(bytes, sampler);
    ByteVector platform;
    PutI32(platform, 2); // mVal; the EnumBase part stores nothing
    PutBlock(bytes, platform);
    for (const char* text : {"hand", "hand.tga"}) { // mName, mImportName
        ByteVector string;
        PutString(string, text);
        PutBlock(bytes, string);
    }
    PutFloat(bytes, 1.0f);
    bytes.push_back('0'); // mToolProps: a bare bool
    PutU32(bytes, d.mMips);
    PutU32(bytes, d.mWidth);
    PutU32(bytes, d.mHeight);
    PutU32(bytes, d.mDepth);
    PutU32(bytes, d.mArraySize);
    PutI32(bytes, d.mFormat);
    PutI32(bytes, d.mLayout);
    PutI32(bytes, 1); // gamma
    PutI32(bytes, 0); // multisample
    PutI32(bytes, 0); // usage
    PutI32(bytes, d.mType);
    PutBlock(bytes, {0, 1, 2, 3}); // mSwizzle
    PutFloat(bytes, 8.0f);
    PutFloat(bytes, 6.0f);
    PutFloat(bytes, -1.0f);
    PutI32(bytes, 1);                              // alpha
    PutI32(bytes, -1);                             // colour
    for (float value : {0.0f, 0.0f, 1.0f, 1.0f}) { // mUVOffset, mUVScale: bare vectors
        PutFloat(bytes, value);
    }
    ByteVector empty;
    PutI32(empty, 0);
    PutBlock(bytes, empty); // mArrayFrameNames
    PutBlock(bytes, empty); // mToonRegions
    return bytes;
}

constexpr int32_t kRegionsGiven = INT32_MIN;

struct Region {
    int32_t mFace, mMip, mMipCount, mDataSize, mPitch, mSlicePitch;
};

inline void PutRegions(ByteVector& bytes, int32_t total, const std::vector<Region>& regions,
                       int32_t count = kRegionsGiven) {
    PutI32(bytes, count == kRegionsGiven ? static_cast<int32_t>(regions.size()) : count);
    PutI32(bytes, 0);
    PutI32(bytes, total);
    for (const Region& r : regions) {
        for (int32_t v : {r.mFace, r.mMip, r.mMipCount, r.mDataSize, r.mPitch, r.mSlicePitch}) {
            PutI32(bytes, v);
        }
    }
}

// A version-6 file with a section 3 and one class entry, the texture's.
inline ByteVector File(const ByteVector& section1, const ByteVector& section3) {
    ByteVector file;
    PutText(file, "6VSM");
    PutU32(file, static_cast<uint32_t>(section1.size()));
    PutU32(file, 0);
    PutU32(file, static_cast<uint32_t>(section3.size()));
    PutU32(file, 1);
    const ClassEntry entry = Current(GetMetaClassDescription<K4Texture>());
    PutU64(file, entry.mKey);
    PutU32(file, entry.mVersionCrc);
    file.insert(file.end(), section1.begin(), section1.end());
    file.insert(file.end(), section3.begin(), section3.end());
    return file;
}

// The 4 x 4 DXT1 texture with 3 mips, each one 8-byte block, smallest first.
inline ByteVector SmallSection3() {
    ByteVector data;
    for (int32_t i = 0; i < 24; ++i) {
        data.push_back(static_cast<uint8_t>(0x10 + i));
    }
    return data;
}
// The small texture's section 1: its members and region headers.
inline ByteVector SmallSection1() {
    ByteVector section1 = Members(Desc());
    PutRegions(section1, 24, {{0, 2, 1, 8, 8, 8}, {0, 1, 1, 8, 8, 8}, {0, 0, 1, 8, 8, 8}});
    return section1;
}
inline ByteVector SmallFile() {
    return File(SmallSection1(), SmallSection3());
}

} // namespace hand_made_texture
