#version 120
uniform vec4 outlineCol;

void main()
{
    gl_FragColor = outlineCol;
}
