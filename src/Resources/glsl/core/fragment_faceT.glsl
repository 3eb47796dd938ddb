#version 400 core
// The sampler keeps its name "texture", which hides the built-in texture(); textureGrad with
// the screen derivatives samples exactly as texture() would.
uniform vec3 lightPos;
uniform vec4 diffuse;
uniform vec3 ambient;
uniform sampler2D texture;
in vec3 vPosition;
in vec3 vNormal;
in vec2 vTexcoord;
in vec4 vColor;
out vec4 fragColor;

void main()
{
    vec3 L = normalize(lightPos - vPosition);
    float NL = max(dot(normalize(vNormal), L), 0.0);
    vec4 c = (diffuse + vec4(ambient, 1.0)) * textureGrad(texture, vTexcoord, dFdx(vTexcoord), dFdy(vTexcoord)) + vColor;
    fragColor = clamp(0.4 * c + 0.6 * c * NL, 0.0, 1.0);
}
