#version 400 core
// Used with an inverting blend function; the colour itself passes unchanged.
in vec4 vColor;
out vec4 fragColor;

void main()
{
    fragColor = vColor;
}
