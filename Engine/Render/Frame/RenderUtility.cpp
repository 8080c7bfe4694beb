/*
 * Builds and owns the render utility's built-in resources: vertex states for simple shapes, small
 * default textures, default shader buffers, a buffer of default constant blocks, lookup textures,
 * toon gradients and the default font. Initialize fills the shared gRenderUtility, keeping most of
 * what an earlier call made; it builds geometry first, since the dynamic draw pool takes two of
 * its streams at the end. The getters hand out these objects stamped with the caller's frame, and
 * the Set functions point a draw at one shape with counts matching its builder. Textures may
 * belong to the handle cache or to their slot, and a parallel table of records tells which.
 * ReleaseResources drops textures, lookups and the font but keeps the geometry, which Shutdown
 * releases too.
 */
#include "Render/Frame/RenderUtility.h"

#include "Core/Diagnostics/Check.h"
#include "Core/LoadContextScope.h"
#include "Core/Math/Color.h"
#include "Core/Math/MathConstants.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Core/Symbol.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "Core/Thread/Thread.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/SurfaceFormat.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"
#include "Render/Effects/Binding/ProgramBindingState.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/DynamicDrawData.h"
#include "Render/Frame/RenderConstants.h"
#include "Render/Frame/RenderDraw.h"
#include "Render/Frame/UtilityVertexLayout.h"
#include "Render/Frame/UtilityVertexState.h"
#include "Render/Text/Font.h"
#include "Resources/Locations/ResourceAddress.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// Written only by Initialize, ReleaseResources and Shutdown (main thread, render thread parked).
RenderUtilityResources gRenderUtility;

// The angle stays in double until the result is narrowed to float, so multiples such as 18 * k
// bring little error with them. A full turn still need not give exactly the value of 0 degrees.
float UtilitySin(double degrees) {
    return static_cast<float>(std::sin(degrees * kRadiansPerDegree64));
}
float UtilityCos(double degrees) {
    return static_cast<float>(std::cos(degrees * kRadiansPerDegree64));
}

// The slot is emptied before the count drops, so it never points at an object that this release
// may have destroyed. An empty slot is left as it is.
void ReleaseUtilityResource(K4GFXResource*& slot) {
    K4GFXResource* resource = slot;
    slot = nullptr;
    if (resource != nullptr) {
        resource->AdjustRefCount(-1);
    }
}

// A T*& cannot bind to a K4GFXResource*&, so the pointer is first converted to the base type in a
// local. The caller's own variable is null afterwards, and several builders rely on that to return
// null on failure.
template <typename T>
void ReleaseUtilitySlot(T*& slot) {
    K4GFXResource* resource = slot;
    slot = nullptr;
    ReleaseUtilityResource(resource);
}

// The reference added here belongs to whoever stores the pointer and is given back by
// ReleaseUtilitySlot.
K4GFXVertexState* NewUtilityState() {
    auto* state = new K4GFXVertexState();
    state->AdjustRefCount(1);
    return state;
}

// A state with stream 0 of kind holding count vertices written by write(float* vertices), and
// with indexCount indices written by writeIndices(uint16_t*) when indexCount is not 0. Null
// when a buffer cannot be had.
template <typename WriteVertices, typename WriteIndices>
K4GFXVertexState* BuildUtilityShape(int32_t kind, uint32_t count, uint32_t indexCount, WriteVertices write,
                                    WriteIndices writeIndices) {
    // The vertices are finished before the indices are begun. Each step runs only if the one
    // before it succeeded, and built carries the outcome to the end.
    K4GFXVertexState* state = NewUtilityState();
    void* vertices = UtilityVertexState::BeginVertices(*state, kind, count);
    bool built = vertices != nullptr;
    if (built) {
        write(static_cast<float*>(vertices));
        built = UtilityVertexState::EndVertices(*state);
    }
    // An index count of 0 skips this part, so a plain vertex shape never calls writeIndices.
    if (built && indexCount != 0) {
        uint16_t* indices = UtilityVertexState::BeginIndices(*state, indexCount);
        built = indices != nullptr;
        if (built) {
            writeIndices(indices);
            built = UtilityVertexState::EndIndices(*state);
        }
    }
    // The release also sets state to null, so the return below hands null to the caller. The slot
    // then stays empty and the next Initialize tries again.
    if (!built) {
        ReleaseUtilitySlot(state);
    }
    return state;
}

// For shapes drawn straight from their vertices. The empty index writer only satisfies the
// template and is not called, because the index count is 0.
template <typename WriteVertices>
K4GFXVertexState* BuildUtilityVertices(int32_t kind, uint32_t count, WriteVertices write) {
    return BuildUtilityShape(kind, count, 0, write, [](uint16_t*) {});
}

// A copy of source sharing its vertex buffer, with count indices of its own.
K4GFXVertexState* BuildUtilityIndexedCopy(K4GFXVertexState* source, const uint16_t* values, uint32_t count) {
    // A source that failed to build makes its copies fail too: without the cube corners of entry
    // 8, entries 9 and 10 stay null.
    if (source == nullptr) {
        return nullptr;
    }
    K4GFXVertexState* state = NewUtilityState();
    state->MergeFrom(*source);
    uint16_t* indices = UtilityVertexState::BeginIndices(*state, count);
    if (indices == nullptr) {
        ReleaseUtilitySlot(state);
        return nullptr;
    }
    // values must hold at least count entries; the number is not checked here.
    std::memcpy(indices, values, count * sizeof(uint16_t));
    // On failure the release clears state, so the function returns null instead of a state with
    // unfinished indices.
    if (!UtilityVertexState::EndIndices(*state)) {
        ReleaseUtilitySlot(state);
    }
    return state;
}

// Gives a state whose attribute of this kind has one fixed value instead of a stream with a value
// per vertex. Null when the attribute cannot be added.
K4GFXVertexState* BuildUtilityConstant(int32_t kind, const float value[4]) {
    K4GFXVertexState* state = NewUtilityState();
    if (!UtilityVertexState::AddConstantAttribute(*state, kind, value)) {
        ReleaseUtilitySlot(state);
    }
    return state;
}

// Writes exactly three floats. The caller works out the stride, which is 3 floats for plain
// positions and 4 in the coloured axes.
void SetUtilityPosition(float* vertex, float x, float y, float z) {
    vertex[0] = x;
    vertex[1] = y;
    vertex[2] = z;
}

// Line list of ring segments and of segments to the next ring over 11 rings of 21 points
// (the wire sphere and the wire cylinder): 800 indices.
void WriteUtilityWireIndices(uint16_t* indices) {
    // Ten bands of 20 steps with 4 indices each make the 800. Step j = 0, k = 0 gives 0, 1, 1, 22:
    // along the ring, then from point 1 to the point below it. Adding 22 means one ring (21) plus
    // one point. The highest index is 189 + 19 + 22 = 230, the last of 231 vertices. Ring 10 gets
    // no ring segments of its own.
    for (uint32_t j = 0; j < 10; ++j) {
        const uint32_t s = 21 * j;
        for (uint32_t k = 0; k < 20; ++k) {
            *indices++ = static_cast<uint16_t>(s + k);
            *indices++ = static_cast<uint16_t>(s + k + 1);
            *indices++ = static_cast<uint16_t>(s + k + 1);
            *indices++ = static_cast<uint16_t>(s + k + 22);
        }
    }
}

