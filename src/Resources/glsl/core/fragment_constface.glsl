#version 400 core
// The vertex colour alone, lit by the point light.
uniform vec3 lightPos;
in vec3 vPosition;
in vec3 vNormal;
in vec4 vColor;
out vec4 fragColor;

void main()
{
    vec3 L = normalize(lightPos - vPosition);
    float NL = max(dot(normalize(vNormal), L), 0.0);
    vec4 c = vColor;
    fragColor = clamp(0.4 * c + 0.6 * c * NL, 0.0, 1.0);
}
