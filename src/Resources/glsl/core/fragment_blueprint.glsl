#version 400 core
// The sampler keeps its name "texture", which hides the built-in texture(); textureGrad with
// the screen derivatives samples exactly as texture() would.
// Blend mode 2 is multiply blending: the colour is faded towards white by the opacity.
uniform sampler2D texture;
uniform int blend;
uniform float alpha;
in vec2 vTexcoord;
in vec4 vColor;
out vec4 fragColor;

void main()
{
    vec4 c = textureGrad(texture, vTexcoord, dFdx(vTexcoord), dFdy(vTexcoord)) * vColor;
    if (blend == 2)
        c.rgb = vec3(1.0) - (vec3(1.0) - c.rgb) * alpha;
    fragColor = clamp(c, 0.0, 1.0);
}