// The constant-attribute states 0, 1 and 3, and the shared index buffers of text backgrounds and
// quads.
void BuildUtilityConstantsAndIndexBuffers(K4GFXVertexState** states) {
    const float opaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const float zero[4] = {};
    // Here and in the other builders that test their slot, a state already made is kept, so a
    // repeated Initialize fills in just what is missing.
    if (states[0] == nullptr) {
        states[0] = BuildUtilityConstant(2, opaqueBlack);
    }
    if (states[1] == nullptr) {
        states[1] = BuildUtilityConstant(4, opaqueBlack);
    }
    if (states[3] == nullptr) {
        states[3] = BuildUtilityConstant(13, zero);
    }

    if (gRenderUtility.mpTextBackgroundIndices == nullptr) {
        static constexpr uint16_t kTextBackground[RenderUtilityResources::kTextBackgroundIndexCount] = {
            0, 1, 3, 3, 1, 4,  2, 3,  6,  6, 3, 7, 7, 3, 4, 7, 4, 8,  8,  4, 5,
            8, 5, 9, 7, 8, 10, 8, 11, 10, 2, 0, 3, 4, 1, 5, 6, 7, 10, 11, 8, 9};
        // A null result means there is nothing to write to, and End is then not called. The copy
        // length is that of the constant table, whose size is the count asked for.
        if (uint16_t* indices = UtilityIndexBuffer::Begin(
                gRenderUtility.mpTextBackgroundIndices, RenderUtilityResources::kTextBackgroundIndexCount)) {
            std::memcpy(indices, kTextBackground, sizeof(kTextBackground));
            UtilityIndexBuffer::End(gRenderUtility.mpTextBackgroundIndices);
        }
    }
    if (gRenderUtility.mpQuadIndices == nullptr) {
        if (uint16_t* indices = UtilityIndexBuffer::Begin(gRenderUtility.mpQuadIndices,
                                                          RenderUtilityResources::kQuadIndexCount)) {
            // Quad q uses vertices 4q to 4q + 3, listed around its outline, as two triangles
            // sharing the diagonal. Quad 1 gives 4, 5, 6, 6, 7, 4. The indices are 16 bits wide,
            // so 4 * kQuadCount must not exceed 65536.
            for (uint32_t q = 0; q < RenderUtilityResources::kQuadCount; ++q) {
                const uint32_t v = 4 * q;
                const uint32_t quad[6] = {v, v + 1, v + 2, v + 2, v + 3, v};
                for (uint32_t i = 0; i < 6; ++i) {
                    indices[6 * q + i] = static_cast<uint16_t>(quad[i]);
                }
            }
            UtilityIndexBuffer::End(gRenderUtility.mpQuadIndices);
        }
    }
}

// The unit cube's corners (8), its edges (9) and faces (10) over them, and the corners of the
// clip-space square (4).
void BuildUtilityBoxes(K4GFXVertexState** states) {
    if (states[8] == nullptr) {
        states[8] = BuildUtilityVertices(0, 8, [](float* v) {
            // The corner number encodes the position: bit 2 is x, bit 1 is y and bit 0 is z, a set
            // bit meaning +1. Corner 6 (binary 110) is (1, 1, -1). The edge and face tables below
            // depend on this numbering.
            for (uint32_t i = 0; i < 8; ++i) {
                SetUtilityPosition(v + 3 * i, (i & 4) != 0 ? 1.0f : -1.0f, (i & 2) != 0 ? 1.0f : -1.0f,
                                   (i & 1) != 0 ? 1.0f : -1.0f);
            }
        });
    }
    if (states[9] == nullptr) {
        // Four line strips of four corners each.
        static constexpr uint16_t kCubeEdges[16] = {7, 6, 2, 3, 6, 4, 0, 2, 4, 5, 1, 0, 5, 7, 3, 1};
        // Each strip gives three segments, so the four cover the 12 edges once each. They have to
        // be drawn as separate strips: one strip of 16 would join corner 3 to corner 6 across the
        // cube.
        states[9] = BuildUtilityIndexedCopy(states[8], kCubeEdges, 16);
    }
    if (states[10] == nullptr) {
        static constexpr uint16_t kCubeFaces[36] = {6, 2, 0, 0, 4, 6, 1, 3, 7, 7, 5, 1, 2, 6, 7, 7, 3, 2,
                                                    5, 4, 0, 0, 1, 5, 3, 1, 0, 0, 2, 3, 4, 5, 7, 7, 6, 4};
        // Two triangles for each of the six faces, 36 indices in all, the number SetSolidBox
        // draws. The first six indices (6, 2, 0, 0, 4, 6) are the face at z = -1, whose corner
        // numbers are even.
        states[10] = BuildUtilityIndexedCopy(states[8], kCubeFaces, 36);
    }
    if (states[4] == nullptr) {
        // Two floats per vertex, running around the square in the order that the quad index
        // pattern 0, 1, 2, 2, 3, 0 expects. Initialize hands this state and those indices to the
        // dynamic draw pool together.
        states[4] = BuildUtilityVertices(3, 4, [](float* v) {
            const float corners[8] = {-1, -1, 1, -1, 1, 1, -1, 1};
            std::memcpy(v, corners, sizeof(corners));
        });
    }
}

// The wire sphere (11), the sphere (12) and the two stacked tubes (13).
void BuildUtilityRoundShapes(K4GFXVertexState** states) {
    if (states[11] == nullptr) {
        states[11] = BuildUtilityShape(
            0, 231, 800,
            [](float* v) {
                // Rings run from the +y pole (j = 0) to the -y pole (j = 10), 18 degrees apart.
                // Point 20 of a ring repeats point 0 at 360 degrees, so the index writer closes
                // the ring without wrapping. For j = 5, k = 0 the vertex is number 105, at about
                // (1, 0, 0).
                for (uint32_t j = 0; j <= 10; ++j) {
                    for (uint32_t k = 0; k <= 20; ++k) {
                        const double latitude = 18.0 * j;
                        const double longitude = 18.0 * k;
                        SetUtilityPosition(v + 3 * (21 * j + k), UtilityCos(longitude) * UtilitySin(latitude),
                                           UtilityCos(latitude),
                                           UtilitySin(longitude) * UtilitySin(latitude));
                    }
                }
            },
            WriteUtilityWireIndices);
    }
    if (states[12] == nullptr) {
        states[12] = BuildUtilityShape(
            0, 247, 1296,
            [](float* v) {
                // The profile from the +z pole to the -z pole, turned about z.
                float profile[13][3];
                // Thirteen points at 15 degree steps make a half circle in the plane x = 0. Point
                // 6, at 90 degrees, is about (0, 1, 0).
                for (uint32_t j = 0; j < 13; ++j) {
                    profile[j][0] = 0.0f;
                    profile[j][1] = UtilitySin(15.0 * j);
                    profile[j][2] = UtilityCos(15.0 * j);
                }
                // Nineteen copies at 20 degree steps, the last at 360 degrees lying on the first.
                // That repeated seam lets the index writer step to the next copy with a plain +
                // 13. The total is 19 * 13 = 247 vertices.
                for (uint32_t i = 0; i < 19; ++i) {
                    const float c = UtilityCos(20.0 * i);
                    const float s = UtilitySin(20.0 * i);
                    for (uint32_t j = 0; j < 13; ++j) {
                        const float x = profile[j][0];
                        const float y = profile[j][1];
                        SetUtilityPosition(v + 3 * (13 * i + j), x * c - y * s, x * s + y * c, profile[j][2]);
                    }
                }
            },
            [](uint16_t* indices) {
                // Each cell between two neighbouring profiles becomes two triangles: 18 * 12 * 6 =
                // 1296 indices. The highest is 13 * 17 + 11 + 14 = 246. At the poles one triangle
                // of each cell has no area, because two of its corners are the pole itself;
                // keeping them leaves the pattern regular.
                for (uint32_t i = 0; i < 18; ++i) {
                    for (uint32_t j = 0; j < 12; ++j) {
                        const uint32_t q = 13 * i + j;
                        const uint32_t triangles[6] = {q, q + 13, q + 1, q + 13, q + 14, q + 1};
                        for (const uint32_t index : triangles) {
                            *indices++ = static_cast<uint16_t>(index);
                        }
                    }
                }
            });
    }
    if (states[13] == nullptr) {
        states[13] = BuildUtilityShape(
            0, 432, 2376,
            [](float* v) {
                // Rings 0 to 11 run from z = 0 to 1 and rings 12 to 23 from z = 2 to 3, at radius
                // 1. No ring lies between 1 and 2. Presumably z selects a part of the shape in the
                // shader, so keep these ranges apart.
                for (uint32_t r = 0; r < 24; ++r) {
                    const float z =
                        r < 12 ? static_cast<float>(r) / 11.0f : 2.0f + static_cast<float>(r - 12) / 11.0f;
                    for (uint32_t k = 0; k < 18; ++k) {
                        SetUtilityPosition(v + 3 * (18 * r + k), UtilitySin(20.0 * k), UtilityCos(20.0 * k),
                                           z);
                    }
                }
            },
            [](uint16_t* indices) {
                // The halves start at vertices 0 and 216 (12 rings of 18). r stops at 10, so
                // nothing joins ring 11 to ring 12 and the tubes stay separate. The count is 2 *
                // 11 * 18 * 6 = 2376.
                for (uint32_t half = 0; half < 2; ++half) {
                    for (uint32_t r = 0; r < 11; ++r) {
                        for (uint32_t k = 0; k < 18; ++k) {
                            const uint32_t a = 216 * half + 18 * r + k;
                            // These rings do not repeat their first point, so the last step has to
                            // wrap: for k = 17 in ring 0, a is 17 and b is 0.
                            const uint32_t b = 216 * half + 18 * r + (k + 1) % 18;
                            const uint32_t triangles[6] = {a, b, a + 18, a + 18, b, b + 18};
                            for (const uint32_t index : triangles) {
                                *indices++ = static_cast<uint16_t>(index);
                            }
                        }
                    }
                }
            });
    }
}

