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

Texture2D texDiffuse;
Texture2D texNormalMap;
SamplerState smpWrap;
SamplerState smpClamp;  // declared for the layout; unused

struct VertexIn {
    float3 position : POSITION0;
    float3 normal : NORMAL0;
    float2 texCoord : TEXCOORD0;
    float4 color : COLOR0;
};

struct VertexOut {
    float4 position : SV_POSITION;
    float3 normal : TEXCOORD0;
    float3 tangent : TEXCOORD1;
    float3 binormal : TEXCOORD2;
    float2 texCoord : TEXCOORD3;
    float3 worldPosition : TEXCOORD4;
    float4 color : TEXCOORD5;  // passed through, not read
};

struct PixelOut {
    float4 color : SV_TARGET0;
    float4 positionDepth : SV_TARGET1;
    float4 normal : SV_TARGET2;
};

VertexOut vs_main(VertexIn input)
{
    VertexOut output;
    float4 world = mul(matWorld, float4(input.position, 1.0));
    output.worldPosition = world.xyz;
    output.position = mul(matProjection, mul(matView, world));

    float3 n = normalize(mul((float3x3)matWorld, input.normal));
    // A tangent frame from the normal and a fixed axis; near the poles of
    // the y axis the x axis is used instead. Not normalised.
    float3 t;
    if (abs(dot(n, float3(0.0, 1.0, 0.0))) > 0.99)
        t = cross(n, float3(1.0, 0.0, 0.0));
    else
        t = cross(n, float3(0.0, 1.0, 0.0));
    output.normal = n;
    output.tangent = t;
    output.binormal = cross(n, t);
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

    float camDistance = length(v3CameraPosition - p);

    float3 toPixel = p - v3LightPosition;
    float d = length(toPixel);
    float attenuation =
        1.0 / (v3LightAttenuation.x + v3LightAttenuation.y * d + v3LightAttenuation.z * d * d);
    float nDotL = saturate(dot(n, -normalize(toPixel)));

    float3 v = normalize(v3CameraPosition - p);
    float3 l = normalize(v3LightPosition - p);
    float3 h = normalize(v + l);
    float specular = pow(saturate(dot(n, h)), fSpecularShininess);

    float3 colour = v4EmissiveColor.rgb +
                    tex * v4DiffuseColor.rgb * (attenuation * nDotL * v3LightColor) +
                    attenuation * specular * v3LightColor * v4SpecularColor.rgb * v4SpecularColor.a;

    PixelOut output;
    output.color = float4(colour, 1.0);
    output.positionDepth = float4(p, camDistance);
    output.normal = float4(n, 1.0);
    return output;
}
