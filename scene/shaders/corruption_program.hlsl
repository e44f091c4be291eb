// The corruption program: the standard scene program plus a growing sphere of
// corruption around v3CorruptionCenter. Inside it (measured at a position
// pushed around by value noise) vertices are displaced along the noise
// gradient, normal maps are scrambled, albedo turns red and strong emissive
// colours turn red too. The corruption variables are set every frame by the
// timeline's corruption ramp.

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
    float3 v3CorruptionCenter;
    float fCorruptionDistance;
    float fCorruptionDistortion;
    float fCorruptionDistortionScale;
    float fCorruptionVertexDisplacement;
    float fCorruptionNormalMap;
};

#include "scene_common.hlsli"

// Value noise on the integer lattice with the mod-289 permutation polynomial;
// 0..1, smooth between lattice points.
float4 mod289(float4 x)
{
    return x - floor(x / 289.0) * 289.0;
}

float4 perm(float4 x)
{
    return mod289((34.0 * x + 1.0) * x);
}

float noise(float3 p)
{
    float3 a = floor(p);
    float3 d = p - a;
    d = d * d * (3.0 - 2.0 * d);

    float4 k1 = perm(float4(a.x, a.x + 1.0, a.x, a.x + 1.0));
    float4 k2 = perm(float4(k1.x + a.y, k1.y + a.y, k1.x + a.y + 1.0, k1.y + a.y + 1.0));
    float4 c = k2 + a.z;
    float4 k3 = perm(c);
    float4 k4 = perm(c + 1.0);

    float4 o1 = frac(k3 / 41.0);  // corners of the lower z layer
    float4 o2 = frac(k4 / 41.0);  // and of the upper one
    float4 o3 = o2 * d.z + o1 * (1.0 - d.z);
    float2 o4 = o3.yw * d.x + o3.xz * (1.0 - d.x);
    return o4.y * d.y + o4.x * (1.0 - d.y);
}

// The direction in which the noise grows, by forward differences.
float3 noiseNormal(float3 p)
{
    const float e = 0.0001;
    float n = noise(p);
    return normalize(float3(noise(p + float3(e, 0.0, 0.0)) - n,
                            noise(p + float3(0.0, e, 0.0)) - n,
                            noise(p + float3(0.0, 0.0, e)) - n));
}

VertexOut vs_main(VertexIn input)
{
    VertexOut output;
    float4 world = mul(matWorld, float4(input.position, 1.0));
    float3 g = noiseNormal(world.xyz * fCorruptionDistortionScale);
    float3 q = world.xyz + g * fCorruptionDistortion;
    if (length(v3CorruptionCenter - q) < fCorruptionDistance)
        world.xyz += g * fCorruptionVertexDisplacement;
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
    float3 q = p + noiseNormal(p * fCorruptionDistortionScale) * fCorruptionDistortion;
    bool corrupted = length(v3CorruptionCenter - q) < fCorruptionDistance;

    float3 m = texNormalMap.Sample(smpWrap, input.texCoord).rgb * 2.0 - 1.0;
    if (corrupted) {
        float2 uv = input.texCoord;
        m.x += (noise(float3(uv, 0.0)) - 0.5) * fCorruptionNormalMap;
        m.y += (noise(float3(uv, 0.2)) - 0.5) * fCorruptionNormalMap;
        m.z += (noise(float3(uv, 0.4)) - 0.5) * fCorruptionNormalMap;
    }
    float3 n = input.normal;
    if (bUseNormalMap || corrupted)
        n = normalize(input.normal - m.x * input.tangent + m.y * input.binormal);

    float3 tex = float3(1.0, 1.0, 1.0);
    if (bUseDiffuseTexture)
        tex = texDiffuse.Sample(smpWrap, input.texCoord).rgb;
    float3 albedo = tex * v4DiffuseColor.rgb;
    float3 emissive = v4EmissiveColor.rgb;
    if (corrupted) {
        albedo = float3(1.0, 0.0, 0.0);
        if (length(emissive) > 0.1)
            emissive = float3(1.0, 0.0, 0.0);
    }

    return scenePixel(p, n, lightPixel(p, n, emissive, albedo));
}
