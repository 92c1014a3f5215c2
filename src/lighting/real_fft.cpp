#include "lighting/real_fft.h"

#include <fftw3.h>

#include <mutex>

namespace brevant {
namespace {

// FFTW's planner is not thread-safe; its execution is.
std::mutex& PlannerMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

struct RealFft512::Plan {
    float* in = nullptr;
    fftwf_complex* out = nullptr;
    fftwf_plan plan = nullptr;
};

RealFft512::RealFft512() : plan_(std::make_unique<Plan>()) {
    std::lock_guard lock(PlannerMutex());
    plan_->in = fftwf_alloc_real(kFftSize);
    plan_->out = fftwf_alloc_complex(kFftSize / 2 + 1);
    // Estimated, not measured: planning stays quick and the result does not depend on timing.
    plan_->plan = fftwf_plan_dft_r2c_1d(kFftSize, plan_->in, plan_->out, FFTW_ESTIMATE);
}

RealFft512::~RealFft512() {
    std::lock_guard lock(PlannerMutex());
    fftwf_destroy_plan(plan_->plan);
    fftwf_free(plan_->in);
    fftwf_free(plan_->out);
}

void RealFft512::Transform(const FftBuffer& in, FftBuffer& out) {
    std::copy(in.begin(), in.end(), plan_->in);
    fftwf_execute(plan_->plan);
    constexpr float kScale = 1.0f / kFftSize;
    const fftwf_complex* bins = plan_->out;
    out[0] = bins[0][0] * kScale;
    out[1] = bins[kFftSize / 2][0] * kScale;
    for (int k = 1; k < kFftSize / 2; ++k) {
        out[2 * k] = bins[k][0] * kScale;
        out[2 * k + 1] = bins[k][1] * kScale;
    }
}

}  // namespace brevant
