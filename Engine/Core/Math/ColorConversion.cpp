// The colour-space conversions of Color (declared in Color.h).

#include "Core/Math/Color.h"

#include <algorithm>
#include <cmath>

namespace {

Color PowRGB(const Color& source, float power) {
    return Color(std::pow(source.r, power), std::pow(source.g, power), std::pow(source.b, power), source.a);
}

} // namespace

void Color::GammaToLinear() {
    Color& color = *this;
    color = PowRGB(color, 2.2f);
}

void Color::ToLinear(Color& out) const {
    const Color& source = *this;
    out = PowRGB(source, 2.2f);
}

float Color::ChannelToLinear(float channel) {
    return channel > 0.0f ? std::pow(channel, 2.2f) : channel;
}

void Color::Gamma11(Color& out) const {
    const Color& source = *this;
    out = PowRGB(source, 1.1f);
}

void Color::EncodeRGBM(const Color& source, Color& out, float p, float k) {
    const float limit = std::pow(k, p);
    const float inversePower = 1.0f / p;
    // max with 0 first (0 as the first argument, so a not-a-number component becomes 0), then
    // min with the limit.
    auto encode = [&](float value) { return std::pow(std::min(std::max(0.0f, value), limit), inversePower); };
    const float r = encode(source.r);
    const float g = encode(source.g);
    const float b = encode(source.b);

    float m = std::min(std::max(std::max(r, g), std::max(b, 1.0f)) / k, 1.0f);
    m = std::ceil(m * 255.0f) / 255.0f;
    out = Color(r / k / m, g / k / m, b / k / m, m);
}
