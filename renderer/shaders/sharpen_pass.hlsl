// 3x3 sharpen on whole texels: weight 9 for the texel and -1 for each of its
// eight neighbours, a neighbour outside the image counting as 0, mixed with the
// texel by fStrength and clamped below at 0.

cbuffer globals
{
    float fStrength;
};

Texture2D<float4> gInputBuffer;
RWTexture2D<float4> gOutputBuffer;
SamplerState smp;

// The explicit test keeps "outside reads 0" independent of how a backend
// treats out-of-range loads.
float4 texelOrZero(int2 at, int2 size)
{
    if (any(at < 0) || any(at >= size))
        return float4(0.0, 0.0, 0.0, 0.0);
    return gInputBuffer.Load(int3(at, 0));
}

[numthreads(32, 16, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    uint width, height;
    gOutputBuffer.GetDimensions(width, height);
    if (id.x >= width || id.y >= height)
        return;
    uint inputWidth, inputHeight;
    gInputBuffer.GetDimensions(inputWidth, inputHeight);
    int2 size = int2(inputWidth, inputHeight);
    int2 centre = int2(id.xy);

    float4 c = texelOrZero(centre, size);
    float4 sum = 9.0 * c;
    for (int dy = -1; dy <= 1; dy++) {
        for (int dx = -1; dx <= 1; dx++) {
            if (dx != 0 || dy != 0)
                sum -= texelOrZero(centre + int2(dx, dy), size);
        }
    }
    gOutputBuffer[id.xy] = max(0.0, c + fStrength * (sum - c));
}
