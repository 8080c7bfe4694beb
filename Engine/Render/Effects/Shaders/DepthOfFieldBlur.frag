#version 450
// The depth-of-field blurs, one direction a pass (HORIZONTAL or vertical), over the taps i of
// -R .. R texels of the first post input along it, R = sDofMaxCocRadiusPixels (taken within 0 ..
// 48). A layer (NEAR or FAR) gathers the colour of the texels it covers: with w the layer's
// amount at a tap,
//   colour = sum(w rgb) / sum(w) (0 where sum(w) is 0),   coverage = sum(w) / (2 R + 1).
// The horizontal passes read the prepared half-size picture, whose alpha encodes the circle of
// confusion as 0.5 + 0.5 (far - near): w is max(1 - 2 a, 0) for the near layer and max(2 a - 1,
// 0) for the far one. The vertical passes read a horizontal pass's output, whose alpha is the
// coverage: w is that alpha. BOTH writes the near layer to the first target and the far layer
// to the second (the combined blur); otherwise the one layer goes to the first target.
#pragma k4_constants BufferPost
layout(binding = 78) uniform sampler2D sPostInput0;
#if defined(BOTH) && !defined(HORIZONTAL)
layout(binding = 79) uniform sampler2D sPostInput1;
#endif
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 oColor;
#ifdef BOTH
layout(location = 1) out vec4 oColor1;
#endif

#ifdef HORIZONTAL
const ivec2 kStep = ivec2(1, 0);
#else
const ivec2 kStep = ivec2(0, 1);
#endif

// The layer's weight at texel of the first post input (far: the far layer).
float Weight(vec4 texel, bool far) {
#ifdef HORIZONTAL
    return far ? max(2.0 * texel.a - 1.0, 0.0) : max(1.0 - 2.0 * texel.a, 0.0);
#else
    return texel.a;
#endif
}

vec4 Gather(bool far, bool second) {
    int reach = clamp(int(sDofMaxCocRadiusPixels), 0, 48);
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(sPostInput0, 0) - 1;
    vec3 sum = vec3(0.0);
    float weights = 0.0;
    for (int i = -reach; i <= reach; ++i) {
        ivec2 at = clamp(pixel + kStep * i, ivec2(0), last);
#if defined(BOTH) && !defined(HORIZONTAL)
        vec4 texel = second ? texelFetch(sPostInput1, at, 0) : texelFetch(sPostInput0, at, 0);
#else
        vec4 texel = texelFetch(sPostInput0, at, 0);
#endif
        float w = Weight(texel, far);
        sum += texel.rgb * w;
        weights += w;
    }
    return vec4(weights > 0.0 ? sum / weights : vec3(0.0), weights / float(2 * reach + 1));
}

void main() {
#if defined(BOTH)
    oColor = Gather(false, false);
    oColor1 = Gather(true, true);
#elif defined(FAR)
    oColor = Gather(true, false);
#else
    oColor = Gather(false, false);
#endif
}