// The arrow (14), the coloured axes (15) and the outlined and filled arcs (16, 17).
void BuildUtilityMarkersAndArcs(K4GFXVertexState** states) {
    // The first two points are the shaft along +z. The other twelve are four triangles meeting at
    // the tip (0, 0, 1), with no base to close the head. The two parts therefore need different
    // primitive types.
    if (states[14] == nullptr) {
        states[14] = BuildUtilityVertices(0, 14, [](float* v) {
            static constexpr float kArrow[14][3] = {{0, 0, 0},
                                                    {0, 0, 0.75f},
                                                    {-0.075f, -0.075f, 0.75f},
                                                    {-0.075f, 0.075f, 0.75f},
                                                    {0, 0, 1},
                                                    {0.075f, -0.075f, 0.75f},
                                                    {0.075f, 0.075f, 0.75f},
                                                    {0, 0, 1},
                                                    {-0.075f, 0.075f, 0.75f},
                                                    {0.075f, 0.075f, 0.75f},
                                                    {0, 0, 1},
                                                    {-0.075f, -0.075f, 0.75f},
                                                    {0.075f, -0.075f, 0.75f},
                                                    {0, 0, 1}};
            std::memcpy(v, kArrow, sizeof(kArrow));
        });
    }
    if (states[15] == nullptr) {
        states[15] = BuildUtilityVertices(6, 6, [](float* v) {
            // Position and colour (bytes R, G, B, A): each axis in its colour to the origin.
            const uint32_t colours[3] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
            // An axis takes two vertices of four floats: three for the position and one whose four
            // bytes are the colour. Axis 1 starts at float 8, with its origin vertex at float 12.
            for (uint32_t axis = 0; axis < 3; ++axis) {
                float* tip = v + 8 * axis;
                float* origin = tip + 4;
                SetUtilityPosition(tip, axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f,
                                   axis == 2 ? 1.0f : 0.0f);
                SetUtilityPosition(origin, 0.0f, 0.0f, 0.0f);
                // Splitting the word by shifts fixes the byte order whatever the host's is:
                // 0xFF0000FF becomes FF 00 00 FF, opaque red for x. The bytes are copied rather
                // than assigned as a float, which keeps the pattern intact.
                const uint8_t bytes[4] = {
                    static_cast<uint8_t>(colours[axis]), static_cast<uint8_t>(colours[axis] >> 8),
                    static_cast<uint8_t>(colours[axis] >> 16), static_cast<uint8_t>(colours[axis] >> 24)};
                std::memcpy(tip + 3, bytes, 4);
                std::memcpy(origin + 3, bytes, 4);
            }
        });
    }
    if (states[16] == nullptr) {
        // 34 vertices of which the arc writes 33.
        states[16] = BuildUtilityVertices(0, 34, [](float* v) {
            // The points are 360 / 32 = 11.25 degrees apart, and the end point at 360 degrees
            // falls on the first apart from rounding, so a line strip through the 33 points
            // closes.
            RenderUtility::WriteArcPoints(0.0f, 360.0f, RenderUtility::kArcOutline, v, 34);
        });
    }
    if (states[17] == nullptr) {
        // Each of the 33 points is followed by the centre, which makes 66 vertices. That is the
        // exact capacity; a smaller one would drop the closing pair.
        states[17] = BuildUtilityVertices(0, 66, [](float* v) {
            RenderUtility::WriteArcPoints(0.0f, 360.0f, RenderUtility::kArcFilled, v, 66);
        });
    }
}

// The wire cylinder (18).
void BuildUtilityWireCylinder(K4GFXVertexState** states) {
    if (states[18] == nullptr) {
        states[18] = BuildUtilityShape(
            0, 231, 800,
            [](float* v) {
                for (uint32_t j = 0; j <= 10; ++j) {
                    // The integer division gives 0 for j up to 8 and 1 for 9 and 10, so z is -1
                    // for the first nine rings and +1 for the last two. Of the bands, just the one
                    // from ring 8 to ring 9 has visible side lines; the others have zero length.
                    // Ring 9 has to be at the top because the shared index writer draws no
                    // segments along ring 10.
                    const float z = static_cast<float>(2 * static_cast<int32_t>(j / 9) - 1);
                    for (uint32_t k = 0; k <= 20; ++k) {
                        SetUtilityPosition(v + 3 * (21 * j + k), UtilityCos(18.0 * k), UtilitySin(18.0 * k),
                                           z);
                    }
                }
            },
            WriteUtilityWireIndices);
    }
}

// The quads and the triangle of entries 5 to 7, made anew on every initialisation.
void RebuildUtilityQuads(K4GFXVertexState** states) {
    // Four floats per vertex: a position and a second pair equal to it, with corners in
    // triangle-strip order.
    K4GFXVertexState* unitQuad = BuildUtilityVertices(8, 4, [](float* v) {
        const float corners[16] = {0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1};
        std::memcpy(v, corners, sizeof(corners));
    });
    // The same layout centred on the origin. The second pair runs downwards while y runs upwards:
    // the corner (-0.5, 0.5) has (0, 0) and (0.5, -0.5) has (1, 1).
    K4GFXVertexState* centredQuad = BuildUtilityVertices(8, 4, [](float* v) {
        const float corners[16] = {-0.5f, 0.5f, 0, 0, -0.5f, -0.5f, 0, 1,
                                   0.5f,  0.5f, 1, 0, 0.5f,  -0.5f, 1, 1};
        std::memcpy(v, corners, sizeof(corners));
    });
    // One triangle large enough to cover the clip-space square: its long side passes through the
    // corner (1, -1). The fourth and fifth floats go from 0 to 1 across the square, reaching (1,
    // 1) at that corner, and 2 at the far vertices. The sixth float is the vertex's number.
    K4GFXVertexState* triangle = BuildUtilityVertices(10, 3, [](float* v) {
        const float corners[18] = {-1, 1, 0.5f, 0, 0, 0, 3, 1, 0.5f, 2, 0, 1, -1, -3, 0.5f, 0, 2, 2};
        std::memcpy(v, corners, sizeof(corners));
    });
    // The replacements are built before the old states go, and the slots take the new value even
    // when it is null. A failed build therefore leaves an empty slot, which SetFullScreenTriangle
    // and SetCentredQuad report as false.
    ReleaseUtilitySlot(states[5]);
    ReleaseUtilitySlot(states[6]);
    ReleaseUtilitySlot(states[7]);
    states[5] = unitQuad;
    states[6] = centredQuad;
    states[7] = triangle;
}

// Every built-in shape the render utility draws with, in the order their states are made (their
// ids order the draws that share a key otherwise): what an earlier initialisation made stays.
void BuildUtilityGeometry() {
    K4GFXVertexState** states = gRenderUtility.mpVertexStates;
    BuildUtilityConstantsAndIndexBuffers(states);
    BuildUtilityBoxes(states);
    BuildUtilityRoundShapes(states);
    BuildUtilityMarkersAndArcs(states);
    BuildUtilityWireCylinder(states);
    RebuildUtilityQuads(states);
}

// --- Built-in textures, default buffers and default constant blocks ---

// A texture of params whose every surface (face or slice) s is width texels of the RGBA8 words
// texels[s * width ...] (bytes R, G, B, A from the lowest); null when the device refuses it.
K4Texture* BuildUtilityTexture(const char* name, const K4TextureCreateParams& params,
                               const uint32_t* texels) {
    auto* texture = new K4Texture();
    bool built = texture->CreateFromParams(params);
    // Surfaces are locked, written and unlocked one at a time, and the first failure ends the loop
    // through built.
    for (uint32_t surface = 0; built && surface < texture->GetSurfacesPerMip(); ++surface) {
        TextureLockRequest request;
        request.mFace = static_cast<int32_t>(surface);
        request.mbWrite = true;
        TextureLock lock;
        built = texture->LockSurface(lock, request) && lock.mpData != nullptr;
        if (built) {
            // One row of texels is written, so callers pass a height of 1. For a width of 1,
            // surface 2 reads texels[2].
            for (uint32_t x = 0; x < params.mWidth; ++x) {
                const uint32_t texel = texels[surface * params.mWidth + x];
                const uint8_t bytes[4] = {static_cast<uint8_t>(texel), static_cast<uint8_t>(texel >> 8),
                                          static_cast<uint8_t>(texel >> 16),
                                          static_cast<uint8_t>(texel >> 24)};
                std::memcpy(lock.mpData + 4 * x, bytes, 4);
            }
        }
        // Runs after a failed lock as well, so each pass of the loop ends in the same way.
        texture->UnlockHeld();
    }
    // A failed texture goes to the delete queue instead of being deleted here, and the caller gets
    // null. The name is set on success only.
    if (!built) {
        K4RenderResource::QueueDelete(texture);
        return nullptr;
    }
    texture->mName = name;
    return texture;
}

