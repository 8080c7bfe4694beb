// A "d3dmesh" file built byte by byte from the stored layouts, shared by the mesh tests and the
// fuzz target's seeds: every field the tests vary is a member of MeshFileSpec.
//
// The default spec is a full mesh: two levels with shadow batches, an embedded material and a
// material override, texture slots (-1, 3) and (2, -1), bones, a local transform, texture-
// coordinate transforms in slots 1 and 3, one vertex state whose index and vertex bytes sit
// in the third section, CPU-skinning data and an occlusion mesh.
#pragma once

#include "Core/Symbol.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Mesh/D3DMesh.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace mesh_file {

using Bytes = std::vector<uint8_t>;

inline void U32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}
inline void I32(Bytes& b, int32_t v) {
    U32(b, static_cast<uint32_t>(v));
}
inline void U64(Bytes& b, uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}
inline void F32(Bytes& b, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    U32(b, bits);
}
// The debug section: every symbol stored in section 1 leaves its text length there (0: the
// texts are not stored).
inline Bytes& DebugSection() {
    static Bytes section;
    return section;
}
inline void Sym(Bytes& b, const char* text) {
    U64(b, text[0] == '\0' ? 0 : Symbol(text).GetCRC());
    U32(DebugSection(), 0);
}
// Array elements follow the count one after another, without blocks of their own.
// A block: its length counting its own four bytes, then the content.
inline void Block(Bytes& b, const Bytes& content) {
    U32(b, static_cast<uint32_t>(content.size() + 4));
    b.insert(b.end(), content.begin(), content.end());
}
inline void Box(Bytes& b, float lo, float hi) {
    for (int i = 0; i < 3; ++i) {
        F32(b, lo);
    }
    for (int i = 0; i < 3; ++i) {
        F32(b, hi);
    }
}
inline void SphereBlock(Bytes& b, float x, float radius) {
    Bytes s;
    F32(s, x);
    F32(s, 0);
    F32(s, 0);
    F32(s, radius);
    Block(b, s);
}
inline void Words(Bytes& b, std::vector<uint32_t> words) {
    Bytes s;
    for (uint32_t w : words) {
        U32(s, w);
    }
    Block(b, s);
}

struct BatchSpec {
    uint32_t mMinVert = 0, mMaxVert = 3, mStartIndex = 0, mNumIndices = 6;
    int32_t mSlot0 = -1, mSlot1 = -1;
    int32_t mMaterial = 0;
    uint32_t mUsage = 0;
    uint32_t mBase = 0;
};

struct MeshFileSpec {
    int32_t mVersion = 55;
    bool mEmbedded = true;
    bool mOcclusion = true;
    bool mCPUSkinning = true;
    std::vector<std::vector<BatchSpec>> mLODBatches = {
        {{0, 3, 0, 6, -1, 3, 0, 0x1}, {0, 3, 0, 3, 2, -1, 1, 0x3}},
        {{1, 3, 3, 3, 2, -1, 1, 0}},
    };
    std::vector<BatchSpec> mShadowBatches = {{0, 3, 0, 6, -1, -1, -1, 0}};
    uint32_t mLODVertexStateIndex = 0;
    uint32_t mLODVertexStart = 0, mLODVertexCount = 4;
    uint32_t mOverrideMaterial = 1;
    uint32_t mTexCoordSlotA = 1, mTexCoordSlotB = 3;
    int32_t mEmbeddedCount = 1;
    int32_t mVertexStateCount = 1;
    uint32_t mIndexCount = 6, mVertexCount = 4;
    // The index buffer's values, each written in mIndexStride bytes (little-endian).
    std::vector<uint32_t> mIndices = {0, 1, 2, 2, 1, 3};
    uint32_t mIndexStride = 2;
    uint32_t mVertexStride = 12;
    uint32_t mAttributeBuffer = 0;
    uint32_t mSkinVertexSize = 20, mSkinWeightOffset = 80;
    uint32_t mOcclusionIndex = 2, mOcclusionTriangles = 1;
    int32_t mSection3Cut = 0; // bytes left out of the end of the third section
};

inline const char* kEmbeddedName = "mesh_embedded.prop";
inline const char* kMaterialName = "mesh_plain.prop";

inline void Batch(Bytes& b, const BatchSpec& spec) {
    Bytes c;
    Box(c, -1, 1);
    SphereBlock(c, 0, 2);
    U32(c, spec.mUsage);
    for (uint32_t v : {spec.mMinVert, spec.mMaxVert, spec.mBase, spec.mStartIndex, spec.mNumIndices / 3,
                       spec.mNumIndices}) {
        U32(c, v);
    }
    Bytes slots;
    if (spec.mSlot0 >= 0) {
        U32(slots, 0);
        I32(slots, spec.mSlot0);
    }
    if (spec.mSlot1 >= 0) {
        U32(slots, 1);
        I32(slots, spec.mSlot1);
    }
    I32(slots, -1);
    Block(c, slots);
    I32(c, spec.mMaterial);
    U32(c, 0);
    b.insert(b.end(), c.begin(), c.end());
}

