// Where the music visualizer's sound comes from: the packets a capture of the sound the computer
// plays has delivered since the last drain.
#pragma once

#include <functional>
#include <span>

namespace brevant {

class SoundSource {
  public:
    virtual ~SoundSource() = default;
    // Hands every packet captured since the last call to `take`, oldest first: the packet's first
    // n values of 32-bit float samples, n being the packet's frame count (the spectrum averages
    // them four at a time). Called on the render thread; never blocks on the sound server.
    virtual void Drain(const std::function<void(std::span<const float>)>& take) = 0;
    // Captures from entry `index` of the source's device list from now on, opening the capture
    // again even when it is the same device (one that went away may be back).
    virtual void OpenDevice(int index) = 0;
    // Whether sound is being captured now; while it is not, the visualizer hears silence (what
    // it last heard does not stay on the keys).
    virtual bool Capturing() const = 0;
};

}  // namespace brevant
