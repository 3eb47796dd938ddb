#version 120
// Screen-space shapes (selection frames, overlays): vertMatrix maps pixels to clip space.
attribute vec4 vertex;
attribute vec4 color;
uniform mat4 vertMatrix;

void main()
{
    gl_FrontColor = color;
    gl_Position = vertMatrix * vertex;
}
