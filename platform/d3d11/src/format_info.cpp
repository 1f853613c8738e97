#include "format_info.h"

#include <array>
#include <iterator>

namespace d3d11::format {
namespace {

constexpr std::uint32_t BUFFER = D3D11_FORMAT_SUPPORT_BUFFER;
constexpr std::uint32_t VB = D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER;
constexpr std::uint32_t IB = D3D11_FORMAT_SUPPORT_IA_INDEX_BUFFER;
constexpr std::uint32_t SO = D3D11_FORMAT_SUPPORT_SO_BUFFER;
constexpr std::uint32_t TEX1D = D3D11_FORMAT_SUPPORT_TEXTURE1D;
constexpr std::uint32_t TEX2D = D3D11_FORMAT_SUPPORT_TEXTURE2D;
constexpr std::uint32_t TEX3D = D3D11_FORMAT_SUPPORT_TEXTURE3D;
constexpr std::uint32_t CUBE = D3D11_FORMAT_SUPPORT_TEXTURECUBE;
constexpr std::uint32_t LOAD = D3D11_FORMAT_SUPPORT_SHADER_LOAD;
constexpr std::uint32_t SAMPLE = D3D11_FORMAT_SUPPORT_SHADER_SAMPLE;
constexpr std::uint32_t COMPARE = D3D11_FORMAT_SUPPORT_SHADER_SAMPLE_COMPARISON;
constexpr std::uint32_t MIP = D3D11_FORMAT_SUPPORT_MIP;
constexpr std::uint32_t AUTOGEN = D3D11_FORMAT_SUPPORT_MIP_AUTOGEN;
constexpr std::uint32_t RT = D3D11_FORMAT_SUPPORT_RENDER_TARGET;
constexpr std::uint32_t BLEND = D3D11_FORMAT_SUPPORT_BLENDABLE;
constexpr std::uint32_t DEPTH = D3D11_FORMAT_SUPPORT_DEPTH_STENCIL;
constexpr std::uint32_t LOCK = D3D11_FORMAT_SUPPORT_CPU_LOCKABLE;
constexpr std::uint32_t RESOLVE = D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE;
constexpr std::uint32_t DISPLAY = D3D11_FORMAT_SUPPORT_DISPLAY;
constexpr std::uint32_t CAST = D3D11_FORMAT_SUPPORT_CAST_WITHIN_BIT_LAYOUT;
constexpr std::uint32_t MSRT = D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET;
constexpr std::uint32_t MSLOAD = D3D11_FORMAT_SUPPORT_MULTISAMPLE_LOAD;
constexpr std::uint32_t MSLOAD_D = 0;  // depth formats are loaded through their typed SRV formats
constexpr std::uint32_t GATHER = D3D11_FORMAT_SUPPORT_SHADER_GATHER;
constexpr std::uint32_t BBCAST = D3D11_FORMAT_SUPPORT_BACK_BUFFER_CAST;
constexpr std::uint32_t UAV = D3D11_FORMAT_SUPPORT_TYPED_UNORDERED_ACCESS_VIEW;
constexpr std::uint32_t GATHERCMP = D3D11_FORMAT_SUPPORT_SHADER_GATHER_COMPARISON;

// One row per DXGI_FORMAT value the device knows, in increasing order of value.
constexpr FormatInfo kRows[] = {
    {DXGI_FORMAT_UNKNOWN, 0, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Unknown, 0, 0},
    {DXGI_FORMAT_R32G32B32A32_TYPELESS, 128, 0, 1, DXGI_FORMAT_R32G32B32A32_TYPELESS, Class::Typeless, kTypeless, BUFFER|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST},
    {DXGI_FORMAT_R32G32B32A32_FLOAT, 128, 0, 1, DXGI_FORMAT_R32G32B32A32_TYPELESS, Class::Float, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN|UAV|SO},
    {DXGI_FORMAT_R32G32B32A32_UINT, 128, 0, 1, DXGI_FORMAT_R32G32B32A32_TYPELESS, Class::Uint, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|RT|MSRT|MSLOAD|UAV|SO},
    {DXGI_FORMAT_R32G32B32A32_SINT, 128, 0, 1, DXGI_FORMAT_R32G32B32A32_TYPELESS, Class::Sint, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|RT|MSRT|MSLOAD|UAV|SO},
    {DXGI_FORMAT_R32G32B32_TYPELESS, 96, 0, 1, DXGI_FORMAT_R32G32B32_TYPELESS, Class::Typeless, kTypeless, BUFFER|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST},
    {DXGI_FORMAT_R32G32B32_FLOAT, 96, 0, 1, DXGI_FORMAT_R32G32B32_TYPELESS, Class::Float, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SO|SAMPLE},
    {DXGI_FORMAT_R32G32B32_UINT, 96, 0, 1, DXGI_FORMAT_R32G32B32_TYPELESS, Class::Uint, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SO},
    {DXGI_FORMAT_R32G32B32_SINT, 96, 0, 1, DXGI_FORMAT_R32G32B32_TYPELESS, Class::Sint, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SO},
    {DXGI_FORMAT_R16G16B16A16_TYPELESS, 64, 0, 1, DXGI_FORMAT_R16G16B16A16_TYPELESS, Class::Typeless, kTypeless, BUFFER|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, 64, 0, 1, DXGI_FORMAT_R16G16B16A16_TYPELESS, Class::Float, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN|UAV|SO|DISPLAY|BBCAST},
    {DXGI_FORMAT_R16G16B16A16_UNORM, 64, 0, 1, DXGI_FORMAT_R16G16B16A16_TYPELESS, Class::Unorm, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN|UAV|SO},
    {DXGI_FORMAT_R16G16B16A16_UINT, 64, 0, 1, DXGI_FORMAT_R16G16B16A16_TYPELESS, Class::Uint, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|RT|MSRT|MSLOAD|UAV|SO},
    {DXGI_FORMAT_R16G16B16A16_SNORM, 64, 0, 1, DXGI_FORMAT_R16G16B16A16_TYPELESS, Class::Snorm, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN|UAV|SO},
    {DXGI_FORMAT_R16G16B16A16_SINT, 64, 0, 1, DXGI_FORMAT_R16G16B16A16_TYPELESS, Class::Sint, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|RT|MSRT|MSLOAD|UAV|SO},
    {DXGI_FORMAT_R32G32_TYPELESS, 64, 0, 1, DXGI_FORMAT_R32G32_TYPELESS, Class::Typeless, kTypeless, BUFFER|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST},
    {DXGI_FORMAT_R32G32_FLOAT, 64, 0, 1, DXGI_FORMAT_R32G32_TYPELESS, Class::Float, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN|UAV|SO},
    {DXGI_FORMAT_R32G32_UINT, 64, 0, 1, DXGI_FORMAT_R32G32_TYPELESS, Class::Uint, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|RT|MSRT|MSLOAD|UAV|SO},
    {DXGI_FORMAT_R32G32_SINT, 64, 0, 1, DXGI_FORMAT_R32G32_TYPELESS, Class::Sint, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|RT|MSRT|MSLOAD|UAV|SO},
    {DXGI_FORMAT_R32G8X24_TYPELESS, 64, 0, 1, DXGI_FORMAT_R32G8X24_TYPELESS, Class::Typeless, kTypeless, BUFFER|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST},
    {DXGI_FORMAT_D32_FLOAT_S8X24_UINT, 64, 0, 1, DXGI_FORMAT_R32G8X24_TYPELESS, Class::Depth, kDepth|kStencil, TEX1D|TEX2D|CUBE|MIP|DEPTH|MSRT|MSLOAD_D|CAST},
    {DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS, 64, 0, 1, DXGI_FORMAT_R32G8X24_TYPELESS, Class::Float, 0, TEX1D|TEX2D|CUBE|MIP|LOAD|SAMPLE|COMPARE|GATHER|GATHERCMP|MSLOAD|CAST|SO},
    {DXGI_FORMAT_X32_TYPELESS_G8X24_UINT, 64, 0, 1, DXGI_FORMAT_R32G8X24_TYPELESS, Class::Uint, 0, TEX1D|TEX2D|CUBE|MIP|LOAD|MSLOAD|CAST},
    {DXGI_FORMAT_R10G10B10A2_TYPELESS, 32, 0, 1, DXGI_FORMAT_R10G10B10A2_TYPELESS, Class::Typeless, kTypeless, BUFFER|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST},
    {DXGI_FORMAT_R10G10B10A2_UNORM, 32, 0, 1, DXGI_FORMAT_R10G10B10A2_TYPELESS, Class::Unorm, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN|UAV|DISPLAY|BBCAST},
    {DXGI_FORMAT_R10G10B10A2_UINT, 32, 0, 1, DXGI_FORMAT_R10G10B10A2_TYPELESS, Class::Uint, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|RT|MSRT|MSLOAD|UAV},
    {DXGI_FORMAT_R11G11B10_FLOAT, 32, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Float, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN|UAV},
    {DXGI_FORMAT_R8G8B8A8_TYPELESS, 32, 0, 1, DXGI_FORMAT_R8G8B8A8_TYPELESS, Class::Typeless, kTypeless, BUFFER|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST},
    {DXGI_FORMAT_R8G8B8A8_UNORM, 32, 0, 1, DXGI_FORMAT_R8G8B8A8_TYPELESS, Class::Unorm, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN|UAV|DISPLAY|BBCAST},
    {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 32, 0, 1, DXGI_FORMAT_R8G8B8A8_TYPELESS, Class::UnormSrgb, kSrgb, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN|DISPLAY|BBCAST},
    {DXGI_FORMAT_R8G8B8A8_UINT, 32, 0, 1, DXGI_FORMAT_R8G8B8A8_TYPELESS, Class::Uint, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|RT|MSRT|MSLOAD|UAV},
    {DXGI_FORMAT_R8G8B8A8_SNORM, 32, 0, 1, DXGI_FORMAT_R8G8B8A8_TYPELESS, Class::Snorm, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN|UAV},
    {DXGI_FORMAT_R8G8B8A8_SINT, 32, 0, 1, DXGI_FORMAT_R8G8B8A8_TYPELESS, Class::Sint, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|RT|MSRT|MSLOAD|UAV},
    {DXGI_FORMAT_R16G16_TYPELESS, 32, 0, 1, DXGI_FORMAT_R16G16_TYPELESS, Class::Typeless, kTypeless, BUFFER|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST},
    {DXGI_FORMAT_R16G16_FLOAT, 32, 0, 1, DXGI_FORMAT_R16G16_TYPELESS, Class::Float, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN|UAV|SO},
    {DXGI_FORMAT_R16G16_UNORM, 32, 0, 1, DXGI_FORMAT_R16G16_TYPELESS, Class::Unorm, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN|UAV|SO},
    {DXGI_FORMAT_R16G16_UINT, 32, 0, 1, DXGI_FORMAT_R16G16_TYPELESS, Class::Uint, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|RT|MSRT|MSLOAD|UAV|SO},
    {DXGI_FORMAT_R16G16_SNORM, 32, 0, 1, DXGI_FORMAT_R16G16_TYPELESS, Class::Snorm, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN|UAV|SO},
    {DXGI_FORMAT_R16G16_SINT, 32, 0, 1, DXGI_FORMAT_R16G16_TYPELESS, Class::Sint, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|RT|MSRT|MSLOAD|UAV|SO},
    {DXGI_FORMAT_R32_TYPELESS, 32, 0, 1, DXGI_FORMAT_R32_TYPELESS, Class::Typeless, kTypeless, BUFFER|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST},
    {DXGI_FORMAT_D32_FLOAT, 32, 0, 1, DXGI_FORMAT_R32_TYPELESS, Class::Depth, kDepth, TEX1D|TEX2D|CUBE|MIP|DEPTH|MSRT|MSLOAD_D|CAST},
    {DXGI_FORMAT_R32_FLOAT, 32, 0, 1, DXGI_FORMAT_R32_TYPELESS, Class::Float, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN|COMPARE|GATHERCMP|UAV|SO},
    {DXGI_FORMAT_R32_UINT, 32, 0, 1, DXGI_FORMAT_R32_TYPELESS, Class::Uint, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|RT|MSRT|MSLOAD|UAV|SO|IB},
    {DXGI_FORMAT_R32_SINT, 32, 0, 1, DXGI_FORMAT_R32_TYPELESS, Class::Sint, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|RT|MSRT|MSLOAD|UAV|SO},
    {DXGI_FORMAT_R24G8_TYPELESS, 32, 0, 1, DXGI_FORMAT_R24G8_TYPELESS, Class::Typeless, kTypeless, BUFFER|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST},
    {DXGI_FORMAT_D24_UNORM_S8_UINT, 32, 0, 1, DXGI_FORMAT_R24G8_TYPELESS, Class::Depth, kDepth|kStencil, TEX1D|TEX2D|CUBE|MIP|DEPTH|MSRT|MSLOAD_D|CAST},
    {DXGI_FORMAT_R24_UNORM_X8_TYPELESS, 32, 0, 1, DXGI_FORMAT_R24G8_TYPELESS, Class::Unorm, 0, TEX1D|TEX2D|CUBE|MIP|LOAD|SAMPLE|COMPARE|GATHER|GATHERCMP|MSLOAD|CAST},
    {DXGI_FORMAT_X24_TYPELESS_G8_UINT, 32, 0, 1, DXGI_FORMAT_R24G8_TYPELESS, Class::Uint, 0, TEX1D|TEX2D|CUBE|MIP|LOAD|MSLOAD|CAST},
    {DXGI_FORMAT_R8G8_TYPELESS, 16, 0, 1, DXGI_FORMAT_R8G8_TYPELESS, Class::Typeless, kTypeless, BUFFER|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST},
    {DXGI_FORMAT_R8G8_UNORM, 16, 0, 1, DXGI_FORMAT_R8G8_TYPELESS, Class::Unorm, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN|UAV},
    {DXGI_FORMAT_R8G8_UINT, 16, 0, 1, DXGI_FORMAT_R8G8_TYPELESS, Class::Uint, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|RT|MSRT|MSLOAD|UAV},
    {DXGI_FORMAT_R8G8_SNORM, 16, 0, 1, DXGI_FORMAT_R8G8_TYPELESS, Class::Snorm, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN|UAV},
    {DXGI_FORMAT_R8G8_SINT, 16, 0, 1, DXGI_FORMAT_R8G8_TYPELESS, Class::Sint, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|RT|MSRT|MSLOAD|UAV},
    {DXGI_FORMAT_R16_TYPELESS, 16, 0, 1, DXGI_FORMAT_R16_TYPELESS, Class::Typeless, kTypeless, BUFFER|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST},
    {DXGI_FORMAT_R16_FLOAT, 16, 0, 1, DXGI_FORMAT_R16_TYPELESS, Class::Float, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN|UAV|SO},
    {DXGI_FORMAT_D16_UNORM, 16, 0, 1, DXGI_FORMAT_R16_TYPELESS, Class::Depth, kDepth, TEX1D|TEX2D|CUBE|MIP|DEPTH|MSRT|MSLOAD_D|CAST},
    {DXGI_FORMAT_R16_UNORM, 16, 0, 1, DXGI_FORMAT_R16_TYPELESS, Class::Unorm, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN|UAV|SO},
    {DXGI_FORMAT_R16_UINT, 16, 0, 1, DXGI_FORMAT_R16_TYPELESS, Class::Uint, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|RT|MSRT|MSLOAD|UAV|SO|IB},
    {DXGI_FORMAT_R16_SNORM, 16, 0, 1, DXGI_FORMAT_R16_TYPELESS, Class::Snorm, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN|UAV|SO},
    {DXGI_FORMAT_R16_SINT, 16, 0, 1, DXGI_FORMAT_R16_TYPELESS, Class::Sint, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|RT|MSRT|MSLOAD|UAV|SO},
    {DXGI_FORMAT_R8_TYPELESS, 8, 0, 1, DXGI_FORMAT_R8_TYPELESS, Class::Typeless, kTypeless, BUFFER|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST},
    {DXGI_FORMAT_R8_UNORM, 8, 0, 1, DXGI_FORMAT_R8_TYPELESS, Class::Unorm, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN|UAV},
    {DXGI_FORMAT_R8_UINT, 8, 0, 1, DXGI_FORMAT_R8_TYPELESS, Class::Uint, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|RT|MSRT|MSLOAD|UAV},
    {DXGI_FORMAT_R8_SNORM, 8, 0, 1, DXGI_FORMAT_R8_TYPELESS, Class::Snorm, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN|UAV},
    {DXGI_FORMAT_R8_SINT, 8, 0, 1, DXGI_FORMAT_R8_TYPELESS, Class::Sint, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|RT|MSRT|MSLOAD|UAV},
    {DXGI_FORMAT_A8_UNORM, 8, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Unorm, 0, BUFFER|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|SAMPLE|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN|LOCK|CAST},
    {DXGI_FORMAT_R1_UNORM, 1, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Unorm, 0, TEX2D|MIP|LOAD|SAMPLE|LOCK|CAST},
    {DXGI_FORMAT_R9G9B9E5_SHAREDEXP, 32, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Float, 0, TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|SAMPLE|LOCK|CAST},
    {DXGI_FORMAT_R8G8_B8G8_UNORM, 16, 0, 2, DXGI_FORMAT_UNKNOWN, Class::Unorm, kPacked, TEX2D|MIP|LOAD|SAMPLE|LOCK|CAST},
    {DXGI_FORMAT_G8R8_G8B8_UNORM, 16, 0, 2, DXGI_FORMAT_UNKNOWN, Class::Unorm, kPacked, TEX2D|MIP|LOAD|SAMPLE|LOCK|CAST},
    {DXGI_FORMAT_BC1_TYPELESS, 4, 8, 4, DXGI_FORMAT_BC1_TYPELESS, Class::Typeless, kBlockCompressed|kTypeless, TEX2D|TEX3D|CUBE|MIP|CAST},
    {DXGI_FORMAT_BC1_UNORM, 4, 8, 4, DXGI_FORMAT_BC1_TYPELESS, Class::Unorm, kBlockCompressed, TEX2D|TEX3D|CUBE|MIP|CAST|LOAD|SAMPLE|LOCK},
    {DXGI_FORMAT_BC1_UNORM_SRGB, 4, 8, 4, DXGI_FORMAT_BC1_TYPELESS, Class::UnormSrgb, kBlockCompressed|kSrgb, TEX2D|TEX3D|CUBE|MIP|CAST|LOAD|SAMPLE|LOCK},
    {DXGI_FORMAT_BC2_TYPELESS, 8, 16, 4, DXGI_FORMAT_BC2_TYPELESS, Class::Typeless, kBlockCompressed|kTypeless, TEX2D|TEX3D|CUBE|MIP|CAST},
    {DXGI_FORMAT_BC2_UNORM, 8, 16, 4, DXGI_FORMAT_BC2_TYPELESS, Class::Unorm, kBlockCompressed, TEX2D|TEX3D|CUBE|MIP|CAST|LOAD|SAMPLE|LOCK},
    {DXGI_FORMAT_BC2_UNORM_SRGB, 8, 16, 4, DXGI_FORMAT_BC2_TYPELESS, Class::UnormSrgb, kBlockCompressed|kSrgb, TEX2D|TEX3D|CUBE|MIP|CAST|LOAD|SAMPLE|LOCK},
    {DXGI_FORMAT_BC3_TYPELESS, 8, 16, 4, DXGI_FORMAT_BC3_TYPELESS, Class::Typeless, kBlockCompressed|kTypeless, TEX2D|TEX3D|CUBE|MIP|CAST},
    {DXGI_FORMAT_BC3_UNORM, 8, 16, 4, DXGI_FORMAT_BC3_TYPELESS, Class::Unorm, kBlockCompressed, TEX2D|TEX3D|CUBE|MIP|CAST|LOAD|SAMPLE|LOCK},
    {DXGI_FORMAT_BC3_UNORM_SRGB, 8, 16, 4, DXGI_FORMAT_BC3_TYPELESS, Class::UnormSrgb, kBlockCompressed|kSrgb, TEX2D|TEX3D|CUBE|MIP|CAST|LOAD|SAMPLE|LOCK},
    {DXGI_FORMAT_BC4_TYPELESS, 4, 8, 4, DXGI_FORMAT_BC4_TYPELESS, Class::Typeless, kBlockCompressed|kTypeless, TEX2D|TEX3D|CUBE|MIP|CAST},
    {DXGI_FORMAT_BC4_UNORM, 4, 8, 4, DXGI_FORMAT_BC4_TYPELESS, Class::Unorm, kBlockCompressed, TEX2D|TEX3D|CUBE|MIP|CAST|LOAD|SAMPLE|LOCK},
    {DXGI_FORMAT_BC4_SNORM, 4, 8, 4, DXGI_FORMAT_BC4_TYPELESS, Class::Snorm, kBlockCompressed, TEX2D|TEX3D|CUBE|MIP|CAST|LOAD|SAMPLE|LOCK},
    {DXGI_FORMAT_BC5_TYPELESS, 8, 16, 4, DXGI_FORMAT_BC5_TYPELESS, Class::Typeless, kBlockCompressed|kTypeless, TEX2D|TEX3D|CUBE|MIP|CAST},
    {DXGI_FORMAT_BC5_UNORM, 8, 16, 4, DXGI_FORMAT_BC5_TYPELESS, Class::Unorm, kBlockCompressed, TEX2D|TEX3D|CUBE|MIP|CAST|LOAD|SAMPLE|LOCK},
    {DXGI_FORMAT_BC5_SNORM, 8, 16, 4, DXGI_FORMAT_BC5_TYPELESS, Class::Snorm, kBlockCompressed, TEX2D|TEX3D|CUBE|MIP|CAST|LOAD|SAMPLE|LOCK},
    {DXGI_FORMAT_B5G6R5_UNORM, 16, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Unorm, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN},
    {DXGI_FORMAT_B5G5R5A1_UNORM, 16, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Unorm, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN},
    {DXGI_FORMAT_B8G8R8A8_UNORM, 32, 0, 1, DXGI_FORMAT_B8G8R8A8_TYPELESS, Class::Unorm, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN|DISPLAY|BBCAST},
    {DXGI_FORMAT_B8G8R8X8_UNORM, 32, 0, 1, DXGI_FORMAT_B8G8R8X8_TYPELESS, Class::Unorm, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN},
    {DXGI_FORMAT_R10G10B10_XR_BIAS_A2_UNORM, 32, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Unorm, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN|DISPLAY|BBCAST},
    {DXGI_FORMAT_B8G8R8A8_TYPELESS, 32, 0, 1, DXGI_FORMAT_B8G8R8A8_TYPELESS, Class::Typeless, kTypeless, BUFFER|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST},
    {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, 32, 0, 1, DXGI_FORMAT_B8G8R8A8_TYPELESS, Class::UnormSrgb, kSrgb, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN|DISPLAY|BBCAST},
    {DXGI_FORMAT_B8G8R8X8_TYPELESS, 32, 0, 1, DXGI_FORMAT_B8G8R8X8_TYPELESS, Class::Typeless, kTypeless, BUFFER|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST},
    {DXGI_FORMAT_B8G8R8X8_UNORM_SRGB, 32, 0, 1, DXGI_FORMAT_B8G8R8X8_TYPELESS, Class::UnormSrgb, kSrgb, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN},
    {DXGI_FORMAT_BC6H_TYPELESS, 8, 16, 4, DXGI_FORMAT_BC6H_TYPELESS, Class::Typeless, kBlockCompressed|kTypeless, TEX2D|TEX3D|CUBE|MIP|CAST},
    {DXGI_FORMAT_BC6H_UF16, 8, 16, 4, DXGI_FORMAT_BC6H_TYPELESS, Class::Float, kBlockCompressed, TEX2D|TEX3D|CUBE|MIP|CAST|LOAD|SAMPLE|LOCK},
    {DXGI_FORMAT_BC6H_SF16, 8, 16, 4, DXGI_FORMAT_BC6H_TYPELESS, Class::Float, kBlockCompressed, TEX2D|TEX3D|CUBE|MIP|CAST|LOAD|SAMPLE|LOCK},
    {DXGI_FORMAT_BC7_TYPELESS, 8, 16, 4, DXGI_FORMAT_BC7_TYPELESS, Class::Typeless, kBlockCompressed|kTypeless, TEX2D|TEX3D|CUBE|MIP|CAST},
    {DXGI_FORMAT_BC7_UNORM, 8, 16, 4, DXGI_FORMAT_BC7_TYPELESS, Class::Unorm, kBlockCompressed, TEX2D|TEX3D|CUBE|MIP|CAST|LOAD|SAMPLE|LOCK},
    {DXGI_FORMAT_BC7_UNORM_SRGB, 8, 16, 4, DXGI_FORMAT_BC7_TYPELESS, Class::UnormSrgb, kBlockCompressed|kSrgb, TEX2D|TEX3D|CUBE|MIP|CAST|LOAD|SAMPLE|LOCK},
    {DXGI_FORMAT_AYUV, 32, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Other, kVideo, 0},
    {DXGI_FORMAT_Y410, 32, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Other, kVideo, 0},
    {DXGI_FORMAT_Y416, 64, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Other, kVideo, 0},
    {DXGI_FORMAT_NV12, 12, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Other, kVideo, 0},
    {DXGI_FORMAT_P010, 24, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Other, kVideo, 0},
    {DXGI_FORMAT_P016, 24, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Other, kVideo, 0},
    {DXGI_FORMAT_420_OPAQUE, 12, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Other, kVideo, 0},
    {DXGI_FORMAT_YUY2, 16, 0, 2, DXGI_FORMAT_UNKNOWN, Class::Other, kPacked|kVideo, 0},
    {DXGI_FORMAT_Y210, 32, 0, 2, DXGI_FORMAT_UNKNOWN, Class::Other, kPacked|kVideo, 0},
    {DXGI_FORMAT_Y216, 32, 0, 2, DXGI_FORMAT_UNKNOWN, Class::Other, kPacked|kVideo, 0},
    {DXGI_FORMAT_NV11, 12, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Other, kVideo, 0},
    {DXGI_FORMAT_AI44, 8, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Other, kVideo, 0},
    {DXGI_FORMAT_IA44, 8, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Other, kVideo, 0},
    {DXGI_FORMAT_P8, 8, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Other, kVideo, 0},
    {DXGI_FORMAT_A8P8, 16, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Other, kVideo, 0},
    {DXGI_FORMAT_B4G4R4A4_UNORM, 16, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Unorm, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN},
    {DXGI_FORMAT_P208, 16, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Other, kVideo, 0},
    {DXGI_FORMAT_V208, 16, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Other, kVideo, 0},
    {DXGI_FORMAT_V408, 24, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Other, kVideo, 0},
    {DXGI_FORMAT_SAMPLER_FEEDBACK_MIN_MIP_OPAQUE, 8, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Other, kVideo, 0},
    {DXGI_FORMAT_SAMPLER_FEEDBACK_MIP_REGION_USED_OPAQUE, 8, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Other, kVideo, 0},
    {DXGI_FORMAT_A4B4G4R4_UNORM, 16, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Unorm, 0, BUFFER|VB|TEX1D|TEX2D|TEX3D|CUBE|MIP|LOAD|LOCK|CAST|SAMPLE|GATHER|RT|BLEND|MSRT|MSLOAD|RESOLVE|AUTOGEN},
};

constexpr std::size_t kDirectSize = 192;  // formats 0..191 are looked up by value

constexpr std::array<FormatInfo, kDirectSize> buildIndex() {
  std::array<FormatInfo, kDirectSize> index{};
  for (auto& row : index) row = FormatInfo{DXGI_FORMAT_UNKNOWN, 0, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Unknown, 0, 0};
  for (const FormatInfo& row : kRows) {
    if (static_cast<std::uint32_t>(row.format) < kDirectSize) index[row.format] = row;
  }
  return index;
}
constexpr std::array<FormatInfo, kDirectSize> kIndex = buildIndex();

static_assert(kIndex[DXGI_FORMAT_R8G8B8A8_UNORM].bitsPerElement == 32);
static_assert(kIndex[DXGI_FORMAT_BC1_UNORM].blockBytes == 8 && kIndex[DXGI_FORMAT_BC7_UNORM].blockBytes == 16);
static_assert(kIndex[DXGI_FORMAT_D24_UNORM_S8_UINT].family == DXGI_FORMAT_R24G8_TYPELESS);


// ---- support by feature level -------------------------------------------------------------------
//
// One table of format x feature level: the 11_0 column holds the rows' bits (11_1 and later
// levels have the same); each lower level's column is the next higher one less what that level
// lacks. What a level lacks is one rule per documented limit: the rule removes its bits from the
// formats it names at every level below `from`.

constexpr D3D_FEATURE_LEVEL kColumns[] = {D3D_FEATURE_LEVEL_9_1,  D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_3,
                                          D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_11_0};
constexpr std::size_t kColumnCount = std::size(kColumns);

struct LevelRule {
  D3D_FEATURE_LEVEL from;                // the first level that has the bits
  bool (*applies)(const FormatInfo& row);  // the formats the rule names
  std::uint32_t removes;                 // ~0u: the format is not supported at all
};

constexpr bool anyFormat(const FormatInfo&) { return true; }
constexpr bool isFamily(const FormatInfo& row, DXGI_FORMAT family) { return row.family == family; }

constexpr LevelRule kLevelRules[] = {
    // Shader model 5 (11_0): typed unordered-access views, gathers with a comparison, BC6H and BC7.
    {D3D_FEATURE_LEVEL_11_0, anyFormat, UAV | GATHERCMP},
    {D3D_FEATURE_LEVEL_11_0, [](const FormatInfo& r) { return isFamily(r, DXGI_FORMAT_BC6H_TYPELESS); }, ~0u},
    {D3D_FEATURE_LEVEL_11_0, [](const FormatInfo& r) { return isFamily(r, DXGI_FORMAT_BC7_TYPELESS); }, ~0u},
    // 10_1: gather4; blending of R32G32B32A32_FLOAT targets (optional at 10_0).
    {D3D_FEATURE_LEVEL_10_1, anyFormat, GATHER},
    {D3D_FEATURE_LEVEL_10_1, [](const FormatInfo& r) { return r.format == DXGI_FORMAT_R32G32B32A32_FLOAT; }, BLEND},
    // 10_0: BC4 and BC5.
    {D3D_FEATURE_LEVEL_10_0, [](const FormatInfo& r) { return isFamily(r, DXGI_FORMAT_BC4_TYPELESS); }, ~0u},
    {D3D_FEATURE_LEVEL_10_0, [](const FormatInfo& r) { return isFamily(r, DXGI_FORMAT_BC5_TYPELESS); }, ~0u},
    // 9_x has no typed buffer views, no stream output and no multisample loads.
    {D3D_FEATURE_LEVEL_10_0, anyFormat, BUFFER | SO | MSLOAD},
    // 9_x compares only through the depth formats' shader views (its shadow-map path).
    {D3D_FEATURE_LEVEL_10_0,
     [](const FormatInfo& r) { return r.format != DXGI_FORMAT_R24_UNORM_X8_TYPELESS && r.format != DXGI_FORMAT_R16_UNORM; },
     COMPARE},
    // 9_x scans out R8G8B8A8_UNORM, its sRGB form and B8G8R8A8_UNORM only.
    {D3D_FEATURE_LEVEL_10_0,
     [](const FormatInfo& r) {
       return r.format != DXGI_FORMAT_R8G8B8A8_UNORM && r.format != DXGI_FORMAT_R8G8B8A8_UNORM_SRGB &&
              r.format != DXGI_FORMAT_B8G8R8A8_UNORM;
     },
     DISPLAY},
};

using SupportTable = std::array<std::array<std::uint32_t, kColumnCount>, kDirectSize>;

constexpr SupportTable buildSupport() {
  SupportTable t{};
  for (std::size_t f = 0; f < kDirectSize; ++f) {
    std::uint32_t bits = kIndex[f].support;
    for (std::size_t c = kColumnCount; c-- > 0;) {
      for (const LevelRule& rule : kLevelRules)
        if (kColumns[c] < rule.from && kIndex[f].format == DXGI_FORMAT(f) && rule.applies(kIndex[f])) bits &= ~rule.removes;
      t[f][c] = bits;
    }
  }
  return t;
}
constexpr SupportTable kSupport = buildSupport();

// The union over a typeless family's members (the format's own bits when it has no family).
constexpr SupportTable buildFamilySupport() {
  SupportTable t{};
  for (std::size_t f = 0; f < kDirectSize; ++f) {
    const DXGI_FORMAT family = kIndex[f].family == DXGI_FORMAT_UNKNOWN ? DXGI_FORMAT(f) : kIndex[f].family;
    if ((kIndex[family].flags & kTypeless) == 0) {
      t[f] = kSupport[f];
      continue;
    }
    for (std::size_t m = 0; m < kDirectSize; ++m)
      if (kIndex[m].format == DXGI_FORMAT(m) && m != 0 && kIndex[m].family == family)
        for (std::size_t c = 0; c < kColumnCount; ++c) t[f][c] |= kSupport[m][c];
  }
  return t;
}
constexpr SupportTable kFamilySupport = buildFamilySupport();

static_assert((kSupport[DXGI_FORMAT_R32G32B32A32_FLOAT][3] & BLEND) == 0 &&
              (kSupport[DXGI_FORMAT_R32G32B32A32_FLOAT][4] & BLEND) != 0);
static_assert(kSupport[DXGI_FORMAT_BC4_UNORM][2] == 0 && kSupport[DXGI_FORMAT_BC7_UNORM][4] == 0);
static_assert((kFamilySupport[DXGI_FORMAT_R8G8B8A8_UNORM_SRGB][5] & UAV) != 0);

// The column of a feature level: levels above 11_0 read 11_0's, unknown low values 9_1's.
constexpr std::size_t levelColumn(D3D_FEATURE_LEVEL level) {
  if (level >= D3D_FEATURE_LEVEL_11_0) return 5;
  switch (level) {
    case D3D_FEATURE_LEVEL_10_1: return 4;
    case D3D_FEATURE_LEVEL_10_0: return 3;
    case D3D_FEATURE_LEVEL_9_3: return 2;
    case D3D_FEATURE_LEVEL_9_2: return 1;
    default: return 0;
  }
}
static_assert(levelColumn(D3D_FEATURE_LEVEL_10_0) == 3 && kColumns[3] == D3D_FEATURE_LEVEL_10_0 &&
              kColumns[5] == D3D_FEATURE_LEVEL_11_0 && kColumns[1] == D3D_FEATURE_LEVEL_9_2);

constexpr FormatInfo kUnknownRow{DXGI_FORMAT_UNKNOWN, 0, 0, 1, DXGI_FORMAT_UNKNOWN, Class::Unknown, 0, 0};

}  // namespace

const FormatInfo& info(DXGI_FORMAT format) {
  auto v = static_cast<std::uint32_t>(format);
  return v < kDirectSize ? kIndex[v] : kUnknownRow;
}

std::uint32_t bytesPerElement(DXGI_FORMAT f) {
  const FormatInfo& row = info(f);
  if (row.blockBytes != 0) return row.blockBytes;
  if (row.flags & kPacked) return 4;
  return (row.bitsPerElement + 7u) / 8u;
}

std::uint32_t supportAt(DXGI_FORMAT f, D3D_FEATURE_LEVEL level) {
  const auto v = static_cast<std::uint32_t>(f);
  return v < kDirectSize ? kSupport[v][levelColumn(level)] : 0;
}

std::uint32_t familySupportAt(DXGI_FORMAT f, D3D_FEATURE_LEVEL level) {
  const auto v = static_cast<std::uint32_t>(f);
  return v < kDirectSize ? kFamilySupport[v][levelColumn(level)] : 0;
}

DXGI_FORMAT familyOf(DXGI_FORMAT f) {
  DXGI_FORMAT fam = info(f).family;
  return fam == DXGI_FORMAT_UNKNOWN ? f : fam;
}

bool viewFormatCompatible(DXGI_FORMAT resource, DXGI_FORMAT view) {
  if (view == DXGI_FORMAT_UNKNOWN || !isKnown(view)) return false;
  if (resource == view) return true;
  return isTypeless(resource) && !isTypeless(view) && familyOf(view) == resource;
}

DXGI_FORMAT defaultViewFormat(DXGI_FORMAT resource) {
  return isTypeless(resource) ? DXGI_FORMAT_UNKNOWN : resource;
}

std::uint32_t fullMipCount(std::uint32_t width, std::uint32_t height, std::uint32_t depth) {
  std::uint32_t largest = width > height ? width : height;
  largest = largest > depth ? largest : depth;
  std::uint32_t levels = 1;
  while (largest > 1) {
    largest >>= 1;
    ++levels;
  }
  return levels;
}

std::uint32_t rowPitch(DXGI_FORMAT f, std::uint32_t width) {
  const FormatInfo& row = info(f);
  if (row.blockBytes != 0) {
    std::uint32_t blocks = (width + 3u) / 4u;
    return (blocks == 0 ? 1u : blocks) * row.blockBytes;
  }
  if (row.flags & kPacked) return ((width + 1u) / 2u) * 4u;
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(width) * row.bitsPerElement + 7u) / 8u);
}

