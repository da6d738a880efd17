// Second-order filter sections for the tools that make and measure responses: the
// low-pass, high-pass and all-pass shapes of the bilinear transform (prewarped at the
// corner), run in double precision. Any thread; each section keeps its own state.
#pragma once

#include <cmath>
#include <vector>

namespace tools {

class Biquad {
 public:
  enum class Shape { lowPass, highPass, allPass };

  Biquad(Shape shape, double frequency, double q, double sampleRate) {
    const double w = 2.0 * 3.14159265358979323846 * frequency / sampleRate;
    const double c = std::cos(w), alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    switch (shape) {
      case Shape::lowPass:
        b0_ = b2_ = (1.0 - c) / 2.0;
        b1_ = 1.0 - c;
        break;
      case Shape::highPass:
        b0_ = b2_ = (1.0 + c) / 2.0;
        b1_ = -(1.0 + c);
        break;
      case Shape::allPass:
        b0_ = 1.0 - alpha;
        b1_ = -2.0 * c;
        b2_ = 1.0 + alpha;
        break;
    }
    b0_ /= a0;
    b1_ /= a0;
    b2_ /= a0;
    a1_ = -2.0 * c / a0;
    a2_ = (1.0 - alpha) / a0;
  }

  double step(double x) {
    const double y = b0_ * x + s1_;
    s1_ = b1_ * x - a1_ * y + s2_;
    s2_ = b2_ * x - a2_ * y;
    return y;
  }

  void run(std::vector<double>& signal) {
    for (double& v : signal) v = step(v);
  }

 private:
  double b0_ = 0, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
  double s1_ = 0, s2_ = 0;
};

// The quality factors of the two sections of a fourth-order Butterworth filter.
inline constexpr double kButterworth4Q[2] = {0.54119610014619690, 1.30656296487637653};
// The quality factor of a second-order Butterworth section; two in a row make a
// Linkwitz-Riley crossover half, whose low and high halves add up to an all-pass.
inline constexpr double kButterworth2Q = 0.70710678118654752;

}  // namespace tools
