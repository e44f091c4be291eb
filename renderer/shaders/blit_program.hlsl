// Final copy to the back buffer. The vertex stage shrinks the full-screen quad
// about the centre by v2Sizes (render size / window size per axis), leaving the
// cleared back buffer visible as black bars; the pixel stage clamps the colour
// and fades it by fBlend.

cbuffer constants
{
    float2 v2Sizes;
    float fBlend;
};

Texture2D texInput;
SamplerState smp;

struct VertexIn {
    float3 position : POSITION0;
};

struct VertexOut {
    float4 position : SV_POSITION;
    float2 tc : TEXCOORD0;
};

VertexOut vs_main(VertexIn input)
{
    VertexOut output;
    output.position = float4(input.position, 1.0);
    output.tc = input.position.xy / 2.0 + 0.5;
    output.tc.y = 1.0 - output.tc.y;  // texture row 0 at the top of the screen
    output.position.xy *= v2Sizes;
    return output;
}

float4 ps_main(VertexOut input) : SV_TARGET
{
    float4 colour = texInput.Sample(smp, input.tc);
    return float4(saturate(colour.rgb) * fBlend, 1.0);
}
