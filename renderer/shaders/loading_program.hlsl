// Loading screen: a progress ring centred on a blue gradient. The ring has a
// thin horizontal cut and, in its upper half, a thin vertical cut; its light
// part grows clockwise from the top with fProgress. Off the ring the gradient
// shows a drop shadow of the ring offset right and down. Coordinates are
// square, centred on the screen, one unit per screen height.

cbuffer constants
{
    float2 v2Resolution;
    float fProgress;
};

Texture2D texInput;  // not read
SamplerState smp;

struct VertexIn {
    float3 position : POSITION0;
};

struct VertexOut {
    float4 position : SV_POSITION;
    float2 tc : TEXCOORD0;
};

bool onRing(float u, float v)
{
    float radius = length(float2(u, v));
    return radius > 0.12 && radius < 0.2 && abs(v - 0.08) > 0.01 && (abs(u) > 0.01 || v < 0.0);
}

VertexOut vs_main(VertexIn input)
{
    VertexOut output;
    output.position = float4(input.position, 1.0);
    output.tc = input.position.xy / 2.0 + 0.5;  // tc.y grows upwards
    return output;
}

float4 ps_main(VertexOut input) : SV_TARGET
{
    float u = (input.tc.x - 0.5) * v2Resolution.x / v2Resolution.y;
    float v = input.tc.y - 0.5;

    if (onRing(u, v)) {
        // 0.5 straight below the centre, growing clockwise to 1 at the top.
        float a = atan2(u, -v) / (3.1415 * 2.0) + 0.5;
        return a < 1.0 - fProgress ? float4(0.0, 0.0, 0.0, 0.0) : float4(0.9, 0.9, 0.9, 0.9);
    }

    float su = u - 0.01;
    float sv = v + 0.01;
    // 8-bit colours over 256: c0 on the centre line, c1 one screen height above.
    const float4 c0 = float4(16.0, 116.0, 174.0, 256.0);
    const float4 c1 = float4(20.0, 147.0, 221.0, 256.0);
    float4 bg = (c0 + sv * (c1 - c0)) / 256.0;
    return onRing(su, sv) ? 0.75 * bg : bg;
}
