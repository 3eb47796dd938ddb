#version 120
uniform vec3 lightPos;
uniform vec4 diffuse;
uniform vec3 ambient;
uniform sampler2D texture;
varying vec3 vPosition;
varying vec3 vNormal;
varying vec2 vTexcoord;

void main()
{
    vec3 L = normalize(lightPos - vPosition);
    float NL = max(dot(normalize(vNormal), L), 0.0);
    vec4 c = (diffuse + vec4(ambient, 1.0)) * texture2D(texture, vTexcoord) + gl_Color;
    gl_FragColor = clamp(0.4 * c + 0.6 * c * NL, 0.0, 1.0);
}
