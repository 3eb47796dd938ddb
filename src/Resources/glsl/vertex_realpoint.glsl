#version 120
// Points of the shaded pass: pulled towards the viewer; a marked point (status not 0) is drawn in
// front of everything.
attribute vec4 vertex;
attribute vec4 color;
attribute float status;
uniform mat4 projMatrix;
uniform mat4 mvMatrix;

void main()
{
    vec4 p = projMatrix * mvMatrix * vertex;
    if (projMatrix[2][3] == 1.0)
        p.z += 0.003 * projMatrix[3][2];
    else
        p.z -= 0.0001;
    if (status != 0.0)
        p.z = 0.0;
    gl_FrontColor = color;
    gl_Position = p;
}
