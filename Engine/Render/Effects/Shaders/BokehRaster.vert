#version 450
// FX_BokehRaster's vertex stage: a bokeh sprite's corner as the sprite compute wrote it (clip x,
// clip y, red, green), (corner u, corner v, blue, linear depth).
in vec4 in_POSITION0;
in vec4 in_TEXCOORD0;
layout(location = 0) out vec3 vColor;
layout(location = 1) out vec2 vCorner;
layout(location = 2) out float vDepth;

void main() {
    gl_Position = vec4(in_POSITION0.xy, 0.0, 1.0);
    vColor = vec3(in_POSITION0.zw, in_TEXCOORD0.z);
    vCorner = in_TEXCOORD0.xy;
    vDepth = in_TEXCOORD0.w;
}
