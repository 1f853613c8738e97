// Shared helpers of the image-library tests: fixture files, raw reference bytes, and a
// conversion of decoded images to RGBA8 for comparison.
#pragma once
#include <DirectXTex.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace texfix {

inline std::vector<uint8_t> readFixture(const std::string& name) {
  std::ifstream in(std::string(DIRECTXTEX_FIXTURES) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A reference image expanded to RGBA8 (channels: 1 grey, 3 RGB, 4 RGBA).
inline std::vector<uint8_t> referenceRGBA(const std::string& name, int channels) {
  std::vector<uint8_t> raw = readFixture(name);
  std::vector<uint8_t> out;
  for (size_t i = 0; i + channels <= raw.size(); i += channels) {
    uint8_t r = raw[i], g = channels >= 3 ? raw[i + 1] : r, b = channels >= 3 ? raw[i + 2] : r;
    uint8_t a = channels == 4 ? raw[i + 3] : 255;
    out.insert(out.end(), {r, g, b, a});
  }
  return out;
}

// The image as RGBA8 (grey formats repeat the grey in R, G and B); empty for formats the tests
// do not compare.
inline std::vector<uint8_t> toRGBA8(const DirectX::Image& img) {
  std::vector<uint8_t> out;
  for (size_t y = 0; y < img.height; ++y) {
    const uint8_t* p = img.pixels + y * img.rowPitch;
    for (size_t x = 0; x < img.width; ++x) {
      uint8_t r, g, b, a = 255;
      switch (img.format) {
        case DXGI_FORMAT_R8G8B8A8_UNORM:
        case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB: r = p[4 * x]; g = p[4 * x + 1]; b = p[4 * x + 2]; a = p[4 * x + 3]; break;
        case DXGI_FORMAT_B8G8R8A8_UNORM: b = p[4 * x]; g = p[4 * x + 1]; r = p[4 * x + 2]; a = p[4 * x + 3]; break;
        case DXGI_FORMAT_B8G8R8X8_UNORM: b = p[4 * x]; g = p[4 * x + 1]; r = p[4 * x + 2]; break;
        case DXGI_FORMAT_R8_UNORM: r = g = b = p[x]; break;
        case DXGI_FORMAT_R16_UNORM: r = g = b = p[2 * x + 1]; break;
        case DXGI_FORMAT_R16G16B16A16_UNORM:
          r = p[8 * x + 1]; g = p[8 * x + 3]; b = p[8 * x + 5]; a = p[8 * x + 7]; break;
        case DXGI_FORMAT_B5G6R5_UNORM: {
          unsigned v = p[2 * x] | (p[2 * x + 1] << 8);
          r = uint8_t(((v >> 11) & 31) * 255 / 31); g = uint8_t(((v >> 5) & 63) * 255 / 63); b = uint8_t((v & 31) * 255 / 31);
          break;
        }
        default: return {};
      }
      out.insert(out.end(), {r, g, b, a});
    }
  }
  return out;
}

// Largest difference of any channel between two RGBA8 buffers of one size (256 when sizes differ).
inline int maxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

inline double meanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 256;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / double(a.size());
}

}  // namespace texfix