inline void BatchArray(Bytes& b, const std::vector<BatchSpec>& batches) {
    Bytes c;
    U32(c, static_cast<uint32_t>(batches.size()));
    for (const BatchSpec& spec : batches) {
        Batch(c, spec);
    }
    Block(b, c);
}

inline void LOD(Bytes& b, const MeshFileSpec& spec, const std::vector<BatchSpec>& batches, float pixelSize) {
    Bytes c;
    BatchArray(c, batches);
    BatchArray(c, spec.mShadowBatches);
    Words(c, {0x7});
    Box(c, -1, 1);
    SphereBlock(c, 0, 2);
    U32(c, 0);
    for (uint32_t v : {spec.mLODVertexStateIndex, 3u, static_cast<uint32_t>(batches.size()),
                       spec.mLODVertexStart, spec.mLODVertexCount, 0u, 0u}) {
        U32(c, v);
    }
    F32(c, pixelSize);
    F32(c, 0);
    Bytes bones;
    U32(bones, 2);
    Sym(bones, "root");
    Sym(bones, "arm");
    Block(c, bones);
    b.insert(b.end(), c.begin(), c.end());
}

// The mesh data: the reflected members, the texture-coordinate transforms, the skinning
// record and the vertex states (their bytes go to section3).
inline Bytes MeshData(const MeshFileSpec& spec, Bytes& section3) {
    Bytes c;
    {
        Bytes lods;
        U32(lods, static_cast<uint32_t>(spec.mLODBatches.size()));
        float pixelSize = 0.0f;
        for (const auto& batches : spec.mLODBatches) {
            LOD(lods, spec, batches, pixelSize);
            pixelSize = pixelSize == 0.0f ? 100.0f : pixelSize / 2;
        }
        Block(c, lods);
    }
    {
        Bytes textures;
        U32(textures, 4);
        for (int i = 0; i < 4; ++i) {
            Bytes t;
            I32(t, i);
            Bytes handle;
            Sym(handle, i == 2 ? "mesh_diffuse.d3dtx" : "");
            Block(t, handle);
            Sym(t, "tex");
            Box(t, 0, 1);
            SphereBlock(t, 0, 1);
            F32(t, 0.25f);
            F32(t, 0.5f);
            textures.insert(textures.end(), t.begin(), t.end());
        }
        Block(c, textures);
    }
    {
        Bytes materials;
        U32(materials, 2);
        const char* names[2] = {kEmbeddedName, kMaterialName};
        for (int i = 0; i < 2; ++i) {
            Bytes m;
            Bytes handle;
            Sym(handle, names[i]);
            Block(m, handle);
            Sym(m, i == 0 ? "skin" : "cloth");
            Sym(m, i == 0 ? "" : "screen");
            Box(m, 0, 1);
            SphereBlock(m, 0, 1);
            U32(m, i == 0 ? 1u : 0u);
            materials.insert(materials.end(), m.begin(), m.end());
        }
        Block(c, materials);
    }
    {
        Bytes overrides;
        U32(overrides, 1);
        Bytes o;
        Bytes handle;
        Sym(handle, "mesh_override.prop");
        Block(o, handle);
        U32(o, spec.mOverrideMaterial);
        overrides.insert(overrides.end(), o.begin(), o.end());
        Block(c, overrides);
    }
    {
        Bytes bones;
        U32(bones, 1);
        Bytes e;
        Sym(e, "root");
        Box(e, -1, 1);
        SphereBlock(e, 0, 2);
        I32(e, 4);
        bones.insert(bones.end(), e.begin(), e.end());
        Block(c, bones);
    }
    {
        Bytes transforms;
        U32(transforms, 1);
        Bytes e;
        Bytes t;
        for (float f : {0.0f, 0.0f, 0.7071068f, 0.7071068f, 1.0f, 2.0f, 3.0f}) {
            F32(t, f);
        }
        Block(e, t);
        I32(e, 2);
        transforms.insert(transforms.end(), e.begin(), e.end());
        Block(c, transforms);
    }
    {
        Bytes requirements;
        Words(requirements, {0x3});
        Words(requirements, {0x1, 0x2});
        Words(requirements, {0x4, 0, 0x8});
        Block(c, requirements);
    }
    Words(c, {0x1F});
    Box(c, -1, 1);
    SphereBlock(c, 0, 2);
    I32(c, 0);
    for (float f : {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}) {
        F32(c, f);
    }
    F32(c, 0.125f);
    Sym(c, "mesh_keys");
    U32(c, spec.mVertexCount);
    U32(c, 0x1 | (spec.mCPUSkinning ? 0x10u : 0u));
    {
        Bytes preload;
        U32(preload, 1);
        Bytes p;
        I32(p, 2);
        Bytes entries;
        U32(entries, 1);
        Bytes e;
        U32(e, 226);
        Words(e, {1, 2, 3});
        U64(e, 0x1122334455667788ull);
        Bytes features;
        U32(features, 1);
        Bytes f;
        Words(f, {0x10});
        I32(f, 5);
        features.insert(features.end(), f.begin(), f.end());
        Block(e, features);
        entries.insert(entries.end(), e.begin(), e.end());
        Block(p, entries);
        U32(p, 1);
        preload.insert(preload.end(), p.begin(), p.end());
        Block(c, preload);
    }
    // Texture-coordinate transforms: two entries, no block around them.
    U32(c, 2);
    U32(c, spec.mTexCoordSlotA);
    for (float f : {2.0f, 2.0f, 0.0f, 0.0f}) {
        F32(c, f);
    }
    U32(c, spec.mTexCoordSlotB);
    for (float f : {1.0f, 1.0f, 0.5f, 0.25f}) {
        F32(c, f);
    }
    if (spec.mCPUSkinning) {
        I32(c, 3);
        I32(c, 26);
        I32(c, 28);
        Words(c, {0x3});
        for (uint32_t v : {1u, spec.mSkinWeightOffset, spec.mSkinVertexSize, 8u}) {
            U32(c, v);
        }
        Bytes data;
        U32(data, 80 + 32);
        for (uint32_t i = 0; i < 80 + 32; ++i) {
            data.push_back(static_cast<uint8_t>(i));
        }
        Block(c, data);
    }
    // Vertex states.
    I32(c, spec.mVertexStateCount);
    for (int32_t s = 0; s < std::min(spec.mVertexStateCount, 1); ++s) {
        for (uint32_t v : {0u, 1u, 1u, 1u}) {
            U32(c, v);
        }
        // Position: semantic 0, format 3 (three floats), index 0, buffer, offset 0.
        for (int32_t v : {0, 3, 0, static_cast<int32_t>(spec.mAttributeBuffer), 0}) {
            I32(c, v);
        }
        // Index buffer: immutable, format 16, usage index, count, stride (2).
        for (uint32_t v : {0u, 16u, 0x2u, spec.mIndexCount, spec.mIndexStride}) {
            U32(c, v);
        }
        // Vertex buffer: immutable, format 0, usage vertex, count, stride.
        for (uint32_t v : {0u, 0u, 0x1u, spec.mVertexCount, spec.mVertexStride}) {
            U32(c, v);
        }
        for (uint32_t index : spec.mIndices) {
            for (uint32_t byte = 0; byte < spec.mIndexStride; ++byte) {
                section3.push_back(byte < 4 ? static_cast<uint8_t>(index >> (8 * byte)) : 0);
            }
        }
        // At most four vertices are stored: a larger count claims bytes the file does not hold.
        for (uint32_t v = 0; v < std::min(spec.mVertexCount, 4u); ++v) {
            for (int axis = 0; axis < 3; ++axis) {
                F32(section3, static_cast<float>(v * 3 + axis));
            }
        }
    }
    return c;
}

