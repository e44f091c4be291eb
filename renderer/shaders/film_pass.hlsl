// Film look: desaturate towards grey, darken interlace lines, multiply by
// per-texel noise that changes with fNoiseTime, scale the brightness, clamp.

cbuffer globals
{
    float fDesaturate;
    float fInterlaceFreq;
    float fInterlaceStrength;
    float fNoiseStrength;
    float fNoiseTime;
    float fBrightness;
};

Texture2D<float4> gInputBuffer;
RWTexture2D<float4> gOutputBuffer;
SamplerState smp;

// Hash noise in [0, 1) shared by the full-screen effects.
float rand(float2 n)
{
    return frac(sin(n.x * 3.4891 + n.y * 4.9837) * 43758.5453);
}

[numthreads(32, 16, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    uint width, height;
    gOutputBuffer.GetDimensions(width, height);
    if (id.x >= width || id.y >= height)
        return;
    float2 uv = float2(id.xy) / float2(width - 1, height - 1);

    float4 c = saturate(gInputBuffer.SampleLevel(smp, uv, 0));

    float grey = 0.333 * (c.r + c.g + c.b);
    c.rgb += fDesaturate * (grey - c.rgb);

    c.rgb *= 1.0 + fInterlaceStrength * (sin(uv.y * fInterlaceFreq) - 1.0);

    float2 noiseAt = float2(id.xy) + frac(fNoiseTime * 12.79);
    c.rgb *= 1.0 + fNoiseStrength * (rand(noiseAt) - 1.0);

    c.rgb *= fBrightness;

    gOutputBuffer[id.xy] = saturate(c);
}
