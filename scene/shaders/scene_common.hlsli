// What the two scene programs share, included by both right after their
// constant buffer (the build expands the include; the compiler sees one
// text): the textures and samplers, the stage structures, the tangent frame
// of the vertex stage, Blinn-Phong lighting from the one point light, and
// the three targets the pixel stage writes.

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

// The world normal of the vertex and a tangent frame from it and a fixed
// axis; near the poles of the y axis the x axis is used instead. Not
// normalised.
void setTangentFrame(inout VertexOut output, float3 n)
{
    float3 t;
    if (abs(dot(n, float3(0.0, 1.0, 0.0))) > 0.99)
        t = cross(n, float3(1.0, 0.0, 0.0));
    else
        t = cross(n, float3(0.0, 1.0, 0.0));
    output.normal = n;
    output.tangent = t;
    output.binormal = cross(n, t);
}

// The lit colour at world position p with shading normal n: the emissive
// colour, the albedo under the attenuated light, and the specular highlight.
float3 lightPixel(float3 p, float3 n, float3 emissive, float3 albedo)
{
    float3 toPixel = p - v3LightPosition;
    float d = length(toPixel);
    float attenuation =
        1.0 / (v3LightAttenuation.x + v3LightAttenuation.y * d + v3LightAttenuation.z * d * d);
    float nDotL = saturate(dot(n, -normalize(toPixel)));

    float3 v = normalize(v3CameraPosition - p);
    float3 l = normalize(v3LightPosition - p);
    float3 h = normalize(v + l);
    float specular = pow(saturate(dot(n, h)), fSpecularShininess);

    return emissive + albedo * (attenuation * nDotL * v3LightColor) +
           attenuation * specular * v3LightColor * v4SpecularColor.rgb * v4SpecularColor.a;
}

// The three targets: the colour, the world position with the distance to
// the camera, and the shading normal.
PixelOut scenePixel(float3 p, float3 n, float3 colour)
{
    PixelOut output;
    output.color = float4(colour, 1.0);
    output.positionDepth = float4(p, length(v3CameraPosition - p));
    output.normal = float4(n, 1.0);
    return output;
}
