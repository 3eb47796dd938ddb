#version 400 core
// Flat colour with a simple point light: the vertex colour is added to the material colours.
uniform vec3 lightPos;
uniform vec4 diffuse;
uniform vec3 ambient;
in vec3 vPosition;
in vec3 vNormal;
in vec4 vColor;
out vec4 fragColor;

void main()
{
    vec3 L = normalize(lightPos - vPosition);
    float NL = max(dot(normalize(vNormal), L), 0.0);
    vec4 c = diffuse + vec4(ambient, 1.0) + vColor;
    vec4 result = clamp(0.4 * c + 0.6 * c * NL, 0.0, 1.0);
    fragColor = vec4(result.rgb, diffuse.a);
}
