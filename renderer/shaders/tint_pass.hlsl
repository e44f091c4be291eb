// Glow: the image plus a second image (the smallest blurred one, enlarged by
// the sampler) multiplied by a tint, in all four channels.

cbuffer globals
{
    float4 v4Tint;
};

Texture2D<float4> gInput1;
Texture2D<float4> gInput2;
RWTexture2D<float4> gOutputBuffer;
SamplerState smp;

[numthreads(32, 16, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    uint width, height;
    gOutputBuffer.GetDimensions(width, height);
    if (id.x >= width || id.y >= height)
        return;
    float2 uv = float2(id.xy) / float2(width - 1, height - 1);

    gOutputBuffer[id.xy] =
        gInput1.SampleLevel(smp, uv, 0) + gInput2.SampleLevel(smp, uv, 0) * v4Tint;
}
