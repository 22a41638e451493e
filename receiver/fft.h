// A plain radix-2 FFT for the frequency search (a few transforms per acquisition).
#pragma once

#include <complex>
#include <vector>

// In place, forward (e^-j), size a power of two.
void Fft(std::vector<std::complex<double>>& x);
