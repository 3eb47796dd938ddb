#version 120
// Used with an inverting blend function; the colour itself passes unchanged.

void main()
{
    gl_FragColor = gl_Color;
}
