// Screen-space reflections. Marches 16 steps along the reflected view ray in
// world space, projects each step to the screen and compares its distance from
// the camera with the scene's stored distance there; where the ray has passed
// behind a surface it steps back and continues with a shorter step. The colour
// found at the ray's end is faded towards the screen edges, behind the camera
// and with the gap between the ray's end and the surface, then added to the
// scene colour.

cbuffer globals
{
    float4x4 matProjection : PROJECTION;
    float4x4 matView : VIEW;
    float3 v3CameraPosition;
    float stepSize;
    float alpha;
    float fadeBias;
};

Texture2D<float4> samInput;          // scene colour
Texture2D<float4> samPositionDepth;  // world position xyz, camera distance w
Texture2D<float4> samNormal;         // world normal xyz
RWTexture2D<float4> gOutputBuffer;
SamplerState smp;

float4 projectTo2D(float3 p)
{
    return mul(matProjection, mul(matView, float4(p, 1.0)));
}

// Screen coordinate of a projected point. The divide is by z rather than w;
// for the show's projections z follows the view depth closely, and the fade
// by saturate(Pos.z) below removes points behind the camera.
float2 screenUV(float4 pos)
{
    float2 uv = (pos.xy / pos.z) * 0.5 + 0.5;
    uv.y = 1.0 - uv.y;
    return uv;
}

[numthreads(32, 16, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    uint width, height;
    gOutputBuffer.GetDimensions(width, height);
    if (id.x >= width || id.y >= height)
        return;
    float2 uv = float2(id.xy) / float2(width - 1, height - 1);

    float4 baseColour = samInput.SampleLevel(smp, uv, 0);
    float4 posDepth = samPositionDepth.SampleLevel(smp, uv, 0);
    float depth = posDepth.w;
    float3 normal = samNormal.SampleLevel(smp, uv, 0).xyz;

    float3 viewVec = normalize(posDepth.xyz - v3CameraPosition);
    float3 stepVec = normalize(reflect(viewVec, normalize(normal))) * stepSize;

    float3 p = posDepth.xyz;
    float2 UV = float2(0.0, 0.0);
    float4 Pos = float4(0.0, 0.0, 0.0, 0.0);
    float4 hit = float4(0.0, 0.0, 0.0, 0.0);

    // Always 16 steps: after a hit the march goes on with the shorter step.
    for (int i = 0; i < 16; i++) {
        p += stepVec;
        Pos = projectTo2D(p);
        UV = screenUV(Pos);

        float stepDepth = length(p - v3CameraPosition);
        hit = samPositionDepth.SampleLevel(smp, UV, 0);
        float sampleDepth = hit.w;

        if (stepDepth > sampleDepth && sampleDepth > depth) {
            p -= stepVec;
            stepVec *= 0.9;
            Pos = projectTo2D(p);
            UV = screenUV(Pos);
        }
    }

    float4 reflection = float4(samInput.SampleLevel(smp, UV, 0).rgb, 1.0);
    float distance = length(p - hit.xyz) + 0.001;
    reflection *= (1.0 - length(Pos.xy / Pos.z)) * saturate(Pos.z) * saturate(fadeBias / distance);

    gOutputBuffer[id.xy] = baseColour + max(0.0, alpha * reflection);
}
