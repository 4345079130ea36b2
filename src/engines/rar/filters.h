// The standard transforms RAR applies to blocks of decoded data before writing them: byte
// deltas per channel, x86 call/jump address restoring, ARM branch restoring, IA-64 branch
// restoring, and the RGB and audio predictors of the 3.x format.
#pragma once

#include <cstdint>

namespace qm::engines::rar {

// Interleaved channels stored one after the other as byte differences.
void DeltaDecode(const uint8_t* src, uint8_t* dst, uint32_t size, uint32_t channels);
// x86 E8 (and E9 when `e9`) relative addresses that were turned absolute. `fileOffset` is the
// block's position in the file.
void X86Decode(uint8_t* data, uint32_t size, uint32_t fileOffset, bool e9);
// ARM BL instructions.
void ArmDecode(uint8_t* data, uint32_t size, uint32_t fileOffset);
// IA-64 bundles; `fileOffset` as above.
void ItaniumDecode(uint8_t* data, uint32_t size, uint32_t fileOffset);
// 24-bit pictures, `width` bytes per line, `posR` the position of red in a pixel.
bool RgbDecode(const uint8_t* src, uint8_t* dst, uint32_t size, uint32_t width, uint32_t posR);
// 8-bit audio with adaptive prediction per channel.
void AudioDecode(const uint8_t* src, uint8_t* dst, uint32_t size, uint32_t channels);

}  // namespace qm::engines::rar