// Each channel must be 0 to 255, since a larger value would spill into the next one.
// UtilityTexel(127, 127, 127, 255) is 0xFF7F7F7F.
constexpr uint32_t UtilityTexel(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | g << 8 | b << 16 | a << 24;
}

// color holds four floats, which the texture turns into a solid fill of the given layout. Null
// when the creation fails.
K4Texture* BuildUtilitySolidTexture(const char* name, int32_t layout, const float color[4]) {
    auto* texture = new K4Texture();
    if (!texture->CreateSolidColor(color, layout)) {
        K4RenderResource::QueueDelete(texture);
        return nullptr;
    }
    texture->mName = name;
    return texture;
}

// The built-in textures in the order they are made, with their slots and the names they are
// cached under.
enum UtilityTextureKind : int32_t {
    eUtilityTexture_Solid,
    eUtilityTexture_Lightmap,
    eUtilityTexture_Enlighten,
    eUtilityTexture_BoneMatrices,
};
// Where a built-in texture is kept: an entry of mpDefaultTextures, or (index -1) a member of its
// own.
struct UtilityTextureSlotRef {
    // When this is 0 or more mpMember is not read, and when it is negative mpMember must be set.
    // The check below the table enforces both.
    int32_t mDefaultIndex;
    K4Texture* RenderUtilityResources::*mpMember;
};
constexpr UtilityTextureSlotRef UtilityDefaultSlot(int32_t index) {
    return {index, nullptr};
}
constexpr UtilityTextureSlotRef UtilityMemberSlot(K4Texture* RenderUtilityResources::*member) {
    return {-1, member};
}
struct UtilityTextureDesc {
    // mpName becomes the texture object's name, while mpCachedName is the key the handle cache
    // finds it by.
    const char* mpName;
    const char* mpCachedName;
    UtilityTextureKind mKind;
    int32_t mLayout;
    // Read for solid rows only; the other kinds carry their texels in BuildUtilityTextureContents.
    // The bone-matrix row does not use mLayout either.
    float mColor[4];
    UtilityTextureSlotRef mSlot;
};
// A row's position is also its index in gUtilityTextureRecords, and it differs from the slot: the
// 3D texture is row 3 but lives in default entry 5. GetDefaultLightmapHandle relies on the
// lightmap being row 5, so adding a row before it means changing that function too.
constexpr UtilityTextureDesc kUtilityTextures[] = {
    {"Static White Texture",
     "static_white_texture.d3dtx",
     eUtilityTexture_Solid,
     eTextureLayout_2D,
     {1, 1, 1, 1},
     UtilityDefaultSlot(1)},
    {"Static Black Texture",
     "static_black_texture.d3dtx",
     eUtilityTexture_Solid,
     eTextureLayout_2D,
     {},
     UtilityDefaultSlot(2)},
    {"Static Black Array Texture",
     "static_black_array_texture.d3dtx",
     eUtilityTexture_Solid,
     eTextureLayout_2DArray,
     {},
     UtilityMemberSlot(&RenderUtilityResources::mpBlackArrayTexture)},
    {"Static Black3D Texture",
     "static_black3D_texture.d3dtx",
     eUtilityTexture_Solid,
     eTextureLayout_3D,
     {},
     UtilityDefaultSlot(5)},
    {"Static Black CubeMap Texture",
     "static_black_cubemap_texture.d3dtx",
     eUtilityTexture_Solid,
     eTextureLayout_Cube,
     {},
     UtilityDefaultSlot(6)},
    {"Default Lightmap Texture",
     "default_lightmap_texture.d3dtx",
     eUtilityTexture_Lightmap,
     eTextureLayout_2DArray,
     {},
     UtilityDefaultSlot(3)},
    {"Default Enlighten Texture",
     "default_enlighten_texture.d3dtx",
     eUtilityTexture_Enlighten,
     eTextureLayout_2DArray,
     {},
     UtilityMemberSlot(&RenderUtilityResources::mpDefaultEnlightenTexture)},
    {"Default Bone Matrix Texture",
     "default_bonematrix_texture.d3dtx",
     eUtilityTexture_BoneMatrices,
     eTextureLayout_2D,
     {},
     UtilityDefaultSlot(4)},
};
constexpr int32_t kUtilityTextureCount = static_cast<int32_t>(std::size(kUtilityTextures));
// Every row names a slot: a default entry past the always-null entry 0, or a member.
constexpr bool UtilityTextureSlotsValid() {
    // Checks rows one by one at compile time and does not compare them. Give each row a slot of
    // its own, as a second row with the same slot would find it filled and be skipped.
    for (const UtilityTextureDesc& desc : kUtilityTextures) {
        const int32_t index = desc.mSlot.mDefaultIndex;
        if (index < 0 ? desc.mSlot.mpMember == nullptr
                      : index < 1 || index >= RenderUtilityResources::kDefaultTextureCount) {
            return false;
        }
    }
    return true;
}
static_assert(UtilityTextureSlotsValid());

// The handle-cache records of the built-in textures, by kUtilityTextures index; each holds one
// lock while its slot holds the texture. Empty without a handle cache. Main thread only.
HandleBase gUtilityTextureRecords[kUtilityTextureCount];
// The default font's record, locked while it is loaded (LoadDefaultFont to ReleaseResources).
HandleLock<Font> gDefaultFontRecord;

// index is a row of kUtilityTextures, not an entry of mpDefaultTextures. A reference is returned
// so that the build and release loops can write the slot, whichever of the two places it is in.
K4Texture*& UtilityTextureSlot(int32_t index) {
    const UtilityTextureSlotRef& slot = kUtilityTextures[index].mSlot;
    return slot.mDefaultIndex >= 0 ? gRenderUtility.mpDefaultTextures[slot.mDefaultIndex]
                                   : gRenderUtility.*slot.mpMember;
}

K4Texture* BuildUtilityTextureContents(const UtilityTextureDesc& desc) {
    switch (desc.mKind) {
    case eUtilityTexture_Solid:
        return BuildUtilitySolidTexture(desc.mpName, desc.mLayout, desc.mColor);
    case eUtilityTexture_Lightmap:
    case eUtilityTexture_Enlighten: {
        // The lightmap: slice 0 opaque black in the lightmaps' RGBM encoding (exponent 2,
        // range 6), slice 1 mid grey, slice 2 white. The Enlighten texture: transparent black,
        // then half grey at half alpha.
        Color black;
        Color::EncodeRGBM(Color(0.0f, 0.0f, 0.0f, 1.0f), black, 2.0f, 6.0f);
        // Rounds to the nearest byte, so 1.0 gives 255. The input has to lie in 0 to 1, or the
        // result would not fit the channel UtilityTexel puts it in.
        const auto byte = [](float v) { return static_cast<uint32_t>(std::lround(v * 255.0f)); };
        const uint32_t kLightmap[3] = {
            UtilityTexel(byte(black.r), byte(black.g), byte(black.b), byte(black.a)),
            UtilityTexel(127, 127, 127, 255), UtilityTexel(255, 255, 255, 255)};
        static constexpr uint32_t kEnlighten[2] = {UtilityTexel(0, 0, 0, 0),
                                                   UtilityTexel(127, 127, 127, 127)};
        const bool lightmap = desc.mKind == eUtilityTexture_Lightmap;
        K4TextureCreateParams params;
        params.mLayout = desc.mLayout;
        params.mFormat = eSurface_RGBA8;
        params.mWidth = params.mHeight = 1;
        // Must equal the length of the chosen word list, since BuildUtilityTexture reads one word
        // per slice of this 1 x 1 texture.
        params.mArraySize = lightmap ? 3 : 2;
        params.mMipCount = 1;
        params.mName = Symbol(desc.mpName);
        K4Texture* texture = BuildUtilityTexture(desc.mpName, params, lightmap ? kLightmap : kEnlighten);
        if (texture != nullptr && !lightmap) {
            texture->SetAlphaMode(0);
            texture->SetColorMode(0);
        }
        return texture;
    }
    case eUtilityTexture_BoneMatrices: {
        // 256 bone matrices of three texels each: the rows of the 3 x 4 identity.
        static constexpr uint32_t kBoneTexels = 768;
        uint32_t texels[kBoneTexels];
        // Matrix m takes texels 3m to 3m + 2, so matrix 10 starts at texel 30. The zero alpha in
        // each row is the fourth column, which means no translation.
        for (uint32_t k = 0; k < kBoneTexels; k += 3) {
            texels[k] = UtilityTexel(255, 0, 0, 0);
            texels[k + 1] = UtilityTexel(0, 255, 0, 0);
            texels[k + 2] = UtilityTexel(0, 0, 255, 0);
        }
        K4TextureCreateParams params;
        params.mFormat = eSurface_RGBA8;
        params.mWidth = kBoneTexels;
        params.mHeight = 1;
        params.mMipCount = 1;
        params.mName = Symbol(desc.mpName);
        return BuildUtilityTexture(desc.mpName, params, texels);
    }
    }
    // Reached just for a kind that the switch does not list; the caller treats it like any failed
    // build.
    return nullptr;
}

