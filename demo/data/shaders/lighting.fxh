// Lighting shared by the demo's effects: one directional light over an ambient term.
#ifndef DEMO_LIGHTING_FXH
#define DEMO_LIGHTING_FXH

float3 lambert(float3 normal, float3 towardsLight, float3 lightColour, float3 ambient) {
    return ambient + lightColour * saturate(dot(normalize(normal), towardsLight));
}

#endif
