// The 512-point transform of real samples the music visualizer uses, in its packed layout:
// position 0 the zero-frequency term, position 1 the highest-frequency term, positions 2k and
// 2k + 1 the real and imaginary parts of bin k (1 to 255), every value scaled by 1 / 512.
#pragma once

#include <array>
#include <memory>

namespace brevant {

inline constexpr int kFftSize = 512;
using FftBuffer = std::array<float, kFftSize>;

class RealFft512 {
  public:
    RealFft512();
    ~RealFft512();
    RealFft512(const RealFft512&) = delete;
    RealFft512& operator=(const RealFft512&) = delete;

    // Transforms `in` into `out` (packed layout). Allocates nothing.
    void Transform(const FftBuffer& in, FftBuffer& out);

  private:
    struct Plan;
    std::unique_ptr<Plan> plan_;
};

}  // namespace brevant
