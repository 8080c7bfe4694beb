// The hot math operations beside plain scalar loops written here in the same run: transform
// composition, vector rotation, quaternion interpolation and 4x4 matrix products. Each
// benchmark works through an array of the argument's size so that the ratio shows the cost of
// the engine's calls (out-of-line where they are) against inlined textbook arithmetic.
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Transform.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Four independent normal draws, scaled to unit length, spread the rotations evenly over all
// orientations. The seed fixes the sequence, so two benchmarks that pass the same count and seed
// work on equal inputs.
std::vector<Quaternion> MakeRotations(int64_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> normal;
    std::vector<Quaternion> out(static_cast<size_t>(count));
    for (Quaternion& q : out) {
        q = Quaternion(normal(random), normal(random), normal(random), normal(random));
        // The inlined rotation formulas below hold for unit quaternions only, so inputs must be
        // normalised here.
        q.Normalize();
    }
    return out;
}

// Translations draw from seed and rotations from seed + 1, so the two come from separate streams.
// Seed 1 therefore takes its rotations from seed 2, and seed 2 from seed 3: parents and children
// made with 1 and 2 do not share rotations.
std::vector<Transform> MakeTransforms(int64_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-10.0f, 10.0f);
    const std::vector<Quaternion> rotations = MakeRotations(count, seed + 1);
    std::vector<Transform> out(static_cast<size_t>(count));
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = Transform(rotations[i], Vector3(uniform(random), uniform(random), uniform(random)));
    }
    return out;
}

// Fills all 16 elements with unrelated values, so the matrices are general ones: no row is a fixed
// 0 0 0 1 that a product could skip.
std::vector<Matrix4> MakeMatrices(int64_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-2.0f, 2.0f);
    std::vector<Matrix4> out(static_cast<size_t>(count));
    for (Matrix4& m : out) {
        for (float& e : m.mData) {
            e = uniform(random);
        }
    }
    return out;
}

// --- Transform composition: parent * child for every pair. ---

