#version 400 core
in vec4 vertex;
in vec4 color;
uniform mat4 projMatrix;
uniform mat4 mvMatrix;
out vec4 vColor;

void main()
{
    vColor = color;
    gl_Position = projMatrix * mvMatrix * vertex;
}
