#version 120
attribute vec4 vertex;
attribute vec3 normal;
attribute vec4 color;
attribute vec2 texcoord;
uniform mat4 projMatrix;
uniform mat4 mvMatrix;
uniform mat3 normalMatrix;
varying vec3 vPosition;
varying vec3 vNormal;
varying vec2 vTexcoord;

void main()
{
    vPosition = vertex.xyz;
    vNormal = normalMatrix * normal;
    vTexcoord = texcoord;
    gl_FrontColor = color;
    gl_Position = projMatrix * mvMatrix * vertex;
}