void TransformComposeReference(benchmark::State& state) {
    // Seeds 1 and 2 must match those in TransformComposeTransform, or the two subjects would be
    // timed on different data.
    const std::vector<Transform> parents = MakeTransforms(state.range(0), 1);
    const std::vector<Transform> children = MakeTransforms(state.range(0), 2);
    std::vector<Transform> out(parents.size());
    for (auto _ : state) {
        for (size_t i = 0; i < out.size(); ++i) {
            const Quaternion& p = parents[i].mRot;
            const Quaternion& c = children[i].mRot;
            const Vector3& v = children[i].mTrans;
            Transform& o = out[i];
            // Hamilton product p * c, which applies the child's rotation first and the parent's
            // second. The order matters: swapping p and c flips the signs of the cross terms.
            o.mRot.x = p.w * c.x + p.x * c.w + p.y * c.z - p.z * c.y;
            o.mRot.y = p.w * c.y - p.x * c.z + p.y * c.w + p.z * c.x;
            o.mRot.z = p.w * c.z + p.x * c.y - p.y * c.x + p.z * c.w;
            o.mRot.w = p.w * c.w - p.x * c.x - p.y * c.y - p.z * c.z;
            // Rotates v by p without building a matrix: t = 2 * (p.xyz x v), then v + p.w * t +
            // p.xyz x t. For 90 degrees about z, p = (0, 0, 0.707, 0.707), and v = (1, 0, 0): t =
            // (0, 1.414, 0), so x = 1 - 0.707 * 1.414 = 0 and y = 0.707 * 1.414 = 1.
            const float tx = 2.0f * (p.y * v.z - p.z * v.y);
            const float ty = 2.0f * (p.z * v.x - p.x * v.z);
            const float tz = 2.0f * (p.x * v.y - p.y * v.x);
            // The parent's translation is added after the rotation, since the child's offset is
            // expressed in the parent's rotated frame.
            o.mTrans.x = parents[i].mTrans.x + v.x + p.w * tx + (p.y * tz - p.z * ty);
            o.mTrans.y = parents[i].mTrans.y + v.y + p.w * ty + (p.z * tx - p.x * tz);
            o.mTrans.z = parents[i].mTrans.z + v.z + p.w * tz + (p.x * ty - p.y * tx);
        }
        // Nothing reads out afterwards, so the pointer is made to escape and memory is clobbered;
        // together they force the stores of each pass to be carried out.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Counts elements rather than passes, so the reported rate is per composition: 1024 for each
    // iteration with the registered argument.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void TransformComposeTransform(benchmark::State& state) {
    const std::vector<Transform> parents = MakeTransforms(state.range(0), 1);
    const std::vector<Transform> children = MakeTransforms(state.range(0), 2);
    std::vector<Transform> out(parents.size());
    for (auto _ : state) {
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] = parents[i].Compose(children[i]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// --- Vector rotation by a unit quaternion. ---

void RotateReference(benchmark::State& state) {
    // The translation of each generated transform serves as the vector to rotate, with components
    // between -10 and 10.
    const std::vector<Transform> inputs = MakeTransforms(state.range(0), 3);
    std::vector<Vector3> out(inputs.size());
    for (auto _ : state) {
        for (size_t i = 0; i < out.size(); ++i) {
            const Quaternion& q = inputs[i].mRot;
            const Vector3& v = inputs[i].mTrans;
            // The same two cross products as in TransformComposeReference, with no translation
            // added at the end.
            const float tx = 2.0f * (q.y * v.z - q.z * v.y);
            const float ty = 2.0f * (q.z * v.x - q.x * v.z);
            const float tz = 2.0f * (q.x * v.y - q.y * v.x);
            out[i] = Vector3(v.x + q.w * tx + (q.y * tz - q.z * ty), v.y + q.w * ty + (q.z * tx - q.x * tz),
                             v.z + q.w * tz + (q.x * ty - q.y * tx));
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void RotateRotateByQuaternion(benchmark::State& state) {
    const std::vector<Transform> inputs = MakeTransforms(state.range(0), 3);
    std::vector<Vector3> out(inputs.size());
    for (auto _ : state) {
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] = Vector3::RotateByQuaternion(inputs[i].mTrans, inputs[i].mRot);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// --- Quaternion interpolation at a varying t. ---

float TAt(size_t i) {
    // Cycles through 97 evenly spaced values that include both ends exactly: i = 0 gives 0, 48
    // gives 0.5, 96 gives 1, and 97 starts again at 0.
    return static_cast<float>(i % 97) / 96.0f;
}

void SlerpReference(benchmark::State& state) {
    const std::vector<Quaternion> a = MakeRotations(state.range(0), 4);
    const std::vector<Quaternion> b = MakeRotations(state.range(0), 5);
    std::vector<Quaternion> out(a.size());
    for (auto _ : state) {
        for (size_t i = 0; i < out.size(); ++i) {
            const float t = TAt(i);
            // For unit quaternions the dot product is the cosine of the angle between them in four
            // dimensions, which is half the angle between the two rotations.
            float d = a[i].x * b[i].x + a[i].y * b[i].y + a[i].z * b[i].z + a[i].w * b[i].w;
            float sign = 1.0f;
            // q and -q are the same rotation. A negative dot product means the path to b is the
            // long way round, so b is negated, through sign, to take the short one.
            if (d < 0.0f) {
                d = -d;
                sign = -1.0f;
            }
            float k0 = 1.0f - t, k1 = t;
            // Close to 1 the sine nears 0 and its inverse blows up, and rounding could even push d
            // above 1, where acos gives NaN; such pairs keep the linear weights. Otherwise, with d
            // = 0.5 and t = 0.5, theta is 60 degrees and both weights are sin 30 / sin 60 = 0.577.
            if (d < 0.999999f) {
                const float theta = std::acos(d);
                const float inverseSin = 1.0f / std::sin(theta);
                k0 = std::sin((1.0f - t) * theta) * inverseSin;
                k1 = std::sin(t * theta) * inverseSin;
            }
            // Applied after the branch so that the linear and the spherical weights both get the
            // flip.
            k1 *= sign;
            out[i] = Quaternion(k0 * a[i].x + k1 * b[i].x, k0 * a[i].y + k1 * b[i].y,
                                k0 * a[i].z + k1 * b[i].z, k0 * a[i].w + k1 * b[i].w);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void SlerpSlerp(benchmark::State& state) {
    const std::vector<Quaternion> a = MakeRotations(state.range(0), 4);
    const std::vector<Quaternion> b = MakeRotations(state.range(0), 5);
    std::vector<Quaternion> out(a.size());
    for (auto _ : state) {
        for (size_t i = 0; i < out.size(); ++i) {
            // Seeds 4 and 5 and the same TAt(i) give this call the inputs of SlerpReference,
            // element by element.
            out[i] = Quaternion::Slerp(a[i], b[i], TAt(i));
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void NlerpReference(benchmark::State& state) {
    const std::vector<Quaternion> a = MakeRotations(state.range(0), 4);
    const std::vector<Quaternion> b = MakeRotations(state.range(0), 5);
    std::vector<Quaternion> out(a.size());
    for (auto _ : state) {
        for (size_t i = 0; i < out.size(); ++i) {
            const float t = TAt(i);
            const float d = a[i].x * b[i].x + a[i].y * b[i].y + a[i].z * b[i].z + a[i].w * b[i].w;
            // Here the sign goes on a, not on b as in SlerpReference. At t = 1 the blend is b
            // itself; at t = 0 it is s * a, which is the same rotation as a.
            const float s = d >= 0.0f ? 1.0f : -1.0f;
            const float x = s * a[i].x + t * (b[i].x - s * a[i].x);
            const float y = s * a[i].y + t * (b[i].y - s * a[i].y);
            const float z = s * a[i].z + t * (b[i].z - s * a[i].z);
            const float w = s * a[i].w + t * (b[i].w - s * a[i].w);
            const float lengthSquared = x * x + y * y + z * z + w * w;
            // Keeps the division below away from a blend of zero length. After the sign flip, unit
            // inputs have a squared length of at least 0.5 (at t = 0.5 with d = 0), so for them
            // this costs a comparison and does not alter the result.
            if (lengthSquared < 1e-20f) {
                out[i] = Quaternion();
            } else {
                const float k = 1.0f / std::sqrt(lengthSquared);
                out[i] = Quaternion(x * k, y * k, z * k, w * k);
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void NlerpNlerp(benchmark::State& state) {
    const std::vector<Quaternion> a = MakeRotations(state.range(0), 4);
    const std::vector<Quaternion> b = MakeRotations(state.range(0), 5);
    std::vector<Quaternion> out(a.size());
    for (auto _ : state) {
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] = Quaternion::Nlerp(a[i], b[i], TAt(i));
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// --- 4x4 matrix products. ---

void MatrixMultiplyReference(benchmark::State& state) {
    const std::vector<Matrix4> a = MakeMatrices(state.range(0), 6);
    const std::vector<Matrix4> b = MakeMatrices(state.range(0), 7);
    std::vector<Matrix4> out(a.size());
    for (auto _ : state) {
        for (size_t i = 0; i < out.size(); ++i) {
            // Into a local first, so that the stores cannot alias the operands.
            Matrix4 product;
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 4; ++c) {
                    float sum = 0.0f;
                    for (int k = 0; k < 4; ++k) {
                        // Row r of a times column c of b, with rows stored one after another.
                        // Element (1, 2) lands at index 6 and sums a's elements 4, 5, 6, 7 times
                        // b's elements 2, 6, 10, 14.
                        sum += a[i].mData[4 * r + k] * b[i].mData[4 * k + c];
                    }
                    product.mData[4 * r + c] = sum;
                }
            }
            out[i] = product;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void MatrixMultiplyMultiply(benchmark::State& state) {
    const std::vector<Matrix4> a = MakeMatrices(state.range(0), 6);
    const std::vector<Matrix4> b = MakeMatrices(state.range(0), 7);
    std::vector<Matrix4> out(a.size());
    for (auto _ : state) {
        for (size_t i = 0; i < out.size(); ++i) {
            // The operands keep the order of the reference loop, a on the left; matrix products do
            // not commute.
            out[i] = Matrix4::Multiply(a[i], b[i]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

// The argument becomes state.range(0), the array length. Both subjects of a pair need the same one
// for their times to be comparable, and the name before the slash ties them together in the
// report.
BENCHMARK(TransformComposeReference)->Name("TransformCompose/Reference")->Arg(1024);
BENCHMARK(TransformComposeTransform)->Name("TransformCompose/Transform")->Arg(1024);
BENCHMARK(RotateReference)->Name("RotateByQuaternion/Reference")->Arg(1024);
BENCHMARK(RotateRotateByQuaternion)->Name("RotateByQuaternion/Vector3")->Arg(1024);
BENCHMARK(SlerpReference)->Name("QuaternionSlerp/Reference")->Arg(1024);
BENCHMARK(SlerpSlerp)->Name("QuaternionSlerp/Slerp")->Arg(1024);
BENCHMARK(NlerpReference)->Name("QuaternionNlerp/Reference")->Arg(1024);
BENCHMARK(NlerpNlerp)->Name("QuaternionNlerp/Nlerp")->Arg(1024);
BENCHMARK(MatrixMultiplyReference)->Name("Matrix4Multiply/Reference")->Arg(1024);
BENCHMARK(MatrixMultiplyMultiply)->Name("Matrix4Multiply/Multiply")->Arg(1024);
