#version 400 core
in vec4 vertex;
in vec3 normal;
in vec4 color;
in vec2 texcoord;
uniform mat4 projMatrix;
uniform mat4 mvMatrix;
uniform mat3 normalMatrix;
out vec3 vPosition;
out vec3 vNormal;
out vec2 vTexcoord;
out vec4 vColor;

void main()
{
    vPosition = vertex.xyz;
    vNormal = normalMatrix * normal;
    vTexcoord = texcoord;
    vColor = color;
    gl_Position = projMatrix * mvMatrix * vertex;
}
