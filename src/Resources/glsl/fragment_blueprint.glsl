#version 120
// Blend mode 2 is multiply blending: the colour is faded towards white by the opacity.
uniform sampler2D texture;
uniform int blend;
uniform float alpha;
varying vec2 vTexcoord;

void main()
{
    vec4 c = texture2D(texture, vTexcoord) * gl_Color;
    if (blend == 2)
        c.rgb = vec3(1.0) - (vec3(1.0) - c.rgb) * alpha;
    gl_FragColor = clamp(c, 0.0, 1.0);
}
