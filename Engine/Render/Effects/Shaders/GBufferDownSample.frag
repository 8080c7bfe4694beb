#version 450
// FX_GBufferDownSample: the G-buffer at a quarter of the screen's pixels (half its size each
// way), for the passes of "lowreslight". Each quarter pixel takes the nearest of the four screen
// pixels it covers (the smallest linear depth), whole: its linear depth, G-buffer 0 and velocity
// (first, second and third post inputs), and its depth, worked back from the linear depth with
// the camera's unprojection constants (A, B) = sUnprojectDepthParam as A + far x B / linear depth
// (the inverse of the resolve's far x B / (d - A)), into the quarter depth target, so that the
// quarter-size passes test and mark against the scene's depth. Mixing pixels would make depths
// and normals no surface has.
#pragma k4_constants BufferCamera
layout(binding = 78) uniform sampler2D sPostInput0;
layout(binding = 79) uniform sampler2D sPostInput1;
layout(binding = 80) uniform sampler2D sPostInput2;
layout(location = 0) out vec4 oLinearDepth;
layout(location = 1) out vec4 oGBuffer0;
layout(location = 2) out vec4 oVelocity;

void main() {
    ivec2 size = textureSize(sPostInput0, 0);
    ivec2 corner = ivec2(gl_FragCoord.xy) * 2;
    ivec2 nearest = clamp(corner, ivec2(0), size - 1);
    float linear = texelFetch(sPostInput0, nearest, 0).r;
    for (int i = 1; i < 4; ++i) {
        ivec2 pixel = clamp(corner + ivec2(i & 1, i >> 1), ivec2(0), size - 1);
        float candidate = texelFetch(sPostInput0, pixel, 0).r;
        if (candidate < linear) {
            linear = candidate;
            nearest = pixel;
        }
    }
    float depth = linear > 0.0 ? sUnprojectDepthParam.x + sCameraFar * sUnprojectDepthParam.y / linear
                               : sUnprojectDepthParam.x + sUnprojectDepthParam.y;
    gl_FragDepth = clamp(depth, 0.0, 1.0);
    oLinearDepth = vec4(linear);
    oGBuffer0 = texelFetch(sPostInput1, nearest, 0);
    oVelocity = texelFetch(sPostInput2, nearest, 0);
}
