#include "win32/picture.h"

#include <wincodec.h>

#include <cstdint>
#include <vector>

namespace qm::win32 {

namespace {

// Releases a COM interface when it goes out of scope.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (p_) p_->Release();
  }
  T** operator&() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

}  // namespace

HBITMAP DecodePicture(std::string_view data, COLORREF background) {
  if (data.empty() || data.size() > UINT32_MAX) return nullptr;
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))))
    return nullptr;
  ComPtr<IWICStream> stream;
  if (FAILED(factory->CreateStream(&stream))) return nullptr;
  // WIC reads the buffer in place; it outlives every object below.
  auto* bytes = reinterpret_cast<BYTE*>(const_cast<char*>(data.data()));
  if (FAILED(stream->InitializeFromMemory(bytes, static_cast<DWORD>(data.size())))) return nullptr;
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                              &decoder)))
    return nullptr;
  ComPtr<IWICBitmapFrameDecode> frame;
  if (FAILED(decoder->GetFrame(0, &frame))) return nullptr;
  ComPtr<IWICFormatConverter> converter;
  if (FAILED(factory->CreateFormatConverter(&converter))) return nullptr;
  if (FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA,
                                   WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom)))
    return nullptr;
  UINT w = 0, h = 0;
  if (FAILED(converter->GetSize(&w, &h)) || w == 0 || h == 0 || w > 16384 || h > 16384)
    return nullptr;

  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = static_cast<LONG>(w);
  bi.bmiHeader.biHeight = -static_cast<LONG>(h);  // top-down rows
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bmp) return nullptr;
  const UINT stride = w * 4;
  if (FAILED(converter->CopyPixels(nullptr, stride, stride * h, static_cast<BYTE*>(bits)))) {
    DeleteObject(bmp);
    return nullptr;
  }
  // Lay the premultiplied pixels over the background colour.
  const uint32_t bg[3] = {GetBValue(background), GetGValue(background), GetRValue(background)};
  auto* px = static_cast<uint8_t*>(bits);
  for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i, px += 4) {
    const uint32_t rest = 255u - px[3];
    for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(px[c] + (bg[c] * rest + 127) / 255);
    px[3] = 255;
  }
  GdiFlush();
  return bmp;
}

}  // namespace qm::win32
