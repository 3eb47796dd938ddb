#version 120
// Mode 1 keeps the image fixed on the screen; otherwise it is placed in the scene.
attribute vec4 vertex;
attribute vec4 color;
attribute vec2 texcoord;
uniform mat4 projMatrix;
uniform mat4 mvMatrix;
uniform int mode;
varying vec2 vTexcoord;

void main()
{
    vTexcoord = texcoord;
    gl_FrontColor = color;
    if (mode == 1)
        gl_Position = mvMatrix * (projMatrix * vertex);
    else
        gl_Position = projMatrix * mvMatrix * vertex;
}