// The search and the insertion both use this address, so a texture entered under it is found again
// by a later Initialize.
ResourceAddress UtilityTextureAddress(const UtilityTextureDesc& desc) {
    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol(desc.mpCachedName), eResourceScheme_CVCache);
    return address;
}

// The texture a cache record holds, when it is a loaded texture.
K4Texture* UtilityCachedTexture(const HandleBase& handle) {
    // The type is compared before the cast because the record's object pointer carries no type of
    // its own. No load is started here: a record that is not loaded gives null.
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (info == nullptr || info == HandleObjectCache::GetNullInfo() ||
        info->GetTypeDescription() != GetMetaClassDescription<K4Texture>() ||
        !info->HasFlags(HandleObjectInfo::eLoaded)) {
        return nullptr;
    }
    return static_cast<K4Texture*>(info->GetObjectPointer());
}

// Fills every empty built-in texture slot: with the texture still cached under its name (one
// the cache kept after the last release), else with a new one entered in the cache.
void BuildUtilityDefaultTextures() {
    for (int32_t index = 0; index < kUtilityTextureCount; ++index) {
        K4Texture*& slot = UtilityTextureSlot(index);
        // A filled slot already has its record and lock. Going on would add a second lock that the
        // release does not give back.
        if (slot != nullptr) {
            continue;
        }
        const UtilityTextureDesc& desc = kUtilityTextures[index];
        const ResourceAddress address = UtilityTextureAddress(desc);
        HandleBase record = HandleObjectCache::FindHandle(address);
        K4Texture* texture = UtilityCachedTexture(record);
        if (texture == nullptr) {
            texture = BuildUtilityTextureContents(desc);
            // One failed texture leaves its slot null and the loop carries on with the rest.
            if (texture == nullptr) {
                continue;
            }
            const HandleObjectInfo* existing = record.GetHandleObjectInfo();
            if (existing != nullptr && existing != HandleObjectCache::GetNullInfo() &&
                existing->GetTypeDescription() != GetMetaClassDescription<K4Texture>()) {
                // The name holds a record of another type: the cache would put the texture into
                // it (and later destroy it as that type). The slot keeps the texture instead.
                record = HandleBase();
            } else {
                record = HandleObjectCache::AddCachedObject(address, texture,
                                                            GetMetaClassDescription<K4Texture>());
            }
            // The record is kept only if it really holds this texture. An empty record tells the
            // release that the slot is the owner.
            if (UtilityCachedTexture(record) != texture) {
                // No cache (or it took another object): the slot owns the texture.
                record = HandleBase();
            }
        }
        // Covers both a texture found in the cache and one just added. The lock is paired with the
        // one taken off in ReleaseUtilityDefaultTextures.
        if (HandleObjectInfo* info = record.GetHandleObjectInfo();
            info != nullptr && info != HandleObjectCache::GetNullInfo()) {
            info->ModifyLockCount(1);
            gUtilityTextureRecords[index] = record;
        }
        slot = texture;
    }
}

// Empties every built-in texture slot: a cached texture is unlocked and its record dropped
// (deleting the texture when the cache lets it go), an owned one is deleted.
void ReleaseUtilityDefaultTextures() {
    for (int32_t index = 0; index < kUtilityTextureCount; ++index) {
        K4Texture*& slot = UtilityTextureSlot(index);
        K4Texture* texture = slot;
        slot = nullptr;
        HandleBase& record = gUtilityTextureRecords[index];
        HandleObjectInfo* info = record.GetHandleObjectInfo();
        // The record decides who owns the texture. With one, the lock comes off first and then the
        // cache is asked to drop the entry; the texture must not be queued for deletion as well,
        // or it could be destroyed twice.
        if (info != nullptr && info != HandleObjectCache::GetNullInfo()) {
            info->ModifyLockCount(-1);
            HandleObjectCache::RemoveHandle(record);
            record = HandleBase();
        } else {
            K4RenderResource::QueueDelete(texture);
        }
    }
}

void BuildUtilityDefaultBuffers() {
    struct DefaultBufferShape {
        uint32_t mUsage;
        uint32_t mCount;
        int32_t mFormat;
    };
    // Vertex formats 8 (one 32-bit unsigned), 4 (four floats), 30 (two unsigned bytes).
    static constexpr DefaultBufferShape kDefaultBufferShapes[RenderUtilityResources::kDefaultBufferCount] = {
        {},
        {eGFXBufferUsage_ShaderResource | eGFXBufferUsage_Raw, 1, 8},
        {eGFXBufferUsage_ShaderResource, 60, 4},
        {eGFXBufferUsage_ShaderResource, 2, 30},
        {eGFXBufferUsage_ShaderResource, 768, 4},
    };
    // Entry 0 stays null, as with the default textures. The shape table is sized by
    // kDefaultBufferCount, so a larger count without a new row would give a shape of all zeros.
    for (int32_t index = 1; index < RenderUtilityResources::kDefaultBufferCount; ++index) {
        K4GFXBuffer*& slot = gRenderUtility.mpDefaultBuffers[index];
        if (slot != nullptr) {
            continue;
        }
        const DefaultBufferShape& shape = kDefaultBufferShapes[index];
        K4GFXBuffer* buffer = K4GFXBuffer::CreateForFormat(shape.mUsage, shape.mCount, shape.mFormat, 0);
        buffer->AdjustRefCount(1);
        // The copy starts zeroed; buffer 3 holds the bytes 00 FF 00 FF.
        auto* data = static_cast<uint8_t*>(buffer->EnsureCPUCopy(shape.mCount));
        // Two elements of two bytes each are the four bytes copied here, so the pairs are (0, 255)
        // and (0, 255).
        if (data != nullptr && index == 3) {
            static constexpr uint8_t kPairs[4] = {0x00, 0xFF, 0x00, 0xFF};
            std::memcpy(data, kPairs, sizeof(kPairs));
        }
        // Covers both a missing copy and a refused upload. The release sets buffer to null, so the
        // slot below stays empty and is tried again by the next Initialize.
        if (data == nullptr || !buffer->UploadCPUCopy()) {
            ReleaseUtilitySlot(buffer);
        }
        slot = buffer;
    }
}

