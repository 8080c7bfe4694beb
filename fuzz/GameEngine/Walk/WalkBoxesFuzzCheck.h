// The checks the walk-box fuzz target runs on every input, shared with the test that replays
// the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// Every input is read twice: as a whole serialized file whose object is WalkBoxes (a ".wbox"
// file) and as one whose object is a WalkPath (the stored form chores keep). Whatever the
// bytes, a read must end inside the section. Walk boxes that were read must hold only valid
// indices (vertices, normals, no quads left) and answer queries; an object that was read
// completely is then written, read back and written again: both writes must succeed and give
// the same bytes. A walk path read is also sampled, and its curves' tables must stay bounded.
#pragma once

#include "GameEngine/Walk/WalkBoxes.h"
#include "GameEngine/Walk/WalkPath.h"
#include "GameEngine/Walk/WalkTypeRegistration.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/SerializedObjectFuzz.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace WalkBoxesFuzz {

template <typename T>
int32_t Read(const Ptr<DataStream>& file, T& object, const char*& failure) {
    MetaClassDescription* type = GetMetaClassDescription<T>();
    return serialized_object_fuzz::ReadObject(
        file, &object, type, Meta::GetOperation(type, MetaOperation_Serialize), nullptr, failure);
}

template <typename T>
std::vector<uint8_t> Write(T& object) {
    MetaClassDescription* type = GetMetaClassDescription<T>();
    return serialized_object_fuzz::WriteObject(&object, type,
                                               Meta::GetOperation(type, MetaOperation_Serialize));
}

// Null when every vertex of loaded walk boxes is finite, every index is in range, the rebuilt
// data is valid and the queries answer.
inline const char* CheckLoaded(const WalkBoxes& boxes) {
    if (!boxes.mQuads.IsEmpty()) {
        return "quads were left after the load";
    }
    for (const WalkBoxes::Vert& vert : boxes.mVerts) {
        if (!std::isfinite(vert.mPos.x) || !std::isfinite(vert.mPos.y) || !std::isfinite(vert.mPos.z)) {
            return "a vertex that is not finite was loaded";
        }
    }
    const int32_t verts = boxes.mVerts.GetSize();
    const int32_t normals = boxes.mNormals.GetSize();
    auto in = [](int32_t index, int32_t count) { return index >= 0 && index < count; };
    for (const WalkBoxes::Tri& tri : boxes.mTris) {
        if (!in(tri.mNormal, normals) ||
            (tri.mQuadBuddy != -1 && !in(tri.mQuadBuddy, boxes.mTris.GetSize()))) {
            return "a triangle's normal or quad buddy is out of range";
        }
        for (int32_t k = 0; k < 3; ++k) {
            if (!in(tri.mVerts[k], verts) || !in(tri.mVertOffsets[k], normals) ||
                !in(tri.mEdgeInfo[k].mEdgeDir, normals)) {
                return "a triangle's vertex or direction is out of range";
            }
        }
    }
    // The rebuild's own invariants (validating builds; a failure aborts, as the fuzzer wants).
    boxes.Validate();
    const Vector3 probe = boxes.mVerts.IsEmpty() ? Vector3() : boxes.mVerts[0].mPos;
    Vector3 out;
    (void)boxes.FindTri(probe);
    (void)boxes.GetPosOnWalkBoxes(probe, 0.25f, &out, true, WalkBoxes::kNoHeightLimit);
    (void)boxes.GetPosOnWalkBoxes(probe, 0.25f, &out, false, 1.0f);
    return nullptr;
}

} // namespace WalkBoxesFuzz

// Null when the readers behaved; otherwise what went wrong.
inline const char* WalkBoxesFuzzCheck(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) {
        return nullptr;
    }
    RegisterWalkTypes();
    const char* failure = nullptr;
    {
        Ptr<DataStream> input = serialized_object_fuzz::StreamOf(data, size);
        if (!input) {
            return "the input could not be stored";
        }
        WalkBoxes boxes;
        const int32_t result = WalkBoxesFuzz::Read(input, boxes, failure);
        if (failure != nullptr) {
            return failure;
        }
        if (result == MetaOpResult_Succeed) {
            if (const char* loaded = WalkBoxesFuzz::CheckLoaded(boxes)) {
                return loaded;
            }
            if (const char* rewrite = serialized_object_fuzz::CheckRewrite(
                    boxes, &WalkBoxesFuzz::Read<WalkBoxes>, &WalkBoxesFuzz::Write<WalkBoxes>)) {
                return rewrite;
            }
        } else if (!boxes.mTris.IsEmpty() || !boxes.mVerts.IsEmpty()) {
            return "a failed read left walk boxes behind";
        }
    }
    Ptr<DataStream> input = serialized_object_fuzz::StreamOf(data, size);
    if (!input) {
        return "the input could not be stored";
    }
    WalkPath path;
    const int32_t result = WalkBoxesFuzz::Read(input, path, failure);
    if (failure != nullptr) {
        return failure;
    }
    if (result != MetaOpResult_Succeed) {
        return path.GetNumSegments() == 0 ? nullptr : "a failed read left segments behind";
    }
    // A path read is sampled as the mover and the scripts sample it: a curve builds its table on
    // first use, and that table stays bounded whatever points were stored.
    path.UpdateSegments();
    const float length = path.GetLength();
    for (float d : {-1.0f, 0.0f, length * 0.5f, length, length + 1.0f}) {
        (void)path.GetPosAtDistance(d);
    }
    for (int32_t i = 0; i < path.GetNumSegments(); ++i) {
        PathBase* segment = path.GetSegment(i);
        float distToPath = 0.0f;
        float distAlong = 0.0f;
        (void)segment->GetClosestPoint(Vector3(0.5f, 0.0f, 0.5f), distToPath, distAlong,
                                       Vector3(0.1f, 0.0f, 0.0f));
        Vector3 hit;
        (void)segment->IntersectRay(Vector3(0.0f, 5.0f, 0.0f), Vector3(0.0f, -1.0f, 0.1f), distToPath, hit);
        if (path.GetSegmentKind(i) == WalkPath::eSegmentHermite &&
            static_cast<HermiteCurvePathSegment*>(segment)->mDistanceToParam.mSamples.GetSize() >
                HermiteCurvePathSegment::kMaxKeys + HermiteCurvePathSegment::kMaxDepth + 1) {
            return "a curve's arc-length table outgrew its ceiling";
        }
    }
    return serialized_object_fuzz::CheckRewrite(path, &WalkBoxesFuzz::Read<WalkPath>,
                                                &WalkBoxesFuzz::Write<WalkPath>);
}
