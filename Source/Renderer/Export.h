#pragma once

// Symbols the host reaches in this module: createRenderer and RenderAPI::DX11Renderer.
// Everything else is built with hidden visibility.
#if defined(_WIN32)
#  if defined(DX11RENDERER_BUILD)
#    define DX11RENDERER_API __declspec(dllexport)
#  else
#    define DX11RENDERER_API __declspec(dllimport)
#  endif
#else
#  define DX11RENDERER_API __attribute__((visibility("default")))
#endif
