#version 120
// Edges of the shaded pass: pulled towards the viewer, marked edges (status not 0) a little more.
attribute vec4 vertex;
attribute vec4 color;
attribute float status;
uniform mat4 projMatrix;
uniform mat4 mvMatrix;

void main()
{
    vec4 p = projMatrix * mvMatrix * vertex;
    if (projMatrix[2][3] == 1.0)
        p.z += 0.0005 * projMatrix[3][2];
    else
        p.z -= 0.00001;
    if (status != 0.0)
        p.z -= 0.00001;
    gl_FrontColor = color;
    gl_Position = p;
}
