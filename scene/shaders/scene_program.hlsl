// The standard scene program: Blinn-Phong lighting from one point light with
// optional diffuse and tangent-space normal-map textures. It writes three
// targets at once: the lit colour, the world position with the distance to
// the camera, and the shading normal, which the post-processing passes read.

cbuffer constants
{
    float4x4 matWorld;
    float4x4 matView;
    float4x4 matProjection;
    float3 v3CameraPosition;
    float3 v3LightPosition;
    float3 v3LightAttenuation;  // constant, linear, quadratic
    float3 v3LightColor;
    bool bUseDiffuseTexture;
    bool bUseNormalMap;
    float4 v4DiffuseColor;
    float4 v4EmissiveColor;
    float4 v4SpecularColor;  // rgb colour, a strength
    float fSpecularShininess;
    float4 v4FogColor;       // declared for the layout; unused
    float2 v2FogDistance;    // declared for the layout; unused
};

#include "scene_common.hlsli"

VertexOut vs_main(VertexIn input)
{
    VertexOut output;
    float4 world = mul(matWorld, float4(input.position, 1.0));
    output.worldPosition = world.xyz;
    output.position = mul(matProjection, mul(matView, world));

    setTangentFrame(output, normalize(mul((float3x3)matWorld, input.normal)));
    output.texCoord = input.texCoord;
    output.color = input.color;
    return output;
}

PixelOut ps_main(VertexOut input)
{
    float3 p = input.worldPosition;
    float3 m = texNormalMap.Sample(smpWrap, input.texCoord).rgb * 2.0 - 1.0;
    float3 n = input.normal;
    if (bUseNormalMap)
        n = normalize(input.normal - m.x * input.tangent + m.y * input.binormal);

    float3 tex = float3(1.0, 1.0, 1.0);
    if (bUseDiffuseTexture)
        tex = texDiffuse.Sample(smpWrap, input.texCoord).rgb;

    return scenePixel(p, n, lightPixel(p, n, v4EmissiveColor.rgb, tex * v4DiffuseColor.rgb));
}
