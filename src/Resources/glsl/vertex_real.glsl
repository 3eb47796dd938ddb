#version 120
// The shaded model pass.
attribute vec4 vertex;
attribute vec3 normal;
attribute vec4 color;
attribute vec2 texcoord;
attribute float status;
uniform mat4 projMatrix;
uniform mat4 mvMatrix;
uniform mat4 rotMatrix;
uniform mat3 normalMatrix;
uniform int use_sphere;
varying vec3 vPosition;
varying vec3 vNormal;
varying vec2 vTexcoord;
varying vec2 vSphereCoord;
varying float vStatus;

void main()
{
    vPosition = vertex.xyz;
    vNormal = normalMatrix * normal;
    vTexcoord = texcoord;
    vStatus = status;
    vSphereCoord = vec2(0.0);
    if (use_sphere != 0) {
        vec4 N = rotMatrix * vec4(normal, 1.0);
        vSphereCoord = vec2(N.x * 0.5 + 0.5, N.y * -0.5 + 0.5);
    }
    gl_FrontColor = color;
    gl_Position = projMatrix * mvMatrix * vertex;
}
