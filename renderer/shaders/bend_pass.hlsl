// Lens bend: each colour channel is looked up at a point pulled towards the
// centre in proportion to the square of its distance from it, green and blue a
// little more than red (a chromatic spread). Alpha becomes 1.

cbuffer globals
{
    float fPower;
    float fSpread;
};

Texture2D<float4> gInputBuffer;
RWTexture2D<float4> gOutputBuffer;
SamplerState smp;

float2 bendUV(float2 v, float k)
{
    float2 d = v - 0.5;
    return d * (length(d) * k + 1.0) + 0.5;
}

[numthreads(32, 16, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    uint width, height;
    gOutputBuffer.GetDimensions(width, height);
    if (id.x >= width || id.y >= height)
        return;
    float2 uv = float2(id.xy) / float2(width - 1, height - 1);

    float r = gInputBuffer.SampleLevel(smp, bendUV(uv, -fPower), 0).r;
    float g = gInputBuffer.SampleLevel(smp, bendUV(uv, -(fPower + fSpread)), 0).g;
    float b = gInputBuffer.SampleLevel(smp, bendUV(uv, -(fPower + 2.0 * fSpread)), 0).b;
    gOutputBuffer[id.xy] = float4(r, g, b, 1.0);
}
