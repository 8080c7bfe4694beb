#include "Core/Math/QuaternionCurve.h"

#include <atomic>

namespace {

// Written once during start-up on the main thread and read by every evaluating thread;
// relaxed order is enough for a flag that does not change while animation runs.
std::atomic<bool> gFixedSignMode{false};

// The sign that puts b on the shorter arc from a: +1 when dot(a, b) >= 0, else -1.
float ArcSign(const Quaternion& a, const Quaternion& b) {
    return Quaternion::Dot(a, b) >= 0.0f ? 1.0f : -1.0f;
}

Quaternion Blend(const Quaternion& a, const Quaternion& b, float t, float sign) {
    return Quaternion::NlerpWithSign(a, b, t, sign);
}

} // namespace

Quaternion QuaternionCurve4::Evaluate(float t) const noexcept {
    if (!(t >= 0.0f)) {
        t = 0.0f;
    } else if (t >= 1.0f) {
        t = 1.0f;
    }

    if (!gFixedSignMode.load(std::memory_order_relaxed)) {
        // Knots -1, 0, 1, 2: the outer blends extrapolate (weights in [1, 2] and [-1, 0]).
        const Quaternion a1 = Blend(mQ0, mQ1, t + 1.0f, ArcSign(mQ0, mQ1));
        const Quaternion a2 = Blend(mQ1, mQ2, t, ArcSign(mQ1, mQ2));
        const Quaternion a3 = Blend(mQ2, mQ3, t - 1.0f, ArcSign(mQ2, mQ3));
        const Quaternion b1 = Blend(a1, a2, (t + 1.0f) * 0.5f, ArcSign(a1, a2));
        const Quaternion b2 = Blend(a2, a3, t * 0.5f, ArcSign(a2, a3));
        return Blend(b1, b2, t, ArcSign(b1, b2));
    }

    // Signs from the keys alone; the sign of the last blend from the pyramid at t = 0.5.
    const float s01 = ArcSign(mQ0, mQ1);
    const float s12 = ArcSign(mQ1, mQ2);
    const float s23 = ArcSign(mQ2, mQ3);
    const Quaternion p1 = Blend(mQ0, mQ1, 1.5f, s01);
    const Quaternion p2 = Blend(mQ1, mQ2, 0.5f, s12);
    const Quaternion p3 = Blend(mQ2, mQ3, -0.5f, s23);
    const float sLast = ArcSign(Blend(p1, p2, 0.75f, s12), Blend(p2, p3, 0.25f, s23));

    const Quaternion a1 = Blend(mQ0, mQ1, t + 1.0f, s01);
    const Quaternion a2 = Blend(mQ1, mQ2, t, s12);
    const Quaternion a3 = Blend(mQ2, mQ3, t - 1.0f, s23);
    const Quaternion b1 = Blend(a1, a2, (t + 1.0f) * 0.5f, s12);
    const Quaternion b2 = Blend(a2, a3, t * 0.5f, s23);
    return Blend(b1, b2, t, sLast);
}

void QuaternionCurve4::SetFixedSignMode(bool on) noexcept {
    gFixedSignMode.store(on, std::memory_order_relaxed);
}

bool QuaternionCurve4::IsFixedSignMode() noexcept {
    return gFixedSignMode.load(std::memory_order_relaxed);
}
