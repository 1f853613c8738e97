// Shaders and input layouts count publicly on their device while the application holds them,
// like every other device child (the conformance suite covers the rest; these need bytecode
// in the DXBC container the device reads).
#include <gtest/gtest.h>

#include <d3d11.h>
#include <d3d11/dxbc.h>

#include "conformance_device_util.h"

namespace {

using conformance::Com;
using conformance::refs;
namespace dxbc = d3d11::dxbc;

using DeviceLifetime = conformance::DeviceFixture;

TEST_F(DeviceLifetime, ShadersAndInputLayoutsCountOnTheirDevice) {
  dxbc::Shader vs;
  vs.programType = dxbc::ProgramType::Vertex;
  dxbc::SignatureElement position;
  position.semanticName = "POSITION";
  position.componentType = D3D_REGISTER_COMPONENT_FLOAT32;
  position.mask = position.readWriteMask = 0xf;
  vs.inputs = {position};
  const auto bytes = dxbc::write(vs);

  const ULONG before = refs(device.get());
  Com<ID3D11VertexShader> shader;
  ASSERT_EQ(S_OK, device->CreateVertexShader(bytes.data(), bytes.size(), nullptr, shader.put()));
  EXPECT_EQ(before + 1, refs(device.get()));
  const D3D11_INPUT_ELEMENT_DESC element{"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0,
                                         D3D11_INPUT_PER_VERTEX_DATA, 0};
  Com<ID3D11InputLayout> layout;
  ASSERT_EQ(S_OK, device->CreateInputLayout(&element, 1, bytes.data(), bytes.size(), layout.put()));
  EXPECT_EQ(before + 2, refs(device.get()));
  shader.reset();
  layout.reset();
  EXPECT_EQ(before, refs(device.get()));
}

}  // namespace
