#version 400 core
// The sampler keeps its name "texture", which hides the built-in texture(); textureGrad with
// the screen derivatives samples exactly as texture() would.
uniform sampler2D texture;
in vec2 vTexcoord;
in vec4 vColor;
out vec4 fragColor;

void main()
{
    fragColor = textureGrad(texture, vTexcoord, dFdx(vTexcoord), dFdy(vTexcoord)) * vColor;
}
