#version 400 core
// Points in screen space: vertMatrix maps (pixel x, pixel y, depth) to clip space.
in vec4 vertex;
in vec4 color;
uniform mat4 vertMatrix;
out vec4 vColor;

void main()
{
    vColor = color;
    gl_Position = vertMatrix * vertex;
}
