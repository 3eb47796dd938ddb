#version 400 core
in vec4 vertex;
in vec4 color;
in vec2 texcoord;
uniform mat4 projMatrix;
uniform mat4 mvMatrix;
out vec2 vTexcoord;
out vec4 vColor;

void main()
{
    vTexcoord = texcoord;
    vColor = color;
    gl_Position = projMatrix * mvMatrix * vertex;
}
