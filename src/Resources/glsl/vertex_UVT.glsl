#version 120
attribute vec4 vertex;
attribute vec4 color;
attribute vec2 texcoord;
uniform mat4 projMatrix;
uniform mat4 mvMatrix;
varying vec2 vTexcoord;

void main()
{
    vTexcoord = texcoord;
    gl_FrontColor = color;
    gl_Position = projMatrix * mvMatrix * vertex;
}
