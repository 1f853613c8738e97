// Effects compiled by the compiler stand-in, read back through the public interfaces:
// descriptions, groups, techniques, passes, variables, types, annotations, and the invalid
// objects of every lookup that finds nothing.
#include <cstring>

#include "effect_fixture.h"

namespace {
using effect_test::EffectTest;

const char* const kEffect = R"(
cbuffer Frame : register(b3) { float4x4 viewProj; float time = 2.5; };
cbuffer Material { float4 tint = float4(1, 0.5, 0.25, 1); int4 flags[2]; };
float bias = 0.125;
uint stencilMask = 255;
Texture2D textures[4] : register(t2);
Texture2DMS<float4, 4> msaa;
SamplerState linearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; };
RasterizerState wire { FillMode = WIREFRAME; CullMode = NONE; SlopeScaledDepthBias = bias; };
BlendState additive { BlendEnable[0] = TRUE; SrcBlend[0] = ONE; DestBlend[0] = ONE; };
DepthStencilState noDepth { DepthEnable = FALSE; StencilReadMask = stencilMask; };
string title = "demo";
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
VSOut VS(float3 p : POSITION) { VSOut o; o.pos = mul(float4(p, 1), viewProj); o.uv = p.xy; return o; }
float4 PS(VSOut i) : SV_Target { return textures[1].Sample(linearClamp, i.uv) * tint * time; }
VertexShader namedVS = CompileShader(vs_5_0, VS());
technique11 Loose <string UIName = "loose"; int order = 3; float weight = 0.5; bool on = true; float4 colour = {1, 2, 3, 4};> {
  pass P0 <int index = 7;> {
    SetVertexShader(namedVS);
    SetPixelShader(CompileShader(ps_5_0, PS()));
    SetGeometryShader(NULL);
    SetRasterizerState(wire);
    SetBlendState(additive, float4(0.5, 0.25, 0.125, 1), 0xFFFFFFFF);
    SetDepthStencilState(noDepth, 7);
  }
  pass P1 { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(NULL); }
}
fxgroup First { technique11 A { pass Only { SetVertexShader(namedVS); } } technique11 B { pass Only { } } }
fxgroup Second <string note = "two";> { technique11 C { pass X { SetComputeShader(NULL); } } }
)";

std::string name(ID3DX11EffectTechnique* t) {
    D3DX11_TECHNIQUE_DESC d{};
    return SUCCEEDED(t->GetDesc(&d)) && d.Name ? d.Name : "<none>";
}

TEST_F(EffectTest, DescriptionsGroupsTechniquesAndPassesReadBackAsWritten) {
    ID3DX11Effect* e = load(kEffect);
    ASSERT_NE(e, nullptr);
    D3DX11_EFFECT_DESC desc{};
    ASSERT_EQ(e->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.ConstantBuffers, 3u);  // Frame, Material, $Globals
    EXPECT_EQ(desc.GlobalVariables, 14u);
    EXPECT_EQ(desc.Techniques, 4u);
    EXPECT_EQ(desc.Groups, 3u);

    D3DX11_GROUP_DESC g{};
    ASSERT_EQ(e->GetGroupByIndex(0)->GetDesc(&g), S_OK);
    EXPECT_EQ(g.Name, nullptr);
    EXPECT_EQ(g.Techniques, 1u);
    ASSERT_EQ(e->GetGroupByName("Second")->GetDesc(&g), S_OK);
    EXPECT_STREQ(g.Name, "Second");
    EXPECT_EQ(g.Annotations, 1u);
    EXPECT_EQ(name(e->GetGroupByName("First")->GetTechniqueByIndex(1)), "B");

    // Techniques over all groups by index, and by plain or qualified name.
    const char* const order[] = {"Loose", "A", "B", "C"};
    for (UINT i = 0; i < 4; ++i) EXPECT_EQ(name(e->GetTechniqueByIndex(i)), order[i]);
    EXPECT_EQ(name(e->GetTechniqueByName("|Loose")), "Loose");
    EXPECT_EQ(name(e->GetTechniqueByName("First|B")), "B");
    EXPECT_EQ(name(e->GetTechniqueByName("C")), "C");
    EXPECT_FALSE(e->GetTechniqueByName("First|Loose")->GetDesc(nullptr) == S_OK);

    ID3DX11EffectTechnique* loose = e->GetTechniqueByName("Loose");
    D3DX11_TECHNIQUE_DESC t{};
    ASSERT_EQ(loose->GetDesc(&t), S_OK);
    EXPECT_EQ(t.Passes, 2u);
    EXPECT_EQ(t.Annotations, 5u);
    D3DX11_PASS_DESC p{};
    ASSERT_EQ(loose->GetPassByName("P0")->GetDesc(&p), S_OK);
    EXPECT_STREQ(p.Name, "P0");
    EXPECT_EQ(p.Annotations, 1u);
    EXPECT_EQ(p.StencilRef, 7u);
    EXPECT_EQ(p.SampleMask, 0xFFFFFFFFu);
    EXPECT_EQ(p.BlendFactor[1], 0.25f);
    EXPECT_NE(p.pIAInputSignature, nullptr);
    EXPECT_GT(p.IAInputSignatureSize, 0u);
    ASSERT_EQ(loose->GetPassByIndex(1)->GetDesc(&p), S_OK);
    EXPECT_STREQ(p.Name, "P1");
    EXPECT_EQ(p.BlendFactor[0], 0.0f);  // no blend state set: the pass's numbers stay zero
    EXPECT_EQ(p.SampleMask, 0u);
}

