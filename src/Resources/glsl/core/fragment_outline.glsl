#version 400 core
uniform vec4 outlineCol;
out vec4 fragColor;

void main()
{
    fragColor = outlineCol;
}
