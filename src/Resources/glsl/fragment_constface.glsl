#version 120
// The vertex colour alone, lit by the point light.
uniform vec3 lightPos;
varying vec3 vPosition;
varying vec3 vNormal;

void main()
{
    vec3 L = normalize(lightPos - vPosition);
    float NL = max(dot(normalize(vNormal), L), 0.0);
    vec4 c = gl_Color;
    gl_FragColor = clamp(0.4 * c + 0.6 * c * NL, 0.0, 1.0);
}
