#version 400 core
// Icons and images in screen space.
in vec4 vertex;
in vec4 color;
in vec2 texcoord;
uniform mat4 vertMatrix;
out vec2 vTexcoord;
out vec4 vColor;

void main()
{
    vTexcoord = texcoord;
    vColor = color;
    gl_Position = vertMatrix * vertex;
}
