#version 400 core
// The shaded model pass.
in vec4 vertex;
in vec3 normal;
in vec4 color;
in vec2 texcoord;
in float status;
uniform mat4 projMatrix;
uniform mat4 mvMatrix;
uniform mat4 rotMatrix;
uniform mat3 normalMatrix;
uniform int use_sphere;
out vec3 vPosition;
out vec3 vNormal;
out vec2 vTexcoord;
out vec2 vSphereCoord;
out float vStatus;
out vec4 vColor;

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
    vColor = color;
    gl_Position = projMatrix * mvMatrix * vertex;
}
