// Fast approximate anti-aliasing, quality variant, on the luma of the green
// channel. A texel whose 4-neighbourhood has little contrast is copied as it
// is. Otherwise the pass decides whether the local edge runs horizontally or
// vertically, walks along it in both directions (five steps of 1, 1.5, 2, 4 and
// 12 texels) until the luma leaves the edge's average, and resamples the
// texel shifted across the edge by how close it lies to the nearer end. A
// separate sub-pixel term softens isolated texels that differ from their 3x3
// average. Positions follow the passes' convention x / (W - 1); neighbours are
// fetched by integer texel offsets from that position.

Texture2D<float4> gInputBuffer;
RWTexture2D<float4> gOutputBuffer;
SamplerState smp;

static const float kSubpixelQuality = 0.75;   // amount of sub-pixel softening
static const float kEdgeThreshold = 0.166;    // contrast needed, relative to the local maximum
static const float kEdgeThresholdMin = 0.02;  // contrast needed in dark areas
static const float kSearchStep[5] = { 1.0, 1.5, 2.0, 4.0, 12.0 };

float lumaAt(float2 pos)
{
    return gInputBuffer.SampleLevel(smp, pos, 0).g;
}

float3 antiAlias(float2 pos, float2 rcpFrame)
{
    float4 centre = gInputBuffer.SampleLevel(smp, pos, 0);
    float lumaM = centre.g;
    float lumaN = gInputBuffer.SampleLevel(smp, pos, 0, int2(0, -1)).g;
    float lumaS = gInputBuffer.SampleLevel(smp, pos, 0, int2(0, 1)).g;
    float lumaW = gInputBuffer.SampleLevel(smp, pos, 0, int2(-1, 0)).g;
    float lumaE = gInputBuffer.SampleLevel(smp, pos, 0, int2(1, 0)).g;

    float rangeMax = max(max(lumaN, lumaW), max(lumaE, max(lumaS, lumaM)));
    float rangeMin = min(min(lumaN, lumaW), min(lumaE, min(lumaS, lumaM)));
    float range = rangeMax - rangeMin;
    if (range < max(kEdgeThresholdMin, rangeMax * kEdgeThreshold))
        return centre.rgb;

    float lumaNW = gInputBuffer.SampleLevel(smp, pos, 0, int2(-1, -1)).g;
    float lumaNE = gInputBuffer.SampleLevel(smp, pos, 0, int2(1, -1)).g;
    float lumaSW = gInputBuffer.SampleLevel(smp, pos, 0, int2(-1, 1)).g;
    float lumaSE = gInputBuffer.SampleLevel(smp, pos, 0, int2(1, 1)).g;

    // Second differences across rows (a horizontal edge) and across columns
    // (a vertical edge), the centre line weighted twice.
    float edgeHorz = abs(lumaNW + lumaSW - 2.0 * lumaW) + 2.0 * abs(lumaN + lumaS - 2.0 * lumaM) +
                     abs(lumaNE + lumaSE - 2.0 * lumaE);
    float edgeVert = abs(lumaNW + lumaNE - 2.0 * lumaN) + 2.0 * abs(lumaW + lumaE - 2.0 * lumaM) +
                     abs(lumaSW + lumaSE - 2.0 * lumaS);
    bool horzSpan = edgeHorz >= edgeVert;

    // Sub-pixel softening from the texel's difference to its weighted 3x3 average.
    float lumaAverage = (2.0 * (lumaN + lumaS + lumaW + lumaE) + (lumaNW + lumaNE + lumaSW + lumaSE)) *
                        (1.0 / 12.0);
    float subpixC = saturate(abs(lumaAverage - lumaM) / range);
    float subpixF = (3.0 - 2.0 * subpixC) * subpixC * subpixC;
    float subpixH = subpixF * subpixF * kSubpixelQuality;

    // The two neighbours across the edge; the edge lies towards the steeper one.
    float lumaBefore = horzSpan ? lumaN : lumaW;
    float lumaAfter = horzSpan ? lumaS : lumaE;
    float gradientBefore = lumaBefore - lumaM;
    float gradientAfter = lumaAfter - lumaM;
    bool towardsBefore = abs(gradientBefore) >= abs(gradientAfter);
    float gradient = max(abs(gradientBefore), abs(gradientAfter));
    float lengthSign = horzSpan ? rcpFrame.y : rcpFrame.x;
    if (towardsBefore)
        lengthSign = -lengthSign;
    float edgeLuma = 0.5 * ((towardsBefore ? lumaBefore : lumaAfter) + lumaM);

    // Walk along the edge, half a texel across it, until either end is found.
    float2 posEdge = pos;
    float2 along;
    if (horzSpan) {
        posEdge.y += lengthSign * 0.5;
        along = float2(rcpFrame.x, 0.0);
    } else {
        posEdge.x += lengthSign * 0.5;
        along = float2(0.0, rcpFrame.y);
    }
    float2 posN = posEdge - along * kSearchStep[0];
    float2 posP = posEdge + along * kSearchStep[0];
    float gradientScaled = gradient * 0.25;
    float lumaEndN = lumaAt(posN) - edgeLuma;
    float lumaEndP = lumaAt(posP) - edgeLuma;
    bool doneN = abs(lumaEndN) >= gradientScaled;
    bool doneP = abs(lumaEndP) >= gradientScaled;
    if (!doneN)
        posN -= along * kSearchStep[1];
    if (!doneP)
        posP += along * kSearchStep[1];
    [unroll] for (int s = 2; s < 5; s++) {
        if (doneN && doneP)
            break;
        if (!doneN)
            lumaEndN = lumaAt(posN) - edgeLuma;
        if (!doneP)
            lumaEndP = lumaAt(posP) - edgeLuma;
        doneN = abs(lumaEndN) >= gradientScaled;
        doneP = abs(lumaEndP) >= gradientScaled;
        if (!doneN)
            posN -= along * kSearchStep[s];
        if (!doneP)
            posP += along * kSearchStep[s];
    }

    // Shift across the edge only when the nearer end shows the luma crossing
    // the edge's average the other way from this texel (the span is real).
    float dstN = horzSpan ? pos.x - posN.x : pos.y - posN.y;
    float dstP = horzSpan ? posP.x - pos.x : posP.y - pos.y;
    bool centreBelow = lumaM - edgeLuma < 0.0;
    bool goodSpanN = (lumaEndN < 0.0) != centreBelow;
    bool goodSpanP = (lumaEndP < 0.0) != centreBelow;
    bool goodSpan = dstN < dstP ? goodSpanN : goodSpanP;
    float pixelOffset = 0.5 - min(dstN, dstP) / (dstN + dstP);
    float shift = max(goodSpan ? pixelOffset : 0.0, subpixH);

    float2 posFinal = pos;
    if (horzSpan)
        posFinal.y += shift * lengthSign;
    else
        posFinal.x += shift * lengthSign;
    return gInputBuffer.SampleLevel(smp, posFinal, 0).rgb;
}

[numthreads(32, 16, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    uint width, height;
    gOutputBuffer.GetDimensions(width, height);
    if (id.x >= width || id.y >= height)
        return;
    float2 rcpFrame = float2(1.0 / float(width - 1), 1.0 / float(height - 1));
    float3 colour = antiAlias(float2(id.xy) * rcpFrame, rcpFrame);
    gOutputBuffer[id.xy] = float4(max(colour, 0.0), 1.0);
}
