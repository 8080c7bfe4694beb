/*
 * Brings an object's sample point into probe space, relocates and blends its probe sample there,
 * and adds the result to ambient blocks. The caller owns the sample and the last point, and should
 * call Relocate before Blend, which uses the weights found there.
 */
#include "Render/Lighting/LightProbeSampling.h"

namespace LightProbeSampling {

void ResetSample(LightProbeSample& sample) {
    sample = LightProbeSample();
    for (float(&row)[4] : sample.mRows) {
        // AccumulateSH writes only the colour columns, so this 1 survives later blends.
        row[3] = 1.0f;
    }
}

Vector3 ToProbeSpace(const Transform& placement, const Vector3& world) {
    // The translation comes off first, then the conjugate undoes a unit rotation.
    return Vector3::RotateByQuaternion(world - placement.mTrans, placement.mRot.Conjugate());
}

bool Relocate(const LightProbeData& data, const Vector3& probePoint, bool force, LightProbeSample& sample,
              Vector3& lastPoint) {
    const Vector3 d = probePoint - lastPoint;
    // The threshold is a squared distance, so a move of about 0.032 units is enough.
    if (!force && !(d.x * d.x + d.y * d.y + d.z * d.z > kMoveThresholdSquared)) {
        return false;
    }
    data.UpdateSample(probePoint, sample);
    // Updated even if no tetrahedron was found, so a still point outside the hull is not searched
    // for again every frame.
    lastPoint = probePoint;
    return true;
}

bool Blend(const LightProbeData& data, LightProbeSample& sample) {
    return data.AccumulateSH(sample, kObjectSHSet);
}

void AddToAmbient(const LightProbeSample& sample, ProbeAmbientBlock* const* blocks, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        ProbeAmbientBlock* block = blocks[i];
        if (block == nullptr) {
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            for (int c = 0; c < 3; ++c) {
                // The light is added, so a second call, or a block listed twice, counts it twice.
                block->mDiffuse[k][c] += sample.mRows[k][c];
                block->mSpecular[k][c] += sample.mRows[k][c];
            }
        }
    }
}

} // namespace LightProbeSampling