// Without the uniform-buffer pool draws bind constant ranges, so the default blocks live in one
// parameter buffer, each at the next multiple of 64 words. With the pool they are uploaded
// from the table's blocks directly and no buffer is made.
void BuildUtilityDefaultParameters() {
    int32_t* offsets = gRenderUtility.mDefaultParameterOffsets;
    const GFXPlatformContext* context = GFXPlatformContext::Get();
    // Without a device context the function takes the same way out as with the pool. An offset of
    // -1 means that the id has no block in the buffer.
    if (context == nullptr || context->HasCap(eGFXCap_UniformBufferPool)) {
        std::fill(offsets, offsets + RenderUtilityResources::kConstantBufferCount, -1);
        ReleaseUtilitySlot(gRenderUtility.mpDefaultParameters);
        return;
    }
    int32_t total = 0;
    for (int32_t id = 0; id < RenderUtilityResources::kConstantBufferCount; ++id) {
        const int32_t words = EffectParameterGetDefaultBlockWords(id);
        // The offset is the sum of the space reserved before this id, counted in words. Blocks of
        // 20 and then 70 words start at 0 and 64, and the next one at 192.
        offsets[id] = words > 0 ? total : -1;
        total += EffectConstantBufferReservedWords(words);
    }
    // At least one word is requested because calloc may return null for size 0, which would look
    // like a failure. The zeroed memory also gives the gaps between blocks a defined content.
    auto* scratch = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(std::max(total, 1)), 4));
    if (scratch == nullptr) {
        std::fill(offsets, offsets + RenderUtilityResources::kConstantBufferCount, -1);
        return;
    }
    // A block that is missing although its size is above 0 keeps its offset and reads as zeros.
    for (int32_t id = 0; id < RenderUtilityResources::kConstantBufferCount; ++id) {
        if (const uint32_t* block = EffectParameterGetDefaultBlock(id);
            block != nullptr && offsets[id] >= 0) {
            std::memcpy(scratch + offsets[id], block,
                        static_cast<size_t>(EffectParameterGetDefaultBlockWords(id)) * 4);
        }
    }
    auto* buffer = new K4EffectParameterBuffer();
    buffer->AdjustRefCount(1);
    buffer->SetMemoryCategory(K4EffectParameterBuffer::kCategoryUniform);
    buffer->SetSizeAndUsage(total, K4EffectParameterBuffer::eUsage_Fixed);
    GFXRenderStatistics statistics;
    // The size is passed in bytes, hence words times 4. On failure buffer becomes null and the
    // offsets go back to -1, so buffer and offsets always agree after this point.
    if (!buffer->Update(nullptr, statistics, scratch, static_cast<uint64_t>(total) * 4, 0)) {
        ReleaseUtilitySlot(buffer);
        std::fill(offsets, offsets + RenderUtilityResources::kConstantBufferCount, -1);
    }
    std::free(scratch);
    // The previous buffer is let go only now, after the new one is complete. Its offsets were
    // overwritten above, so it could not be used with them any longer.
    ReleaseUtilitySlot(gRenderUtility.mpDefaultParameters);
    gRenderUtility.mpDefaultParameters = buffer;
}

// --- Lookup textures and toon textures ---

enum UtilityLookup : int32_t {
    // The values index kUtilityLookupNames and gUtilityLookupRecords. The assertion below compares
    // the lengths alone, so a new value must go at the same position in the names.
    eUtilityLookup_Random,
    eUtilityLookup_HBAONoise,
    eUtilityLookup_Tetrahedral,
    eUtilityLookup_SMAAArea,
    eUtilityLookup_SMAASearch,
    eUtilityLookup_BlueNoise,
    eUtilityLookup_Count,
};
constexpr const char* kUtilityLookupNames[] = {
    "random_lookup.d3dtx",    "hbao_noise_lookup.d3dtx",  "tetrahedral_lookup.d3dtx",
    "smaa_area_lookup.d3dtx", "smaa_search_lookup.d3dtx", "bluenoise.d3dtx",
};
static_assert(std::size(kUtilityLookupNames) == eUtilityLookup_Count);

// The lookup textures' cache records, each holding one lock while set. Any thread building a
// frame sets and reads them under the lock; loading runs outside it (a load off the main thread
// waits for the main thread, which may ask for a lookup itself).
HandleBase gUtilityLookupRecords[eUtilityLookup_Count];

// Created on first use, which the language makes thread-safe, so no start-up order has to be kept.
CriticalSection& UtilityLookupLock() {
    static CriticalSection lock;
    return lock;
}

// Toon textures by gradient id; main thread only (asserted by GetToonTexture).
std::map<int32_t, K4Texture*>& UtilityToonTextures() {
    static std::map<int32_t, K4Texture*> textures;
    return textures;
}

// Load-context pushes of the calling thread that found the stack full (their pops pop nothing).
thread_local int32_t tUtilityUnpushedContexts = 0;

// The loaded texture of a lookup record, taking the record from the name when it holds none.
K4Texture* UtilityLookupTexture(int32_t lookup, GFXFrameContext* context) {
    // Works in two steps: under the lock it chooses or renews the shared record and copies it,
    // then it loads through the copy with the lock released.
    HandleBase record;
    {
        CriticalSectionScope scope(&UtilityLookupLock());
        HandleBase& slot = gUtilityLookupRecords[lookup];
        HandleObjectInfo* info = slot.GetHandleObjectInfo();
        // A record whose texture is no longer loaded is looked up by name again, since the name
        // may now lead to another record.
        if (info == nullptr || !info->HasFlags(HandleObjectInfo::eLoaded)) {
            ResourceAddress address;
            address.InitFromName(Symbol(kUtilityLookupNames[lookup]));
            HandleBase fresh;
            fresh.SetObjectFromAddress(address, GetMetaClassDescription<K4Texture>());
            HandleObjectInfo* freshInfo = fresh.GetHandleObjectInfo();
            // If the name leads to the same record nothing is changed, so repeated calls do not
            // pile up locks on it.
            if (freshInfo != info) {
                // The new record is locked before the old one is let go.
                if (freshInfo != nullptr && freshInfo != HandleObjectCache::GetNullInfo()) {
                    freshInfo->ModifyLockCount(1);
                }
                if (info != nullptr && info != HandleObjectCache::GetNullInfo()) {
                    info->ModifyLockCount(-1);
                }
                slot = std::move(fresh);
            }
        }
        // Copied while still locked, as another thread may replace or clear the slot as soon as
        // the lock is released.
        record = slot;
    }
    HandleObjectInfo* info = record.GetHandleObjectInfo();
    if (info == nullptr || info == HandleObjectCache::GetNullInfo()) {
        return nullptr;
    }
    // Loads made below are charged to this context. There must be no return between here and
    // PopLoadContext, or the thread's stack would stay one entry too deep.
    RenderUtility::PushLoadContext(Symbol("Utility"));
    info->miLastUsedFrame.store(HandleObjectInfo::GetGameFrameNumber(), std::memory_order_relaxed);
    info->EnsureIsLoaded();
    // Null when the load failed or the record holds something that is not a texture; callers have
    // to expect that.
    K4Texture* texture = UtilityCachedTexture(record);
    if (texture != nullptr) {
        texture->TouchForFrame(context);
    }
    RenderUtility::PopLoadContext();
    return texture;
}

// Each set record gives back the lock that UtilityLookupTexture took. A later request starts from
// the name again.
void ReleaseUtilityLookups() {
    CriticalSectionScope scope(&UtilityLookupLock());
    for (HandleBase& slot : gUtilityLookupRecords) {
        HandleObjectInfo* info = slot.GetHandleObjectInfo();
        if (info != nullptr && info != HandleObjectCache::GetNullInfo()) {
            info->ModifyLockCount(-1);
        }
        slot.Clear();
    }
}

// The map owns these textures, so they are queued for deletion before the pointers are forgotten.
// Shutdown calls this, while ReleaseResources alone keeps the toon textures.
void DestroyUtilityToonTextures() {
    for (auto& [gradient, texture] : UtilityToonTextures()) {
        K4RenderResource::QueueDelete(texture);
    }
    UtilityToonTextures().clear();
}

// A built-in texture handed out for frame: stamped as used then.
K4Texture* UtilityTextureUsedIn(K4Texture* texture, uint32_t frame) {
    K4RenderResource::SetLastUsedFrame(texture, frame);
    return texture;
}

// The index is not checked here. Callers pass 1 to 6 or loop up to the table's count.
K4Texture* UtilityDefaultTexture(int32_t index, uint32_t frame) {
    return UtilityTextureUsedIn(gRenderUtility.mpDefaultTextures[index], frame);
}

} // namespace

