#version 450
// FX_BokehRaster's vertex stage with BOKEH_GS: a bokeh sprite's point as the sprite compute wrote
// it, (pixel, red, green, blue), handed to the geometry stage that expands it.
in vec4 in_POSITION0;
layout(location = 0) out vec4 vPoint;

void main() {
    vPoint = in_POSITION0;
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
}
