#version 400 core
// Mode 1 keeps the image fixed on the screen; otherwise it is placed in the scene.
in vec4 vertex;
in vec4 color;
in vec2 texcoord;
uniform mat4 projMatrix;
uniform mat4 mvMatrix;
uniform int mode;
out vec2 vTexcoord;
out vec4 vColor;

void main()
{
    vTexcoord = texcoord;
    vColor = color;
    if (mode == 1)
        gl_Position = mvMatrix * (projMatrix * vertex);
    else
        gl_Position = projMatrix * mvMatrix * vertex;
}