inline Bytes Occlusion(const MeshFileSpec& spec) {
    Bytes c;
    Bytes data;
    U32(data, 4 * 3 * 4 + 3 * 4 * 2);
    for (int i = 0; i < 12; ++i) {
        F32(data, static_cast<float>(i));
    }
    for (uint32_t index : {0u, 1u, 2u, 2u, 1u, 3u}) {
        U32(data, index);
    }
    Block(c, data);
    Box(c, -1, 1);
    SphereBlock(c, 0, 2);
    Bytes batches;
    U32(batches, 1);
    Bytes batch;
    U32(batch, 0);
    U32(batch, spec.mOcclusionIndex);
    U32(batch, spec.mOcclusionTriangles);
    batches.insert(batches.end(), batch.begin(), batch.end());
    Block(c, batches);
    U32(c, 4);
    return c;
}

// The embedded material: an empty property set (version 2, no flags, no parents, no keys).
inline Bytes EmptyPropertySet() {
    Bytes content;
    U32(content, 0);
    U32(content, 0);
    Bytes set;
    U32(set, 2);
    U32(set, 0);
    Block(set, content);
    return set;
}

// Sections 1, 2 and 3 of a mesh file.
inline void Sections(const MeshFileSpec& spec, Bytes& section1, Bytes& section2, Bytes& section3) {
    DebugSection().clear();
    Bytes& c = section1;
    Bytes name;
    U32(name, 9);
    for (const char* ch = "test mesh"; *ch != '\0'; ++ch) {
        name.push_back(static_cast<uint8_t>(*ch));
    }
    Block(c, name);
    I32(c, spec.mVersion);
    c.push_back('0'); // no tool properties
    F32(c, 1.5f);
    I32(c, 1);
    U64(c, 0xABCDEF0123456789ull);
    if (spec.mVersion >= 22) {
        I32(c, spec.mEmbeddedCount);
        if (spec.mEmbedded) {
            Sym(c, kEmbeddedName);
            U64(c, GetMetaClassDescription<PropertySet>()->mHash);
            Block(c, EmptyPropertySet());
        }
    }
    U32(c, 0);
    if (spec.mVersion >= 52) {
        c.push_back(spec.mOcclusion ? '1' : '0');
        if (spec.mOcclusion) {
            Block(c, Occlusion(spec));
        }
    }
    Block(c, MeshData(spec, section3));
    section3.resize(section3.size() - std::min<size_t>(section3.size(), spec.mSection3Cut));
    section2 = DebugSection();
}