uint32_t RenderUtility::WriteArcPoints(float startDegrees, float endDegrees, int32_t style, float* out,
                                       uint32_t capacity) {
    // A filled arc needs two vertices per point, the rim and the centre, and an outline needs one.
    // The return value counts vertices, not points.
    const uint32_t perPoint = style == kArcFilled ? 2 : 1;
    const float step = (endDegrees - startDegrees) / 32.0f;
    // The arc has radius 1 and lies in the plane y = 0, with 0 degrees at +z.
    const Vector3 axis(0.0f, -1.0f, 0.0f);
    const Vector3 forward(0.0f, 0.0f, 1.0f);
    uint32_t written = 0;
    const auto writePoint = [&](float degrees) {
        // A point is written whole or not at all. A filled arc with room for 3 vertices gets one
        // pair and leaves the third untouched.
        if (written + perPoint > capacity) {
            return;
        }
        Quaternion rotation;
        rotation.SetAxisAngle(axis, static_cast<float>(degrees * kRadiansPerDegree64));
        const Vector3 point = Vector3::RotateByQuaternion(forward, rotation);
        SetUtilityPosition(out + 3 * written, point.x, point.y, point.z);
        ++written;
        if (perPoint == 2) {
            SetUtilityPosition(out + 3 * written, 0.0f, 0.0f, 0.0f);
            ++written;
        }
    };
    // At most 32 steps before the end point, whatever the rounding of the running angle.
    float angle = startDegrees;
    // From 0 to 90 degrees the step is 2.8125, and the loop writes 0 to 87.1875. The tolerance of
    // 0.001 keeps the running angle from adding a point almost on top of the end. When the end is
    // not above the start the loop does not run.
    for (uint32_t i = 0; i < kArcMaxPoints - 1 && angle < endDegrees - 0.001f; ++i) {
        writePoint(angle);
        angle += step;
    }
    // The end angle is used directly instead of the running sum, so rounding does not shift it. An
    // empty or reversed range yields this one point.
    writePoint(endDegrees);
    return written;
}

void RenderUtility::Initialize() {
    LoadContextScope context(Symbol("RenderUtility"));
    BuildUtilityGeometry();
    // Draws that supply no camera block read the camera block of no camera. Start-up builds the
    // utility before the effect tables, so the block's size is the fixed one, not the table's.
    if (uint32_t* camera = EffectParameterGetDefaultBlock(eEffectParameter_BufferCamera);
        camera != nullptr && EffectParameterGetDefaultBlockWords(eEffectParameter_BufferCamera) * 4 >=
                                 int32_t{sizeof(BufferCamera)}) {
        // Must come before BuildUtilityDefaultParameters, which copies the default blocks into its
        // buffer; filled later, the camera values would be missing there.
        FillCameraConstantsDefaults(*reinterpret_cast<BufferCamera*>(camera));
    }
    BuildUtilityDefaultTextures();
    BuildUtilityDefaultBuffers();
    BuildUtilityDefaultParameters();
    DynamicDrawPool::Create();
    // The pool shares these two streams, so this follows BuildUtilityGeometry. Neither is remade
    // while its slot is filled, and Shutdown withdraws both before releasing them.
    DynamicDrawPool::SetUtilityStreams(gRenderUtility.mpQuadIndices, gRenderUtility.mpVertexStates[4]);
}

void RenderUtility::LoadDefaultFont() {
    // The handle holds the font and gRenderUtility keeps the plain pointer beside it for quick
    // access. If the pointer is null, GetDefaultFont asks the handle again.
    gDefaultFontRecord = Handle<Font>(Symbol("default.font"));
    gRenderUtility.mpDefaultFont = gDefaultFontRecord.GetObject();
}

void RenderUtility::ReleaseResources() {
    DynamicDrawPool::Clear();
    // The plain pointer is cleared before the record that keeps the font locked, so it is not left
    // pointing at a font that may be unloaded.
    gRenderUtility.mpDefaultFont = nullptr;
    gDefaultFontRecord = HandleBase();
    ReleaseUtilityLookups();
    // Vertex states, default buffers, the parameter buffer and the toon textures stay. An
    // Initialize after this refills the empty texture slots.
    ReleaseUtilityDefaultTextures();
}

void RenderUtility::Shutdown() {
    DynamicDrawPool::Destroy();
    // The pool lets go of the quad indices and vertex state 4 before the loops below release them.
    DynamicDrawPool::SetUtilityStreams(nullptr, nullptr);
    for (K4GFXVertexState*& state : gRenderUtility.mpVertexStates) {
        ReleaseUtilitySlot(state);
    }
    ReleaseUtilitySlot(gRenderUtility.mpTextBackgroundIndices);
    ReleaseUtilitySlot(gRenderUtility.mpQuadIndices);
    for (K4GFXBuffer*& buffer : gRenderUtility.mpDefaultBuffers) {
        ReleaseUtilitySlot(buffer);
    }
    ReleaseUtilitySlot(gRenderUtility.mpDefaultParameters);
    DestroyUtilityToonTextures();
    ReleaseResources();
}

const RenderUtilityResources& RenderUtility::GetResources() {
    return gRenderUtility;
}

// Stamps the state as used in the frame before handing it out. Null means an entry out of range or
// a shape that was not built, so callers must test it.
K4GFXVertexState* RenderUtility::GetUtilityVertexState(int32_t entry, uint32_t frame) {
    if (entry < 0 || entry >= RenderUtilityResources::kVertexStateCount) {
        return nullptr;
    }
    K4GFXVertexState* state = gRenderUtility.mpVertexStates[entry];
    if (state != nullptr) {
        state->SetLastUsedFrame(frame);
    }
    return state;
}

K4Texture* RenderUtility::GetWhiteTexture(uint32_t frame) {
    return UtilityDefaultTexture(1, frame);
}
K4Texture* RenderUtility::GetBlackTexture(uint32_t frame) {
    return UtilityDefaultTexture(2, frame);
}
K4Texture* RenderUtility::GetDefaultLightmapTexture(uint32_t frame) {
    return UtilityDefaultTexture(3, frame);
}
K4Texture* RenderUtility::GetDefaultBoneMatrixTexture(uint32_t frame) {
    return UtilityDefaultTexture(4, frame);
}
K4Texture* RenderUtility::GetBlack3DTexture(uint32_t frame) {
    return UtilityDefaultTexture(5, frame);
}
K4Texture* RenderUtility::GetBlackCubeMapTexture(uint32_t frame) {
    return UtilityDefaultTexture(6, frame);
}
K4Texture* RenderUtility::GetBlackArrayTexture(uint32_t frame) {
    return UtilityTextureUsedIn(gRenderUtility.mpBlackArrayTexture, frame);
}

// Pairs each layout with a black texture of the same kind, so that a shader's sampler type and the
// texture agree. An unlisted layout gives null.
K4Texture* RenderUtility::GetBlackTextureForLayout(int32_t layout, uint32_t frame) {
    switch (layout) {
    case eTextureLayout_2D:
        return GetBlackTexture(frame);
    case eTextureLayout_Cube:
        return GetBlackCubeMapTexture(frame);
    case eTextureLayout_3D:
        return GetBlack3DTexture(frame);
    case eTextureLayout_2DArray:
        return GetBlackArrayTexture(frame);
    default:
        return nullptr;
    }
}

K4Texture* RenderUtility::GetDefaultTexture(int32_t layout, uint32_t frame) {
    return GetBlackTextureForLayout(layout, frame);
}

void RenderUtility::GetBindingDefaults(uint32_t frame, EffectBindingDefaults& out) {
    static_assert(RenderUtilityResources::kDefaultTextureCount ==
                  std::size(EffectBindingDefaults().mpTextures));
    static_assert(RenderUtilityResources::kDefaultBufferCount ==
                  std::size(EffectBindingDefaults().mpBuffers));
    static_assert(RenderUtilityResources::kConstantBufferCount == kEffectParameterConstantBufferCount);
    // Starts from an empty structure, so entry 0 of both arrays, which the loops skip, keeps its
    // default.
    out = EffectBindingDefaults();
    for (int32_t index = 1; index < RenderUtilityResources::kDefaultTextureCount; ++index) {
        out.mpTextures[index] = UtilityDefaultTexture(index, frame);
    }
    for (int32_t index = 1; index < RenderUtilityResources::kDefaultBufferCount; ++index) {
        out.mpBuffers[index] = gRenderUtility.mpDefaultBuffers[index];
        if (out.mpBuffers[index] != nullptr) {
            out.mpBuffers[index]->SetLastUsedFrame(frame);
        }
    }
    // Null when the uniform-buffer pool is in use; the offsets copied below are then all -1.
    // Otherwise they are word positions in this buffer.
    out.mpDefaultBlocks = gRenderUtility.mpDefaultParameters;
    if (out.mpDefaultBlocks != nullptr) {
        out.mpDefaultBlocks->SetLastUsedFrame(frame);
    }
    std::copy(std::begin(gRenderUtility.mDefaultParameterOffsets),
              std::end(gRenderUtility.mDefaultParameterOffsets), out.mDefaultBlockOffsets);
}

Font* RenderUtility::GetDefaultFont(GFXFrameContext& context) {
    Font* font = gRenderUtility.mpDefaultFont;
    // Other threads get just the stored pointer; asking the record for its object is left to the
    // main thread. A font found this way is not stored in gRenderUtility.
    if (font == nullptr && IsMainThread()) {
        font = gDefaultFontRecord.GetObject();
    }
    if (font != nullptr) {
        font->TouchForFrame(&context);
    }
    return font;
}

