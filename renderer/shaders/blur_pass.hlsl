// 32-tap Poisson-disc blur. Each output texel averages 32 filtered samples of
// the input at fixed offsets scaled by fBlurWidth (in normalised coordinates of
// the output, not corrected for the aspect ratio). Run on a chain of ever
// smaller targets, the sampler also reduces the image.

cbuffer globals
{
    float fBlurWidth;
};

Texture2D<float4> gInputBuffer;
RWTexture2D<float4> gOutputBuffer;
SamplerState smp;

static const float2 kPoisson[32] = {
    float2(0.00765049, -0.00298278), float2(0.3703752, -0.5510928),
    float2(0.7397233, 0.1963606),    float2(0.9631703, 0.0597415),
    float2(0.3058292, -0.1531571),   float2(0.5449132, -0.06493016),
    float2(0.7374964, -0.5524386),   float2(0.3969666, 0.3991965),
    float2(0.1005934, 0.1149167),    float2(0.6613356, 0.6880853),
    float2(0.8474696, 0.4420295),    float2(0.2120757, 0.6764852),
    float2(0.07824071, 0.4066002),   float2(-0.3758405, 0.3607154),
    float2(-0.02451896, 0.8124223),  float2(-0.1715173, 0.1293031),
    float2(-0.6590942, 0.1762535),   float2(-0.3230772, -0.1070815),
    float2(-0.523091, 0.7081024),    float2(-0.6366614, 0.4648632),
    float2(-0.2580664, 0.688525),    float2(0.3490851, 0.9124466),
    float2(-0.3321458, 0.9335627),   float2(-0.1182792, -0.2795437),
    float2(0.1650501, -0.4074251),   float2(0.4539726, -0.8407056),
    float2(0.117203, -0.932584),     float2(-0.1193839, -0.5295609),
    float2(-0.6119307, -0.1087354),  float2(-0.6372787, -0.3819547),
    float2(0.4984271, -0.3271379),   float2(-0.9345228, 0.1344223),
};

[numthreads(32, 16, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    uint width, height;
    gOutputBuffer.GetDimensions(width, height);
    if (id.x >= width || id.y >= height)
        return;
    float2 uv = float2(id.xy) / float2(width - 1, height - 1);

    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    for (int i = 0; i < 32; i++)
        sum += gInputBuffer.SampleLevel(smp, uv + kPoisson[i] * fBlurWidth, 0);
    gOutputBuffer[id.xy] = sum / 32.0;
}