std::uint32_t rowCount(DXGI_FORMAT f, std::uint32_t height) {
  if (isBlockCompressed(f)) {
    std::uint32_t rows = (height + 3u) / 4u;
    return rows == 0 ? 1u : rows;
  }
  return height;
}

std::uint64_t depthPitch(DXGI_FORMAT f, std::uint32_t width, std::uint32_t height) {
  return static_cast<std::uint64_t>(rowPitch(f, width)) * rowCount(f, height);
}

std::uint64_t subresourceSize(DXGI_FORMAT f, std::uint32_t width, std::uint32_t height, std::uint32_t depth) {
  return depthPitch(f, width, height) * depth;
}

bool subresourceLayout(DXGI_FORMAT f, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                       std::uint32_t mipLevels, std::uint32_t arraySize, std::uint32_t sampleCount,
                       std::uint32_t index, SubresourceLayout* out) {
  if (!isKnown(f) || mipLevels == 0 || arraySize == 0 || out == nullptr) return false;
  if (static_cast<std::uint64_t>(index) >= static_cast<std::uint64_t>(mipLevels) * arraySize) return false;
  const std::uint32_t samples = sampleCount == 0 ? 1u : sampleCount;
  std::uint64_t sliceBytes = 0;  // bytes of one array slice (all its mips)
  std::uint64_t before = 0;      // bytes of the mips before `index` within its slice
  const std::uint32_t mip = index % mipLevels;
  const std::uint32_t slice = index / mipLevels;
  for (std::uint32_t level = 0; level < mipLevels; ++level) {
    std::uint32_t w = mipDimension(width, level), h = mipDimension(height, level), d = mipDimension(depth, level);
    std::uint64_t bytes = subresourceSize(f, w, h, d) * samples;
    if (level == mip) {
      out->width = w;
      out->height = h;
      out->depth = d;
      out->rowPitch = rowPitch(f, w);
      out->rowCount = rowCount(f, h);
      out->depthPitch = depthPitch(f, w, h);
      out->size = bytes;
      before = sliceBytes;
    }
    sliceBytes += bytes;
  }
  out->offset = sliceBytes * slice + before;
  return true;
}

std::uint64_t textureSize(DXGI_FORMAT f, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                          std::uint32_t mipLevels, std::uint32_t arraySize, std::uint32_t sampleCount) {
  const std::uint32_t samples = sampleCount == 0 ? 1u : sampleCount;
  std::uint64_t slice = 0;
  for (std::uint32_t level = 0; level < mipLevels; ++level)
    slice += subresourceSize(f, mipDimension(width, level), mipDimension(height, level), mipDimension(depth, level)) *
             samples;
  return slice * arraySize;
}

}  // namespace d3d11::format
