#version 120
// Points in screen space: vertMatrix maps (pixel x, pixel y, depth) to clip space.
attribute vec4 vertex;
attribute vec4 color;
uniform mat4 vertMatrix;

void main()
{
    gl_FrontColor = color;
    gl_Position = vertMatrix * vertex;
}
