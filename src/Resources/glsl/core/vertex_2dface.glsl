#version 400 core
// Screen-space shapes (selection frames, overlays): vertMatrix maps pixels to clip space.
in vec4 vertex;
in vec4 color;
uniform mat4 vertMatrix;
out vec4 vColor;

void main()
{
    vColor = color;
    gl_Position = vertMatrix * vertex;
}
