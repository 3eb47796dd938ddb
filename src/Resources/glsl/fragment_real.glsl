#version 120
// Material shading: ambient, diffuse by shader type (0 Lambert, 1 constant, 2 half Lambert) or
// toon, texture with an optional second (multi) texture, sphere map, specular, light colour and
// emissive. The status blends the vertex colour (selection and hover tint) over the result.
uniform vec3 lightPos;
uniform vec3 lightCol;
uniform vec3 cameraPos;
uniform vec3 ambient;
uniform vec3 emissive;
uniform vec3 specular;
uniform vec4 diffuse;
uniform float shininess;
uniform int use_texture;
uniform int use_sphere;
uniform int use_toon;
uniform int use_normal;
uniform int use_multi;
uniform int isflat;
uniform int shader_type;
uniform sampler2D dif_tex;
uniform sampler2D sph_tex;
uniform sampler2D toon_tex;
uniform sampler2D normal_tex;
uniform sampler2D multi_tex;
varying vec3 vPosition;
varying vec3 vNormal;
varying vec2 vTexcoord;
varying vec2 vSphereCoord;
varying float vStatus;

void main()
{
    vec2 uv = vTexcoord;
    // A face seen from its back (an open surface, or a model whose faces wind inwards) is lit as
    // its front is, its normal turned towards the eye.
    vec3 n = gl_FrontFacing ? vNormal : -vNormal;
    if (use_normal != 0) {
        vec3 m = normalize(texture2D(normal_tex, uv).rgb * 2.0 - 1.0);
        vec3 dp1 = dFdx(cameraPos);
        vec3 dp2 = dFdy(cameraPos);
        vec2 duv1 = dFdx(uv);
        vec2 duv2 = dFdy(uv);
        mat3 M = mat3(dp1, dp2, cross(dp1, dp2));
        mat3 I = mat3(cross(M[1], M[2]), cross(M[2], M[0]), vec3(1.0));
        vec3 T = I * vec3(duv1.x, duv2.x, 1.0);
        vec3 B = I * vec3(duv1.y, duv2.y, 1.0);
        mat3 F = mat3(normalize(T), normalize(B), n);
        n = normalize(F * m);
    }
    vec3 N = normalize(n);
    vec3 H = normalize(lightPos);
    float NH = dot(N, H);
    float sf = pow(max(0.0, NH), shininess);

    vec3 col = ambient;
    float alpha = diffuse.a;
    if (use_toon != 0) {
        col += diffuse.rgb;
    } else if (shader_type == 0) {
        col += diffuse.rgb * max(0.0, NH);
    } else if (shader_type == 1) {
        col += diffuse.rgb;
        sf = 0.0;
    } else if (shader_type == 2) {
        float d = max(NH, 0.0) * 0.5 + 0.5;
        col += diffuse.rgb * d * d;
    }

    vec4 multi = texture2D(multi_tex, uv);
    if (use_texture != 0) {
        vec4 t = texture2D(dif_tex, uv);
        if (use_multi == 1)
            t.rgb = mix(t.rgb, multi.rgb, multi.a);
        else if (use_multi == 2)
            t.rgb += multi.rgb * multi.a;
        else if (use_multi == 3)
            t.rgb *= mix(vec3(1.0), multi.rgb, multi.a);
        col *= t.rgb;
        alpha *= t.a;
    }

    if (use_sphere == 1)
        col += texture2D(sph_tex, vSphereCoord).rgb;
    else if (use_sphere == 2)
        col *= texture2D(sph_tex, vSphereCoord).rgb;

    if (use_toon != 0)
        col *= texture2D(toon_tex, vec2(0.0, clamp(0.5 - 0.5 * NH, 0.0, 1.0))).rgb;

    col += specular * sf;
    col *= lightCol;
    col += emissive;

    if (isflat != 0) {
        vec4 f = texture2D(dif_tex, uv);
        if (use_multi > 0)
            f.rgb = mix(f.rgb, multi.rgb, multi.a);
        col = f.rgb;
        alpha = f.a;
    }

    col = clamp(col, 0.0, 1.0);
    if (vStatus != 0.0)
        col = mix(col, gl_Color.rgb, vStatus);
    gl_FragColor = vec4(col, alpha);
}