TEST_F(EffectTest, VariablesTypesAndBuffersReadBackAsWritten) {
    ID3DX11Effect* e = load(kEffect);
    ASSERT_NE(e, nullptr);
    const struct {
        const char* name;
        D3D_SHADER_VARIABLE_CLASS cls;
        D3D_SHADER_VARIABLE_TYPE type;
        UINT elements, rows, columns, unpacked, stride;
        const char* buffer;
        UINT offset;
    } cases[] = {
        {"viewProj", D3D_SVC_MATRIX_COLUMNS, D3D_SVT_FLOAT, 0, 4, 4, 64, 64, "Frame", 0},
        {"time", D3D_SVC_SCALAR, D3D_SVT_FLOAT, 0, 1, 1, 4, 16, "Frame", 64},
        {"flags", D3D_SVC_VECTOR, D3D_SVT_INT, 2, 1, 4, 32, 16, "Material", 16},
        {"stencilMask", D3D_SVC_SCALAR, D3D_SVT_UINT, 0, 1, 1, 4, 16, "$Globals", 4},
        {"textures", D3D_SVC_OBJECT, D3D_SVT_TEXTURE2D, 4, 0, 0, 0, 0, nullptr, 0},
        {"msaa", D3D_SVC_OBJECT, D3D_SVT_TEXTURE2DMS, 0, 0, 0, 0, 0, nullptr, 0},
        {"linearClamp", D3D_SVC_OBJECT, D3D_SVT_SAMPLER, 0, 0, 0, 0, 0, nullptr, 0},
        {"namedVS", D3D_SVC_OBJECT, D3D_SVT_VERTEXSHADER, 0, 0, 0, 0, 0, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ID3DX11EffectVariable* v = e->GetVariableByName(c.name);
        ASSERT_TRUE(v->IsValid());
        D3DX11_EFFECT_TYPE_DESC td{};
        ASSERT_EQ(v->GetType()->GetDesc(&td), S_OK);
        EXPECT_EQ(td.Class, c.cls);
        EXPECT_EQ(td.Type, c.type);
        EXPECT_EQ(td.Elements, c.elements);
        EXPECT_EQ(td.Rows, c.rows);
        EXPECT_EQ(td.Columns, c.columns);
        EXPECT_EQ(td.UnpackedSize, c.unpacked);
        EXPECT_EQ(td.Stride, c.stride);
        D3DX11_EFFECT_VARIABLE_DESC vd{};
        ASSERT_EQ(v->GetDesc(&vd), S_OK);
        EXPECT_STREQ(vd.Name, c.name);
        EXPECT_EQ(vd.BufferOffset, c.offset);
        D3DX11_EFFECT_VARIABLE_DESC cd{};
        if (c.buffer) {
            ASSERT_EQ(v->GetParentConstantBuffer()->GetDesc(&cd), S_OK);
            EXPECT_STREQ(cd.Name, c.buffer);
        } else {
            EXPECT_FALSE(v->GetParentConstantBuffer()->IsValid());
        }
    }
    // Defaults as the binary gives them, read through the kind's interface.
    float time = 0;
    EXPECT_EQ(e->GetVariableByName("time")->AsScalar()->GetFloat(&time), S_OK);
    EXPECT_EQ(time, 2.5f);
    int asInt = 0;
    EXPECT_EQ(e->GetVariableByName("time")->AsScalar()->GetInt(&asInt), S_OK);
    EXPECT_EQ(asInt, 2);
    float tint[4] = {};
    EXPECT_EQ(e->GetVariableByName("tint")->AsVector()->GetFloatVector(tint), S_OK);
    EXPECT_EQ(tint[2], 0.25f);
    LPCSTR title = nullptr;
    EXPECT_EQ(e->GetVariableByName("title")->AsString()->GetString(&title), S_OK);
    EXPECT_STREQ(title, "demo");
    D3DX11_EFFECT_VARIABLE_DESC vd{};
    ASSERT_EQ(e->GetVariableByName("textures")->GetDesc(&vd), S_OK);
    EXPECT_EQ(vd.Flags & D3DX11_EFFECT_VARIABLE_EXPLICIT_BIND_POINT, UINT(D3DX11_EFFECT_VARIABLE_EXPLICIT_BIND_POINT));
    EXPECT_EQ(vd.ExplicitBindPoint, 2u);

    // Constant buffers: type, register, members.
    ID3DX11EffectConstantBuffer* frame = e->GetConstantBufferByName("Frame");
    D3DX11_EFFECT_TYPE_DESC td{};
    ASSERT_EQ(frame->GetType()->GetDesc(&td), S_OK);
    EXPECT_EQ(td.Type, D3D_SVT_CBUFFER);
    ASSERT_EQ(frame->GetDesc(&vd), S_OK);
    EXPECT_EQ(vd.ExplicitBindPoint, 3u);
    ASSERT_EQ(frame->GetMemberByIndex(1)->GetDesc(&vd), S_OK);
    EXPECT_STREQ(vd.Name, "time");
    EXPECT_EQ(frame->AsConstantBuffer(), frame);
    float raw = 0;
    EXPECT_EQ(frame->GetRawValue(&raw, 64, 4), S_OK);
    EXPECT_EQ(raw, 2.5f);
    EXPECT_EQ(frame->GetRawValue(&raw, 80, 4), E_INVALIDARG);  // past the buffer's 80 bytes

    // State blocks hold their constant assignments.
    D3D11_RASTERIZER_DESC rs{};
    ASSERT_EQ(e->GetVariableByName("wire")->AsRasterizer()->GetBackingStore(0, &rs), S_OK);
    EXPECT_EQ(rs.FillMode, D3D11_FILL_WIREFRAME);
    EXPECT_EQ(rs.CullMode, D3D11_CULL_NONE);
    EXPECT_EQ(rs.DepthClipEnable, TRUE);  // untouched fields keep Direct3D's defaults
}

TEST_F(EffectTest, AnnotationsReadBackAsWritten) {
    ID3DX11Effect* e = load(kEffect);
    ASSERT_NE(e, nullptr);
    ID3DX11EffectTechnique* loose = e->GetTechniqueByName("Loose");
    LPCSTR s = nullptr;
    EXPECT_EQ(loose->GetAnnotationByName("UIName")->AsString()->GetString(&s), S_OK);
    EXPECT_STREQ(s, "loose");
    int order = 0;
    EXPECT_EQ(loose->GetAnnotationByName("order")->AsScalar()->GetInt(&order), S_OK);
    EXPECT_EQ(order, 3);
    float weight = 0;
    EXPECT_EQ(loose->GetAnnotationByIndex(2)->AsScalar()->GetFloat(&weight), S_OK);
    EXPECT_EQ(weight, 0.5f);
    bool on = false;
    EXPECT_EQ(loose->GetAnnotationByName("on")->AsScalar()->GetBool(&on), S_OK);
    EXPECT_TRUE(on);
    float colour[4] = {};
    EXPECT_EQ(loose->GetAnnotationByName("colour")->AsVector()->GetFloatVector(colour), S_OK);
    EXPECT_EQ(colour[3], 4.0f);
    D3DX11_EFFECT_VARIABLE_DESC d{};
    ASSERT_EQ(loose->GetAnnotationByName("colour")->GetDesc(&d), S_OK);
    EXPECT_EQ(d.Flags, UINT(D3DX11_EFFECT_VARIABLE_ANNOTATION));
    int index = 0;
    EXPECT_EQ(loose->GetPassByIndex(0)->GetAnnotationByName("index")->AsScalar()->GetInt(&index), S_OK);
    EXPECT_EQ(index, 7);
    EXPECT_EQ(e->GetGroupByName("Second")->GetAnnotationByIndex(0)->AsString()->GetString(&s), S_OK);
    EXPECT_STREQ(s, "two");
}

TEST_F(EffectTest, PassShaderDescsNameTheVariableAnAnonymousShaderOrNothing) {
    ID3DX11Effect* e = load(kEffect);
    ASSERT_NE(e, nullptr);
    ID3DX11EffectPass* p0 = e->GetTechniqueByName("Loose")->GetPassByIndex(0);
    D3DX11_PASS_SHADER_DESC sd{};
    ASSERT_EQ(p0->GetVertexShaderDesc(&sd), S_OK);
    EXPECT_EQ(sd.pShaderVariable, e->GetVariableByName("namedVS")->AsShader());
    EXPECT_EQ(sd.ShaderIndex, 0u);
    D3DX11_EFFECT_SHADER_DESC shader{};
    ASSERT_EQ(sd.pShaderVariable->GetShaderDesc(0, &shader), S_OK);
    EXPECT_FALSE(shader.IsInline);
    EXPECT_NE(shader.pBytecode, nullptr);
    EXPECT_EQ(shader.NumInputSignatureEntries, 1u);
    EXPECT_EQ(sd.pShaderVariable->GetShaderDesc(1, &shader), E_INVALIDARG);
    D3D11_SIGNATURE_PARAMETER_DESC param{};
    ASSERT_EQ(sd.pShaderVariable->GetInputSignatureElementDesc(0, 0, &param), S_OK);
    EXPECT_STREQ(param.SemanticName, "POSITION");
    ASSERT_EQ(sd.pShaderVariable->GetOutputSignatureElementDesc(0, 1, &param), S_OK);
    EXPECT_STREQ(param.SemanticName, "TEXCOORD");
    EXPECT_TRUE(FAILED(sd.pShaderVariable->GetOutputSignatureElementDesc(0, 2, &param)));
    ID3D11VertexShader* vs = nullptr;
    EXPECT_EQ(sd.pShaderVariable->GetVertexShader(0, &vs), S_OK);  // the bound shader, with a reference
    ASSERT_NE(vs, nullptr);
    EXPECT_EQ(d3d11::test::refCount(vs), 2u);
    vs->Release();
    ID3D11PixelShader* ps = nullptr;
    EXPECT_EQ(sd.pShaderVariable->GetPixelShader(0, &ps), E_FAIL);  // not a pixel shader

    // Inline: an anonymous shader variable.
    ASSERT_EQ(p0->GetPixelShaderDesc(&sd), S_OK);
    ASSERT_TRUE(sd.pShaderVariable->IsValid());
    D3DX11_EFFECT_VARIABLE_DESC vd{};
    ASSERT_EQ(sd.pShaderVariable->GetDesc(&vd), S_OK);
    EXPECT_STREQ(vd.Name, "$Anonymous");
    ASSERT_EQ(sd.pShaderVariable->GetShaderDesc(0, &shader), S_OK);
    EXPECT_TRUE(shader.IsInline);
    EXPECT_NE(shader.pBytecode, nullptr);
    D3DX11_EFFECT_TYPE_DESC td{};
    ASSERT_EQ(sd.pShaderVariable->GetType()->GetDesc(&td), S_OK);
    EXPECT_EQ(td.Type, D3D_SVT_PIXELSHADER);

    // Set to NULL: a valid anonymous variable without bytecode; not set: the invalid variable.
    ASSERT_EQ(p0->GetGeometryShaderDesc(&sd), S_OK);
    ASSERT_TRUE(sd.pShaderVariable->IsValid());
    ASSERT_EQ(sd.pShaderVariable->GetShaderDesc(0, &shader), S_OK);
    EXPECT_EQ(shader.pBytecode, nullptr);
    ASSERT_EQ(p0->GetHullShaderDesc(&sd), S_OK);
    EXPECT_NE(sd.pShaderVariable, nullptr);
    EXPECT_FALSE(sd.pShaderVariable->IsValid());
    EXPECT_EQ(sd.pShaderVariable->GetShaderDesc(0, &shader), E_FAIL);
}

TEST_F(EffectTest, LookupsThatFindNothingGiveInvalidObjectsThatAnswerHarmlessly) {
    ID3DX11Effect* e = load(kEffect);
    ASSERT_NE(e, nullptr);
    ID3DX11EffectTechnique* loose = e->GetTechniqueByName("Loose");
    ID3DX11EffectVariable* time = e->GetVariableByName("time");
    ID3DX11EffectVariable* textures = e->GetVariableByName("textures");
    ID3DX11EffectVariable* missingVariables[] = {
        e->GetVariableByName("nothing"),
        e->GetVariableByIndex(14),
        e->GetVariableBySemantic("NOSEMANTIC"),
        loose->GetAnnotationByName("nothing"),
        loose->GetAnnotationByIndex(5),
        time->GetAnnotationByIndex(0),
        time->AsVector(),
        time->AsMatrix(),
        time->AsShaderResource(),
        time->AsSampler(),
        time->AsConstantBuffer(),
        textures->AsScalar(),
        textures->AsUnorderedAccessView(),
        textures->AsShader(),
        e->GetConstantBufferByName("nothing"),
        e->GetConstantBufferByIndex(3),
        e->GetConstantBufferByName("Frame")->GetMemberByName("nothing"),
        e->GetConstantBufferByName("Frame")->AsScalar(),
        e->GetGroupByIndex(3)->GetAnnotationByIndex(0),
    };
    for (std::size_t i = 0; i < std::size(missingVariables); ++i) {
        SCOPED_TRACE(i);
        ID3DX11EffectVariable* v = missingVariables[i];
        ASSERT_NE(v, nullptr);
        EXPECT_FALSE(v->IsValid());
        D3DX11_EFFECT_VARIABLE_DESC vd{};
        EXPECT_TRUE(FAILED(v->GetDesc(&vd)));
        D3DX11_EFFECT_TYPE_DESC td{};
        EXPECT_FALSE(v->GetType()->IsValid());
        EXPECT_TRUE(FAILED(v->GetType()->GetDesc(&td)));
        float f = 0;
        EXPECT_TRUE(FAILED(v->AsScalar()->GetFloat(&f)));
        EXPECT_TRUE(FAILED(v->AsScalar()->SetFloat(1.0f)));
        EXPECT_FALSE(v->GetAnnotationByIndex(0)->IsValid());
        EXPECT_FALSE(v->GetParentConstantBuffer()->IsValid());
        ID3D11ShaderResourceView* view = reinterpret_cast<ID3D11ShaderResourceView*>(1);
        EXPECT_TRUE(FAILED(v->AsShaderResource()->GetResource(&view)));
        D3DX11_EFFECT_SHADER_DESC sd{};
        EXPECT_TRUE(FAILED(v->AsShader()->GetShaderDesc(0, &sd)));
    }
    ID3DX11EffectTechnique* missingTechniques[] = {e->GetTechniqueByIndex(4), e->GetTechniqueByName("nothing"),
                                                   e->GetTechniqueByName(nullptr), e->GetGroupByIndex(0)->GetTechniqueByIndex(1),
                                                   e->GetGroupByName("nothing")->GetTechniqueByName("A")};
    for (ID3DX11EffectTechnique* t : missingTechniques) {
        ASSERT_NE(t, nullptr);
        EXPECT_FALSE(t->IsValid());
        D3DX11_TECHNIQUE_DESC d{};
        EXPECT_TRUE(FAILED(t->GetDesc(&d)));
        ID3DX11EffectPass* p = t->GetPassByIndex(0);
        EXPECT_FALSE(p->IsValid());
        D3DX11_PASS_SHADER_DESC sd{};
        EXPECT_TRUE(FAILED(p->GetVertexShaderDesc(&sd)));
        EXPECT_NE(sd.pShaderVariable, nullptr);
        EXPECT_FALSE(sd.pShaderVariable->IsValid());
    }
    ID3DX11EffectPass* missingPasses[] = {loose->GetPassByIndex(2), loose->GetPassByName("P9")};
    for (ID3DX11EffectPass* p : missingPasses) {
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(p->IsValid());
        D3DX11_PASS_DESC d{};
        EXPECT_TRUE(FAILED(p->GetDesc(&d)));
        EXPECT_FALSE(p->GetAnnotationByIndex(0)->IsValid());
    }
    D3DX11_GROUP_DESC gd{};
    EXPECT_TRUE(FAILED(e->GetGroupByName("nothing")->GetDesc(&gd)));
    EXPECT_TRUE(FAILED(e->GetGroupByName(nullptr)->GetDesc(&gd)));
}

const char* const kParts = R"(
struct Light { float3 dir; float power; float4 colour[2]; };
cbuffer Scene { float4 first; Light lights[2]; int4 counts[3] = { int4(1, 2, 3, 4), int4(5, 6, 7, 8), int4(9, 10, 11, 12) }; };
Texture2D maps[3] : register(t4);
float4 PS() : SV_Target { return lights[1].colour[1] + maps[2].Load(int3(0, 0, 0)) + counts[0]; }
technique11 T { pass P { SetPixelShader(CompileShader(ps_5_0, PS())); } }
)";

