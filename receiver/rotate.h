// Turning interleaved I/Q samples by a steadily advancing phase: the receiver's mixer, its
// re-centring of held samples and the rate search's move of a signal to the band's centre.
#pragma once

#include <cstddef>

// Turns n samples (I/Q, in to out, which may be the same) by e^{j (phase + k step)}, k from
// 0. The rotating phasor is set afresh from its angle every kRotateBlock samples: no drift
// of its magnitude however long the run.
inline constexpr std::size_t kRotateBlock = 256;
void Rotate(const float* in, float* out, std::size_t n, double phase, double step);
