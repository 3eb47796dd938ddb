#version 400 core
// Lines drawn over faces: pulled slightly towards the viewer so that they win the depth test
// against the surface they lie on. projMatrix[2][3] is 1 for a perspective projection.
in vec4 vertex;
in vec4 color;
uniform mat4 projMatrix;
uniform mat4 mvMatrix;
uniform float alpha;
out vec4 vColor;

void main()
{
    vec4 p = projMatrix * mvMatrix * vertex;
    if (projMatrix[2][3] == 1.0)
        p.z += 0.0005 * projMatrix[3][2];
    else
        p.z -= 0.00001;
    vColor = vec4(color.rgb, alpha);
    gl_Position = p;
}
