#version 120
attribute vec4 vertex;
attribute vec4 color;
uniform mat4 projMatrix;
uniform mat4 mvMatrix;

void main()
{
    gl_FrontColor = color;
    gl_Position = projMatrix * mvMatrix * vertex;
}