struct ClassEntry {
    MetaClassDescription* mpType;
};

// A version-6 file, uncompressed: magic, the three section sizes, the class table (type hash
// and layout CRC of each class the mesh writes), then the sections.
inline Bytes File(const Bytes& section1, const Bytes& section2, const Bytes& section3,
                  const std::vector<MetaClassDescription*>& classes) {
    Bytes file;
    for (char ch : {'6', 'V', 'S', 'M'}) {
        file.push_back(static_cast<uint8_t>(ch));
    }
    U32(file, static_cast<uint32_t>(section1.size()));
    U32(file, static_cast<uint32_t>(section2.size()));
    U32(file, static_cast<uint32_t>(section3.size()));
    U32(file, static_cast<uint32_t>(classes.size()));
    for (MetaClassDescription* type : classes) {
        U64(file, type->mHash);
        U32(file, MetaClassDescription::GetSerializedVersionInfo(type)->mVersionCrc);
    }
    file.insert(file.end(), section1.begin(), section1.end());
    file.insert(file.end(), section2.begin(), section2.end());
    file.insert(file.end(), section3.begin(), section3.end());
    return file;
}

// The classes a mesh file lists: every class the default serialization writes (and Symbol, whose
// stream form notes itself), in the order a writer first meets them.
inline std::vector<MetaClassDescription*> Classes() {
    return {
        GetMetaClassDescription<D3DMesh>(),
        GetMetaClassDescription<Symbol>(),
        GetMetaClassDescription<PropertySet>(),
        GetMetaClassDescription<Flags>(),
        GetMetaClassDescription<K4OcclusionMeshData>(),
        GetMetaClassDescription<BoundingBox>(),
        GetMetaClassDescription<Sphere>(),
        GetMetaClassDescription<K4OcclusionMeshBatch>(),
        GetMetaClassDescription<K4MeshData>(),
        GetMetaClassDescription<K4MeshLOD>(),
        GetMetaClassDescription<K4MeshBatch>(),
        GetMetaClassDescription<K4MeshTexture>(),
        GetMetaClassDescription<K4MeshMaterial>(),
        GetMetaClassDescription<K4MeshMaterialOverride>(),
        GetMetaClassDescription<K4MeshBoneEntry>(),
        GetMetaClassDescription<K4MeshLocalTransformEntry>(),
        GetMetaClassDescription<Transform>(),
        GetMetaClassDescription<K4MaterialRequirements>(),
        GetMetaClassDescription<K4MeshEffectPreload>(),
        GetMetaClassDescription<K4MeshEffectPreloadEntry>(),
        GetMetaClassDescription<K4MeshEffectPreloadDynamicFeatures>(),
        GetMetaClassDescription<K4MeshTexCoordTransform>(),
        GetMetaClassDescription<Vector2>(),
        GetMetaClassDescription<K4MeshCPUSkinningData>(),
        GetMetaClassDescription<K4GFXVertexState>(),
        GetMetaClassDescription<GFXPlatformAttributeParams>(),
        GetMetaClassDescription<K4GFXBuffer>(),
    };
}

// A whole file of spec: the sections with the class table of Classes().
inline Bytes WholeFile(const MeshFileSpec& spec) {
    Bytes section1;
    Bytes section2;
    Bytes section3;
    Sections(spec, section1, section2, section3);
    return File(section1, section2, section3, Classes());
}

} // namespace mesh_file