TEST_F(EffectTest, ElementsAndMembersAreViewsIntoTheirVariable) {
    ID3DX11Effect* e = load(kParts);
    ASSERT_NE(e, nullptr);
    // Elements of a numeric array: their own offset, type without elements, and value.
    ID3DX11EffectVariable* counts = e->GetVariableByName("counts");
    ID3DX11EffectVariable* second = counts->GetElement(1);
    ASSERT_TRUE(second->IsValid());
    EXPECT_EQ(counts->GetElement(1), second);  // made once, then kept
    int v[4] = {};
    ASSERT_EQ(second->AsVector()->GetIntVector(v), S_OK);
    EXPECT_EQ(v[0], 5);
    EXPECT_EQ(v[3], 8);
    D3DX11_EFFECT_VARIABLE_DESC cd{}, ed{};
    ASSERT_EQ(counts->GetDesc(&cd), S_OK);
    ASSERT_EQ(second->GetDesc(&ed), S_OK);
    EXPECT_STREQ(ed.Name, "counts");
    EXPECT_EQ(ed.BufferOffset, cd.BufferOffset + 16);
    D3DX11_EFFECT_TYPE_DESC td{};
    ASSERT_EQ(second->GetType()->GetDesc(&td), S_OK);
    EXPECT_EQ(td.Elements, 0u);
    EXPECT_EQ(td.UnpackedSize, 16u);
    EXPECT_FALSE(counts->GetElement(3)->IsValid());
    EXPECT_FALSE(second->GetElement(0)->IsValid());
    EXPECT_STREQ(second->GetParentConstantBuffer()->GetDesc(&cd) == S_OK ? cd.Name : "", "Scene");

    // Members of an element of a structure array, and elements of a member array.
    ID3DX11EffectVariable* lights = e->GetVariableByName("lights");
    EXPECT_FALSE(lights->GetMemberByName("colour")->IsValid());  // an array has elements, not members
    ID3DX11EffectVariable* light1 = lights->GetElement(1);
    ID3DX11EffectVariable* colour = light1->GetMemberByName("colour");
    ASSERT_TRUE(colour->IsValid());
    EXPECT_EQ(light1->GetMemberByIndex(2), colour);
    ASSERT_EQ(colour->GetDesc(&ed), S_OK);
    EXPECT_STREQ(ed.Name, "colour");
    ASSERT_EQ(lights->GetDesc(&cd), S_OK);
    EXPECT_EQ(ed.BufferOffset, cd.BufferOffset + 48 + 16);  // element 1 starts 48 bytes on; colour 16 into it
    ID3DX11EffectVariable* colour1 = colour->GetElement(1);
    ASSERT_EQ(colour1->GetDesc(&ed), S_OK);
    EXPECT_EQ(ed.BufferOffset, cd.BufferOffset + 48 + 32);
    EXPECT_TRUE(colour1->AsVector()->IsValid());
    EXPECT_FALSE(light1->GetMemberByIndex(3)->IsValid());
    EXPECT_FALSE(light1->GetMemberByName("nothing")->IsValid());
    EXPECT_FALSE(e->GetVariableByName("first")->GetMemberByIndex(0)->IsValid());

    // Elements of an object array: one view each.
    ID3DX11EffectVariable* maps = e->GetVariableByName("maps");
    ID3DX11EffectShaderResourceVariable* map2 = maps->GetElement(2)->AsShaderResource();
    ASSERT_TRUE(map2->IsValid());
    ID3D11ShaderResourceView* view = reinterpret_cast<ID3D11ShaderResourceView*>(1);
    EXPECT_EQ(map2->GetResource(&view), S_OK);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(static_cast<D3DX11Effects::CEffectVariable*>(map2)->Variable()->Data.pShaderResource,
              static_cast<D3DX11Effects::CEffectVariable*>(maps->AsShaderResource())->Variable()->Data.pShaderResource + 2);
}

}  // namespace
