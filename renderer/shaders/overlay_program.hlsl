// Title-card overlay with a horizontal glitch. Rows picked by noise are cut
// into cells of a random width and each cell shows the texture at its middle;
// fBlend (0 to 1) narrows the cells and lowers the share of cut rows to none,
// fTime changes the pattern every frame. Drawn with alpha blending.

cbuffer constants
{
    float fBlend;
    float fTime;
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

// Hash noise in [0, 1) shared by the full-screen effects.
float rand(float2 n)
{
    return frac(sin(n.x * 3.4891 + n.y * 4.9837) * 43758.5453);
}

VertexOut vs_main(VertexIn input)
{
    VertexOut output;
    output.position = float4(input.position, 1.0);
    output.tc = input.position.xy / 2.0 + 0.5;
    output.tc.y = 1.0 - output.tc.y;  // texture row 0 at the top of the screen
    return output;
}

float4 ps_main(VertexOut input) : SV_TARGET
{
    float crunchMax = lerp(0.5, 0.01, fBlend);
    float zoom = lerp(0.1, 1.0, fBlend);
    float threshold = lerp(0.9, 0.0, fBlend);

    float offset = rand(float2(fTime, 0.4));
    float crunch = rand(float2(fTime * 2.0, 0.6)) * crunchMax;
    float noise = rand(float2(offset, input.tc.y * zoom));

    float2 tc = input.tc;
    // Cells of width 0 (rand returned exactly 0) mean no cut: the limit of the
    // snap as the width shrinks, and no division by zero.
    if (noise < threshold && crunch > 0.0)
        tc.x -= fmod(tc.x, crunch) - crunch / 2.0;

    float4 colour = texInput.Sample(smp, tc);
    return float4(saturate(colour.rgb), colour.a);
}
