#version 120
// Icons and images in screen space.
attribute vec4 vertex;
attribute vec4 color;
attribute vec2 texcoord;
uniform mat4 vertMatrix;
varying vec2 vTexcoord;

void main()
{
    vTexcoord = texcoord;
    gl_FrontColor = color;
    gl_Position = vertMatrix * vertex;
}
