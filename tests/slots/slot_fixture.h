// A renderer on the software device with a slot binder and four shader-resource views A-D, and a
// compact text of the context calls it made: "PSSetShaderResources(1,2:D-)" is a call at slot 1
// of two views, D and null.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <d3d11.h>

#include <d3d11/test_control.h>

#include "Slots/DX11SlotBinder.h"
#include "texture_fixture.h"

namespace slots_test {

class SlotTest : public textures_test::RendererFixture {
protected:
    void SetUp() override {
        RendererFixture::SetUp();
        renderer->slotBinder = new RenderAPI::DX11SlotBinder(renderer->device, renderer->context);
        const D3D11_TEXTURE2D_DESC desc = textureDesc(D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS);
        ASSERT_EQ(S_OK, device()->CreateTexture2D(&desc, nullptr, &texture));
        for (auto& view : views) ASSERT_EQ(S_OK, device()->CreateShaderResourceView(texture, nullptr, &view));
        for (auto& uav : uavs) ASSERT_EQ(S_OK, device()->CreateUnorderedAccessView(texture, nullptr, &uav));
        d3d11::test::clearCallLog(context());
    }
    void TearDown() override {
        context()->ClearState();  // the pipeline's references go before the live-object check
        for (auto& view : views) view->Release();
        for (auto& uav : uavs) uav->Release();
        texture->Release();
        RendererFixture::TearDown();
    }

    // A 4 x 4 RGBA8 texture of one mip with these bind flags.
    static D3D11_TEXTURE2D_DESC textureDesc(UINT bindFlags) {
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = desc.Height = 4;
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.BindFlags = bindFlags;
        return desc;
    }

    static std::size_t failures(std::string_view contains) { return ko::test::countCapturedLogs(8, contains); }

    // The views by letter: 'A'-'D', '-' for null.
    ID3D11ShaderResourceView* view(char letter) const { return letter == '-' ? nullptr : views[letter - 'A']; }
    std::vector<ID3D11ShaderResourceView*> list(const std::string& letters) const {
        std::vector<ID3D11ShaderResourceView*> out;
        for (char c : letters) out.push_back(view(c));
        return out;
    }
    void bindPixel(const std::string& letters) {
        const auto v = list(letters);
        renderer->setShaderResources(RenderAPI::ST_PIXEL, &ID3D11DeviceContext::PSSetShaderResources, 0,
                                     static_cast<UINT>(v.size()), v.data());
    }

    // The calls since the log was last cleared, each as name(values:objects), then clears it.
    std::vector<std::string> takeCalls() {
        std::vector<std::string> out;
        for (const auto& record : d3d11::test::callLog(context())) {
            std::string text = d3d11::test::callKindName(record.kind);
            text += '(';
            for (std::size_t i = 0; i < record.values.size(); ++i) {
                if (i) text += ',';
                text += record.values[i] == 0xffffffffu ? std::string("keep") : std::to_string(record.values[i]);
            }
            text += ':';
            for (const void* object : record.objects) text += letterOf(object);
            text += ')';
            out.push_back(text);
        }
        d3d11::test::clearCallLog(context());
        return out;
    }
    char letterOf(const void* object) const {
        if (!object) return '-';
        for (int i = 0; i < 4; ++i) {
            if (object == views[i]) return static_cast<char>('A' + i);
            if (object == uavs[i]) return static_cast<char>('a' + i);
        }
        return '?';
    }

    // The views bound in the first 8 unordered-access slots of the compute stage, or of the output
    // merger, by letter.
    std::string boundUavs(bool outputMerger) {
        ID3D11UnorderedAccessView* out[D3D11_PS_CS_UAV_REGISTER_COUNT] = {};
        if (outputMerger) {
            context()->OMGetRenderTargetsAndUnorderedAccessViews(0, nullptr, nullptr, 0,
                                                                 D3D11_PS_CS_UAV_REGISTER_COUNT, out);
        } else {
            context()->CSGetUnorderedAccessViews(0, D3D11_PS_CS_UAV_REGISTER_COUNT, out);
        }
        std::string letters;
        for (ID3D11UnorderedAccessView* uav : out) {
            letters += letterOf(uav);
            if (uav) uav->Release();
        }
        return letters;
    }

    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* views[4] = {};
    ID3D11UnorderedAccessView* uavs[4] = {};
};

}  // namespace slots_test