// The result is an empty handle when the slot owns the texture itself or when it was not built.
// The index is a row of kUtilityTextures; entry 5 of mpDefaultTextures is the 3D texture.
void RenderUtility::GetDefaultLightmapHandle(HandleBase& out) {
    // Slot 5 of the built-in textures' table is the default lightmap.
    out = gUtilityTextureRecords[5];
}

K4Texture* RenderUtility::GetRandomLookupTexture(GFXFrameContext* context) {
    return UtilityLookupTexture(eUtilityLookup_Random, context);
}
K4Texture* RenderUtility::GetHBAONoiseLookupTexture(GFXFrameContext* context) {
    return UtilityLookupTexture(eUtilityLookup_HBAONoise, context);
}
K4Texture* RenderUtility::GetTetrahedralLookupTexture(GFXFrameContext* context) {
    return UtilityLookupTexture(eUtilityLookup_Tetrahedral, context);
}
K4Texture* RenderUtility::GetSMAAAreaLookupTexture(GFXFrameContext* context) {
    return UtilityLookupTexture(eUtilityLookup_SMAAArea, context);
}
K4Texture* RenderUtility::GetSMAASearchLookupTexture(GFXFrameContext* context) {
    return UtilityLookupTexture(eUtilityLookup_SMAASearch, context);
}
K4Texture* RenderUtility::GetBlueNoiseTexture(GFXFrameContext* context) {
    return UtilityLookupTexture(eUtilityLookup_BlueNoise, context);
}

void RenderUtility::BindLookupTextures(EffectTextureBindings& bindings, uint32_t samplerMask,
                                       GFXFrameContext* context) {
    // Bit i of the mask is parameter id 96 + i.
    struct LookupBinding {
        int32_t mParameter;
        K4Texture* (*mpGet)(GFXFrameContext*);
    };
    static constexpr LookupBinding kLookupBindings[] = {
        {eEffectParameter_Sampler_sRandomLookup, &GetRandomLookupTexture},
        {eEffectParameter_Sampler_sSMAAAreaLookup, &GetSMAAAreaLookupTexture},
        {eEffectParameter_Sampler_sSMAASearchLookup, &GetSMAASearchLookupTexture},
    };
    for (const LookupBinding& lookup : kLookupBindings) {
        // Parameter id 98, for instance, would test bit 2, the value 4. An id in the table has to
        // be 96 to 127 for the shift to be valid. Lookups whose bit is clear are not fetched, and
        // so not loaded.
        if ((samplerMask & (1u << (lookup.mParameter - 96))) == 0) {
            continue;
        }
        // The entries are counted from the first texture parameter, which is a different base from
        // the 96 of the mask.
        EffectTextureBindings::Entry& entry =
            bindings.mEntries[lookup.mParameter - kEffectParameterFirstTexture];
        entry.mKind = eEffectBinding_Texture;
        entry.mFirst = 0;
        // The pointer is stored as an integer, and a lookup that could not be loaded is bound as
        // 0.
        entry.mSecond = reinterpret_cast<uintptr_t>(lookup.mpGet(context));
    }
}

K4Texture* RenderUtility::GetToonTexture(GFXFrameContext* context, int32_t gradient) {
    // The map of toon textures is not locked.
    ENGINE_CHECK(IsMainThread(), "the toon textures are the main thread's");
    const uint32_t frame = context != nullptr ? context->GetFrameNumber() : 0;
    // Gradient 0 is plain white and uses the built-in texture, so it never enters the map or its
    // count.
    if (gradient == 0) {
        return GetWhiteTexture(frame);
    }
    std::map<int32_t, K4Texture*>& textures = UtilityToonTextures();
    if (auto found = textures.find(gradient); found != textures.end()) {
        K4RenderResource::SetLastUsedFrame(found->second, frame);
        return found->second;
    }
    // Creating a texture needs the frame context to queue the gradient. Without one, textures made
    // earlier are still returned above, and new ones are not made.
    if (context == nullptr) {
        return nullptr;
    }
    auto* texture = new K4Texture();
    char name[32];
    // The longest result, with a negative ten-digit number, is 23 characters and the terminator,
    // which fits in 32.
    std::snprintf(name, sizeof(name), "ToonTexture_%d", gradient);
    texture->mName = name;
    // Both address modes 0 (clamp): the gradient's ends do not wrap into each other.
    SamplerStateFields::SetField(texture->mSamplerState, eSamplerState_AddressU, 0);
    SamplerStateFields::SetField(texture->mSamplerState, eSamplerState_AddressV, 0);
    static constexpr float kToonShadow[4] = {0.7f, 0.7f, 0.7f, 1.0f};
    static constexpr float kToonLight[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // A refused gradient is not entered in the map, so the next request for it tries again.
    if (!texture->QueueToonGradient(*context, kToonShadow, kToonLight, gradient)) {
        K4RenderResource::QueueDelete(texture);
        return nullptr;
    }
    K4RenderResource::SetLastUsedFrame(texture, frame);
    textures.emplace(gradient, texture);
    return texture;
}

// Reads the same unlocked map as GetToonTexture, so it belongs on the main thread too.
int32_t RenderUtility::GetToonTextureCount() {
    return static_cast<int32_t>(UtilityToonTextures().size());
}

void RenderUtility::PushLoadContext(Symbol name) {
    // Counting refused pushes keeps pushes and pops paired. If two pushes are refused, the next
    // two pops only lower the counter and the third removes a real entry. The counter is per
    // thread, so a pop has to run on the thread that pushed.
    if (!LoadContextScope::Push(name)) {
        ++tUtilityUnpushedContexts;
    }
}

void RenderUtility::PopLoadContext() {
    if (tUtilityUnpushedContexts > 0) {
        --tUtilityUnpushedContexts;
    } else {
        LoadContextScope::Pop();
    }
}

bool RenderUtility::SetFullScreenTriangle(RenderDraw& draw, uint32_t frame) {
    // Entry 7 holds three vertices, drawn as one triangle without indices. On false the draw is
    // unchanged and should not be submitted.
    K4GFXVertexState* state = GetUtilityVertexState(7, frame);
    if (state == nullptr) {
        return false;
    }
    draw.mpVertexState = state;
    draw.SetVertexRange(0, 2);
    draw.SetPrimitives(4, 0, 1, 1);
    return true;
}

bool RenderUtility::SetCentredQuad(RenderDraw& draw, uint32_t frame) {
    K4GFXVertexState* state = GetUtilityVertexState(6, frame);
    if (state == nullptr) {
        return false;
    }
    draw.mpVertexState = state;
    draw.SetVertexRange(0, 3);
    // Primitive type 5 makes two triangles from four vertices, a strip, which is why entry 6 lists
    // its corners in zigzag order.
    draw.SetPrimitives(5, 0, 2, 1);
    return true;
}

bool RenderUtility::SetSolidSphere(RenderDraw& draw, uint32_t frame) {
    K4GFXVertexState* state = GetUtilityVertexState(12, frame);
    if (state == nullptr) {
        return false;
    }
    draw.mpVertexState = state;
    draw.SetVertexRange(0, 246);
    // 1296 counts indices, that is 432 triangles, and the vertex range ends at 246. Both must
    // follow the builder of entry 12 if its resolution changes.
    draw.SetIndexed(4, 0, 1296, 1);
    return true;
}

bool RenderUtility::SetConeTube(RenderDraw& draw, uint32_t frame) {
    K4GFXVertexState* state = GetUtilityVertexState(13, frame);
    if (state == nullptr) {
        return false;
    }
    draw.mpVertexState = state;
    draw.SetVertexRange(0, 431);
    // The 2376 indices cover both tubes of entry 13, so one draw submits the z ranges 0 to 1 and 2
    // to 3 together.
    draw.SetIndexed(4, 0, 2376, 1);
    return true;
}

bool RenderUtility::SetSolidBox(RenderDraw& draw, uint32_t frame) {
    K4GFXVertexState* state = GetUtilityVertexState(10, frame);
    if (state == nullptr) {
        return false;
    }
    draw.mpVertexState = state;
    draw.SetVertexRange(0, 7);
    // Uses the face list of entry 10, 12 triangles over the 8 shared corners. The box reaches from
    // -1 to 1 on each axis, so its sides are 2 long before any transform.
    draw.SetIndexed(4, 0, 36, 1);
    return true;
}
